#pragma once

// Shared by the viewer's unit tests: puts the viewer state back to its values
// at the start of the main loop (with no model loaded), and runs a test in a
// fresh temporary working directory.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/model.h"
#include "support/temp_folder.h"
#include "viewer/viewer_state.h"

// The viewer state as the program starts, taken before any test runs.
struct InitialViewerState {
  int window_width, window_height;
  float zoom, rotation_x, rotation_y;
  bool show_axes;
  int dragging;
  float last_mouse_x, last_mouse_y;
};
inline const InitialViewerState initial_viewer_state{window_width, window_height, zoom,         rotation_x,
                                                     rotation_y,   show_axes,     dragging,     last_mouse_x,
                                                     last_mouse_y};

// Back to the program's initial state, then what start-up sets before the
// main loop: the default weights (as set_weights(0.5f) sets them) and no
// model file.
inline void reset_viewer_state() {
  const InitialViewerState& initial = initial_viewer_state;
  window_width = initial.window_width;
  window_height = initial.window_height;
  zoom = initial.zoom;
  rotation_x = initial.rotation_x;
  rotation_y = initial.rotation_y;
  show_axes = initial.show_axes;
  dragging = initial.dragging;
  last_mouse_x = initial.last_mouse_x;
  last_mouse_y = initial.last_mouse_y;
  alpha = 0.5f;
  beta = 0.0f;
  next_model_id = first_model_id;
  model_files.clear();
  current_file_name.clear();
  current_model = Model{};
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_viewer_state(); }
  void TearDown() override { reset_viewer_state(); }
};

// A viewer test run inside its own temporary working directory, as the
// program runs inside the folder of its models.
class ViewerInTempDirTest : public InTempDirTest {
 protected:
  void SetUp() override {
    reset_viewer_state();
    InTempDirTest::SetUp();
  }
  void TearDown() override {
    InTempDirTest::TearDown();
    reset_viewer_state();
  }
};


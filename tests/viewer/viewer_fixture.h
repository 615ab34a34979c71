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
#include "tests/temp_dir.h"
#include "viewer/viewer_state.h"

inline void reset_viewer_state() {
  window_width = 960;
  window_height = 640;
  zoom = 1.0f;
  rotation_x = 30.0f;
  rotation_y = -40.0f;
  show_axes = true;
  dragging = 0;
  last_mouse_x = 0.0f;
  last_mouse_y = 0.0f;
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


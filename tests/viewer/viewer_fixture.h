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

// A new empty directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "viewer-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};

// A viewer test run inside its own temporary working directory, as the
// program runs inside the folder of its models.
class ViewerInTempDirTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    old_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_directory_);
    ViewerTest::TearDown();
  }

  TempDir dir_;
  std::filesystem::path old_directory_;
};

inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

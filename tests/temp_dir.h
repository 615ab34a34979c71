#pragma once

// Temporary folders for tests that read and write files: each test gets a
// fresh empty folder, removed with everything in it at the end.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"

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
    if (!put_file(path_ / name, text)) ADD_FAILURE() << "cannot write " << (path_ / name);
  }

 private:
  std::filesystem::path path_;
};

// A test run inside its own temporary working directory, as the programs
// run inside the folder of their models.
class InTempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_directory_); }

  TempDir dir_;
  std::filesystem::path old_directory_;
};

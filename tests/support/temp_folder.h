#pragma once

// Temporary folders for tests that read and write files: a fresh empty
// folder under /tmp, and its removal with everything in it. /tmp, not
// $TMPDIR: tests that run a program as another user need a parent that
// anyone may pass through.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"

// A new empty folder /tmp/<tag>-XXXXXX, mode 0700; "" when none can be made.
std::string make_temp_folder(const std::string& tag);

// Removes `folder` and everything in it, links themselves and not what they
// name; folders inside that a test left unreadable or unwritable are opened up
// first. Nothing for "".
void remove_temp_folder(const std::string& folder);

// A new empty folder for one test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    path_ = make_temp_folder("viewer-test");
    if (path_.empty()) ADD_FAILURE() << "mkdtemp failed";
  }
  ~TempDir() { remove_temp_folder(path_.string()); }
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

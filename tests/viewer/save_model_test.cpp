#include "viewer/save_model.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "off/off_reader.h"
#include "off/off_writer.h"
#include "support/small_models.h"
#include "support/files.h"
#include "viewer/viewer_state.h"
#include "viewer/viewer_fixture.h"

namespace {

// save_model writes into the working directory, here a fresh one.
using SaveModel = ViewerInTempDirTest;

TEST_F(SaveModel, WritesTmpPlusTheFileNameAndOverwritesIt) {
  current_file_name = "cube.off";
  const Model quads = *parse_off(two_quads);
  save_model(quads);
  EXPECT_EQ(file_text("tmp_cube.off"), format_off(quads));
  save_model(Model{});
  EXPECT_EQ(file_text("tmp_cube.off"), "OFF\n0 0 666\n");
  EXPECT_EQ(folder_entries("."), std::vector<std::string>{"tmp_cube.off"});  // no temporary file left
}

TEST_F(SaveModel, EmptyFileNameGivesTheFileTmp) {
  current_file_name = "";
  save_model(Model{});
  EXPECT_EQ(file_text("tmp_"), "OFF\n0 0 666\n");
}

TEST_F(SaveModel, TargetTakenByADirectoryStaysAndNothingIsLeft) {
  current_file_name = "cube.off";
  ASSERT_EQ(mkdir("tmp_cube.off", 0755), 0);
  save_model(*parse_off(two_quads));
  struct stat info {};
  ASSERT_EQ(stat("tmp_cube.off", &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(folder_entries("."), std::vector<std::string>{"tmp_cube.off"});
}

// A pipe (or a device) at the target is not replaced by a file: as root a
// rename over /dev/null would otherwise succeed.
TEST_F(SaveModel, TargetTakenByAPipeStaysAPipe) {
  current_file_name = "cube.off";
  ASSERT_EQ(mkfifo("tmp_cube.off", 0644), 0);
  save_model(*parse_off(two_quads));
  EXPECT_FALSE(write_off_file(Model{}, "tmp_cube.off"));
  EXPECT_EQ(errno, ENOTSUP);
  struct stat info {};
  ASSERT_EQ(lstat("tmp_cube.off", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(folder_entries("."), std::vector<std::string>{"tmp_cube.off"});
}

// Names that another user of the folder could make beforehand, those of a
// counter after our PID, do not stop the viewer's save nor another: the
// temporary name cannot be guessed. Only the squatters and the saved file
// are left.
TEST_F(SaveModel, TemporaryNamesCannotBeTakenBeforehand) {
  std::vector<std::string> squatted;
  for (int n = 0; n < 10000; ++n) {
    squatted.push_back(".tmp_save-" + std::to_string(getpid()) + "-" + std::to_string(n));
    std::ofstream{squatted.back()};
  }
  current_file_name = "cube.off";
  save_model(*parse_off(two_quads));
  EXPECT_EQ(file_text("tmp_cube.off"), format_off(*parse_off(two_quads)));
  errno = 0;
  EXPECT_TRUE(write_off_file(Model{}, "tmp_cube.off")) << std::strerror(errno);
  EXPECT_EQ(file_text("tmp_cube.off"), "OFF\n0 0 666\n");
  squatted.push_back("tmp_cube.off");
  std::vector<std::string> left = folder_entries(".");
  std::sort(left.begin(), left.end());
  std::sort(squatted.begin(), squatted.end());
  EXPECT_TRUE(left == squatted) << left.size() << " entries";
}

// A record the writer refuses (off_writer_test.cpp) is not saved: the file
// saved before stays, and nothing else is left.
TEST_F(SaveModel, RecordTheWriterRefusesLeavesTheFileSavedBefore) {
  current_file_name = "cube.off";
  const Model quads = *parse_off(two_quads);
  save_model(quads);
  Model short_vertex = quads;
  short_vertex.vertices[1].pop_back();
  Model short_face = quads;
  short_face.faces[1].pop_back();
  for (const Model& refused : {short_vertex, short_face}) {
    save_model(refused);
    EXPECT_EQ(file_text("tmp_cube.off"), format_off(quads));
  }
  EXPECT_EQ(folder_entries("."), std::vector<std::string>{"tmp_cube.off"});
}

}  // namespace

// The batch tool's sharp features: without them, or with legacy and an empty
// side file, today's bytes; the side file's refusals; --creases-out read back.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"
#include "support/torus.h"

namespace {

namespace fs = std::filesystem;

#ifdef TOOL_PATH

class Sqrt2SubdivideFeatures : public testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_folder("sqrt2-features-test");
    ASSERT_FALSE(root.empty());
    fs::copy_file(fs::path(SAMPLES_DIR) / "cube.off", root / "cube.off");
  }
  void TearDown() override { remove_temp_folder(root.string()); }

  ToolRun run(const std::vector<std::string>& args) {
    ProcessLaunch launch;
    launch.folder = root.string();
    return run_tool(TOOL_PATH, args, launch, 120);
  }

  fs::path root;
};

// Every fixture and sample, strict and lenient, on one thread and on three:
// no option, --boundary legacy, --corners none and an empty side file give
// the same status, messages and bytes.
TEST_F(Sqrt2SubdivideFeatures, WithoutFeaturesEveryFileGivesTodaysBytes) {
  put_file(root / "empty.txt", "# no creases\n\n");
  std::vector<fs::path> files;
  for (const fs::path& folder : {fs::path(TEST_DATA_DIR), fs::path(TEST_DATA_DIR) / "lenient", fs::path(SAMPLES_DIR)})
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".off") files.push_back(entry.path());
  put_file(root / "torus.off", torus_off(24, 16));
  files.push_back(root / "torus.off");
  ASSERT_GT(files.size(), 30u);
  const std::vector<std::vector<std::string>> same = {
      {"--boundary", "legacy"}, {"--creases", "empty.txt"}, {"--corners=none", "--boundary=legacy", "--creases=empty.txt"}};
  for (const fs::path& file : files)
    for (const char* lenient : {"", "--lenient"})
      for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(file.string() + " " + lenient + " -j " + jobs);
        std::vector<std::string> plain = {"-n", "2", "-j", jobs, file.string(), "plain.off"};
        if (*lenient) plain.insert(plain.begin(), lenient);
        fs::remove(root / "plain.off");
        const ToolRun expected = run(plain);
        const std::string expected_bytes = fs::exists(root / "plain.off") ? file_text(root / "plain.off") : "";
        for (const std::vector<std::string>& extra : same) {
          std::vector<std::string> args = plain;
          args.back() = "features.off";
          args.insert(args.begin(), extra.begin(), extra.end());
          fs::remove(root / "features.off");
          const ToolRun got = run(args);
          EXPECT_EQ(got.status, expected.status);
          EXPECT_EQ(got.err, expected.err);
          EXPECT_EQ(fs::exists(root / "features.off") ? file_text(root / "features.off") : "", expected_bytes);
        }
      }
}

// Each refusal of the side file once: status 1, one line naming the file,
// the line and the cause, nothing written.
TEST_F(Sqrt2SubdivideFeatures, SideFileRefusalsNameTheFileTheLineAndTheCause) {
  fs::create_directory(root / "folder.txt");
  ASSERT_EQ(mkfifo((root / "side.fifo").c_str(), 0600), 0);  // no writer ever comes
  const struct {
    const char* text;  // nullptr: no such file
    const char* file;
    const char* message;
  } cases[] = {
      {nullptr, "missing.txt", "sqrt2-subdivide: missing.txt: cannot read: No such file or directory\n"},
      {nullptr, "folder.txt", "sqrt2-subdivide: folder.txt: cannot read: Is a directory\n"},
      {nullptr, "side.fifo", "sqrt2-subdivide: side.fifo: cannot read: not a regular file\n"},
      {"0 1\n# fine\n\n0 1 2 3\n", "items.txt",
       "sqrt2-subdivide: items.txt: line 4: not an item: an edge is 'i j' or 'i j s' of vertex indices, a corner "
       "'corner v'\n"},
      {"0 -1\n", "negative.txt",
       "sqrt2-subdivide: negative.txt: line 1: not an item: an edge is 'i j' or 'i j s' of vertex indices, a corner "
       "'corner v'\n"},
      {"0 1 -2\n", "sharpness.txt",
       "sqrt2-subdivide: sharpness.txt: line 1: the sharpness '-2' is no number 0 or more, nor inf\n"},
      {"corner\n", "corner.txt", "sqrt2-subdivide: corner.txt: line 1: 'corner' takes one vertex index\n"},
      {"0 1 inf\n1 2 1.5 # a comment\n0 2\n", "pair.txt", "sqrt2-subdivide: pair.txt: line 3: 0 2 is no edge of the mesh\n"},
      {"0 1\n\n2 8\n", "outside.txt", "sqrt2-subdivide: outside.txt: line 3: vertex 8 is outside the 8 vertices\n"},
      {"corner 9\n0 1\n", "corner_outside.txt",
       "sqrt2-subdivide: corner_outside.txt: line 1: vertex 9 is outside the 8 vertices\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.text) put_file(root / c.file, c.text);
    const ToolRun got = run({"--creases", c.file, "--creases-out", "out.txt", "cube.off", "out.off"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, c.message);
    EXPECT_FALSE(fs::exists(root / "out.off"));
    EXPECT_FALSE(fs::exists(root / "out.txt"));
  }
}

// --check --creases: the items that do not fit are findings by their line,
// status 3; a file that fits adds none.
TEST_F(Sqrt2SubdivideFeatures, CheckNamesTheItemsThatDoNotFitByTheirLine) {
  put_file(root / "misfits.txt", "0 1\n0 2  # a diagonal\n\n1 9\ncorner 3\ncorner 8\n");
  put_file(root / "fits.txt", "0 1 2\ncorner 3\n");
  ProcessLaunch launch;
  for (const auto& [file, status, tail] : std::vector<std::tuple<std::string, int, std::string>>{
           {"misfits.txt", 3,
            "items of misfits.txt that do not fit the mesh: 3: line 2 (0 2 is no edge of the mesh); line 4 (vertex 9 "
            "is outside the 8 vertices); line 6 (vertex 8 is outside the 8 vertices). The step refuses such a "
            "file.\nfindings: creases\n"},
           {"fits.txt", 0, "items of fits.txt that do not fit the mesh: 0\nfindings: none\n"}}) {
    SCOPED_TRACE(file);
    fs::remove(root / "report");
    launch.argv = {TOOL_PATH, "--check", "--creases", file, "cube.off"};
    launch.folder = root.string();
    launch.stdout_path = (root / "report").string();
    launch.stderr_path = (root / "stderr").string();
    const ProcessEnd end = run_process(launch, 60);
    EXPECT_EQ(end.status, status);
    const std::string report = file_text(root / "report");
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    EXPECT_EQ(file_text(root / "stderr"), "");
  }
}

// The creases written after one step, read by a second run of one step from
// its mesh, give the mesh of two steps in one run; with --all-levels one file
// per level.
TEST_F(Sqrt2SubdivideFeatures, CreasesOutGoOnInALaterRun) {
  ASSERT_EQ(run({"-n", "2", "--exact", "--viewer-order", "--crease-angle", "60", "cube.off", "two.off"}).status, 0);
  ASSERT_EQ(run({"-n", "1", "--exact", "--viewer-order", "--crease-angle", "60", "--creases-out", "one.txt",
                 "cube.off", "one.off"})
                .status,
            0);
  ASSERT_EQ(run({"-n", "1", "--exact", "--viewer-order", "--creases", "one.txt", "one.off", "again.off"}).status, 0);
  EXPECT_EQ(file_text(root / "again.off"), file_text(root / "two.off"));
  EXPECT_NE(file_text(root / "two.off"), "");
  // 24 sharp edges after one step, each '... ...' a line
  const std::string one = file_text(root / "one.txt");
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 24);

  put_file(root / "semi.txt", "0 1 1.5\n1 2\ncorner 3\n");
  ASSERT_EQ(run({"-n", "2", "--all-levels", "--creases", "semi.txt", "--creases-out", "c.txt", "cube.off", "l.off"})
                .status,
            0);
  // level 1: the sharp edge of 1.5 halved with 0.5, the other two halves, the corner's moved copy
  const std::string level_1 = file_text(root / "c.1.txt");
  EXPECT_NE(level_1.find(" 0.5\n"), std::string::npos) << level_1;
  EXPECT_EQ(std::count(level_1.begin(), level_1.end(), '\n'), 5) << level_1;
  const std::string level_2 = file_text(root / "c.2.txt");
  EXPECT_EQ(level_2.find(" 0.5\n"), std::string::npos) << level_2;
  EXPECT_EQ(std::count(level_2.begin(), level_2.end(), '\n'), 5) << level_2;
}

#endif

}  // namespace

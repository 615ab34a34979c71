// The batch tool, run as a real process in a temporary folder.

#include <gtest/gtest.h>

#ifdef TOOL_PATH

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "subdivision/subdivide.h"
#include "subdivision/vertex_rules.h"
#include "support/binary_off.h"
#include "support/face_winding.h"
#include "support/files.h"
#include "support/float_bits.h"
#include "support/generated_meshes.h"
#include "support/process_status.h"
#include "support/processes.h"
#include "support/refined.h"
#include "support/temp_folder.h"
#include "support/torus.h"
#include "viewer/load_model.h"
#include "viewer/save_model.h"
#include "viewer/subdivide.h"
#include "viewer/viewer_state.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

const std::string usage_line =
    "usage: sqrt2-subdivide [-n STEPS] [--alpha A] [--lenient [--keep-colours]] [--exact] [--all-levels]\n"
    "                       [--verbose] [--viewer-order] [-j JOBS] [--boundary MODE] [--corners WHICH]\n"
    "                       [--creases FILE] [--crease-angle DEG] [--creases-out FILE] INPUT.off OUTPUT.off\n";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Each test works in its own folder: work/ is the tool's working directory,
// the captured streams lie beside it.
class Sqrt2SubdivideTool : public testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_folder("sqrt2-tool-test");
    ASSERT_FALSE(root.empty());
    work = root / "work";
    fs::create_directory(work);
    fs::copy_file(fs::path(SAMPLES_DIR) / "cube.off", work / "cube.off");
  }
  void TearDown() override { remove_temp_folder(root.string()); }

  // Runs the tool with `args` in work/; `terminal_err` puts its stderr on a
  // pseudo-terminal instead of a file; `environment` is added to the child's.
  Result run(const std::vector<std::string>& args, bool terminal_err = false,
             const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const std::string out_path = (root / "stdout").string(), err_path = (root / "stderr").string();
    int master = -1;
    ProcessLaunch launch;
    launch.argv = {TOOL_PATH};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.environment = changed_environment({"SQRT2_SUBDIVIDE_TIMES"}, environment);
    launch.folder = work.string();
    launch.stdin_path = stdin_file;
    launch.stdin_text = stdin_pipe_text;
    launch.stdout_path = stdout_file.empty() ? out_path : stdout_file;
    launch.stdout_own_pipe = stdout_pipe;
    launch.stderr_path = err_path;
    launch.address_space_limit = address_space_limit;
    launch.user = as_nobody && geteuid() == 0 ? nobody : 0;
    if (terminal_err) {
      master = posix_openpt(O_RDWR | O_NOCTTY);
      EXPECT_GE(master, 0);
      EXPECT_EQ(grantpt(master), 0);
      EXPECT_EQ(unlockpt(master), 0);
      launch.stderr_path = ptsname(master);
    }
    // The child is drained (when on a terminal) and waited for; one that
    // runs past the deadline is killed and reported.
    Result result;
    auto drain = [&](int timeout_ms) {
      for (;;) {
        pollfd ready{master, POLLIN, 0};
        char buffer[4096];
        if (poll(&ready, 1, timeout_ms) <= 0) return;
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) return;
        result.err.append(buffer, static_cast<std::size_t>(got));
      }
    };
    std::function<void()> meanwhile;
    if (terminal_err) meanwhile = [&] { drain(5); };
    const ProcessEnd end = run_process(launch, 120, meanwhile);
    EXPECT_EQ(end.error, "");
    if (end.timed_out) ADD_FAILURE() << "the tool ran for more than 120 s";
    result.status = end.status;
    if (terminal_err) {
      drain(0);  // what is still buffered in the terminal
      close(master);
    } else {
      result.err = file_text(err_path);
    }
    result.out = file_text(out_path);
    return result;
  }

  fs::path root, work;
  rlim_t address_space_limit = 0;  // for the child, when not 0
  bool as_nobody = false;          // run the tool as uid/gid 65534 (when the test runs as root)
  bool stdout_pipe = false;        // the tool's standard output is a pipe, captured in `out`
  std::string stdin_file;          // the child's standard input; empty: /dev/null
  std::string stdin_pipe_text;     // when not empty: standard input is a pipe with this text (up to 64 KiB)
  std::string stdout_file;         // the child's standard output; empty: captured in `out`
};

TEST_F(Sqrt2SubdivideTool, WrongUsageGivesStatusTwoAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "needs an input and an output file"},
      {{"cube.off"}, "needs an input and an output file"},
      {{"cube.off", "out.off", "more.off"}, "takes exactly two files"},
      {{"-x", "cube.off", "out.off"}, "unknown option '-x'"},
      {{"--steps", "2", "cube.off", "out.off"}, "unknown option '--steps'"},
      {{"-n", "abc", "cube.off", "out.off"}, "-n takes a whole number of steps, 0 or more, not 'abc'"},
      {{"-n", "-1", "cube.off", "out.off"}, "-n takes a whole number of steps, 0 or more, not '-1'"},
      {{"-n", "2x", "cube.off", "out.off"}, "-n takes a whole number of steps, 0 or more, not '2x'"},
      {{"-n", "", "cube.off", "out.off"}, "-n takes a whole number of steps, 0 or more, not ''"},
      {{"-n", "99999999999999999999", "cube.off", "out.off"},
       "-n takes at most 9223372036854775807 steps, not '99999999999999999999'"},
      {{"-n-1", "cube.off", "out.off"}, "-n takes a whole number of steps, 0 or more, not '-1'"},
      {{"-xn3", "cube.off", "out.off"}, "unknown option '-x'"},
      {{"-n3x", "cube.off", "out.off"}, "-n takes a whole number of steps, 0 or more, not '3x'"},
      {{"--steps=2", "cube.off", "out.off"}, "unknown option '--steps=2'"},
      {{"--version=1"}, "unknown option '--version=1'"},
      {{"--a", "0.3", "cube.off", "out.off"}, "ambiguous option '--a' (--alpha, --all-levels)"},
      {{"--ver", "cube.off", "out.off"}, "ambiguous option '--ver' (--verbose, --version)"},
      {{"--lenient=yes", "cube.off", "out.off"}, "unknown option '--lenient=yes'"},
      {{"--viewer-order=yes", "cube.off", "out.off"}, "unknown option '--viewer-order=yes'"},
      {{"--v", "cube.off", "out.off"}, "ambiguous option '--v' (--verbose, --viewer-order, --version)"},
      {{"cube.off", "out.off", "-n"}, "-n needs a number of steps"},
      {{"--alpha", "0.25", "cube.off", "out.off"},
       "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '0.25'"},
      // Numbers near a weight are not the weight, nor are other forms of it.
      {{"--alpha", "0.30000001", "cube.off", "out.off"},
       "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '0.30000001'"},
      {{"--alpha", "0.30000000000000001", "cube.off", "out.off"},  // the same double as 0.3
       "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '0.30000000000000001'"},
      {{"--alpha=0.29999999999999999", "cube.off", "out.off"},
       "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '0.29999999999999999'"},
      {{"--alpha=-0.3", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '-0.3'"},
      {{"--alpha= 0.3", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not ' 0.3'"},
      {{"--alpha=0.3 ", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '0.3 '"},
      {{"--alpha=0x1p-1", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '0x1p-1'"},
      {{"--alpha=5", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '5'"},
      {{"--alpha=0.6", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '0.6'"},
      {{"--alpha=0", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '0'"},
      {{"--alpha=.", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '.'"},
      {{"--alpha=3e-1e0", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '3e-1e0'"},
      {{"--alpha=3e", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '3e'"},
      {{"--alpha=e-1", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not 'e-1'"},
      {{"--alpha=0..3", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '0..3'"},
      {{"--alpha=3e-99999999999999999999", "cube.off", "out.off"},
       "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '3e-99999999999999999999'"},
      {{"--alpha=nan", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not 'nan'"},
      {{"--alpha=", "cube.off", "out.off"}, "--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not ''"},
      {{"cube.off", "out.off", "--alpha"}, "--alpha needs a value"},
      {{"cube.off", "out.off", "--alp"}, "--alpha needs a value"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE("sqrt2-subdivide" + shown);
    const Result result = run(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("sqrt2-subdivide: " + c.message + "\n" + usage_line, 0), 0u) << result.err;
    EXPECT_EQ(entries(work), std::set<std::string>{"cube.off"});
  }
}

// Every spelling getopt_long reads, and every decimal spelling of a weight,
// gives the bytes of the plain spelling; each weight's bytes differ from
// the others', so a spelling read as the wrong weight shows.
TEST_F(Sqrt2SubdivideTool, OptionsInEverySpellingGiveTheBytesOfThePlainOne) {
  struct Case {
    std::vector<std::string> plain, spelled;
  };
  const Case cases[] = {
      {{"--alpha", "0.5"}, {"--alpha", "0.50"}},
      {{"--alpha", "0.5"}, {"--alpha", ".5"}},
      {{"--alpha", "0.5"}, {"--alpha=5e-1"}},
      {{"--alpha", "0.5"}, {"--alpha=500000E-6"}},
      {{"--alpha", "0.4"}, {"--alpha=.4000"}},
      {{"--alpha", "0.4"}, {"--alpha", "+0.04e+1"}},
      {{"--alpha", "0.3"}, {"--alpha=0.3"}},
      {{"--alpha", "0.3"}, {"--alpha", "0.30"}},
      {{"--alpha", "0.3"}, {"--alpha", ".3"}},
      {{"--alpha", "0.3"}, {"--alpha", "3e-1"}},
      {{"--alpha", "0.3"}, {"--alph=30E-2"}},
      {{"--alpha", "0.2"}, {"--alpha", "000.2"}},
      {{"--alpha", "0.2"}, {"--alpha=2E-0001"}},
      {{"--alpha", "0.1"}, {"--alpha", "0.1e0"}},
      {{"--alpha", "0.1"}, {"--alpha", "0.0000000000000000000001e21"}},
      {{"-n", "3"}, {"-n3"}},
      {{"-n", "3"}, {"-n", "0003"}},
      {{"-n", "2", "-j", "4"}, {"-j4", "-n2"}},
      {{"-n", "2", "-j", "4"}, {"--jobs=4", "-n", "2"}},
      {{"-n", "2", "-j", "4"}, {"--jobs", "4", "-n2"}},
      {{"-n", "2", "--exact", "--alpha", "0.2"}, {"--ex", "-n", "2", "--alpha=.2"}},
      {{"-n", "2", "--all-levels"}, {"--all", "-n2"}},
      {{"--viewer-order"}, {"--vi"}},
  };
  std::map<std::string, std::string> plain_bytes;  // by the plain options
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.spelled) shown += " " + arg;
    SCOPED_TRACE("sqrt2-subdivide" + shown);
    std::string key;
    for (const std::string& arg : c.plain) key += " " + arg;
    const bool levels = key.find("--all-levels") != std::string::npos;
    if (!plain_bytes.count(key)) {
      std::vector<std::string> args = c.plain;
      args.insert(args.end(), {"cube.off", "plain.off"});
      const Result plain = run(args);
      ASSERT_EQ(plain.status, 0) << plain.err;
      plain_bytes[key] = file_text(work / (levels ? "plain.2.off" : "plain.off"));
    }
    // the options after the files too
    for (bool options_first : {true, false}) {
      std::vector<std::string> args = c.spelled;
      args.insert(options_first ? args.end() : args.begin(), {"cube.off", "spelled.off"});
      const Result spelled = run(args);
      EXPECT_EQ(spelled.status, 0) << spelled.err;
      EXPECT_EQ(spelled.err, "");
      EXPECT_EQ(file_text(work / (levels ? "spelled.2.off" : "spelled.off")), plain_bytes[key]);
    }
  }
  // "--" ends the options: what follows is a file, whatever it looks like
  fs::copy_file(work / "cube.off", work / "-n");
  const Result dashes = run({"-n", "3", "--", "-n", "dashes.off"});
  EXPECT_EQ(dashes.status, 0) << dashes.err;
  EXPECT_EQ(file_text(work / "dashes.off"), plain_bytes[" -n 3"]);
  std::set<std::string> weights_bytes;
  for (const auto& [key, bytes] : plain_bytes)
    if (key.rfind(" --alpha", 0) == 0) weights_bytes.insert(bytes);
  EXPECT_EQ(weights_bytes.size(), 5u) << "two weights gave the same file";
}

TEST_F(Sqrt2SubdivideTool, VersionIsOneLineAndSucceeds) {
  const Result result = run({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(std::regex_match(result.out, std::regex("sqrt2-subdivide [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(run({"--version", "cube.off", "out.off"}).out, result.out);
  EXPECT_EQ(entries(work), std::set<std::string>{"cube.off"});
  EXPECT_NE(run({"-h"}).out.find("  --version "), std::string::npos);
}

TEST_F(Sqrt2SubdivideTool, HelpPrintsTheUsageAndSucceeds) {
  for (const char* flag : {"-h", "--help"}) {
    SCOPED_TRACE(flag);
    const Result result = run({flag});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind(usage_line, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("0.5, 0.4, 0.3, 0.2 or 0.1"), std::string::npos);
    EXPECT_NE(result.out.find("SQRT2_SUBDIVIDE_TIMES"), std::string::npos);
    EXPECT_NE(result.out.find("  --lenient "), std::string::npos);
    EXPECT_NE(result.out.find("sqrt2-subdivide -n 0 --lenient IN.off OUT.off"), std::string::npos);
    EXPECT_NE(result.out.find("c0 c1 c2 c3 are written as\nc0 c3 c2 c1"), std::string::npos);
    EXPECT_NE(result.out.find("  --viewer-order "), std::string::npos);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(entries(work), std::set<std::string>{"cube.off"});
  }
}

// Every input that is not read gives one line naming the file and the reason,
// status 1, and leaves an existing output file as it was.
TEST_F(Sqrt2SubdivideTool, UnreadInputGivesOneLineAndStatusOne) {
  struct Case {
    const char* name;
    const char* text;   // nullptr: no such file; "/": a folder
    long long line;     // the line at fault, 0 for the whole file
    const char* cause;  // what the tool says; nullptr: the reader's reason
  };
  const Case cases[] = {
      {"missing.off", nullptr, 0, nullptr},
      {"folder.off", "/", 0, nullptr},
      {"not_off.off", "COFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 1,
       "header COFF; the viewer reads only OFF (--lenient reads it)"},
      {"empty.off", "", 1, "empty file"},
      {"short_vertex_line.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1\n3 0 1 2\n", 5, nullptr},
      {"index_out_of_range.off", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 2 3\n", 7, nullptr},
      {"too_few_lines.off", "OFF\n30 1 0\n0 0 0\n", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = work / c.name;
    if (c.text && std::string(c.text) == "/")
      fs::create_directory(input);
    else if (c.text)
      put_file(input, c.text);
    put_file(work / "out.off", "old text\n");

    sqrt2::off_error error;
    ASSERT_FALSE(read_off_file(input.string(), &error));
    ASSERT_EQ(error.line, c.line);
    const std::string where = c.line > 0 ? ": line " + std::to_string(c.line) : std::string();
    const std::string expected =
        "sqrt2-subdivide: " + std::string(c.name) + where + ": " + (c.cause ? c.cause : error.cause) + "\n";

    const Result result = run({"-n", "2", c.name, "out.off"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(file_text(work / "out.off"), "old text\n");
  }
  // No temporary file was left behind either.
  std::set<std::string> made = {"cube.off", "out.off"};
  for (const Case& c : cases)
    if (c.text) made.insert(c.name);
  EXPECT_EQ(entries(work), made);
}

TEST_F(Sqrt2SubdivideTool, UnwritableOutputGivesAMessageAndStatusOne) {
  fs::create_directory(work / "folder.off");
  struct Case {
    const char* output;
    const char* message;
  };
  const Case cases[] = {
      {"no_such_folder/out.off", "sqrt2-subdivide: cannot write no_such_folder/out.off: No such file or directory\n"},
      {"folder.off", "sqrt2-subdivide: cannot write folder.off: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const Result result = run({"cube.off", c.output});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_TRUE(fs::is_directory(work / "folder.off"));
    EXPECT_EQ(entries(work), (std::set<std::string>{"cube.off", "folder.off"}));
  }
}

// With --viewer-order the tool's file is the one the viewer saves: load_model,
// then per 'f' key current_model = subdivide(...) and save_model(current_model).
// By default it is that file with every face wound as the input's: after an
// odd number of steps each face line's corners turned, the first kept.
TEST_F(Sqrt2SubdivideTool, OutputIsTheViewersSavedFileForEverySample) {
  const fs::path before = fs::current_path();
  int samples = 0;
  for (const auto& entry : fs::directory_iterator(SAMPLES_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".off" || name.rfind("tmp_", 0) == 0) continue;
    ++samples;
    if (!fs::exists(work / name)) fs::copy_file(entry.path(), work / name);
    for (const char* alpha_text : {"0.5", "0.3"}) {
      const float alpha = std::string(alpha_text) == "0.5" ? 0.5f : 0.3f;
      const float beta = beta_for_alpha(alpha);
      fs::current_path(work);
      current_file_name = name;
      current_model = load_model(current_file_name);
      for (int steps = 1; steps <= 3; ++steps) {
        SCOPED_TRACE(name + ", alpha " + alpha_text + ", " + std::to_string(steps) + " steps");
        fs::current_path(work);
        current_model = subdivide(current_model.vertices, current_model.faces, current_model.faces_for_vertex,
                                  current_model.direct_neighbours_for_vertex,
                                  current_model.non_direct_neighbours_for_vertex, alpha, beta);
        save_model(current_model);
        fs::current_path(before);
        const std::string saved = file_text(work / ("tmp_" + name));
        ASSERT_EQ(saved, format_off(current_model));

        const Result result =
            run({"-n", std::to_string(steps), "--alpha", alpha_text, "--viewer-order", name, "out.off"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");  // no progress when stderr is no terminal
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(file_text(work / "out.off") == saved) << "the tool's file differs from the saved one";
        const Result wound = run({"-n", std::to_string(steps), "--alpha", alpha_text, name, "wound.off"});
        EXPECT_EQ(wound.status, 0);
        EXPECT_EQ(wound.err, "");
        EXPECT_TRUE(file_text(work / "wound.off") == (steps % 2 ? with_faces_turned(saved) : saved))
            << "the default file is not the saved one wound as the input";
      }
    }
  }
  fs::current_path(before);
  EXPECT_GE(samples, 5);
}

// A closed double cone: a ring of `segments` vertices, apexes above and below.
// Each apex has `segments` neighbours, so its lists grow far beyond a few
// hundred bytes while they are built.
std::string bipyramid_off(int segments) {
  std::string text = "OFF\n" + std::to_string(segments + 2) + " " + std::to_string(2 * segments) + " 0\n";
  for (int i = 0; i < segments; ++i) {
    const double angle = 6.283185307179586 * i / segments;
    text += std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " 0\n";
  }
  text += "0 0 1\n0 0 -1\n";
  for (int i = 0; i < segments; ++i) {
    const std::string a = std::to_string(i), b = std::to_string((i + 1) % segments);
    text += "3 " + std::to_string(segments) + " " + a + " " + b + "\n";
    text += "3 " + std::to_string(segments + 1) + " " + b + " " + a + "\n";
  }
  return text;
}

// Bigger meshes than the samples, through the tool's own allocator (the test
// process uses the standard one): vertex and face lists of hundreds of KiB,
// neighbour lists that grow past 512 bytes and 64 KiB, and each step freeing
// the mesh before it for the next one to reuse. Once more with an address
// space too small for the allocator's range, so that everything comes from
// malloc. The tool's faces are wound as the input's (turned after an odd
// number of steps), the step's own faces are not.
TEST_F(Sqrt2SubdivideTool, GeneratedMeshesGiveTheLibrarysBytes) {
  const std::pair<const char*, std::string> meshes[] = {
      {"torus_triangles.off", torus_off(60, 40, true)},
      {"torus_quads.off", torus_off(50, 50)},
      {"bipyramid.off", bipyramid_off(17000)},
  };
  for (const auto& [name, text] : meshes) {
    put_file(work / name, text);
    std::optional<Model> model = parse_off(text);
    ASSERT_TRUE(model) << name;
    current_model = std::move(*model);
    std::string expected;
    for (int steps = 1; steps <= 3; ++steps) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(steps) + " steps");
      current_model = subdivide(current_model.vertices, current_model.faces, current_model.faces_for_vertex,
                                current_model.direct_neighbours_for_vertex,
                                current_model.non_direct_neighbours_for_vertex, 0.5f, 0.0f);
      expected = format_off(current_model);
      if (steps % 2) expected = with_faces_turned(expected);
      const Result result = run({"-n", std::to_string(steps), name, "out.off"});
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(file_text(work / "out.off") == expected) << "the tool's file differs from the library's";
    }
    // The sanitizer reserves more address space than any small limit allows.
    if (sanitized) continue;
    SCOPED_TRACE(std::string(name) + ", 3 steps, malloc only");
    address_space_limit = rlim_t(4) << 30;
    const Result result = run({"-n", "3", name, "out.off"});
    address_space_limit = 0;
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(file_text(work / "out.off") == expected) << "the tool's file differs from the library's";
  }
}

// Counts worked by hand, independent of the library: the cube has 8 vertices,
// 6 faces, 12 edges; then 14, 12, 24; then 26, 24, 48.
TEST_F(Sqrt2SubdivideTool, CubeCountsAfterOneTwoAndThreeSteps) {
  const char* headers[] = {"OFF\n14 12 666\n", "OFF\n26 24 666\n", "OFF\n50 48 666\n"};
  for (int steps = 1; steps <= 3; ++steps) {
    SCOPED_TRACE(steps);
    // The default is one step.
    const Result result = steps == 1 ? run({"cube.off", "out.off"})
                                     : run({"-n", std::to_string(steps), "cube.off", "out.off"});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(file_text(work / "out.off").rfind(headers[steps - 1], 0), 0u);
  }
  // The refined cube's first vertex and quad: the middle of old
  // face 0 at (0, 0, -3), then the quad made from its edge 0-3: moved 0 (1),
  // the middle (0), moved 3 (2), the middle of face 5 across (3), written
  // the other way round from its first corner, as face 0 goes.
  const std::string text = file_text((run({"cube.off", "out.off"}), work / "out.off"));
  EXPECT_EQ(text.rfind("OFF\n14 12 666\n0 0 -3\n-2 -2 -2\n-2 2 -2\n-3 0 0\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n4 1 3 2 0 \n"), std::string::npos) << text;
  const std::string viewers = file_text((run({"--viewer-order", "cube.off", "out.off"}), work / "out.off"));
  EXPECT_NE(viewers.find("\n4 1 0 2 3 \n"), std::string::npos) << viewers;
}

// The step winds each quad against its face, so one step turns the cube
// inside out; the tool's faces go round as the input's after any number of
// steps (the signed volume keeps its sign), --viewer-order's as the step's.
// Both have the same positions, numbering and first corners; only the order
// of the other corners differs, also with colours.
TEST_F(Sqrt2SubdivideTool, FacesKeepTheInputsWindingUnlessTheViewersOrderIsAsked) {
  const std::optional<sqrt2::Mesh> input = parse_off_arrays(file_text(work / "cube.off"));
  ASSERT_TRUE(input);
  ASSERT_GT(signed_volume(*input), 0);
  for (int steps = 0; steps <= 3; ++steps) {
    SCOPED_TRACE(std::to_string(steps) + " steps");
    ASSERT_EQ(run({"-n", std::to_string(steps), "cube.off", "wound.off"}).status, 0);
    ASSERT_EQ(run({"-n", std::to_string(steps), "--viewer-order", "cube.off", "viewers.off"}).status, 0);
    const std::optional<sqrt2::Mesh> wound = parse_off_arrays(file_text(work / "wound.off"));
    const std::optional<sqrt2::Mesh> viewers = parse_off_arrays(file_text(work / "viewers.off"));
    ASSERT_TRUE(wound && viewers);
    EXPECT_GT(signed_volume(*wound), 0);
    EXPECT_EQ(signed_volume(*viewers) > 0, steps % 2 == 0);
    EXPECT_TRUE(wound->positions == viewers->positions);
    ASSERT_TRUE(wound->face_offsets == viewers->face_offsets);
    for (int f = 0; f < face_count(*wound); ++f) {
      const int first = wound->face_offsets[f], size = wound->face_offsets[f + 1] - first;
      for (int k = 0; k < size; ++k) {
        const int turned = steps % 2 && k > 0 ? size - k : k;
        EXPECT_EQ(wound->corners[first + k], viewers->corners[first + turned]) << "face " << f << " corner " << k;
      }
    }
  }
  // colours: the same vertex lines, the faces turned
  put_file(work / "quad.off", "COFF\n4 1\n0 0 0 255 0 0\n1 0 0 0 255 0\n1 1 0 0 0 255\n0 1 0 255 255 255\n4 0 1 2 3\n");
  ASSERT_EQ(run({"--lenient", "--keep-colours", "-n", "3", "quad.off", "wound.off"}).status, 0);
  ASSERT_EQ(run({"--lenient", "--keep-colours", "-n", "3", "--viewer-order", "quad.off", "viewers.off"}).status, 0);
  EXPECT_EQ(file_text(work / "wound.off"), with_faces_turned(file_text(work / "viewers.off")));
  EXPECT_EQ(file_text(work / "wound.off").rfind("COFF\n", 0), 0u);
}

// Each step doubles the cube's quads: 60 steps cannot be held, and the tool
// says so before it starts instead of running out of memory.
TEST_F(Sqrt2SubdivideTool, StepsBeyondMemoryAreRefusedBeforeAnyWork) {
  for (const char* steps : {"60", "2147483647", "2147483648", "99999999999", "9223372036854775807"}) {
    SCOPED_TRACE(steps);
    const Result result = run({"-n", steps, "cube.off", "out.off"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("sqrt2-subdivide: cube.off: step ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(std::string(" of ") + steps + " would need "), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_EQ(entries(work), std::set<std::string>{"cube.off"});
  }
}

// An open edge gets a new vertex at every step, so that one triangle's 25
// steps would make 2.6 billion corners: refused before any step, from a file
// or through a pipe (whose small text is read whole and judged by its mesh,
// not by the stream's size), naming the input and the step. The limit, where
// it can be set, keeps a run that began its steps from taking the machine's
// memory: it would end out of memory.
TEST_F(Sqrt2SubdivideTool, StepsOfAnOpenMeshBeyondMemoryAreRefusedBeforeAnyWork) {
  const std::string triangle = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  ASSERT_TRUE(put_file(work / "triangle.off", triangle));
  if (!sanitized) address_space_limit = rlim_t(4) << 30;
  for (const char* input : {"triangle.off", "-"}) {
    SCOPED_TRACE(input);
    stdin_pipe_text = std::string(input) == "-" ? triangle : "";
    const Result result = run({"-n", "25", input, "out.off"});
    EXPECT_EQ(result.status, 1);
    const std::string name = std::string(input) == "-" ? "standard input" : "triangle\\.off";
    EXPECT_TRUE(std::regex_match(result.err, std::regex("sqrt2-subdivide: " + name +
                                                         ": step (1[6-9]|2[0-4]) of 25 would need [^\n]+\n")))
        << result.err;
    EXPECT_FALSE(fs::exists(work / "out.off"));
  }
}

// Under address-space limits, three steps of big open meshes (a grid, whose
// border is open, and separate triangles, whose every edge is) either give
// the bytes of the run without a limit or are refused before any step,
// naming the input, the step and what it would hold; none begins a step that
// runs out of memory. The smaller limits refuse, the larger ones do not.
TEST_F(Sqrt2SubdivideTool, StepsOfOpenMeshesBeyondALimitAreRefusedBeforeAnyWork) {
  if (sanitized) GTEST_SKIP() << "the sanitizer reserves more address space than any small limit allows";
  const std::pair<const char*, std::string> meshes[] = {
      {"grid.off", open_grid(301, 301)},
      {"triangles.off", separate_triangles(30000)},
  };
  for (const auto& [file, text] : meshes) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(put_file(work / file, text));
    address_space_limit = 0;
    ASSERT_EQ(run({"-j", "1", "-n", "3", file, "expected.off"}).status, 0);
    const std::string expected = file_text(work / "expected.off");
    const std::regex refused(std::regex_replace(file, std::regex("\\."), "\\.") +
                             ": step [1-3] of 3 would need about [0-9]+ MB of memory for [0-9]+ vertices and "
                             "[0-9]+ faces, more than the [0-9]+ MB the limits on this process leave\n");
    int refusals = 0, runs = 0;
    for (rlim_t megabytes : {80, 120, 160, 200, 300, 400}) {
      SCOPED_TRACE(std::to_string(megabytes) + " MiB");
      address_space_limit = megabytes << 20;
      fs::remove(work / "out.off");
      const Result result = run({"-j", "1", "-n", "3", file, "out.off"});
      if (result.status == 0) {
        EXPECT_TRUE(file_text(work / "out.off") == expected);
        ++runs;
        continue;
      }
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(result.err.rfind("sqrt2-subdivide: ", 0) == 0 &&
                  std::regex_match(result.err.substr(17), refused))
          << result.err;
      EXPECT_FALSE(fs::exists(work / "out.off"));
      ++refusals;
    }
    EXPECT_GT(refusals, 0) << "no limit was small enough";
    EXPECT_GT(runs, 0) << "no limit was large enough";
  }
  address_space_limit = 0;
}

TEST_F(Sqrt2SubdivideTool, ProgressOnlyOnATerminal) {
  const Result on_terminal = run({"-n", "2", "cube.off", "out.off"}, true);
  EXPECT_EQ(on_terminal.status, 0);
  EXPECT_NE(on_terminal.err.find("step 1 of 2"), std::string::npos) << on_terminal.err;
  EXPECT_NE(on_terminal.err.find("step 2 of 2"), std::string::npos) << on_terminal.err;
  EXPECT_NE(on_terminal.err.find("s elapsed"), std::string::npos) << on_terminal.err;
  EXPECT_EQ(file_text(work / "out.off").rfind("OFF\n26 24 666\n", 0), 0u);

  const Result to_file = run({"-n", "2", "cube.off", "out.off"});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.err, "");
}

TEST_F(Sqrt2SubdivideTool, PhaseTimesOnRequest) {
  const Result result = run({"-n", "2", "cube.off", "out.off"}, false, {{"SQRT2_SUBDIVIDE_TIMES", "1"}});
  EXPECT_EQ(result.status, 0);
  for (const char* phase : {"read ", "step 1 ", "step 2 ", "write ", "total "})
    EXPECT_NE(result.err.find(phase), std::string::npos) << phase << " in " << result.err;
}


// -n 0 reads and writes: the file in the viewer's dialect, as its 'f' would
// save the mesh unrefined.
TEST_F(Sqrt2SubdivideTool, ZeroStepsWriteTheMeshAsRead) {
  const Result result = run({"-n", "0", "cube.off", "out.off"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::optional<Model> cube = read_off_file(work / "cube.off");
  ASSERT_TRUE(cube);
  EXPECT_EQ(file_text(work / "out.off"), format_off(*cube));
  EXPECT_EQ(file_text(work / "out.off").rfind("OFF\n8 6 666\n", 0), 0u);
  // no step, nothing turned
  ASSERT_EQ(run({"-n", "0", "--viewer-order", "cube.off", "viewers.off"}).status, 0);
  EXPECT_EQ(file_text(work / "viewers.off"), file_text(work / "out.off"));
}

const fs::path lenient_data = fs::path(TEST_DATA_DIR) / "lenient";

// Every fixture of tests/data/lenient/ holds the square pyramid of
// pyramid_in_the_viewers_dialect.off with one quirk, and so does binary OFF in
// both byte orders: with --lenient each gives the bytes that the viewer's
// dialect gives, unrefined and after two steps, unrefined also from a pipe.
TEST_F(Sqrt2SubdivideTool, LenientReadingGivesTheBytesOfTheViewersDialect) {
  const std::set<std::string> refused = {"four_coordinate_header.off", "n_dimensional_header.off"};
  std::vector<std::string> inputs = {"binary_big_endian.off", "binary_little_endian.off", "binary_normals.off",
                                     "binary_without_colour_counts_big_endian.off",
                                     "binary_without_colour_counts_little_endian.off"};
  put_file(work / inputs[0], binary_off::pyramid("OFF BINARY\n", true));
  put_file(work / inputs[1], binary_off::pyramid("OFF BINARY\n", false));
  put_file(work / inputs[2], binary_off::pyramid("NOFF BINARY\n", false, 3));
  put_file(work / inputs[3], binary_off::pyramid("OFF BINARY\n", true, 0, false));
  put_file(work / inputs[4], binary_off::pyramid("OFF BINARY\n", false, 0, false));
  for (const auto& entry : fs::directory_iterator(lenient_data)) {
    const std::string name = entry.path().filename().string();
    if (refused.count(name)) continue;
    fs::copy_file(entry.path(), work / name);
    inputs.push_back(name);
  }
  ASSERT_GE(inputs.size(), 25u);
  for (const char* steps : {"0", "2"}) {
    const std::string pyramid = (lenient_data / "pyramid_in_the_viewers_dialect.off").string();
    const Result strict = run({"-n", steps, pyramid, "strict.off"});
    ASSERT_EQ(strict.status, 0) << strict.err;
    const std::string expected = file_text(work / "strict.off");
    ASSERT_EQ(expected.rfind(std::string(steps) == "0" ? "OFF\n5 5 666\n" : "OFF\n18 16 666\n", 0), 0u) << expected;
    for (const std::string& name : inputs) {
      SCOPED_TRACE(name + ", -n " + steps);
      const Result result = run({"-n", steps, "--lenient", name, "out.off"});
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(file_text(work / "out.off"), expected);
      if (std::string(steps) != "0") continue;
      // the same through a pipe, whose start is judged before it is read on
      stdin_pipe_text = file_text(work / name);
      const Result piped = run({"-n", steps, "--lenient", "-", "-"});
      stdin_pipe_text.clear();
      EXPECT_EQ(piped.status, 0);
      EXPECT_EQ(piped.err, "");
      EXPECT_TRUE(piped.out == expected);
    }
  }
}

TEST_F(Sqrt2SubdivideTool, LenientRefusalsNameTheHeader) {
  struct Case {
    std::string name;
    std::string message;
  };
  put_file(work / "colours.off", binary_off::pyramid("COFF BINARY\n", true, 4));
  put_file(work / "short.off", binary_off::pyramid("OFF BINARY\n", true).substr(0, 200));
  const Case cases[] = {
      {(lenient_data / "four_coordinate_header.off").string(),
       "line 1: header 4OFF announces other than three coordinates per vertex"},
      {(lenient_data / "n_dimensional_header.off").string(),
       "line 1: header nOFF announces other than three coordinates per vertex"},
      {"colours.off", "line 1: header COFF BINARY: binary files with vertex colours are not read"},
      {"short.off", "binary OFF, face 4: the file ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = run({"-n", "0", "--lenient", c.name, "out.off"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "sqrt2-subdivide: " + c.name + ": " + c.message + "\n");
    EXPECT_FALSE(fs::exists(work / "out.off"));
  }
}

// The viewer's reader stops at a line; the tool names the cause, which may
// lie before it, and says when --lenient reads the file.
TEST_F(Sqrt2SubdivideTool, StrictRefusalsNameTheCause) {
  const std::string pyramid = file_text(lenient_data / "pyramid_in_the_viewers_dialect.off");
  const std::string data = pyramid.substr(pyramid.find("5 5 8\n"));  // counts and both blocks
  const std::pair<std::string, std::string> cases[] = {
      {"OFF\n" + data.substr(0, 6) + "\n" + data.substr(6),
       "line 3: blank line; the viewer's dialect has none (--lenient reads it)"},
      {"# by hand\nOFF\n" + data, "line 1: comment line; the viewer's dialect has none (--lenient reads it)"},
      {"OFF\n" + data.substr(0, 6) + "# five vertices\n" + data.substr(6),
       "line 3: comment line; the viewer's dialect has none (--lenient reads it)"},
      {"COFF\n" + data, "line 1: header COFF; the viewer reads only OFF (--lenient reads it)"},
      {"OFF " + data,
       "line 1: counts on the header line; the viewer's dialect has \"OFF\" alone on line 1 (--lenient reads it)"},
      {binary_off::pyramid("OFF BINARY\n", false),
       "line 1: binary OFF (header OFF BINARY); the viewer reads only text (--lenient reads it)"},
      {"4OFF\n" + data,
       "line 1: header 4OFF announces other than three coordinates per vertex; the viewer reads only OFF"},
      // counts from a line that holds none, which the viewer reads as an empty mesh
      {"OFF\n# Created by another program\n" + data,
       "line 2: comment line where the counts stand, which the viewer reads as counts of 0 (--lenient reads it)"},
      {"OFF\nfive five\n" + data.substr(6), "line 2: counts that are no numbers, which the viewer reads as 0"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(message);
    put_file(work / "in.off", text);
    const Result result = run({"in.off", "out.off"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "sqrt2-subdivide: in.off: " + message + "\n");
    EXPECT_FALSE(fs::exists(work / "out.off"));
    const Result check = run({"--check", "in.off"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, result.err);
  }
}

// A mesh without faces is written, as the viewer saves it, and said on stderr;
// a comment line taken as a vertex is named, and --lenient never takes it.
TEST_F(Sqrt2SubdivideTool, AMeshWithoutFacesIsSaid) {
  struct Case {
    std::vector<std::string> options;
    std::string text;
    std::string message;  // empty: none
    std::string written;
  };
  const std::string triangle = "0 0 0\n1 0 0\n0 1 0\n";
  const Case cases[] = {
      {{"-n", "0"}, "OFF\n3 0\n" + triangle, "sqrt2-subdivide: in.off: the mesh has no faces\n",
       "OFF\n3 0 666\n" + triangle},
      // A step keeps only the vertices of faces.
      {{}, "OFF\n3 0\n" + triangle, "sqrt2-subdivide: in.off: the mesh has no faces\n", "OFF\n0 0 666\n"},
      {{"-n", "2"}, "OFF\n0 0 0\n", "sqrt2-subdivide: in.off: the mesh has no faces\n", "OFF\n0 0 666\n"},
      // however many steps are asked for: they change nothing once no vertex is left
      {{"-n", "2147483647"}, "OFF\n3 0\n" + triangle, "sqrt2-subdivide: in.off: the mesh has no faces\n",
       "OFF\n0 0 666\n"},
      {{"-n", "9223372036854775807"}, "OFF\n0 0 0\n", "sqrt2-subdivide: in.off: the mesh has no faces\n",
       "OFF\n0 0 666\n"},
      {{"-n", "0"}, "OFF\n3 0\n# a comment\n" + triangle.substr(6) + "3 0 1 2\n",
       "sqrt2-subdivide: in.off: the mesh has no faces; line 3: comment line; the viewer's dialect has none "
       "(--lenient reads it)\n",
       "OFF\n3 0 666\n0 0 0\n1 0 0\n0 1 0\n"},
      {{"--lenient", "-n", "0"}, "COFF\n3 0\n# 3 1\n" + triangle + "# 3 0 1 2\n",
       "sqrt2-subdivide: in.off: the mesh has no faces\n", "OFF\n3 0 666\n" + triangle},
      {{"--lenient", "-n", "0"}, "OFF\n# 3 0\n3 1\n" + triangle + "3 0 1 2\n", "",
       "OFF\n3 1 666\n" + triangle + "3 0 1 2 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    put_file(work / "in.off", c.text);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.off", "out.off"});
    const Result result = run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(file_text(work / "out.off"), c.written);
  }
}

// "-" reads standard input and writes standard output, the same bytes as
// files, without a temporary file beside anything.
TEST_F(Sqrt2SubdivideTool, DashIsStandardInputAndOutput) {
  ASSERT_EQ(run({"-n", "2", "cube.off", "expected.off"}).status, 0);
  const std::string expected = file_text(work / "expected.off");
  stdin_file = (work / "cube.off").string();

  const Result from_stdin = run({"-n", "2", "-", "out.off"});
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(file_text(work / "out.off"), expected);

  const Result piped = run({"-n", "2", "-", "-"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_TRUE(piped.out == expected);
  EXPECT_EQ(entries(work), (std::set<std::string>{"cube.off", "expected.off", "out.off"}));

  put_file(work / "commented.off", "# the cube\n" + file_text(work / "cube.off"));
  stdin_file = (work / "commented.off").string();
  const Result lenient = run({"-n", "2", "--lenient", "-", "-"});
  EXPECT_EQ(lenient.status, 0) << lenient.err;
  EXPECT_TRUE(lenient.out == expected);
  const Result strict = run({"-n", "2", "-", "-"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err,
            "sqrt2-subdivide: standard input: line 1: comment line; the viewer's dialect has none "
            "(--lenient reads it)\n");

  stdin_file.clear();  // /dev/null: an empty file
  const Result empty = run({"-", "out.off"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "sqrt2-subdivide: standard input: line 1: empty file\n");

  // Standard output that takes nothing: status 1, and it is said.
  stdin_file = (work / "cube.off").string();
  stdout_file = "/dev/full";
  const Result full = run({"-", "-"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "sqrt2-subdivide: cannot write standard output: No space left on device\n");
}

// A process that opens the FIFO `fifo` for writing and writes `start`, then
// `filler` again and again (until its reader goes, which ends it) unless
// `filler` is empty. Ended by end_writer.
pid_t start_writer(const fs::path& fifo, const std::string& start, const std::string& filler) {
  std::string block;
  while (!filler.empty() && block.size() < 65536) block += filler;
  const std::string path = fifo.string();
  return start_function([&] {
    signal(SIGPIPE, SIG_DFL);
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return 1;
    if (write(fd, start.data(), start.size()) != static_cast<ssize_t>(start.size())) return 1;
    while (!block.empty())
      if (write(fd, block.data(), block.size()) < 0) return 1;
    return 0;
  });
}

void end_writer(pid_t writer) { end_process(writer, SIGKILL, 5); }

// A stream is judged by its first lines: one whose header the reader refuses
// is refused from there although it never ends (here a writer that goes on
// as long as it is read); one with a header is read up to a cap taken from
// what the run can hold, which the refusal names. The address-space limit
// keeps a reader that ignored either rule from taking the machine's memory.
TEST_F(Sqrt2SubdivideTool, StreamsAreJudgedByTheirFirstLinesAndHeldToACap) {
  const std::string zeros(1, '\0');
  ASSERT_EQ(mkfifo((work / "in.fifo").c_str(), 0600), 0);
  stdin_file = (work / "in.fifo").string();
  // (The sanitizers reserve more address space than any small limit allows.)
  if (!sanitized) address_space_limit = rlim_t(2) << 30;
  struct Case {
    std::vector<std::string> options;
    std::string start, filler;
    std::string message;  // after "sqrt2-subdivide: standard input: "
  };
  const Case refused[] = {
      {{}, "", zeros, "line 1: first line is not \"OFF\""},
      {{}, "COFF\n", "0 0 0\n", "line 1: header COFF; the viewer reads only OFF (--lenient may read it)"},
      {{}, "# made by hand\n", "0 0 0\n", "line 1: comment line; the viewer's dialect has none (--lenient may read it)"},
      {{"--lenient"}, "", zeros, "line 1: first line holds no OFF header"},
      {{"--lenient"}, "# made by hand\n\n4OFF\n", "0 0 0 0\n",
       "line 3: header 4OFF announces other than three coordinates per vertex"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.message);
    const pid_t writer = start_writer(work / "in.fifo", c.start, c.filler);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-", "out.off"});
    const Result result = run(args);
    end_writer(writer);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "sqrt2-subdivide: standard input: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(work / "out.off"));
  }

  // A header, then a body without end: refused at the cap, which is within
  // the limit and smaller for more steps.
  if (sanitized) return;
  const std::regex cap_refusal("sqrt2-subdivide: standard input: the stream is larger than the ([0-9]+) MB "
                               "this run can hold\n");
  std::vector<double> caps;
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-n", "1"}, std::vector<std::string>{"--lenient", "-n", "1"},
        std::vector<std::string>{"-n", "3"}}) {
    const pid_t writer = start_writer(work / "in.fifo", "OFF\n3 1 0\n", zeros);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-", "out.off"});
    const Result result = run(args);
    end_writer(writer);
    EXPECT_EQ(result.status, 1);
    std::smatch cap;
    ASSERT_TRUE(std::regex_match(result.err, cap, cap_refusal)) << result.err;
    caps.push_back(std::stod(cap[1]) * 1e6);
    EXPECT_LT(caps.back(), static_cast<double>(address_space_limit));
    EXPECT_FALSE(fs::exists(work / "out.off"));
  }
  EXPECT_EQ(caps[0], caps[1]);
  EXPECT_LT(caps[2], caps[0]);
}

// A FIFO or a pipe given by name is read as a stream, as standard input is:
// the same file as from the regular file.
TEST_F(Sqrt2SubdivideTool, FifosAndPipesByNameAreRead) {
  ASSERT_EQ(run({"-n", "2", "cube.off", "expected.off"}).status, 0);
  const std::string expected = file_text(work / "expected.off");
  ASSERT_EQ(mkfifo((work / "in.fifo").c_str(), 0600), 0);
  const pid_t writer = start_writer(work / "in.fifo", file_text(work / "cube.off"), "");
  const Result fifo = run({"-n", "2", "in.fifo", "out.off"});
  end_writer(writer);
  EXPECT_EQ(fifo.status, 0);
  EXPECT_EQ(fifo.err, "");
  EXPECT_TRUE(file_text(work / "out.off") == expected);
  fs::remove(work / "out.off");

  // "/dev/stdin" names the tool's standard input, here a pipe, as
  // <(cat cube.off) names one.
  stdin_pipe_text = file_text(work / "cube.off");
  const Result piped = run({"-n", "2", "/dev/stdin", "out.off"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_TRUE(file_text(work / "out.off") == expected);
}

// An output name is followed through its links, as `>` and cp follow it: a
// regular file where they end is replaced there (the links stay, the file
// keeps its mode), a link to nothing makes its file, and what is no regular
// file (a FIFO, /dev/null, /dev/full, a pipe named /dev/stdout) is written
// straight and stays what it was. No temporary file is left anywhere. The
// tool runs as nobody in a folder of nobody's, so that a fault cannot
// replace a file of the system.
TEST_F(Sqrt2SubdivideTool, OutputNamesAreFollowedThroughTheirLinks) {
  ASSERT_EQ(run({"cube.off", "expected.off"}).status, 0);
  ASSERT_EQ(run({"-n", "2", "cube.off", "expected2.off"}).status, 0);
  const std::string expected = file_text(work / "expected.off"), expected2 = file_text(work / "expected2.off");
  put_file(work / "real.off", "old text\n");
  ASSERT_EQ(chmod((work / "real.off").c_str(), 0640), 0);
  fs::create_symlink("real.off", work / "link.off");
  fs::create_symlink("link.off", work / "link_to_link.off");
  fs::create_symlink("made.off", work / "dangling.off");
  ASSERT_EQ(mkfifo((work / "pipe.fifo").c_str(), 0600), 0);
  fs::create_symlink("pipe.fifo", work / "fifo_link.off");
  fs::create_symlink("/dev/null", work / "null_link.off");
  fs::create_directory(work / "folder");
  fs::create_symlink("folder", work / "folder_link.off");
  if (geteuid() == 0) {
    for (const fs::path& entry : {work, work / "cube.off", work / "real.off", work / "link.off",
                                  work / "link_to_link.off", work / "dangling.off", work / "pipe.fifo",
                                  work / "fifo_link.off", work / "null_link.off", work / "folder",
                                  work / "folder_link.off"})
      ASSERT_EQ(lchown(entry.c_str(), nobody, nobody), 0) << entry;
  }
  as_nobody = true;
  const std::set<std::string> before = entries(work);
  auto is_link_to = [](const fs::path& link, const fs::path& target) {
    return fs::is_symlink(link) && fs::read_symlink(link) == target;
  };

  for (const char* name : {"link.off", "link_to_link.off"}) {
    SCOPED_TRACE(name);
    put_file(work / "real.off", "old text\n");
    const Result result = run({"cube.off", name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(file_text(work / "real.off") == expected);
    EXPECT_EQ(fs::status(work / "real.off").permissions(), fs::perms(0640));
    EXPECT_TRUE(is_link_to(work / "link.off", "real.off"));
    EXPECT_TRUE(is_link_to(work / "link_to_link.off", "link.off"));
  }

  const Result dangling = run({"cube.off", "dangling.off"});
  EXPECT_EQ(dangling.status, 0) << dangling.err;
  EXPECT_TRUE(file_text(work / "made.off") == expected);
  EXPECT_TRUE(is_link_to(work / "dangling.off", "made.off"));
  fs::remove(work / "made.off");

  // The FIFO's reader, a process that copies what the FIFO gives into a file
  // beside work/; it is ended when the tool never opened the FIFO.
  const fs::path copied = root / "from_fifo";
  const int copy = open(copied.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(copy, 0);
  const std::string fifo_path = (work / "pipe.fifo").string();
  const pid_t reader = start_function([&] {
    const int fifo = open(fifo_path.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t got; fifo >= 0 && (got = read(fifo, buffer, sizeof buffer)) > 0;)
      if (write(copy, buffer, static_cast<std::size_t>(got)) != got) return 1;
    return 0;
  });
  close(copy);
  const Result fifo_run = run({"cube.off", "fifo_link.off"});
  EXPECT_EQ(fifo_run.status, 0) << fifo_run.err;
  int reader_status = 0;
  if (!wait_until([&] { return has_ended(reader, reader_status); }, 10)) {
    end_process(reader, SIGKILL, 5);
    ADD_FAILURE() << "the FIFO's reader got no end";
  }
  const std::string from_fifo = file_text(copied);
  EXPECT_TRUE(from_fifo == expected) << from_fifo.size() << " bytes";
  EXPECT_TRUE(fs::is_fifo(work / "pipe.fifo"));
  EXPECT_TRUE(is_link_to(work / "fifo_link.off", "pipe.fifo"));

  const Result null = run({"cube.off", "null_link.off"});
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_EQ(null.err, "");
  EXPECT_TRUE(is_link_to(work / "null_link.off", "/dev/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const Result full = run({"cube.off", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "sqrt2-subdivide: cannot write /dev/full: No space left on device\n");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  const Result folder = run({"cube.off", "folder_link.off"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "sqrt2-subdivide: cannot write folder_link.off: Is a directory\n");
  EXPECT_TRUE(fs::is_directory(work / "folder"));
  EXPECT_TRUE(fs::is_empty(work / "folder"));

  stdout_pipe = true;
  const Result piped = run({"-n", "2", "cube.off", "/dev/stdout"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_TRUE(piped.out == expected2);
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));

  EXPECT_EQ(entries(work), before);
}

// --check writes the check of the mesh read, not a mesh: status 0 for none,
// 3 for findings, each case with the line that shows its finding.
TEST_F(Sqrt2SubdivideTool, CheckReportsFindingsWithItsStatus) {
  const std::string cube_vertices = "-3 -3 -3\n3 -3 -3\n3 3 -3\n-3 3 -3\n-3 -3 3\n3 -3 3\n3 3 3\n-3 3 3\n";
  const std::string cube_faces = "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string text;  // empty: the sample of that name
    int status;
    std::string line;  // a whole line of the report
  };
  const Case cases[] = {
      {"cube.off", {}, "", 0, "findings: none"},
      {"torus.off", {}, "", 0, "findings: none"},
      {"quad.off", {}, "OFF\n4 1\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n", 3,
       "open edges: 4 in 1 boundary loop (open edges followed around the faces at their ends): edge 0-1 of face 0 "
       "(line 7); edge 1-2 of face 0 (line 7); edge 2-3 of face 0 (line 7); edge 3-0 of face 0 (line 7). The step "
       "gives each a quad whose fourth corner is a new vertex at the edge's middle, or the middle vertex of another "
       "face when one names both ends, so the refined mesh stays open there."},
      // The lenient reader's lines are the file's, comments and blanks counted.
      {"quad_commented.off", {"--lenient"},
       "# a quad\nOFF\n\n4 1\n0 0 0\n1 0 0 # x\n1 1 0\n0 1 0\n\n# the face\n4 0 1 2 3\n", 3,
       "open edges: 4 in 1 boundary loop (open edges followed around the faces at their ends): edge 0-1 of face 0 "
       "(line 11); edge 1-2 of face 0 (line 11); edge 2-3 of face 0 (line 11); edge 3-0 of face 0 (line 11). The "
       "step gives each a quad whose fourth corner is a new vertex at the edge's middle, or the middle vertex of "
       "another face when one names both ends, so the refined mesh stays open there."},
      {"book.off", {}, "OFF\n5 3\n0 0 0\n1 0 0\n0 1 0\n0 -1 0\n0 0 1\n3 0 1 2\n3 1 0 3\n3 0 1 4\n", 3,
       "edges of more than two faces: 1: edge 0-1 of faces 0 (line 8), 1 (line 9), 2 (line 10). The step gives an "
       "edge of k faces k - 1 quads, each with the middle vertex of the edge's lowest face, so the refined mesh is "
       "no surface there either."},
      {"tetrahedra.off", {"--lenient"},
       "OFF 7 8\n2 2 2\n2 -2 -2\n-2 2 -2\n-2 -2 2\n6 6 2\n6 2 -2\n2 6 -2\n"
       "3 0 1 2\n3 3 1 0\n3 0 2 3\n3 3 2 1\n3 4 5 6\n3 0 5 4\n3 4 6 0\n3 0 6 5\n",
       3,
       "non-manifold vertices: 1: vertex 0 (line 2) in 2 fans, first faces 0 (line 9), 5 (line 14). The step "
       "makes one moved copy of such a vertex for all its fans, so the refined mesh is pinched there too."},
      {"repeat.off", {}, "OFF\n3 2\n0 0 0\n1 0 0\n0 1 0\n4 0 1 1 2\n3 0 2 1\n", 3,
       "faces that repeat a corner: 1: face 0 (line 6). The step makes no quad for a side from a corner to itself, "
       "and the face's middle vertex counts a repeated corner as often as the face names it."},
      {"flat.off", {}, "OFF\n3 2\n0 0 0\n1 0 0\n2 0 0\n3 0 1 2\n3 0 2 1\n", 3,
       "faces of zero area: 2: face 0 (line 6); face 1 (line 7). The step refines such a face like any other, so "
       "the quads around its middle vertex are thin or folded."},
      {"loose.off", {}, "OFF\n10 6\n" + cube_vertices + "5 5 5\n6 6 6\n" + cube_faces, 3,
       "vertices no face uses: 2: vertex 8 (line 11); vertex 9 (line 12). The step drops them: the refined mesh "
       "has no vertex for them and numbers its vertices densely."},
      {"turned.off", {}, "OFF\n8 6\n" + cube_vertices + "4 1 2 3 0\n" + cube_faces.substr(10), 3,
       "findings: edges two faces run the same way"},
      {"pillow.off", {}, "OFF\n3 2\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 2 1 0\n", 3,
       "findings: faces that repeat an earlier face"},
      {"not_finite.off", {"--lenient"}, "OFF\n4 4\n2 2 2\n# far off\n2 -2 1e400\n-2 2 -2\n-2 -2 2\n"
       "3 0 1 2\n3 3 1 0\n3 0 2 3\n3 3 2 1\n",
       3,
       "vertices with a coordinate that is not finite: 1: vertex 1 (line 5). The step mixes each into the middles "
       "of its faces and the moved copies of itself and its neighbours, so the refined mesh is not finite there "
       "either."},
      {"no_faces.off", {}, "OFF\n3 0\n0 0 0\n1 0 0\n0 1 0\n", 3,
       "vertices no face uses: 3: vertex 0 (line 3); vertex 1 (line 4); vertex 2 (line 5). The step drops them: "
       "the refined mesh has no vertex for them and numbers its vertices densely."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.text.empty())
      fs::copy_file(fs::path(SAMPLES_DIR) / c.name, work / c.name, fs::copy_options::overwrite_existing);
    else
      put_file(work / c.name, c.text);
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.name);
    const Result result = run(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(("\n" + result.out).find("\n" + c.line + "\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.rfind("vertices: ", 0), 0u);
  }
}

TEST_F(Sqrt2SubdivideTool, CheckOfAFileNotReadOrWrongUsage) {
  put_file(work / "coff.off", "COFF\n3 1\n0 0 0 1 0 0\n1 0 0 1 0 0\n0 1 0 1 0 0\n3 0 1 2\n");
  const Result strict = run({"--check", "coff.off"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err, "sqrt2-subdivide: coff.off: line 1: header COFF; the viewer reads only OFF (--lenient reads it)\n");
  const Result lenient = run({"--check", "--lenient", "coff.off"});
  EXPECT_EQ(lenient.status, 3);
  EXPECT_NE(lenient.out.find("\nopen edges: 3 in 1 boundary loop"), std::string::npos) << lenient.out;

  const Result missing = run({"--check", "missing.off"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "sqrt2-subdivide: missing.off: No such file or directory\n");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check"}, {"--check", "cube.off", "out.off"}, {"--check", "-n", "2", "cube.off"},
        {"--check", "--alpha", "0.3", "cube.off"}, {"--check", "--viewer-order", "cube.off"}}) {
    const Result result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("--check"), std::string::npos) << result.err;
  }
  EXPECT_EQ(entries(work), (std::set<std::string>{"coff.off", "cube.off"}));

  const Result help = run({"-h"});
  EXPECT_NE(help.out.find("with --check: 0 no finding, 3 findings, 1 input not read, 2 wrong usage."),
            std::string::npos);
}

// Whether `text` reads back to `model`'s faces and, bit for bit, its positions.
testing::AssertionResult reads_back_as(const std::string& text, const Model& model) {
  const std::optional<Model> back = parse_off(text);
  if (!back) return testing::AssertionFailure() << "not read";
  if (back->faces != model.faces || back->vertices.size() != model.vertices.size())
    return testing::AssertionFailure() << "other faces or vertex count";
  for (std::size_t v = 0; v < back->vertices.size(); ++v)
    for (std::size_t k = 0; k < 3; ++k)
      if (to_bits(back->vertices[v][k]) != to_bits(model.vertices[v][k]))
        return testing::AssertionFailure() << "vertex " << v << " coordinate " << k << " differs";
  return testing::AssertionSuccess();
}

// With --exact every coordinate reads back as the step's float, so a run that
// starts from an --exact file goes on from the very floats of the last one.
// Where the reader builds the neighbour lists in the order the step does
// (the samples but the torus with beta != 0), three runs of one step with
// --viewer-order give the bytes of one run of three; otherwise the lists'
// order changes the last bits. By default each run turns its faces back to
// the input's winding, so a later run walks them in another order.
TEST_F(Sqrt2SubdivideTool, ExactCoordinatesReadBackAsTheStepsFloats) {
  struct Case {
    std::string name;
    std::string text;  // empty: the sample of that name
    const char* alpha;
    bool chain_is_one_run;
  };
  const Case cases[] = {
      {"cube.off", "", "0.5", true},        {"cube.off", "", "0.2", true},
      {"house.off", "", "0.3", true},       {"octahedron.off", "", "0.1", true},
      {"tetrahedron.off", "", "0.4", true}, {"torus.off", "", "0.5", true},
      {"torus.off", "", "0.2", false},      {"torus_triangles.off", torus_off(30, 20, true), "0.4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ", alpha " + c.alpha);
    if (c.text.empty())
      fs::copy_file(fs::path(SAMPLES_DIR) / c.name, work / c.name, fs::copy_options::overwrite_existing);
    else
      put_file(work / c.name, c.text);
    const float alpha = std::stof(c.alpha);
    std::optional<Model> model = parse_off(file_text(work / c.name));
    ASSERT_TRUE(model);

    ASSERT_EQ(run({"-n", "3", "--alpha", c.alpha, "--exact", "--viewer-order", c.name, "three.off"}).status, 0);
    const std::string three = file_text(work / "three.off");
    const Model expected = refined_steps(*model, 3, alpha, beta_for_alpha(alpha));
    EXPECT_TRUE(reads_back_as(three, expected));
    ASSERT_EQ(run({"-n", "3", "--alpha", c.alpha, "--exact", c.name, "wound.off"}).status, 0);
    EXPECT_TRUE(reads_back_as(file_text(work / "wound.off"), with_faces_turned(expected)));
    // The default stays the viewer's six digits.
    ASSERT_EQ(run({"-n", "3", "--alpha", c.alpha, c.name, "six.off"}).status, 0);
    EXPECT_TRUE(file_text(work / "six.off") == format_off(with_faces_turned(expected)));
    EXPECT_FALSE(file_text(work / "six.off") == file_text(work / "wound.off"));

    std::string input = c.name;
    for (int step = 1; step <= 3; ++step) {
      const std::string output = "chained" + std::to_string(step) + ".off";
      ASSERT_EQ(run({"--exact", "--viewer-order", "--alpha", c.alpha, input, output}).status, 0);
      std::optional<Model> before = parse_off(file_text(work / input));
      ASSERT_TRUE(before);
      EXPECT_TRUE(reads_back_as(file_text(work / output), refined(*before, alpha, beta_for_alpha(alpha)))) << "step " << step;
      input = output;
    }
    EXPECT_EQ(file_text(work / "chained3.off") == three, c.chain_is_one_run);
  }
}

// --all-levels writes level k beside the output with k before its extension,
// each the file of -n k, and says each level with --verbose.
TEST_F(Sqrt2SubdivideTool, AllLevelsWritesTheFileOfEachNumberOfSteps) {
  put_file(work / "quad.off", "OFF\n4 1\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n");
  put_file(work / "torus_triangles.off", torus_off(30, 20, true));
  fs::copy_file(fs::path(SAMPLES_DIR) / "house.off", work / "house.off");
  struct Case {
    std::string input;
    std::vector<std::string> options;
    int steps;
  };
  const Case cases[] = {
      {"cube.off", {}, 4},
      {"house.off", {"--alpha", "0.2"}, 3},
      {"quad.off", {"--exact"}, 3},
      {"torus_triangles.off", {"--alpha", "0.3", "--exact"}, 3},
      {"torus_triangles.off", {}, 1},
      {"cube.off", {"--viewer-order"}, 3},
      {"house.off", {"--exact", "--viewer-order"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + ", " + std::to_string(c.steps) + " levels");
    for (int k = 1; k <= 5; ++k) fs::remove(work / ("levels." + std::to_string(k) + ".off"));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--all-levels", "-n", std::to_string(c.steps), c.input, "levels.off"});
    const Result all = run(args);
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_FALSE(fs::exists(work / "levels.off"));
    EXPECT_FALSE(fs::exists(work / ("levels." + std::to_string(c.steps + 1) + ".off")));
    for (int k = 1; k <= c.steps; ++k) {
      std::vector<std::string> single = c.options;
      single.insert(single.end(), {"-n", std::to_string(k), c.input, "single.off"});
      ASSERT_EQ(run(single).status, 0);
      const std::string level = file_text(work / ("levels." + std::to_string(k) + ".off"));
      EXPECT_FALSE(level.empty()) << "level " << k;
      EXPECT_TRUE(level == file_text(work / "single.off")) << "level " << k << " differs from -n " << k;
    }
  }

  // The lines: vertices and faces as worked by hand for the cube (see
  // CubeCountsAfterOneTwoAndThreeSteps) and the open quad, whose one step
  // gives four quads around the middle, each with two open edges.
  const Result cube = run({"--all-levels", "--verbose", "-n", "3", "cube.off", "out"});
  ASSERT_EQ(cube.status, 0);
  const Result quad = run({"--all-levels", "--verbose", "-n", "2", "quad.off", "sub.dir/out"});
  EXPECT_EQ(quad.status, 1);  // no such folder
  fs::create_directory(work / "sub.dir");
  const Result quad_again = run({"--all-levels", "--verbose", "-n", "2", "quad.off", "sub.dir/out"});
  ASSERT_EQ(quad_again.status, 0);
  // Times vary with the machine's load: each level's and the whole run's.
  const auto without_times = [](const std::string& err) {
    static const std::regex level_time(R"(, [0-9]+\.[0-9]{3} s, )");
    static const std::regex total_time(R"(, [0-9]+\.[0-9] s\n)");
    return std::regex_replace(std::regex_replace(err, level_time, ", T s, "), total_time, ", T s\n");
  };
  EXPECT_EQ(without_times(cube.err),
            "sqrt2-subdivide: level 1: 14 vertices, 12 faces, 0 open edges, T s, out.1\n"
            "sqrt2-subdivide: level 2: 26 vertices, 24 faces, 0 open edges, T s, out.2\n"
            "sqrt2-subdivide: level 3: 50 vertices, 48 faces, 0 open edges, T s, out.3\n"
            "sqrt2-subdivide: done, 50 vertices, 48 faces, T s\n");
  EXPECT_EQ(without_times(quad_again.err),
            "sqrt2-subdivide: level 1: 9 vertices, 4 faces, 8 open edges, T s, sub.dir/out.1\n"
            "sqrt2-subdivide: level 2: 21 vertices, 12 faces, 16 open edges, T s, sub.dir/out.2\n"
            "sqrt2-subdivide: done, 21 vertices, 12 faces, T s\n");
  EXPECT_TRUE(fs::exists(work / "sub.dir" / "out.2"));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--all-levels", "cube.off", "-"}, {"--all-levels", "-n", "0", "cube.off", "o.off"},
        {"--check", "--all-levels", "cube.off"}}) {
    const Result wrong = run(args);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--all-levels"), std::string::npos) << wrong.err;
  }
}

// An OFF text as COFF whose vertex colours repeat coordinates: r g b = x y z
// and, with `alpha`, a = x; with `integers`, the coordinates' nearest integers.
std::string coloured_as_positions(const std::string& off, bool alpha, bool integers) {
  std::istringstream in(off);
  std::string line, text;
  std::getline(in, line);
  text = "COFF\n";
  std::getline(in, line);
  text += line + "\n";
  const int vertices = std::stoi(line);
  for (int v = 0; v < vertices && std::getline(in, line); ++v) {
    std::istringstream numbers(line);
    std::string x, y, z;
    numbers >> x >> y >> z;
    if (integers) {
      x = std::to_string(std::lround(std::stod(x))), y = std::to_string(std::lround(std::stod(y))),
      z = std::to_string(std::lround(std::stod(z)));
      line = x + " " + y + " " + z;
    } else {
      // written as floats, the same values
      for (std::string* value : {&x, &y, &z})
        if (value->find_first_of(".eE") == std::string::npos) *value += ".0";
    }
    text += line + " " + x + " " + y + " " + z + (alpha ? " " + x : "") + "\n";
  }
  while (std::getline(in, line)) text += line + "\n";
  return text;
}

// The vertex lines of a written COFF text split into the coordinates' text
// and the colour's values; `plain` is the text with the colours cut off.
struct ColouredLines {
  std::vector<std::vector<std::string>> coordinates, colours;
  std::string plain;
};
ColouredLines split_coff(const std::string& text) {
  ColouredLines lines;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  lines.plain = (line == "COFF" ? "OFF" : line) + "\n";
  std::getline(in, line);
  lines.plain += line + "\n";
  const int vertices = std::stoi(line);
  for (int v = 0; v < vertices && std::getline(in, line); ++v) {
    std::istringstream tokens(line);
    std::vector<std::string> all;
    for (std::string token; tokens >> token;) all.push_back(token);
    lines.coordinates.emplace_back(all.begin(), all.begin() + std::min<std::size_t>(3, all.size()));
    lines.colours.emplace_back(all.begin() + std::min<std::size_t>(3, all.size()), all.end());
    lines.plain += all.size() >= 3 ? all[0] + " " + all[1] + " " + all[2] + "\n" : line + "\n";
  }
  for (; std::getline(in, line);) lines.plain += line + "\n";
  return lines;
}

// --keep-colours refines the colours with the positions' rules: colours that
// repeat the coordinates stay equal to them bit for bit, through every step,
// and the positions and faces are those of the run without colours.
TEST_F(Sqrt2SubdivideTool, KeptColoursFollowThePositionsRules) {
  fs::copy_file(fs::path(SAMPLES_DIR) / "house.off", work / "house.off");
  put_file(work / "quad.off", "OFF\n4 1\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n");
  const std::pair<std::string, std::string> meshes[] = {
      {"house", file_text(work / "house.off")},
      {"quad", file_text(work / "quad.off")},
      {"torus", torus_off(20, 12, true)},
  };
  for (const auto& [name, off] : meshes) {
    for (bool alpha_channel : {false, true}) {
      SCOPED_TRACE(name + (alpha_channel ? ", four channels" : ", three channels"));
      put_file(work / "plain.off", off);
      put_file(work / "coloured.off", coloured_as_positions(off, alpha_channel, false));
      for (const char* alpha : {"0.5", "0.2"}) {
        const Result kept = run({"--lenient", "--keep-colours", "--exact", "-n", "3", "--alpha", alpha,
                                 "coloured.off", "kept.off"});
        ASSERT_EQ(kept.status, 0) << kept.err;
        EXPECT_EQ(kept.err, "");
        ASSERT_EQ(run({"--lenient", "--exact", "-n", "3", "--alpha", alpha, "plain.off", "plain_out.off"}).status, 0);
        const std::string text = file_text(work / "kept.off");
        EXPECT_EQ(text.rfind("COFF\n", 0), 0u);
        const ColouredLines lines = split_coff(text);
        EXPECT_TRUE(lines.plain == file_text(work / "plain_out.off")) << "positions or faces differ";
        ASSERT_FALSE(lines.coordinates.empty());
        for (std::size_t v = 0; v < lines.coordinates.size(); ++v) {
          std::vector<std::string> expected = lines.coordinates[v];
          if (alpha_channel) expected.push_back(expected[0]);
          ASSERT_EQ(lines.colours[v], expected) << "vertex " << v;
        }
      }
    }
  }
}

// With --keep-colours, a file whose vertices have no colours (a COFF file
// that gives only its faces colours, or a plain OFF file) is written as the
// run without the option writes it, and stderr says so.
TEST_F(Sqrt2SubdivideTool, KeepColoursGoesOnWithoutVertexColours) {
  fs::copy_file(lenient_data / "coff_header_without_vertex_colours.off", work / "faces.off");
  fs::copy_file(lenient_data / "pyramid_in_the_viewers_dialect.off", work / "plain.off");
  const std::pair<std::string, std::string> cases[] = {
      {"faces.off", " (its faces' colours are not kept)"},
      {"plain.off", ""},
  };
  for (const auto& [name, faces] : cases) {
    SCOPED_TRACE(name);
    const Result kept = run({"--lenient", "--keep-colours", "-n", "2", name, "kept.off"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, "sqrt2-subdivide: " + name + ": the file has no vertex colours" + faces +
                            "; the mesh is written without them\n");
    const Result plain = run({"--lenient", "-n", "2", name, "plain_run.off"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(file_text(work / "kept.off"), file_text(work / "plain_run.off"));
    EXPECT_EQ(file_text(work / "kept.off").rfind("OFF\n18 16 666\n", 0), 0u);
  }
}

// Integer colours are written rounded to nearest and held to 0 .. 255; float
// colours as floats; face colours are dropped and said; without the option
// nothing changes. The quads are wound as the input's: each edge's quad
// (moved first end, middle, moved second end, open edge's middle) turned.
TEST_F(Sqrt2SubdivideTool, KeptColoursKeepTheFilesForm) {
  // Worked by hand for the quad's moved corner 0 (new vertex 1), alpha 0.5:
  // 0.5 * (255, 0, 0) + 0.5 * ((0, 255, 0) + (255, 255, 255)) / 2
  // = (191.25, 127.5, 63.75), written 191 128 64.
  put_file(work / "quad.off",
           "COFF\n4 1\n0 0 0 255 0 0\n1 0 0 0 255 0\n1 1 0 0 0 255\n0 1 0 255 255 255\n4 0 1 2 3 10 20 30\n");
  const Result kept = run({"--lenient", "--keep-colours", "quad.off", "out.off"});
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.err, "sqrt2-subdivide: quad.off: the faces' colours are not kept, only the vertices'\n");
  EXPECT_EQ(file_text(work / "out.off"),
            "COFF\n9 4 666\n0.5 0.5 0 128 128 128\n0.25 0.25 0 191 128 64\n0.75 0.25 0 64 128 64\n"
            "0.5 0 0 128 128 0\n0.75 0.75 0 64 128 191\n1 0.5 0 0 128 128\n0.25 0.75 0 191 128 191\n"
            "0.5 1 0 128 128 255\n0 0.5 0 255 128 128\n4 1 3 2 0 \n4 2 5 4 0 \n4 4 7 6 0 \n4 6 8 1 0 \n");
  const Result ignored = run({"--lenient", "quad.off", "plain.off"});
  EXPECT_EQ(ignored.status, 0);
  EXPECT_EQ(ignored.err, "");
  EXPECT_EQ(split_coff(file_text(work / "out.off")).plain, file_text(work / "plain.off"));

  // Integer colours equal to integer coordinates, some beyond 0 .. 255: each
  // refined colour is the nearest integer of the coordinate, held to 0 .. 255.
  std::string off = "OFF\n8 6\n-400 -400 -400\n700 -400 -400\n700 700 -400\n-400 700 -400\n-400 -400 700\n"
                    "700 -400 700\n700 700 700\n-400 700 700\n4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n";
  put_file(work / "box.off", coloured_as_positions(off, false, true));
  const Result box = run({"--lenient", "--keep-colours", "--exact", "--alpha", "0.3", "-n", "2", "box.off", "box2.off"});
  ASSERT_EQ(box.status, 0) << box.err;
  const ColouredLines lines = split_coff(file_text(work / "box2.off"));
  ASSERT_EQ(lines.coordinates.size(), 26u);
  bool clamped = false, rounded = false;
  for (std::size_t v = 0; v < lines.coordinates.size(); ++v) {
    ASSERT_EQ(lines.colours[v].size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      const double x = static_cast<float>(std::stod(lines.coordinates[v][k]));
      const double held = std::min(255.0, std::max(0.0, std::floor(x + 0.5)));
      EXPECT_EQ(lines.colours[v][k], std::to_string(static_cast<int>(held))) << "vertex " << v << " value " << x;
      clamped |= x > 255.5 || x < -0.5;
      rounded |= x != std::floor(x);
    }
  }
  EXPECT_TRUE(clamped);
  EXPECT_TRUE(rounded);

  // Colours of other than 3 or 4 values are refused; the option needs --lenient.
  put_file(work / "two.off", "COFF\n3 1\n0 0 0 1 1\n1 0 0 1 1\n0 1 0 1 1\n3 0 1 2\n");
  const Result two = run({"--lenient", "--keep-colours", "two.off", "o.off"});
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.err.find("two.off: line 3: vertex colour of other than 3 or 4 values"), std::string::npos)
      << two.err;
  EXPECT_EQ(run({"--lenient", "two.off", "o.off"}).status, 0);
  const Result strict = run({"--keep-colours", "quad.off", "o.off"});
  EXPECT_EQ(strict.status, 2);
  EXPECT_NE(strict.err.find("--keep-colours reads colours with --lenient only"), std::string::npos);
}

}  // namespace

#endif  // TOOL_PATH

// The batch tool on several threads: the same bytes as on one, for every
// number of threads, on meshes big enough that the loops really split.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/generated_meshes.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"
#include "support/torus.h"

namespace {

namespace fs = std::filesystem;

#ifdef TOOL_PATH

// Each test works in its own folder; the tool runs there as a real process.
class Sqrt2SubdivideJobs : public testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_folder("sqrt2-jobs-test");
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override { remove_temp_folder(root.string()); }

  ToolRun run(const std::vector<std::string>& args) {
    ProcessLaunch launch;
    launch.folder = root.string();
    launch.address_space_limit = address_space_limit;
    launch.user = user;
    launch.process_limit = process_limit;
    return run_tool(TOOL_PATH, args, launch, 600);
  }

  // The tool's output and messages with `-j 1`, then with 2, 3 and 7 threads
  // and with the default (every core this process may use): the same. Under
  // ThreadSanitizer, where a run takes many times as long, with 3 threads
  // alone: the loops cut the meshes below into up to ten ranges, some for each
  // of three threads, and more threads would wait.
  void expect_same_for_every_thread_count(const std::string& name, const std::string& text, int steps) {
#if defined(__SANITIZE_THREAD__)
    const char* const thread_counts[] = {"3"};
#else
    const char* const thread_counts[] = {"2", "3", "7", ""};
#endif
    put_file(root / name, text);
    const std::string n = std::to_string(steps);
    const ToolRun one = run({"-j", "1", "-n", n, name, "one.off"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string expected = file_text(root / "one.off");
    ASSERT_EQ(expected.rfind("OFF\n", 0), 0u);
    for (const char* threads : thread_counts) {
      SCOPED_TRACE(name + ", -j " + (*threads ? threads : "(all cores)"));
      std::vector<std::string> args{"-n", n, name, "many.off"};
      if (*threads) args.insert(args.begin(), {"-j", threads});
      const ToolRun many = run(args);
      EXPECT_EQ(many.status, 0);
      EXPECT_EQ(many.err, one.err);
      EXPECT_TRUE(file_text(root / "many.off") == expected) << "the file differs from the one of -j 1";
    }
  }

  fs::path root;
  rlim_t address_space_limit = 0;  // for the child, when not 0
  rlim_t process_limit = 0;        // the child's RLIMIT_NPROC, when not 0
  uid_t user = 0;                  // the child's user and group, when not 0
};

// The threads of every process of `user` now, from /proc.
int tasks_of_user(uid_t user) {
  int tasks = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    int threads = 0;
    bool of_user = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) == 0) of_user = std::stoul(line.substr(4)) == user;
      if (line.rfind("Threads:", 0) == 0) threads = std::stoi(line.substr(8));
    }
    if (of_user) tasks += threads;
  }
  return tasks;
}

TEST_F(Sqrt2SubdivideJobs, EverySampleGivesTheSameBytesOnEveryThreadCount) {
  for (const auto& entry : fs::directory_iterator(SAMPLES_DIR)) {
    if (entry.path().extension() != ".off") continue;
    SCOPED_TRACE(entry.path().filename().string());
    expect_same_for_every_thread_count(entry.path().filename().string(), file_text(entry.path()), 3);
  }
}

// About 100 000 faces or vertices each, so that every loop splits; the
// small ones run on the calling thread whatever -j says. Under
// ThreadSanitizer the tests in one process cut every one of these kinds into
// many ranges (ParallelRead, ParallelStep, ParallelCheck); here the tool's
// own run on threads is left to see, on a closed mesh and a non-manifold one.
TEST_F(Sqrt2SubdivideJobs, GeneratedMeshesGiveTheSameBytesOnEveryThreadCount) {
#if defined(__SANITIZE_THREAD__)
  const std::pair<const char*, std::string> meshes[] = {
      {"torus.off", torus_off(400, 250)},
      {"non_manifold.off", non_manifold_mesh(30000, 100000, 7)},
  };
#else
  const std::pair<const char*, std::string> meshes[] = {
      {"torus.off", torus_off(400, 250)},
      {"triangles.off", torus_off(250, 200, true)},
      {"open.off", open_grid(320, 320)},
      {"non_manifold.off", non_manifold_mesh(30000, 100000, 7)},
      {"repeated_corners.off", repeated_corners_grid(320, 320)},
      {"single_face.off", single_face(100000)},
      {"no_faces.off", no_faces(100000)},
      {"empty.off", "OFF\n0 0 0\n"},
      {"small_open.off", open_grid(4, 5)},
      {"small_non_manifold.off", non_manifold_mesh(9, 12, 3)},
  };
#endif
  for (const auto& [name, text] : meshes) expect_same_for_every_thread_count(name, text, 2);
}

// After an odd number of steps the faces are turned back to the input's
// winding as they are written, a loop over 200 000 faces here.
TEST_F(Sqrt2SubdivideJobs, FacesTurnedOnWritingGiveTheSameBytesOnEveryThreadCount) {
  expect_same_for_every_thread_count("torus.off", torus_off(400, 250), 1);
  expect_same_for_every_thread_count("open.off", open_grid(320, 320), 3);
}

TEST_F(Sqrt2SubdivideJobs, ThreadCountsOutsideOneTo1024OrNotANumberAreRefused) {
  put_file(root / "cube.off", file_text(fs::path(SAMPLES_DIR) / "cube.off"));
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-j", "0"}, "-j takes a whole number of threads, 1 or more, not '0'"},
      {{"--jobs", "0"}, "--jobs takes a whole number of threads, 1 or more, not '0'"},
      {{"--jobs=0"}, "--jobs takes a whole number of threads, 1 or more, not '0'"},
      {{"-j0"}, "-j takes a whole number of threads, 1 or more, not '0'"},
      {{"-j", "-2"}, "-j takes a whole number of threads, 1 or more, not '-2'"},
      {{"-j", "many"}, "-j takes a whole number of threads, 1 or more, not 'many'"},
      {{"-j", "4x"}, "-j takes a whole number of threads, 1 or more, not '4x'"},
      {{"-j", ""}, "-j takes a whole number of threads, 1 or more, not ''"},
      {{"-j", "1025"}, "-j takes at most 1024 threads, not '1025'"},
      {{"-j", "100000"}, "-j takes at most 1024 threads, not '100000'"},
      {{"--jobs=99999999999999999999"}, "--jobs takes at most 1024 threads, not '99999999999999999999'"},
      {{"--jo", "2048"}, "--jobs takes at most 1024 threads, not '2048'"},
  };
  for (const auto& [options, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"cube.off", "out.off"});
    const ToolRun result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("sqrt2-subdivide: " + message + "\n", 0), 0u) << result.err;
    EXPECT_FALSE(fs::exists(root / "out.off"));
  }
  const ToolRun missing = run({"cube.off", "out.off", "-j"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("sqrt2-subdivide: -j needs a number of threads\n", 0), 0u) << missing.err;
}

// The tool under a limit on processes, as a user the limit holds for (root is
// exempt): it runs on the threads the system starts, with the bytes of -j 1,
// on a mesh too small to split and on one that every loop splits. The
// limit leaves room for a few threads beside the tasks the user has already.
// As root, the largest -j starts its threads and gives the same bytes too.
TEST_F(Sqrt2SubdivideJobs, ALimitOnProcessesLeavesFewerThreadsAndTheSameBytes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  // A user of no account and of this test alone: the limit counts every
  // process of the user, and other tests run their programs as nobody at the
  // same time, whose processes would come and go inside the limit.
  constexpr uid_t limited_user = 3999917;
  // Each limit more than once, for the moment the runtime starts its threads;
  // under ThreadSanitizer the loops start their own, as they go, and go on
  // with fewer, so once is enough there.
#if defined(__SANITIZE_THREAD__)
  constexpr int attempts = 1;
#else
  constexpr int attempts = 3;
#endif
  put_file(root / "cube.off", file_text(fs::path(SAMPLES_DIR) / "cube.off"));
  put_file(root / "torus.off", torus_off(400, 250));
  ASSERT_EQ(chown(root.c_str(), limited_user, limited_user), 0) << std::strerror(errno);
  for (const char* mesh : {"cube.off", "torus.off"}) {
    SCOPED_TRACE(mesh);
    const ToolRun one = run({"-j", "1", "-n", "2", mesh, "one.off"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string expected = file_text(root / "one.off");
    for (int extra_threads : {0, 1, 3, 6}) {
      for (int attempt = 0; attempt < attempts; ++attempt) {
        SCOPED_TRACE("room for " + std::to_string(extra_threads) + " more threads, run " + std::to_string(attempt));
        fs::remove(root / "many.off");
        user = limited_user;
        process_limit = static_cast<rlim_t>(tasks_of_user(limited_user) + 1 + extra_threads);
        const ToolRun limited = run({"-j", "15", "-n", "2", mesh, "many.off"});
        user = 0;
        process_limit = 0;
        EXPECT_EQ(limited.status, 0) << limited.err;
        EXPECT_EQ(limited.err, one.err);
        EXPECT_TRUE(file_text(root / "many.off") == expected) << "the file differs from the one of -j 1";
      }
    }
    fs::remove(root / "many.off");
    const ToolRun most = run({"-j", "1024", "-n", "2", mesh, "many.off"});
    EXPECT_EQ(most.status, 0) << most.err;
    EXPECT_TRUE(file_text(root / "many.off") == expected) << "the file of -j 1024 differs from the one of -j 1";
  }
}

// Memory that runs out on a worker thread ends the run as it does on the
// calling thread: one message naming the file and what it was doing, status
// 1, no output file. Under a range of address-space limits each run either
// succeeds with the bytes of -j 1, is refused before any step (the steps that
// do not fit the limit), or runs out of memory; the smallest limits make both
// fail, more of them the seven threads, which need more, and these run out
// of memory on their workers where one thread is refused or succeeds. Under
// the smallest ones the system cannot even start the seven threads' stacks,
// and the run goes on with fewer.
TEST_F(Sqrt2SubdivideJobs, RunningOutOfMemoryOnAWorkerEndsAsOnOneThread) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than any small limit allows";
#else
  put_file(root / "torus.off", torus_off(300, 300));
  const ToolRun full = run({"-j", "1", "-n", "4", "torus.off", "expected.off"});
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string expected = file_text(root / "expected.off");
  const std::regex refused("sqrt2-subdivide: torus\\.off: step [1-4] of 4 would need (about [0-9]+ MB of memory for "
                           "[0-9]+ vertices and [0-9]+ faces, more than the [0-9]+ MB the limits on this process "
                           "leave|more memory than this process can get: counting its quads ran out)\n");
  const std::regex out_of_memory("sqrt2-subdivide: (torus\\.off: out of memory (while reading it|in step [1-4] of "
                                 "4, from [0-9]+ vertices and [0-9]+ faces)|cannot write out\\.off: out of memory "
                                 "for its text, [0-9]+ vertices and [0-9]+ faces)\n");
  int failures_on_one = 0, failures_on_many = 0, out_of_memory_on_many = 0;
  for (rlim_t megabytes : {40, 60, 100, 150, 200, 300, 500}) {
    address_space_limit = megabytes << 20;
    for (const char* threads : {"1", "7"}) {
      SCOPED_TRACE(std::to_string(megabytes) + " MiB, -j " + threads);
      fs::remove(root / "out.off");
      const ToolRun result = run({"-j", threads, "-n", "4", "torus.off", "out.off"});
      if (result.status == 0) {
        EXPECT_TRUE(file_text(root / "out.off") == expected);
        continue;
      }
      EXPECT_EQ(result.status, 1);
      const bool ran_out = std::regex_match(result.err, out_of_memory);
      EXPECT_TRUE(ran_out || std::regex_match(result.err, refused)) << result.err;
      EXPECT_FALSE(fs::exists(root / "out.off"));
      ++(std::string(threads) == "7" ? failures_on_many : failures_on_one);
      out_of_memory_on_many += ran_out && std::string(threads) == "7";
    }
  }
  address_space_limit = 0;
  EXPECT_GT(failures_on_one, 0) << "no limit was small enough to fail on one thread";
  EXPECT_GT(failures_on_many, failures_on_one) << "no limit failed on seven threads alone";
  EXPECT_GT(out_of_memory_on_many, 0) << "no run of seven threads ran out of memory";
#endif
}

// Under an address-space limit where the run succeeds on 16 threads, it
// succeeds on 512 and on 1024 too, with the same bytes: each thread's stack is
// small, a loop starts no more threads than its pieces, and the threads that
// cannot be started leave a run on fewer. (The allocator's share for each
// thread that allocates, some MB, still makes a run on many threads need
// more than one on a few: 600 MB here for -j 16, 800 to over 1,000 MB for -j 512.)
TEST_F(Sqrt2SubdivideJobs, ManyThreadsUnderAMemoryLimitGoOnWithFewerAndTheSameBytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than any small limit allows";
#else
  put_file(root / "torus.off", torus_off(300, 300));
  const ToolRun full = run({"-j", "1", "-n", "2", "torus.off", "expected.off"});
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string expected = file_text(root / "expected.off");
  int limits_held = 0;
  for (rlim_t megabytes : {2000, 3000}) {
    address_space_limit = megabytes << 20;
    const ToolRun sixteen = run({"-j", "16", "-n", "2", "torus.off", "out.off"});
    if (sixteen.status != 0) continue;
    ++limits_held;
    for (const char* threads : {"512", "1024"}) {
      SCOPED_TRACE(std::to_string(megabytes) + " MiB, -j " + threads);
      fs::remove(root / "out.off");
      const ToolRun many = run({"-j", threads, "-n", "2", "torus.off", "out.off"});
      EXPECT_EQ(many.status, 0) << many.err;
      EXPECT_TRUE(file_text(root / "out.off") == expected);
    }
  }
  address_space_limit = 0;
  EXPECT_GT(limits_held, 0) << "no limit let 16 threads run";
#endif
}

#endif  // TOOL_PATH

}  // namespace

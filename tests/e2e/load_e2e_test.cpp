// The viewer under load: a large generated torus opened, refined several
// times, turned and closed through the menu, with the process answering
// after every step. A disabled-by-default run measures how long a user
// waits from 'a' to the new frame on big meshes (figures only, no limit).

#ifdef VIEWER_PATH

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/x_harness.h"
#include "off/off_reader.h"
#include "support/torus.h"
#include "viewer/subdivide.h"
#include "viewer/viewer_state.h"

namespace e2e {
namespace {

class LoadE2e : public ViewerTest {
 protected:
  // Answers: 'h' turns the axes off (or on again) within the timeout, which
  // takes one whole frame of the mesh.
  bool answers() {
    if (has_exited(viewer_)) return false;
    axes_shown_ = !axes_shown_;
    key('h');
    return wait_for_frame([&](const Frame& f) { return (axis_pixels(f) > 0) == axes_shown_; });
  }
  void TearDown() override {
    // the busy loop first, so the viewer's last frames are not held up by it
    if (busy_loop_ > 0) {
      ::kill(busy_loop_, SIGKILL);
      ::waitpid(busy_loop_, nullptr, 0);
    }
    ViewerTest::TearDown();
  }
  // Keeps the software renderer's rasteriser threads (named "llvmpipe-N")
  // far behind the viewer's own thread, which bins the frames for them, as on
  // a machine whose every core is busy, and deterministically so: each is
  // moved to one CPU this test may use (chosen by its process id, so that
  // runs side by side take different ones), at the lowest priority (nice
  // 19), beside a busy loop of normal priority, which leaves them some 1.5%
  // of that CPU. Returns the number of threads slowed.
  int slow_down_rasterisers() {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    if (cpus.empty()) return 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[static_cast<std::size_t>(::getpid()) % cpus.size()], &one);
    const pid_t test = ::getpid();
    busy_loop_ = ::fork();
    if (busy_loop_ == 0) {
      // ends with the test, also when the test ends abnormally
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != test) ::_exit(1);
      ::sched_setaffinity(0, sizeof one, &one);
      for (volatile unsigned turn = 0;; turn = turn + 1) {
      }
    }
    if (busy_loop_ < 0) return 0;
    int slowed = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(viewer_.pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (!std::getline(comm, name) || name.rfind("llvmpipe", 0) != 0) continue;
      const pid_t thread = std::atoi(task.path().filename().c_str());
      if (::sched_setaffinity(thread, sizeof one, &one) == 0 && ::setpriority(PRIO_PROCESS, thread, 19) == 0)
        ++slowed;
    }
    return slowed;
  }
  bool axes_shown_ = true;
  pid_t busy_loop_ = -1;
};

// The address space a process holds, in bytes (VmSize), or -1.
double address_space_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return 1024.0 * std::atof(line.c_str() + 7);
  return -1;
}

// The viewer's address space limited, as prlimit --as does, to 800 MiB above
// what it holds with a small torus shown, and its renderer's rasteriser
// threads kept behind: holding 'a' refines the torus while the steps and the
// frames of their results fit, then they are not begun, and 'f' saves
// nothing; the viewer answers throughout, 'r' brings the first picture back
// and Exit, whose menu the renderer draws with shaders of its own, ends it
// with status 0. Eight steps would make 25,600 quads, a few MiB, whose frame
// the lagging renderer holds in some 3 GiB of binned scenes.
TEST_F(LoadE2e, HoldingAUnderAnAddressSpaceLimitKeepsTheViewerAnswering) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process when a limit stops it";
#endif
  // What became of the viewer, for a failure message.
  auto state = [this] {
    const bool exited = has_exited(viewer_);
    return std::string(exited ? "exited, status " + std::to_string(viewer_.wait_status) : "running") +
           ", stderr: " + file_text(viewer_.log_path);
  };
  write_file("torus.off", torus_off(10, 10));
  // Two rasteriser threads, as on a small machine; the renderer's most
  // does not depend on their number.
  ::setenv("LP_NUM_THREADS", "2", 1);
  const bool launched = launch();
  ::unsetenv("LP_NUM_THREADS");
  ASSERT_TRUE(launched);
  ASSERT_TRUE(answers()) << state();
  ASSERT_TRUE(answers()) << state();
  const Frame first = grab_view();
  const double size = address_space_of(viewer_.pid);
  ASSERT_GT(size, 0);
  const rlim_t bytes = static_cast<rlim_t>(size) + (rlim_t(800) << 20);
  const rlimit limit{bytes, bytes};
  ASSERT_EQ(::prlimit(viewer_.pid, RLIMIT_AS, &limit, nullptr), 0);
  ASSERT_EQ(slow_down_rasterisers(), 2);
  wait_seconds_ = 120;  // a frame now takes seconds, more beside other tests

  for (int step = 0; step < 8; ++step) key('a');
  ASSERT_TRUE(answers()) << state();
  ASSERT_TRUE(answers()) << state();
  EXPECT_FALSE(same_pixels(grab_view(), first)) << "no step was made";
  key('f');
  ASSERT_TRUE(answers()) << state();
  ASSERT_TRUE(answers()) << state();
  EXPECT_FALSE(file_exists("tmp_torus.off"));

  key('r');
  ASSERT_TRUE(answers()) << state();
  ASSERT_TRUE(answers()) << state();
  EXPECT_TRUE(same_pixels(grab_view(), first)) << differing_pixels(grab_view(), first);
  ASSERT_TRUE(pick_main_entry(exit_entry));
  ASSERT_TRUE(wait_for_exit());
  ASSERT_TRUE(WIFEXITED(viewer_.wait_status)) << state();
  EXPECT_EQ(WEXITSTATUS(viewer_.wait_status), 0);
}

// A frame of this software renderer costs about 13 microseconds per quad
// (two immediate-mode primitives per face), far more than the step, so the
// size is set by drawing: 150 x 150 quads (22,500) refined three times to
// 180,000 quads keep every frame within a few seconds, also when the whole
// suite runs in parallel.
TEST_F(LoadE2e, LargeTorusRefinedTurnedAndClosedThroughTheMenu) {
  write_file("torus.off", torus_off(150, 150));
  ASSERT_TRUE(launch());
  ASSERT_TRUE(answers());
  Frame before = grab_view();
  EXPECT_GT(count_lilac(before), 1000);

  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_TRUE(key_and_wait_change('a', before));
    ASSERT_TRUE(answers());
    before = grab_view();
  }

  std::vector<Point> path;
  for (int i = 1; i <= 5; ++i) path.push_back({600 + 12 * i, 450 + 6 * i});
  drag(server_.display, 1, {600, 450}, path);
  ASSERT_TRUE(wait_for_frame([&](const Frame& f) { return !same_pixels(f, before); }));
  ASSERT_TRUE(answers());

  ASSERT_TRUE(pick_main_entry(exit_entry));
  ASSERT_TRUE(wait_for_exit());
  ASSERT_TRUE(WIFEXITED(viewer_.wait_status)) << "status " << viewer_.wait_status;
  EXPECT_EQ(WEXITSTATUS(viewer_.wait_status), 0);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Run with --gtest_also_run_disabled_tests --gtest_filter='*Responsiveness*'.
// Prints, per model: the time from the 'a' key to the refined frame on the
// screen, the step alone (the library in this process, same input), and a
// redraw alone ('h' to its frame, on the refined mesh).
TEST_F(LoadE2e, DISABLED_ResponsivenessFromAToTheNewFrame) {
  // A frame of a million quads takes some 25 s on the software renderer, of
  // two million twice that: each wait gets five minutes.
  wait_seconds_ = 300;
  struct Size {
    int rings, segments;
  };
  for (const Size size : {Size{250, 400}, Size{1000, 1000}}) {
    const std::string text = torus_off(size.rings, size.segments);
    write_file("torus.off", text);
    ASSERT_TRUE(launch());
    ASSERT_TRUE(barrier());
    const Frame before = grab_view();

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(key_and_wait_change('a', before));
    const double to_frame = seconds_since(start);

    ASSERT_TRUE(barrier());
    const Frame refined = grab_view();
    start = std::chrono::steady_clock::now();
    key('h');
    ASSERT_TRUE(wait_for_frame([](const Frame& f) { return axis_pixels(f) == 0; }));
    const double redraw = seconds_since(start);

    current_model = parse_off(text).value_or(Model{});  // as load_model leaves it
    ASSERT_FALSE(current_model.faces.empty());
    start = std::chrono::steady_clock::now();
    current_model = subdivide(current_model.vertices, current_model.faces, current_model.faces_for_vertex,
                              current_model.direct_neighbours_for_vertex,
                              current_model.non_direct_neighbours_for_vertex, 0.5f, 0);
    const double step = seconds_since(start);
    std::printf("%d quads: 'a' to new frame %.3f s; step alone %.3f s; redraw of the %zu-quad result %.3f s\n",
                size.rings * size.segments, to_frame, step, current_model.faces.size(), redraw);
    current_model = Model{};
    stop_viewer(viewer_);
    (void)refined;
  }
}

}  // namespace
}  // namespace e2e

#endif  // VIEWER_PATH

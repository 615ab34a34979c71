// The viewer under load: a large generated torus opened, refined several
// times, turned and closed through the menu, with the process answering
// after every step. A disabled-by-default run measures how long a user
// waits from 'a' to the new frame on big meshes (figures only, no limit).

#ifdef VIEWER_PATH

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/torus.h"
#include "e2e/x_harness.h"
#include "model/off_reader.h"
#include "subdivision/subdivide.h"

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
  bool axes_shown_ = true;
};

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

// The key commands, typed over the main window of the real viewer, checked
// by the frames on the screen and the files in the model folder.

#ifdef VIEWER_PATH

#include <string>
#include <vector>

#include "e2e/expected_meshes.h"
#include "e2e/x_harness.h"

namespace e2e {
namespace {

// Every test starts in a folder holding the cube sample and a second model,
// with the cube on the screen.
class CommandsE2e : public ViewerTest {
 protected:
  bool start() {
    copy_sample("cube.off", "cube.off");
    copy_sample("tetrahedron.off", "tetrahedron.off");
    if (!launch_showing("cube.off")) return false;
    cube_frame_ = grab_view();
    return true;
  }
  Frame cube_frame_;
};

TEST_F(CommandsE2e, FWritesTheRefinedCubeAndAgainTheTwiceRefinedOne) {
  ASSERT_TRUE(start());
  std::string text;
  key('f');
  EXPECT_TRUE(wait_for_file("tmp_cube.off", refined_cube, &text)) << text;

  const std::string expected = twice_refined_cube();
  ASSERT_EQ(expected.substr(0, 27), "OFF\n26 24 666\n-1.75 0 -1.75");
  key('f');
  EXPECT_TRUE(wait_for_file("tmp_cube.off", expected, &text)) << text;
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"cube.off", "tetrahedron.off", "tmp_cube.off"}));
}

TEST_F(CommandsE2e, LowerASubdividesAndWritesNothingUpperAChangesNothing) {
  ASSERT_TRUE(start());
  key('A');
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), cube_frame_));

  ASSERT_TRUE(key_and_wait_change('a', cube_frame_));
  ASSERT_TRUE(barrier());
  const Frame refined = grab_view();
  EXPECT_GT(differing_pixels(refined, cube_frame_), 1000);
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"cube.off", "tetrahedron.off"}));

  // Other characters are no commands either.
  for (char c : {'F', 'R', 'Z', 'X', 'H', 'q', '1', ' '}) key(c);
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), refined));
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"cube.off", "tetrahedron.off"}));
}

// Reload brings back the file's mesh; zoom and rotation stay as they were.
TEST_F(CommandsE2e, RAfterSeveralStepsShowsTheOriginalPictureAgain) {
  ASSERT_TRUE(start());
  for (int i = 0; i < 3; ++i) key('a');
  ASSERT_TRUE(barrier());
  EXPECT_FALSE(same_pixels(grab_view(), cube_frame_));
  key('r');
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), cube_frame_)) << differing_pixels(grab_view(), cube_frame_);

  ASSERT_TRUE(key_and_wait_change('x', cube_frame_));
  ASSERT_TRUE(barrier());
  const Frame zoomed_out = grab_view();
  key('a');
  key('a');
  key('r');
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), zoomed_out));

  // Nor does it turn the view back.
  drag(server_.display, 1, {600, 450}, {{630, 470}, {660, 490}});
  ASSERT_TRUE(barrier());
  const Frame turned = grab_view();
  ASSERT_FALSE(same_pixels(turned, zoomed_out));
  key('a');
  key('r');
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), turned));
}

TEST_F(CommandsE2e, HHidesEveryAxisPixelAndHBringsThemBack) {
  ASSERT_TRUE(start());
  ASSERT_GT(axis_pixels(cube_frame_), 500);
  key('h');
  Frame hidden;
  ASSERT_TRUE(wait_for_frame([](const Frame& f) { return axis_pixels(f) == 0; }, &hidden));
  EXPECT_EQ(count_colour(hidden, yellow) + count_colour(hidden, cyan) + count_colour(hidden, magenta), 0);
  EXPECT_GT(count_lilac(hidden), count_lilac(cube_frame_)) << "the cube shows where the axes were";
  key('h');
  EXPECT_TRUE(wait_for_frame([&](const Frame& f) { return same_pixels(f, cube_frame_); }));
}

int mesh_pixels(const Frame& frame) {
  int count = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      if (x < panel_width && y < panel_height) continue;
      const Rgb c = pixel_at(frame, x, y);
      count += is_lilac(c) || c == white;
    }
  return count;
}

TEST_F(CommandsE2e, ZAndXChangeTheDrawnSizeInOppositeDirections) {
  ASSERT_TRUE(start());
  const int at_start = mesh_pixels(cube_frame_);

  ASSERT_TRUE(key_and_wait_change('z', cube_frame_));
  ASSERT_TRUE(barrier());
  const int nearer = mesh_pixels(grab_view());
  EXPECT_GT(nearer, at_start);

  key('x');
  key('x');
  ASSERT_TRUE(barrier());
  const int farther = mesh_pixels(grab_view());
  EXPECT_LT(farther, at_start);

  // Twenty zoom-ins from here take zoom below zero: the model is behind the
  // eye and nothing of it is drawn.
  for (int i = 0; i < 20; ++i) key('z');
  Frame behind;
  EXPECT_TRUE(wait_for_frame([](const Frame& f) { return count_lilac(f) == 0; }, &behind));
  EXPECT_EQ(count_lilac(behind), 0);
}

class EmptyFolderE2e : public ViewerTest {};

// With no model the commands act on the empty mesh: nothing to draw, and
// 'f' has nothing to save.
TEST_F(EmptyFolderE2e, AFAndRActOnTheEmptyModelAndFSavesNothing) {
  write_file("readme.txt", "no models here\n");
  ASSERT_TRUE(launch());
  ASSERT_TRUE(barrier());
  const Frame empty = grab_view();
  EXPECT_EQ(count_lilac(empty), 0);

  key('a');
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), empty));
  key('f');
  ASSERT_TRUE(pick_main_entry(compute_and_save));
  key('r');
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), empty));
  EXPECT_FALSE(has_exited(viewer_));
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"readme.txt"}));
}

}  // namespace
}  // namespace e2e

#endif  // VIEWER_PATH

// The pop-up menus of the real viewer, picked with real clicks: every main
// entry, the weight presets, choosing models (readable or not), the empty
// model menu and Exit.

#ifdef VIEWER_PATH

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "e2e/expected_meshes.h"
#include "e2e/x_harness.h"

namespace e2e {
namespace {

class MenuE2e : public ViewerTest {
 protected:
  bool start(Privileges privileges = Privileges::unchanged) {
    copy_sample("cube.off", "cube.off");
    copy_sample("tetrahedron.off", "tetrahedron.off");
    if (!launch_showing("cube.off", privileges)) return false;
    cube_frame_ = grab_view();
    return true;
  }
  // Picks and waits until the frame that follows is on the screen.
  bool pick(int entry) { return pick_main_entry(entry) && barrier(); }
  Frame cube_frame_;
};

TEST_F(MenuE2e, ExitEndsTheProcessWithStatusZero) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(pick_main_entry(exit_entry));
  ASSERT_TRUE(wait_for_exit());
  ASSERT_TRUE(WIFEXITED(viewer_.wait_status)) << "status " << viewer_.wait_status;
  EXPECT_EQ(WEXITSTATUS(viewer_.wait_status), 0);
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"cube.off", "tetrahedron.off"})) << "nothing is saved";
}

// In a folder without models "Choose model" leads to an empty menu, whose
// window freeglut sizes to 0, which the X server refuses. Hovering it leaves
// the viewer answering the menu and keys, silent, and Exit ends it with 0.
TEST_F(MenuE2e, HoveringTheEmptyModelMenuKeepsTheViewerAnswering) {
  write_file("notes.txt", "not a model\n");
  ASSERT_TRUE(launch());
  Geometry menu, models;
  ASSERT_TRUE(open_main_menu(menu_point, menu));
  ASSERT_TRUE(hover_submenu(menu, choose_model, models));

  ASSERT_TRUE(click_entry(menu, toggle_axes));
  EXPECT_TRUE(wait_for_frame([](const Frame& f) { return axis_pixels(f) == 0; }));
  key('h');
  EXPECT_TRUE(wait_for_frame([](const Frame& f) { return axis_pixels(f) > 0; }));

  ASSERT_TRUE(pick_main_entry(exit_entry));
  ASSERT_TRUE(wait_for_exit());
  ASSERT_TRUE(WIFEXITED(viewer_.wait_status)) << "status " << viewer_.wait_status;
  EXPECT_EQ(WEXITSTATUS(viewer_.wait_status), 0);
  EXPECT_EQ(file_text(viewer_.log_path), "");
}

// Each entry that has a key does what the key does: undoing it with the
// opposite key restores the frame, or the key gives the same frame.
TEST_F(MenuE2e, MainEntriesDoWhatTheirKeysDo) {
  ASSERT_TRUE(start());

  ASSERT_TRUE(pick(zoom_in));
  EXPECT_FALSE(same_pixels(grab_view(), cube_frame_));
  key('x');
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), cube_frame_));

  ASSERT_TRUE(pick(zoom_out));
  EXPECT_FALSE(same_pixels(grab_view(), cube_frame_));
  key('z');
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), cube_frame_));

  ASSERT_TRUE(pick_main_entry(toggle_axes));
  EXPECT_TRUE(wait_for_frame([](const Frame& f) { return axis_pixels(f) == 0; }));
  key('h');
  EXPECT_TRUE(wait_for_frame([&](const Frame& f) { return same_pixels(f, cube_frame_); }));

  ASSERT_TRUE(pick(compute_subdivision));
  const Frame refined = grab_view();
  EXPECT_FALSE(same_pixels(refined, cube_frame_));
  key('r');
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), cube_frame_));
  key('a');
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), refined));

  ASSERT_TRUE(pick(reset));
  EXPECT_TRUE(same_pixels(grab_view(), cube_frame_));
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"cube.off", "tetrahedron.off"}));

  std::string text;
  ASSERT_TRUE(pick(compute_and_save));
  EXPECT_TRUE(wait_for_file("tmp_cube.off", refined_cube, &text)) << text;
  EXPECT_TRUE(same_pixels(grab_view(), refined));
}

// A preset changes nothing on the screen, not even the panel's line about
// the default weights; the next step uses it.
TEST_F(MenuE2e, EachPresetIsUsedByTheNextStep) {
  ASSERT_TRUE(start());
  const std::vector<std::string> corners = {"1.8", "1.6", "1.4", "1.2"};  // alpha 0.4, 0.3, 0.2, 0.1
  for (int preset = 0; preset < 4; ++preset) {
    SCOPED_TRACE("preset " + std::to_string(preset));
    ASSERT_TRUE(pick_weights_entry(preset));
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(same_pixels(grab_view(), cube_frame_));
    std::string text;
    key('f');
    EXPECT_TRUE(wait_for_file("tmp_cube.off", refined_cube_with_corners(corners[preset]), &text)) << text;
    key('r');
    ASSERT_TRUE(barrier());
    ASSERT_TRUE(same_pixels(grab_view(), cube_frame_));
  }
}

// Choosing a model shows it and makes its name the base of the saved file.
// The tetrahedron's first new vertex is the middle of its face 0, corners
// (2, 2, 2), (2, -2, -2), (-2, 2, -2): (2/3, 2/3, -2/3).
TEST_F(MenuE2e, ChooseModelShowsTheSecondModelAndFSavesUnderItsName) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(pick_model("tetrahedron.off"));
  ASSERT_TRUE(barrier());
  const Frame tetrahedron = grab_view();
  EXPECT_GT(differing_pixels(tetrahedron, cube_frame_), 10000);
  EXPECT_GT(count_lilac(tetrahedron), 10000);

  // The writer replaces the file whole, so once it exists it is complete.
  key('f');
  ASSERT_TRUE(wait_until([&] { return file_exists("tmp_tetrahedron.off"); }, timeout_seconds));
  const std::string text = file_text(path_of("tmp_tetrahedron.off"));
  EXPECT_EQ(text.substr(0, std::string("OFF\n8 6 666\n0.666667 0.666667 -0.666667\n").size()),
            "OFF\n8 6 666\n0.666667 0.666667 -0.666667\n");
  EXPECT_FALSE(file_exists("tmp_cube.off"));

  // Choosing the model already shown reloads it from its file.
  ASSERT_TRUE(pick_model("tetrahedron.off"));
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), tetrahedron));
  ASSERT_TRUE(pick_model("cube.off"));
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), cube_frame_));
}

// A file that cannot be read, a directory, a file that is not OFF and one
// with a blank line, all catalogued: choosing one keeps the picture and the
// cube's name, so 'f' saves the refined cube as tmp_cube.off and 'r' reads
// the cube again. The viewer runs without the capability that lets root read
// any file.
TEST_F(MenuE2e, ChoosingAModelThatCannotBeReadKeepsThePictureAndItsName) {
  copy_sample("octahedron.off", "locked.off");  // would change the picture if read
  ASSERT_EQ(chmod(path_of("locked.off").c_str(), 0), 0);
  make_directory("x.off");
  const char garbage[] = "\x7f" "ELF\x02\x01\x01\0\0\0\0binary\xff\xfe junk\n";
  write_file("garbage.off", std::string(garbage, sizeof garbage - 1));
  write_file("blank_line.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n\n");
  ASSERT_TRUE(start(Privileges::without_dac_override));
  const std::vector<std::string> bad = {"locked.off", "x.off", "garbage.off", "blank_line.off"};

  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(pick_model("cube.off"));
    ASSERT_TRUE(pick_model(name));
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(same_pixels(grab_view(), cube_frame_));
    ASSERT_TRUE(::unlink(path_of("tmp_cube.off").c_str()) == 0 || errno == ENOENT);
    std::string text;
    key('f');
    EXPECT_TRUE(wait_for_file("tmp_cube.off", refined_cube, &text)) << text;
    key('r');
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(same_pixels(grab_view(), cube_frame_));
  }
  std::vector<std::string> expected = {"cube.off", "tetrahedron.off", "tmp_cube.off"};
  expected.insert(expected.end(), bad.begin(), bad.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_entries(), expected) << "a file saved under a name not read";
  EXPECT_FALSE(has_exited(viewer_));
}

}  // namespace
}  // namespace e2e

#endif  // VIEWER_PATH

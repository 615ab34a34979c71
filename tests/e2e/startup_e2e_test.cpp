// Start-up, the model catalogue and the help panel, seen from outside: the
// real viewer on a private X server, in a temporary folder of models.

#ifdef VIEWER_PATH

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/x_harness.h"

namespace e2e {
namespace {

class StartupE2e : public ViewerTest {};

TEST_F(StartupE2e, MainWindowAndPanelHaveTheirTitleSizeAndPlace) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  Display* display = server_.display;

  EXPECT_EQ(windows_named(display, "Sqrt(2) Subdivision").size(), 1u);
  EXPECT_EQ(window_name(display, viewer_.window), "Sqrt(2) Subdivision");
  const Geometry main = window_geometry(display, viewer_.window);
  EXPECT_EQ(main.x, 0);
  EXPECT_EQ(main.y, 0);
  EXPECT_EQ(main.width, 960);
  EXPECT_EQ(main.height, 640);

  const std::vector<Window> children = child_windows(display, viewer_.window);
  ASSERT_EQ(children.size(), 1u) << "the help panel is the only subwindow";
  const Geometry panel = window_geometry(display, children.front());
  EXPECT_EQ(panel.x, 0);
  EXPECT_EQ(panel.y, 0);
  EXPECT_EQ(panel.width, 280);
  EXPECT_EQ(panel.height, 150);
  EXPECT_TRUE(panel.viewable);
}

// Nine lines of 8 x 13 bitmap text, baselines 15 px apart from row 15 down.
// Each line's ink ends inside the cell of its last character, so the width
// of each band gives the length of each line.
TEST_F(StartupE2e, PanelShowsNineWhiteLinesOnPurple) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  const Frame panel = grab_rect(0, 0, panel_width + 1, panel_height + 1);
  const std::vector<int> line_lengths = {23, 9, 19, 26, 11, 12, 28, 27, 31};

  std::vector<int> first_column(9, 1 << 20), last_column(9, -1);
  for (int y = 0; y < panel_height; ++y)
    for (int x = 0; x < panel_width; ++x) {
      const Rgb c = pixel_at(panel, x, y);
      if (c == purple) continue;
      ASSERT_EQ(c, white) << "at " << x << "," << y;
      // A glyph cell reaches 10 rows above its baseline and 2 below it,
      // leaving two empty rows between lines.
      const int line = (y + 10) / 15;  // 1-based; baseline at row 15 * line
      ASSERT_TRUE(line >= 1 && line <= 9 && y <= 15 * line + 2)
          << "white outside the text bands at " << x << "," << y;
      const int band = line - 1;
      first_column[band] = std::min(first_column[band], x);
      last_column[band] = std::max(last_column[band], x);
    }
  for (int line = 0; line < 9; ++line) {
    SCOPED_TRACE("line " + std::to_string(line + 1));
    EXPECT_LT(first_column[line], 8) << "text starts at the left edge";
    EXPECT_GE(last_column[line], 8 * (line_lengths[line] - 1));
    EXPECT_LT(last_column[line], 8 * line_lengths[line]);
  }
  // The panel ends exactly at column 279 and row 149.
  for (int y = 0; y < panel_height; ++y) EXPECT_NE(pixel_at(panel, panel_width, y), purple) << "row " << y;
  for (int x = 0; x < panel_width; ++x) EXPECT_NE(pixel_at(panel, x, panel_height), purple) << "column " << x;
}

// Folders in which nothing can be shown: no matching name, or a first (and
// only) catalogued entry that is not an OFF file.
struct NothingToShow {
  const char* label;
  const char* name;
  const char* text;  // nullptr: a directory of that name
};

std::ostream& operator<<(std::ostream& out, const NothingToShow& c) { return out << c.label; }

class NothingToShowE2e : public ViewerTest, public ::testing::WithParamInterface<NothingToShow> {};

const NothingToShow nothing_to_show[] = {
    {"no_matching_name", "cube.OFF", "OFF\n0 0\n"},
    {"not_an_off_file", "bad.off", "COFF\n8 6 0\n"},
    {"a_directory", "parts.off", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Folders, NothingToShowE2e, ::testing::ValuesIn(nothing_to_show),
                         [](const ::testing::TestParamInfo<NothingToShow>& info) { return std::string(info.param.label); });

TEST_P(NothingToShowE2e, ShowsGreyAndAxesOnlyAndPrintsNothing) {
  if (GetParam().text)
    write_file(GetParam().name, GetParam().text);
  else
    make_directory(GetParam().name);
  write_file("notes.txt", "not a model\n");
  ASSERT_TRUE(launch());
  Frame frame;
  ASSERT_TRUE(wait_for_frame([](const Frame& f) { return axis_pixels(f) > 0; }, &frame));
  int yellow_count = 0, cyan_count = 0, magenta_count = 0;
  for (int y = 0; y < window_height; ++y)
    for (int x = 0; x < window_width; ++x) {
      if (x < panel_width && y < panel_height) continue;
      const Rgb c = pixel_at(frame, x, y);
      yellow_count += c == yellow;
      cyan_count += c == cyan;
      magenta_count += c == magenta;
      ASSERT_TRUE(c == grey || c == yellow || c == cyan || c == magenta) << c << " at " << x << "," << y;
    }
  EXPECT_GT(yellow_count, 100);
  EXPECT_GT(cyan_count, 100);
  EXPECT_GT(magenta_count, 100);

  // (freeglut shows an empty "Choose model" submenu as a blank 300 x 300
  // window, so its height tells nothing here; hovering it is a menu test.)
  // No mesh was read, so 'f' saves nothing.
  key('f');
  ASSERT_TRUE(barrier());
  std::vector<std::string> entries = {GetParam().name, "notes.txt"};
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(folder_entries(), entries);
  ASSERT_FALSE(has_exited(viewer_));
  EXPECT_EQ(file_text(viewer_.log_path), "");
  EXPECT_EQ(file_text(folder_ + ".stdout"), "");
}

// The whole name must match "(.*)(.off)": at least four characters ending in
// "off", after any one character. Directories count like files.
TEST_F(StartupE2e, CatalogueHoldsEveryWholeNameEndingInOff) {
  copy_sample("cube.off", "cube.off");
  copy_sample("tetrahedron.off", "x_off");
  copy_sample("octahedron.off", "xoff");
  make_directory("parts.off");
  copy_sample("cube.off", "mesh.OFF");
  copy_sample("cube.off", "off");
  copy_sample("cube.off", "cube.off.bak");
  write_file("notes.txt", "text\n");
  ASSERT_TRUE(launch());

  const std::vector<std::string> listed = catalogue();
  ASSERT_EQ(listed.size(), 4u);  // cube.off, x_off, xoff, parts.off in listing order

  Geometry menu, models;
  ASSERT_TRUE(open_main_menu(menu_point, menu));
  ASSERT_TRUE(hover_submenu(menu, choose_model, models));
  EXPECT_EQ(models.height, 25 * 4 + 4);
  EXPECT_EQ(menu_entry_count(models), 4);
  ASSERT_TRUE(click_entry(models, 0));

  // Entry i is the i-th listed name: choosing it and saving writes
  // "tmp_" + that name, but for the directory, which is not read.
  for (const std::string& name : listed) {
    if (name == "parts.off") continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(pick_model(name));
    key('f');
    EXPECT_TRUE(wait_until([&] { return file_exists("tmp_" + name); }, timeout_seconds));
  }
  ASSERT_TRUE(pick_model("parts.off"));
  key('f');
  ASSERT_TRUE(barrier());
  EXPECT_FALSE(file_exists("tmp_parts.off"));
  EXPECT_FALSE(file_exists("tmp_mesh.OFF"));
  EXPECT_FALSE(file_exists("tmp_off"));
  EXPECT_FALSE(file_exists("tmp_notes.txt"));
}

// Closing the main window ends the process as GLUT does by default; the
// viewer installs no handler of its own.
TEST_F(StartupE2e, ClosingTheMainWindowEndsTheProcess) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  request_close(server_.display, viewer_.window);
  ASSERT_TRUE(wait_for_exit());
  ASSERT_TRUE(WIFEXITED(viewer_.wait_status)) << "status " << viewer_.wait_status;
  EXPECT_EQ(WEXITSTATUS(viewer_.wait_status), 0);
  EXPECT_EQ(file_text(viewer_.log_path), "");
}

// Root reads any directory, so the viewer runs without the capabilities that
// override file permissions.
TEST_F(StartupE2e, UnlistableFolderPrintsTheMessageAndExitsWithOne) {
  copy_sample("cube.off", "cube.off");
  ASSERT_EQ(chmod(folder_.c_str(), 0311), 0);
  ASSERT_TRUE(start_only(Privileges::without_dac_override));
  ASSERT_TRUE(wait_for_exit());
  ASSERT_TRUE(WIFEXITED(viewer_.wait_status)) << "status " << viewer_.wait_status;
  EXPECT_EQ(WEXITSTATUS(viewer_.wait_status), 1);
  EXPECT_EQ(file_text(viewer_.log_path),
            "Could not open directory with 3D object files.: Permission denied\n");
}

}  // namespace
}  // namespace e2e

#endif  // VIEWER_PATH

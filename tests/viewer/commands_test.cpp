/*
 * Drives the viewer through keyboard_command and menu_command, then checks the global viewer state
 * those calls share and the files they leave in the working directory. The fixture writes two
 * sample meshes into a temporary directory, registers them under ids and shows the cube, so each
 * test can send commands straight away. Tests that expect no effect take a snapshot of the globals
 * and compare it afterwards, while others compare with the fixture's own copy of the cube. The
 * returned bool is checked as well: a weight preset or an unknown menu value gives false, a key
 * gives true even when it is no command.
 */
#include "viewer/commands.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "model/model.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "subdivision/vertex_rules.h"
#include "support/refined_cube.h"
#include "support/same_mesh.h"
#include "support/vertex_rules.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/load_model.h"
#include "viewer/viewer_state.h"

namespace {

// Read before the tests run and kept in memory, so a test may overwrite the copies in the working
// directory and still write back or compare with the original text.
const std::string cube_text = file_text(SAMPLES_DIR "/cube.off");
const std::string tetrahedron_text = file_text(SAMPLES_DIR "/tetrahedron.off");

const char* const refined_cube_text = refined_cube_off;

// Everything a command may change, to show that one changed nothing.
struct Snapshot {
  // The members stand in the order of the brace list in snapshot(). Five of them are floats, so
  // swapping two here alone would still compile and make expect_unchanged compare the wrong pairs.
  float zoom, alpha, beta, rotation_x, rotation_y;
  bool show_axes;
  int next_model_id;
  std::map<int, std::string> model_files;
  std::string current_file_name;
  Model current_model;
};

Snapshot snapshot() {
  return {zoom,      alpha,         beta,        rotation_x,        rotation_y,
          show_axes, next_model_id, model_files, current_file_name, current_model};
}

void expect_unchanged(const Snapshot& before) {
  EXPECT_EQ(zoom, before.zoom);
  EXPECT_EQ(alpha, before.alpha);
  EXPECT_EQ(beta, before.beta);
  EXPECT_EQ(rotation_x, before.rotation_x);
  EXPECT_EQ(rotation_y, before.rotation_y);
  EXPECT_EQ(show_axes, before.show_axes);
  EXPECT_EQ(next_model_id, before.next_model_id);
  EXPECT_EQ(model_files, before.model_files);
  EXPECT_EQ(current_file_name, before.current_file_name);
  // Compared inside EXPECT_TRUE, so a failure reports false and does not print both meshes.
  EXPECT_TRUE(current_model == before.current_model);
}

// The working directory holds cube.off (id 11) and tetrahedron.off (id 12);
// the cube is shown, as after start-up.
class CommandsTest : public ViewerInTempDirTest {
 protected:
  // The base SetUp has to run first, and the files have to be written before load_model reads one.
  // next_model_id is one past the highest id in use, because tests add further models at that id.
  // A failed ASSERT here keeps the test body from running on a wrong mesh.
  void SetUp() override {
    ViewerInTempDirTest::SetUp();
    dir_.write("cube.off", cube_text);
    dir_.write("tetrahedron.off", tetrahedron_text);
    model_files = {{11, "cube.off"}, {12, "tetrahedron.off"}};
    next_model_id = 13;
    current_file_name = "cube.off";
    current_model = load_model("cube.off");
    ASSERT_EQ(current_model.vertices.size(), 8u);
    cube_ = current_model;
  }

  // This is the name 'f' saves under while cube.off is the current file: "tmp_" plus the current
  // name.
  bool saved_file_exists() const { return std::filesystem::exists("tmp_cube.off"); }

  Model cube_;
};

// Sends the 250 byte values that are not among the six command letters. Key 0 is among them, since
// find does not count the string's terminator as a match.
TEST_F(CommandsTest, KeysThatAreNoCommandOnlyAskForARedraw) {
  const Snapshot before = snapshot();
  const std::string commands = "afrzxh";
  for (int key = 0; key < 256; ++key) {
    if (commands.find(static_cast<char>(key)) != std::string::npos) continue;
    SCOPED_TRACE(key);
    EXPECT_TRUE(keyboard_command(static_cast<unsigned char>(key)));
  }
  expect_unchanged(before);
  EXPECT_FALSE(saved_file_exists());
}

TEST_F(CommandsTest, UpperCaseLettersAreNoCommands) {
  const Snapshot before = snapshot();
  for (unsigned char key : {'A', 'F', 'R', 'Z', 'X', 'H'}) EXPECT_TRUE(keyboard_command(key));
  expect_unchanged(before);
  EXPECT_FALSE(saved_file_exists());
}

// The steps are subtracted one by one in float, and each result is rounded. Ten steps of 0.1f from
// 1.0f therefore end at about -7.45e-08 instead of 0, and an eleventh goes on to about -0.1.
TEST_F(CommandsTest, TenZoomInsFromTheStartGoJustBelowZero) {
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(keyboard_command('z'));
  EXPECT_EQ(zoom, -7.4505806e-08f);
  EXPECT_TRUE(keyboard_command('z'));
  EXPECT_EQ(zoom, -7.4505806e-08f - 0.1f);  // no clamp
}

TEST_F(CommandsTest, ZoomAndAxesByKeyAndByMenu) {
  const struct {
    char key;
    int menu_value;
    float zoom;
    bool show_axes;
  } cases[] = {
      {'z', menu_zoom_in, 0.9f, true},
      {'x', menu_zoom_out, 1.1f, true},
      {'h', menu_toggle_axes, 1.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Every check starts from zoom 1.0f with the axes shown. Without the second reset the menu
    // command would add to what the key did, giving a zoom of about 0.8 instead of 0.9f.
    reset_viewer_state();
    EXPECT_TRUE(keyboard_command(static_cast<unsigned char>(c.key)));
    EXPECT_EQ(zoom, c.zoom);
    EXPECT_EQ(show_axes, c.show_axes);
    reset_viewer_state();
    EXPECT_TRUE(menu_command(c.menu_value));
    EXPECT_EQ(zoom, c.zoom);
    EXPECT_EQ(show_axes, c.show_axes);
  }
}

// The key and the menu entry flip the same flag, so one undoes the other. For the zoom, one step
// out and one step in must land on exactly 1.0f.
TEST_F(CommandsTest, ToggleAndZoomUndoThemselves) {
  EXPECT_TRUE(keyboard_command('h'));
  EXPECT_TRUE(menu_command(menu_toggle_axes));
  EXPECT_TRUE(show_axes);
  EXPECT_TRUE(keyboard_command('x'));
  EXPECT_TRUE(keyboard_command('z'));
  EXPECT_EQ(zoom, 1.0f);
}

// beta comes from the stored float alpha, worked out in double.
TEST_F(CommandsTest, WeightPresetsGiveTheExactFloatsAndNoRedraw) {
  // 0.4f is stored as about 0.400000006, so beta becomes 0.5 minus that, 0.099999994, one float
  // below 0.1f. For 0.2f the difference rounds to 0.3f itself, which is why only the first two
  // rows have unusual values.
  const struct {
    int value;
    float alpha, beta;
  } cases[] = {
      {menu_weights_0_4, 0.4f, 0.099999994f},
      {menu_weights_0_3, 0.3f, 0.199999988f},
      {menu_weights_0_2, 0.2f, 0.3f},
      {menu_weights_0_1, 0.1f, 0.4f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Snapshot before = snapshot();
    EXPECT_FALSE(menu_command(c.value));
    EXPECT_EQ(alpha, c.alpha);
    EXPECT_EQ(beta, c.beta);
    EXPECT_EQ(alpha + beta, 0.5f);
    // A preset only sets the weights for later steps; the mesh already shown is not worked out
    // again.
    EXPECT_EQ(zoom, before.zoom);
    EXPECT_TRUE(current_model == before.current_model);
  }
  // Shows that the two odd literals above are the floats directly below 0.1f and 0.2f, not loosely
  // rounded numbers.
  EXPECT_EQ(0.099999994f, std::nextafter(0.1f, 0.0f));
  EXPECT_EQ(0.199999988f, std::nextafter(0.2f, 0.0f));
  set_weights(0.5f);
  EXPECT_EQ(alpha, 0.5f);
  EXPECT_EQ(beta, 0.0f);
}

// 13 is next_model_id, the first id not handed out, so it and 14 lie just past the registered
// models 11 and 12. The extreme ints check that no range test or subtraction lets a far value
// through.
TEST_F(CommandsTest, MenuValuesThatAreNoCommandChangeNothing) {
  const Snapshot before = snapshot();
  for (int value : {-1, -11, INT_MIN, 13, 14, 100, INT_MAX}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(menu_command(value));
  }
  expect_unchanged(before);
  EXPECT_FALSE(saved_file_exists());
}

// EXPECT_EXIT runs the command in a child process, so the exit does not end the test program.
TEST_F(CommandsTest, ExitEndsTheProcessWithStatusZero) {
  EXPECT_EXIT(menu_command(menu_exit), testing::ExitedWithCode(0), "");
}

TEST_F(CommandsTest, SubdivideByKeyAndByMenuWritesNothing) {
  for (bool by_menu : {false, true}) {
    SCOPED_TRACE(by_menu ? "menu 0" : "key a");
    // The pass before left a mesh refined twice, so the cube is put back for the second way of
    // giving the command.
    current_model = cube_;
    EXPECT_TRUE(by_menu ? menu_command(menu_subdivide) : keyboard_command('a'));
    // A step adds one vertex for each face and doubles the faces of this mesh: 8 + 6 = 14 vertices
    // and 12 faces, then 14 + 12 = 26 vertices and 24 faces.
    EXPECT_EQ(current_model.vertices.size(), 14u);
    EXPECT_EQ(current_model.faces.size(), 12u);
    EXPECT_EQ(format_off(current_model), refined_cube_text);
    EXPECT_EQ(current_file_name, "cube.off");
    EXPECT_TRUE(keyboard_command('a'));
    EXPECT_EQ(current_model.vertices.size(), 26u);
    EXPECT_EQ(current_model.faces.size(), 24u);
  }
  EXPECT_FALSE(saved_file_exists());
}

// The saved file holds the refined mesh, not the one shown before the key.
TEST_F(CommandsTest, SubdivideAndSaveWritesTheRefinedMesh) {
  EXPECT_TRUE(keyboard_command('f'));
  EXPECT_EQ(file_text("tmp_cube.off"), refined_cube_text);
  EXPECT_EQ(file_text("cube.off"), cube_text);

  // The menu command goes on from the mesh the key refined, so this save holds the second step and
  // replaces the first file.
  EXPECT_TRUE(menu_command(menu_subdivide_and_save));
  const std::string twice = file_text("tmp_cube.off");
  EXPECT_EQ(twice, format_off(current_model));
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // the header for 26 vertices and 24 faces.
  EXPECT_EQ(twice.rfind("OFF\n26 24 666\n", 0), 0u);
}

TEST_F(CommandsTest, ReloadShowsTheFileAgainAndKeepsTheViewerSettings) {
  for (bool by_menu : {false, true}) {
    SCOPED_TRACE(by_menu ? "menu 2" : "key r");
    keyboard_command('a');
    keyboard_command('a');
    keyboard_command('z');
    keyboard_command('h');
    menu_command(menu_weights_0_3);
    // Taken anew in each pass because the settings carry over: the first pass reloads with the
    // axes hidden, the second toggles them back on and zooms in one step further.
    const Snapshot settings = snapshot();
    EXPECT_TRUE(by_menu ? menu_command(menu_reload) : keyboard_command('r'));
    EXPECT_TRUE(current_model == cube_);
    EXPECT_EQ(zoom, settings.zoom);
    EXPECT_EQ(show_axes, settings.show_axes);
    EXPECT_EQ(alpha, settings.alpha);
    EXPECT_EQ(beta, settings.beta);
    EXPECT_EQ(current_file_name, "cube.off");
  }
}

// The moved corner 0 of the cube, new vertex 1, comes from the weights in force.
TEST_F(CommandsTest, SubdivideUsesTheChosenWeights) {
  EXPECT_FALSE(menu_command(menu_weights_0_3));
  EXPECT_TRUE(keyboard_command('a'));
  // cube_ still holds the mesh and neighbour tables from before the step, so the expected position
  // comes from the same input the command had. Beta is the value the preset stores, not 0.2f.
  const std::vector<float> expected =
      reposition_vertex(0.3f, 0.199999988f, 0, cube_.vertices, cube_.faces, cube_.faces_for_vertex,
                        cube_.direct_neighbours_for_vertex, cube_.non_direct_neighbours_for_vertex);
  ASSERT_EQ(current_model.vertices.size(), 14u);
  EXPECT_EQ(current_model.vertices[1], expected);
  EXPECT_NE(current_model.vertices[1], (std::vector<float>{-2, -2, -2}));
}

TEST_F(CommandsTest, ChooseModelLoadsItAndNamesTheSavedFile) {
  EXPECT_TRUE(menu_command(12));
  EXPECT_EQ(current_file_name, "tetrahedron.off");
  EXPECT_TRUE(current_model == *parse_off(tetrahedron_text));

  EXPECT_TRUE(keyboard_command('f'));
  // The tetrahedron's 4 corners plus one vertex for each of its 4 faces.
  EXPECT_EQ(current_model.vertices.size(), 8u);
  EXPECT_EQ(file_text("tmp_tetrahedron.off"), format_off(current_model));
  // Looks for tmp_cube.off: the save must follow the newly chosen name, not the one shown at
  // start.
  EXPECT_FALSE(saved_file_exists());

  // choosing the model shown reloads it, as Reset does
  EXPECT_TRUE(menu_command(12));
  EXPECT_TRUE(current_model == *parse_off(tetrahedron_text));
  EXPECT_TRUE(menu_command(11));
  EXPECT_TRUE(current_model == cube_);
}

// A model file that is not read leaves the mesh shown and its name, so 'r'
// reloads the shown model's own file and 'f' saves under its own name.
TEST_F(CommandsTest, ChoosingAModelThatIsNotReadKeepsTheMeshAndItsName) {
  enum class Entry { none, folder, file };
  const struct {
    const char* name;
    Entry entry;
    std::string text;
  } cases[] = {
      {"gone.off", Entry::none, ""},
      {"x.off", Entry::folder, ""},
      {"not_a_model.off", Entry::file, "OFX\n"},
      {"blank_face_line.off", Entry::file, file_text(TEST_DATA_DIR "/blank_face_line.off")},
  };
  for (const auto& c : cases) {
    // The four cases get the ids 13 to 16, and next_model_id ends at 17, the bound of the loop
    // below.
    model_files[next_model_id++] = c.name;
    if (c.entry == Entry::folder) std::filesystem::create_directory(c.name);
    if (c.entry == Entry::file) dir_.write(c.name, c.text);
  }

  for (int value = 13; value < next_model_id; ++value) {
    SCOPED_TRACE(model_files[value]);
    // Each round starts from the file's cube and refines it once. The mesh shown then differs from
    // cube.off, so a failed choice that fell back to reloading that file would be noticed.
    ASSERT_TRUE(menu_command(menu_reload));
    keyboard_command('a');
    const Model refined = current_model;

    EXPECT_TRUE(menu_command(value));
    EXPECT_EQ(current_file_name, "cube.off");
    EXPECT_TRUE(current_model == refined);
    // Removes the save of the round before, so the file compared below must come from this 'f'.
    std::filesystem::remove("tmp_cube.off");
    EXPECT_TRUE(keyboard_command('f'));
    EXPECT_EQ(file_text("tmp_cube.off"), format_off(current_model));
    EXPECT_EQ(current_model.faces.size(), 2 * refined.faces.size());
    EXPECT_FALSE(std::filesystem::exists("tmp_" + model_files[value]));

    EXPECT_TRUE(keyboard_command('r'));
    EXPECT_TRUE(current_model == cube_);
  }
}

// Read means read, whatever the mesh: a file holding the mesh shown, or one
// with no faces at all, takes the name.
TEST_F(CommandsTest, ChoosingAModelThatIsReadTakesItsNameWhateverItsMesh) {
  dir_.write("same_as_cube.off", cube_text);
  // Reads as an empty model, so an empty mesh cannot serve as the sign of a failed read.
  dir_.write("no_faces.off", "OFF\n0 0\n");
  model_files[13] = "same_as_cube.off";
  model_files[14] = "no_faces.off";
  next_model_id = 15;

  EXPECT_TRUE(menu_command(13));
  EXPECT_EQ(current_file_name, "same_as_cube.off");
  EXPECT_TRUE(current_model == cube_);
  EXPECT_TRUE(menu_command(14));
  EXPECT_EQ(current_file_name, "no_faces.off");
  EXPECT_TRUE(current_model == Model{});
  EXPECT_TRUE(keyboard_command('f'));
  EXPECT_EQ(file_text("tmp_no_faces.off"), "OFF\n0 0 666\n");
}

// The shown model's file turns bad and good again: the failed reload keeps
// mesh and name, so the next one reads the file again.
TEST_F(CommandsTest, AReloadThatIsNotReadKeepsTheMeshAndTheNextReadsTheFileAgain) {
  // Refined first, so that keeping the mesh can be told apart from loading the cube again.
  keyboard_command('a');
  const Model refined = current_model;
  dir_.write("cube.off", file_text(TEST_DATA_DIR "/blank_face_line.off"));
  EXPECT_TRUE(keyboard_command('r'));
  EXPECT_TRUE(current_model == refined);
  EXPECT_EQ(current_file_name, "cube.off");
  dir_.write("cube.off", cube_text);
  EXPECT_TRUE(keyboard_command('r'));
  EXPECT_TRUE(current_model == cube_);
}

// Start-up reads the first model file; when it is not read no file is
// current, and 'f' saves nothing.
TEST_F(CommandsTest, AFirstModelThatIsNotReadLeavesNoFileCurrent) {
  const struct {
    const char* label;
    std::string text;  // empty: a folder
    bool read;
  } cases[] = {
      {"cube", cube_text, true},
      {"blank line", file_text(TEST_DATA_DIR "/blank_face_line.off"), false},
      {"folder", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // remove_all, since the case before may have left a file or a folder under this name. The old
    // save goes too, or it would pass for one made by this case.
    std::filesystem::remove_all("first.off");
    std::filesystem::remove("tmp_first.off");
    if (c.text.empty())
      std::filesystem::create_directory("first.off");
    else
      dir_.write("first.off", c.text);
    current_model = Model{};
    // load_first_model takes the name to read from here and clears it when the read fails, unlike
    // a failed menu choice, which keeps the earlier name.
    current_file_name = "first.off";
    load_first_model();
    EXPECT_EQ(current_file_name, c.read ? "first.off" : "");
    EXPECT_TRUE(current_model == (c.read ? cube_ : Model{}));
    EXPECT_TRUE(keyboard_command('f'));
    EXPECT_EQ(std::filesystem::exists("tmp_first.off"), c.read);
    EXPECT_TRUE(keyboard_command('r'));
    // In the case that was read, 'f' has refined the mesh to 12 faces, so 6 shows that 'r' loaded
    // the file again.
    EXPECT_EQ(current_model.faces.size(), c.read ? 6u : 0u);
  }
}

// No model file was found: the commands act on the empty model and its empty
// name, and 'f' has nothing to save.
class EmptyCatalogueTest : public ViewerInTempDirTest {};

TEST_F(EmptyCatalogueTest, SubdivideAndReloadActOnTheEmptyModelAndFSavesNothing) {
  load_first_model();
  EXPECT_TRUE(keyboard_command('a'));
  EXPECT_TRUE(current_model == Model{});
  EXPECT_TRUE(keyboard_command('f'));
  EXPECT_TRUE(menu_command(menu_subdivide_and_save));
  EXPECT_TRUE(current_model == Model{});
  // save_model called with an empty name would write a file named "tmp_", so the command has to
  // stop before that call.
  EXPECT_EQ(folder_entries("."), std::vector<std::string>{});
  EXPECT_TRUE(keyboard_command('r'));
  EXPECT_TRUE(current_model == Model{});
  EXPECT_FALSE(menu_command(first_model_id));
  EXPECT_EQ(current_file_name, "");
}

}  // namespace

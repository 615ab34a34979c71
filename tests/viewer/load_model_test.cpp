/*
 * Checks load_model on files written into a fresh working directory. A file that is read replaces
 * the global current_model, and one that is not leaves it alone. Both ways the call returns a
 * reference to current_model, so the returned address does not tell a caller whether the read
 * worked.
 */
#include "viewer/load_model.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

#include "off/off_reader.h"
#include "support/small_models.h"
#include "support/same_mesh.h"
#include "viewer/viewer_state.h"
#include "viewer/viewer_fixture.h"

namespace {

// load_model reads from the working directory, here a fresh one.
class LoadModel : public ViewerInTempDirTest {
 protected:
  void write(const std::string& name, const std::string& text) const { dir_.write(name, text); }
};

TEST_F(LoadModel, ReplacesCurrentModelAndReturnsACopy) {
  write("quads.off", two_quads);
  // The copy is made by initialising result; load_model itself hands back a reference.
  const Model result = load_model("quads.off");
  EXPECT_EQ(result, parsed(two_quads));
  EXPECT_EQ(current_model, result);
  EXPECT_EQ(load_model("quads.off"), result);  // the same file twice: equal models
}

// The viewer's current_model = load_model(name) assigns current_model to
// itself: nothing is copied.
TEST_F(LoadModel, ReturnsCurrentModelItself) {
  write("quads.off", two_quads);
  EXPECT_EQ(&load_model("quads.off"), &current_model);
  EXPECT_EQ(&load_model("missing.off"), &current_model);
  EXPECT_EQ(current_model, parsed(two_quads));
}

TEST_F(LoadModel, FileThatIsNotReadLeavesCurrentModelAsItWas) {
  write("quads.off", two_quads);
  load_model("quads.off");
  const Model before = current_model;
  // The face names vertex 9, but only 0 to 2 exist; lower.off fails on its lower-case header.
  write("bad.off", "OFF\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n");
  write("lower.off", "off\n0 0\n");
  ASSERT_EQ(mkdir("folder.off", 0755), 0);
  for (const char* name : {"bad.off", "lower.off", "missing.off", "folder.off", ""}) {
    EXPECT_EQ(load_model(name), before) << name;
    EXPECT_EQ(current_model, before) << name;
  }
}

}  // namespace

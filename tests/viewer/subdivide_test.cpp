#include "viewer/subdivide.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "off/off_reader.h"
#include "support/reference_step.h"
#include "support/refined.h"
#include "support/same_mesh.h"
#include "viewer/viewer_state.h"
#include "viewer/viewer_fixture.h"

namespace {

Model parsed(const std::string& text) {
  std::optional<Model> model = parse_off(text);
  EXPECT_TRUE(model) << text;
  return model ? *model : Model{};
}

// Whole models compared with positions bit for bit (Model's == takes -0 for 0).
::testing::AssertionResult same_bits(const Model& a, const Model& b) {
  const std::string difference = model_difference(a, b);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}

// The cube of side 6 about the origin, every face wound outward.
const char* cube_text =
    "OFF\n8 6 0\n-3 -3 -3\n3 -3 -3\n3 3 -3\n-3 3 -3\n-3 -3 3\n3 -3 3\n3 3 3\n-3 3 3\n"
    "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n";

using ViewerSubdivide = ViewerTest;

// The viewer's form replaces whatever current_model held with the result.
TEST_F(ViewerSubdivide, PutsItsResultInCurrentModel) {
  const Model house = read_off_file(std::string(SAMPLES_DIR) + "/house.off").value_or(Model{});
  ASSERT_FALSE(house.faces.empty());
  current_model = parsed(cube_text);
  subdivide(house.vertices, house.faces, house.faces_for_vertex, house.direct_neighbours_for_vertex,
            house.non_direct_neighbours_for_vertex, 0.3f, 0.199999988f);
  EXPECT_TRUE(same_bits(current_model, reference_step(house, 0.3f, 0.199999988f)));
}

TEST_F(ViewerSubdivide, RefinesCurrentModelsOwnMembers) {
  const Model cube = parsed(cube_text);
  const Model expected = refined(refined(cube));
  current_model = cube;
  for (int step = 0; step < 2; ++step) {
    current_model = subdivide(current_model.vertices, current_model.faces, current_model.faces_for_vertex,
                              current_model.direct_neighbours_for_vertex,
                              current_model.non_direct_neighbours_for_vertex, 0.5f, 0.0f);
  }
  EXPECT_TRUE(same_bits(current_model, expected));
}

TEST_F(ViewerSubdivide, FacesOutsideTheirRecordOrTheVerticesLeaveCurrentModel) {
  const Model cube = parsed(cube_text);
  Model outside = cube;
  outside.faces[2][3] = 8;
  Model negative = cube;
  negative.faces[0][1] = -1;
  Model short_record = cube;
  short_record.faces[5][0] = 5;
  Model negative_count = cube;
  negative_count.faces[1][0] = -4;
  Model no_count = cube;
  no_count.faces[3].clear();
  for (const Model& bad : {outside, negative, short_record, negative_count, no_count}) {
    current_model = cube;
    EXPECT_TRUE(same_bits(subdivide(bad.vertices, bad.faces, bad.faces_for_vertex, bad.direct_neighbours_for_vertex,
                                    bad.non_direct_neighbours_for_vertex, 0.5f, 0.0f),
                          cube));
    EXPECT_TRUE(same_bits(current_model, cube));
  }
}

TEST_F(ViewerSubdivide, ReturnsCurrentModelItself) {
  const Model cube = parsed(cube_text);
  EXPECT_EQ(&subdivide(cube.vertices, cube.faces, cube.faces_for_vertex, cube.direct_neighbours_for_vertex,
                       cube.non_direct_neighbours_for_vertex, 0.5f, 0.0f),
            &current_model);
  Model outside = cube;
  outside.faces[0][1] = 99;
  EXPECT_EQ(&subdivide(outside.vertices, outside.faces, outside.faces_for_vertex,
                       outside.direct_neighbours_for_vertex, outside.non_direct_neighbours_for_vertex, 0.5f, 0.0f),
            &current_model);
  EXPECT_FALSE(refine(outside, 0.5f, 0.0f));
}

}  // namespace

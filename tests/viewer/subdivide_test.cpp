/*
 * Checks the viewer's subdivide, which runs one refinement step on the parts of a mesh passed to
 * it and stores the result in the global current_model. Results are compared bit for bit with
 * meshes from the support helpers. Input the step refuses must leave current_model as it was, and
 * the call returns a reference to current_model either way.
 */
#include "viewer/subdivide.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "off/off_reader.h"
#include "support/small_models.h"
#include "support/reference_step.h"
#include "support/refined.h"
#include "support/same_mesh.h"
#include "viewer/viewer_state.h"
#include "viewer/viewer_fixture.h"

namespace {

// Whole models compared with positions bit for bit (Model's == takes -0 for 0).
::testing::AssertionResult same_bits(const Model& a, const Model& b) {
  const std::string difference = model_difference(a, b);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}

using ViewerSubdivide = ViewerTest;

// The viewer's form replaces whatever current_model held with the result.
TEST_F(ViewerSubdivide, PutsItsResultInCurrentModel) {
  // A file that is not read becomes an empty model, which the next line stops on.
  const Model house = read_off_file(std::string(SAMPLES_DIR) + "/house.off").value_or(Model{});
  ASSERT_FALSE(house.faces.empty());
  // A mesh other than the input, so a result that was never stored would show up as a difference.
  current_model = parsed(cube_text);
  subdivide(house.vertices, house.faces, house.faces_for_vertex, house.direct_neighbours_for_vertex,
            house.non_direct_neighbours_for_vertex, 0.3f, 0.199999988f);
  EXPECT_TRUE(same_bits(current_model, reference_step(house, 0.3f, 0.199999988f)));
}

// The arguments refer to members of the very object the call overwrites, so the result must be
// complete before it is stored. The second step takes the first one's output as input.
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
  for (const Model& bad : records_the_step_refuses(cube)) {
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
  // The cube has vertices 0 to 7, so 99 names none. refine reports the refusal as false, while
  // subdivide still returns current_model.
  outside.faces[0][1] = 99;
  EXPECT_EQ(&subdivide(outside.vertices, outside.faces, outside.faces_for_vertex,
                       outside.direct_neighbours_for_vertex, outside.non_direct_neighbours_for_vertex, 0.5f, 0.0f),
            &current_model);
  EXPECT_FALSE(refine(outside, 0.5f, 0.0f));
}

}  // namespace

// The steps of a run as the tool and the library make them: reading the
// input in place or taking it over gives the same levels, colours, origins
// and features, and leaves an input read in place as it was.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "pipeline/steps.h"
#include "sqrt2/mesh.h"
#include "support/generated_meshes.h"
#include "support/same_mesh.h"

namespace {

// Colours that are the positions, so that each new colour is worked as its position is.
sqrt2::Colours colours_of(const sqrt2::Mesh& mesh) {
  return {3, false, std::vector<float>(mesh.positions.begin(), mesh.positions.end())};
}

TEST(PipelineSteps, InPlaceAndTakenOverMakeTheSameLevels) {
  // an open grid: open edges give edge middles, smooth boundaries move them
  const sqrt2::Mesh input = parsed_arrays(open_grid(6, 7));
  const sqrt2::Colours colours = colours_of(input);
  FeatureOptions smooth;
  smooth.boundary = BoundaryMode::smooth;
  smooth.corners.kind = CornerChoice::valence2;
  const struct {
    const char* name;
    bool with_colours;
    bool with_features;
    bool keep_origins;
  } cases[] = {{"plain", false, false, false},
               {"plain, origins kept", false, false, true},
               {"colours", true, false, false},
               {"smooth boundary and colours", true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepRequest request;
    request.steps = 3;
    request.alpha = 0.3f;
    request.features = c.with_features ? smooth : FeatureOptions();
    request.keep_origins = c.keep_origins;
    StepRun in_place = run_in_place(view_of(input), c.with_colours ? view_of(colours) : sqrt2::ColoursView());
    StepRun taken = run_taking_over(sqrt2::Mesh(input), c.with_colours ? sqrt2::Colours(colours) : sqrt2::Colours());
    for (StepRun* run : {&in_place, &taken}) {
      run->with_features = c.with_features;
      make_input_lists(*run);
      std::string reason;
      EXPECT_EQ(first_impossible_step(*run, request, reason), 0) << reason;
    }
    for (int step = 1; step <= request.steps; ++step) {
      SCOPED_TRACE(step);
      ASSERT_TRUE(next_step(in_place, request));
      ASSERT_TRUE(next_step(taken, request));
      EXPECT_EQ(in_place.made, step);
      EXPECT_EQ(mesh_difference(in_place.mesh, taken.mesh), "");
      EXPECT_EQ(lists_difference(in_place.lists, taken.lists), "");
      EXPECT_EQ(in_place.colours.channels, c.with_colours ? 3 : 0);
      EXPECT_EQ(in_place.colours.values, taken.colours.values);
      EXPECT_EQ(in_place.origins.size(), taken.origins.size());
      if (c.with_colours || c.with_features || c.keep_origins) {
        EXPECT_EQ(in_place.origins.size(), static_cast<std::size_t>(vertex_count(in_place.mesh)));
      }
      EXPECT_EQ(in_place.features.corners, taken.features.corners);
    }
    // the last level has no lists, which nothing would read
    EXPECT_TRUE(in_place.lists.direct_neighbours.offsets.empty());
    EXPECT_EQ(mesh_difference(input, parsed_arrays(open_grid(6, 7))), "");
  }
}

// The winding as the input's: an odd number of steps turns every face, which
// turning again gives back; the viewer's order turns nothing.
TEST(PipelineSteps, WindsAsTheInputAfterOddSteps) {
  sqrt2::Mesh quad;
  quad.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  quad.face_offsets = {0, 4};
  quad.corners = {0, 1, 2, 3};
  wind_as_input(quad, 2, false);
  EXPECT_EQ(quad.corners, std::vector<int>({0, 1, 2, 3}));
  wind_as_input(quad, 3, true);
  EXPECT_EQ(quad.corners, std::vector<int>({0, 1, 2, 3}));
  wind_as_input(quad, 1, false);
  EXPECT_EQ(quad.corners, std::vector<int>({0, 3, 2, 1}));
  wind_as_input(quad, 1, false);
  EXPECT_EQ(quad.corners, std::vector<int>({0, 1, 2, 3}));
}

}  // namespace

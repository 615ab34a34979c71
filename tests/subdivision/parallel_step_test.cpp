// The step and the writer on seven threads: the same arrays, bit for bit,
// and the same text as on one.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "model/neighbour_lists.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "subdivision/subdivide.h"
#include "support/generated_meshes.h"
#include "support/same_mesh.h"
#include "support/thread_count.h"
#include "support/torus.h"

namespace {

// Each mesh goes through list building, refinement and formatting twice, the second time inside a
// ThreadCount scope, and every stage is compared, so a mismatch shows where it began.
TEST(ParallelStep, OneThreadAndSevenGiveTheSameArraysAndText) {
  const int d = mesh_divisor;
  // The last two sizes are totals, hence divided by d twice: at d = 10 the torus takes 40 x 25 and
  // the single face 1000.
  const std::string texts[] = {torus_off(400 / d, 250 / d), open_grid(320 / d, 320 / d),
                               non_manifold_mesh(30000 / d / d, 100000 / d / d, 11), single_face(100000 / d / d)};
  for (const std::string& text : texts) {
    const sqrt2::Mesh mesh = parsed_arrays(text);
    const NeighbourLists lists = build_neighbour_lists(view_of(mesh));
    NeighbourLists one_lists, seven_lists;
    const std::optional<sqrt2::Mesh> one = refine(view_of(mesh), lists, 0.3f, 0.199999988f, &one_lists);
    const std::string one_text = one ? format_off(view_of(*one)) : "";
    // Declared outside the block so that the results outlive the ThreadCount.
    std::optional<sqrt2::Mesh> seven;
    std::string seven_text;
    {
      const ThreadCount threads(7, range_elements);
      const NeighbourLists seven_input_lists = build_neighbour_lists(view_of(mesh));
      EXPECT_EQ(lists_difference(lists, seven_input_lists), "");
      seven = refine(view_of(mesh), seven_input_lists, 0.3f, 0.199999988f, &seven_lists);
      seven_text = seven ? format_off(view_of(*seven)) : "";
    }
    // Must precede the dereferences below; two empty results would also give equal empty texts.
    ASSERT_TRUE(one && seven);
    EXPECT_EQ(mesh_difference(*one, *seven), "");
    EXPECT_EQ(lists_difference(one_lists, seven_lists), "");
    // A plain comparison keeps a failure from printing both whole texts.
    EXPECT_TRUE(one_text == seven_text);
  }
}

}  // namespace

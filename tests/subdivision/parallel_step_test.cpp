// The step and the writer on seven threads: the same arrays, bit for bit,
// and the same text as on one.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "model/mesh_arrays.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "subdivision/subdivide.h"
#include "support/generated_meshes.h"
#include "support/same_mesh.h"
#include "support/thread_count.h"
#include "support/torus.h"

namespace {

TEST(ParallelStep, OneThreadAndSevenGiveTheSameArraysAndText) {
  const int d = mesh_divisor;
  // Grid sides are divided by d once and plain face counts twice, so every mesh shrinks by about d
  // squared: d = 2 leaves roughly a quarter of the faces.
  const std::string texts[] = {torus_off(400 / d, 250 / d), open_grid(320 / d, 320 / d),
                               non_manifold_mesh(30000 / d / d, 100000 / d / d, 11), single_face(100000 / d / d)};
  for (const std::string& text : texts) {
    const MeshArrays mesh = parsed_arrays(text);
    const std::optional<MeshArrays> one = refine(mesh, 0.3f, 0.199999988f);
    // An empty optional must not be dereferenced here; a refused step gives "" and fails at the
    // ASSERT below.
    const std::string one_text = one ? format_off(*one) : "";
    std::optional<MeshArrays> seven;
    std::string seven_text;
    {
      // Declared before both calls so that the step and the writer run under it; the block ends
      // its life before the next mesh's baseline.
      const ThreadCount threads(7, range_elements);
      seven = refine(mesh, 0.3f, 0.199999988f);
      seven_text = seven ? format_off(*seven) : "";
    }
    ASSERT_TRUE(one && seven);
    EXPECT_EQ(mesh_difference(*one, *seven), "");
    // Compared as a bool, since EXPECT_EQ would print these huge texts on a mismatch.
    EXPECT_TRUE(one_text == seven_text);
  }
}

}  // namespace

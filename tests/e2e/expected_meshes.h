#pragma once

// Meshes the end-to-end tests expect the viewer to save, as OFF text.

#include <optional>
#include <string>

#include "e2e/x_harness.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "support/refined.h"
#include "support/refined_cube.h"

namespace e2e {

// The cube sample after one step with alpha 0.5, beta 0.
inline const char* const refined_cube = refined_cube_off;

// The same step with one of the menu's presets, alpha and beta = 0.5 - alpha.
// By the cube's symmetry every corner p has direct neighbours summing to p
// and non-direct ones summing to -p, so it moves to
// p * (0.5 + (alpha - beta) / 3): corners at +-1.8, 1.6, 1.4 and 1.2 for
// alpha 0.4, 0.3, 0.2 and 0.1, and the middle vertices stay where they are.
//
// Worked out in float for alpha 0.3, old vertex 0 at (-3, -3, -3), whose
// direct neighbours are 3, 1, 4 and non-direct ones 2, 5, 7 (the reader's
// order): beta = 0.199999988 is exactly 0.5 - alpha, the own weight
// (1 - 0.3) - 0.199999988 is exactly 0.5, so the own part is -1.5; the x sum
// runs -0.90000004, 0, -0.90000004 over the direct neighbours (alpha * -3,
// * 3, * -3), then -0.30000007, 0.29999989, -0.30000007 over the non-direct
// ones (beta * 3, * 3, * -3); divided by 3 it is -0.100000024, and -1.5 plus
// that is -1.60000002, written -1.6. y and z run through the same values in
// another order.
inline std::string refined_cube_with_corners(const std::string& c) {
  const std::string m = "-" + c;
  return "OFF\n14 12 666\n"
         "0 0 -3\n" + m + " " + m + " " + m + "\n" + m + " " + c + " " + m + "\n"
         "-3 0 0\n" + c + " " + c + " " + m + "\n"
         "0 3 0\n" + c + " " + m + " " + m + "\n"
         "3 0 0\n0 -3 0\n0 0 3\n" +
         m + " " + m + " " + c + "\n" + c + " " + m + " " + c + "\n" + c + " " + c + " " + c + "\n" + m + " " + c + " " +
         c + "\n"
         "4 1 0 2 3 \n4 2 0 4 5 \n4 4 0 6 7 \n4 6 0 1 8 \n4 10 9 11 8 \n4 11 9 12 7 \n"
         "4 12 9 13 5 \n4 13 9 10 3 \n4 6 8 11 7 \n4 10 8 1 3 \n4 4 7 12 5 \n4 2 5 13 3 \n";
}

// The cube after two steps. The second step reads the first step's own
// adjacency order, so this text comes from the subdivision library (tested
// on its own); tests check the counts and the first vertex, the middle of
// new face 0 at (-1.75, 0, -1.75), by hand as well.
inline std::string twice_refined_cube() {
  const std::optional<Model> cube = parse_off(file_text(std::string(SAMPLES_DIR) + "/cube.off"));
  if (!cube) return "cube sample unreadable";
  return format_off(refined_steps(*cube, 2));
}

}  // namespace e2e

// The mesh check on seven threads: the same report as on one.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "check/mesh_check.h"
#include "model/neighbour_lists.h"
#include "off/off_reader.h"
#include "support/generated_meshes.h"
#include "support/thread_count.h"

namespace {

// Flat triangles along a line, every one of zero area, in a strip that also
// has open edges.
std::string flat_strip(int triangles) {
  std::string text = header(triangles + 2, triangles);
  for (int v = 0; v < triangles + 2; ++v) text += std::to_string(v) + " 0 0\n";
  for (int t = 0; t < triangles; ++t)
    text += "3 " + std::to_string(t) + " " + std::to_string(t + 1) + " " + std::to_string(t + 2) + "\n";
  return text;
}

// The open grid's quads, then every third of them again, turned over and
// rotated in turn, and the first one `extra` times more.
std::string copied_faces_grid(int rows, int columns, int extra) {
  std::string faces;
  long long count = 0;
  auto quad = [&](int a, int b, int c, int d) {
    faces += "4 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) +
             "\n";
    ++count;
  };
  for (int pass = 0; pass < 2; ++pass)
    for (int r = 0; r + 1 < rows; ++r)
      for (int c = 0; c + 1 < columns; ++c) {
        const int a = r * columns + c, k = r * (columns - 1) + c;
        if (pass == 0)
          quad(a, a + 1, a + columns + 1, a + columns);
        else if (k % 6 == 0)
          quad(a + columns, a + columns + 1, a + 1, a);
        else if (k % 3 == 0)
          quad(a + columns + 1, a + columns, a, a + 1);
      }
  for (int e = 0; e < extra; ++e) quad(1, columns + 1, columns, 0);
  return header(static_cast<long long>(rows) * columns, count) + grid_vertices(rows, columns) + faces;
}

// The check's report is the same with one thread and with seven, on meshes
// with findings of every kind the face pass sees.
TEST(ParallelCheck, OneThreadAndSevenGiveTheSameReport) {
  const int d = mesh_divisor;
  const int side = 320 / d;
  const int strip = 100000 / d / d;
  const std::string texts[] = {flat_strip(strip), repeated_corners_grid(side, side),
                               non_manifold_mesh(30000 / d / d, 100000 / d / d, 5), open_grid(side, side),
                               copied_faces_grid(side, side, 50)};
  for (const std::string& text : texts) {
    const sqrt2::Mesh mesh = parsed_arrays(text);
    const std::string one = check_mesh(mesh).report;
    const ThreadCount threads(7, range_elements);
    const std::string seven = check_mesh(mesh).report;
    EXPECT_EQ(one, seven);
  }
  const ThreadCount threads(7, range_elements);
  const std::string flat = check_mesh(parsed_arrays(flat_strip(strip))).report;
  EXPECT_NE(flat.find("faces of zero area: " + std::to_string(strip)), std::string::npos) << flat;
  const sqrt2::Check copied = check_mesh(parsed_arrays(copied_faces_grid(side, side, 50)));
  EXPECT_EQ(copied.repeated_faces.count, ((side - 1) * (side - 1) + 2) / 3 + 50);
}

}  // namespace

// The reader on seven threads: the same arrays as on one, and for a text it
// refuses the same line and reason, the first faulty line in file order
// wherever the pieces are cut.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/neighbour_lists.h"
#include "off/off_lenient_reader.h"
#include "off/off_reader.h"
#include "support/generated_meshes.h"
#include "support/same_mesh.h"
#include "support/thread_count.h"
#include "support/torus.h"

namespace {

// The line starting after the `n`th LF of `text`, replaced by `line`.
std::string with_line(std::string text, long long n, const std::string& line) {
  std::size_t at = 0;
  for (long long k = 0; k < n; ++k) at = text.find('\n', at) + 1;
  return text.replace(at, text.find('\n', at) - at, line);
}

TEST(ParallelRead, SevenThreadsReadWhatOneReadsAndRefuseTheSameLine) {
  const int d = mesh_divisor;
  const std::string torus = torus_off(400 / d, 250 / d);
  // lines 2 .. v + 1 (counted from 0) hold the vertices, then v faces
  const long long v = 100000 / d / d;
  const std::string texts[] = {
      torus,
      torus_off(250 / d, 200 / d, true),
      open_grid(320 / d, 320 / d),
      non_manifold_mesh(30000 / d / d, 100000 / d / d, 5),
      repeated_corners_grid(320 / d, 320 / d),
      single_face(100000 / d / d),
      no_faces(100000 / d / d),
      torus.substr(0, torus.size() - 1),  // no LF after the last line
      torus + "3 1 2 3\nanything\n",      // lines beyond the counts
      with_line(torus, v / 2, "1.5 2.5"),
      with_line(torus, v + v / 2, "4 1 2 3 " + std::to_string(v)),
      with_line(torus, 2 * v - v / 100, "4 1 2"),
      with_line(torus, v + 2, "2 1 2"),
      with_line(with_line(torus, v + v * 4 / 5, "4 1 2 x"), v + v / 5, "4 1 2 -3 4"),
      with_line(with_line(torus, v * 9 / 10, "1 2"), v + v * 3 / 5, "x"),
      with_line(torus, v * 7 / 10, "1e3 -0x1p3 .5e-2   junk"),
      with_line(torus, v + v / 5, "  4\t1 2 3 4 5 6 # more"),
      torus.substr(0, torus.size() / 2),  // fewer lines than the counts
      torus.substr(0, torus.size() - 200),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 24) + "... of " + std::to_string(text.size()) + " characters");
    sqrt2::off_error one_error, seven_error;
    const std::optional<sqrt2::Mesh> one = parse_off_arrays(text, &one_error);
    std::optional<sqrt2::Mesh> seven;
    NeighbourLists seven_lists;
    {
      const ThreadCount threads(7, range_elements);
      seven = parse_off_arrays(text, &seven_error);
      if (seven) seven_lists = build_neighbour_lists(view_of(*seven));
    }
    ASSERT_EQ(one.has_value(), seven.has_value());
    EXPECT_EQ(one_error.line, seven_error.line);
    EXPECT_EQ(one_error.cause, seven_error.cause);
    if (one) {
      EXPECT_EQ(mesh_difference(*one, *seven), "");
      EXPECT_EQ(lists_difference(build_neighbour_lists(view_of(*one)), seven_lists), "");
    }
  }
}

// The lenient reader on seven threads reads what it reads on one, also where
// a blank or comment line stands among the lines or after them.
TEST(ParallelRead, SevenThreadsReadLenientlyWhatOneReads) {
  const int d = mesh_divisor;
  const std::string torus = torus_off(400 / d, 250 / d);
  const long long v = 100000 / d / d;
  const std::string texts[] = {
      torus,
      "# made by hand\n" + torus,
      with_line(torus, v / 2, ""),
      with_line(torus, v + v / 2, "\r"),
      with_line(torus, v / 3, "# 1 2 3"),
      with_line(torus, v + v / 5, "4 1 2 3 4 # more"),
      torus + "# the end\n",
      with_line(torus, v / 2, "1 2"),
      torus.substr(0, torus.size() / 2),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 24) + "... of " + std::to_string(text.size()) + " characters");
    sqrt2::off_error one_error, seven_error;
    const std::optional<sqrt2::Mesh> one = parse_off_lenient(text, &one_error);
    std::optional<sqrt2::Mesh> seven;
    {
      const ThreadCount threads(7, range_elements);
      seven = parse_off_lenient(text, &seven_error);
    }
    ASSERT_EQ(one.has_value(), seven.has_value());
    EXPECT_EQ(one_error.line, seven_error.line);
    EXPECT_EQ(one_error.cause, seven_error.cause);
    if (one) {
      EXPECT_EQ(mesh_difference(*one, *seven), "");
    }
  }
}

}  // namespace

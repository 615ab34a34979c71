#pragma once

// Meshes generated as OFF text for the tests on threads, big enough that the
// loops split them (about 100 000 faces or vertices each), each with its own
// kind of trouble; and the arrays of a text that must be read.
//
// Under ThreadSanitizer, which makes every access many times slower, the
// in-process tests take meshes `mesh_divisor` times narrower (a hundredth of
// the elements) and cut them into ranges of `range_elements`, so that each of
// seven threads still gets several ranges of every loop: the ranges' edges
// and the threads' hand-overs, where a race would be, are all there.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "model/neighbour_lists.h"
#include "off/off_reader.h"

#if defined(__SANITIZE_THREAD__)
constexpr int mesh_divisor = 10;
constexpr long long range_elements = 10;
#else
constexpr int mesh_divisor = 1;
constexpr long long range_elements = 0;  // the loops' own
#endif

// A deterministic sequence for the generated meshes.
struct Sequence {
  unsigned state;
  unsigned next(unsigned limit) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % limit;
  }
};

inline std::string header(long long vertices, long long faces) {
  return "OFF\n" + std::to_string(vertices) + " " + std::to_string(faces) + " 0\n";
}

// rows x columns vertices of a flat grid, with coordinates of several digits.
inline std::string grid_vertices(int rows, int columns) {
  std::string text;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      text += std::to_string(c * 0.37) + " " + std::to_string(r * 0.29) + " " + std::to_string((r * c) % 7 * 0.1) +
              "\n";
  return text;
}

// An open grid of quads: a border all round.
inline std::string open_grid(int rows, int columns) {
  std::string text = header(static_cast<long long>(rows) * columns, static_cast<long long>(rows - 1) * (columns - 1));
  text += grid_vertices(rows, columns);
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      const int a = r * columns + c;
      text += "4 " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + columns + 1) + " " +
              std::to_string(a + columns) + "\n";
    }
  return text;
}

// The grid's quads, each with one corner given twice in a row.
inline std::string repeated_corners_grid(int rows, int columns) {
  std::string text = header(static_cast<long long>(rows) * columns, static_cast<long long>(rows - 1) * (columns - 1));
  text += grid_vertices(rows, columns);
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      const int a = r * columns + c;
      text += "5 " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 1) + " " +
              std::to_string(a + columns + 1) + " " + std::to_string(a + columns) + "\n";
    }
  return text;
}

// Random polygons over few vertices: edges shared by many faces, open
// edges, corners repeated and vertices used by no face, all at once.
inline std::string non_manifold_mesh(int vertex_count, int face_count, unsigned seed) {
  Sequence random{seed};
  std::string text = header(vertex_count, face_count);
  for (int v = 0; v < vertex_count; ++v)
    text += std::to_string(static_cast<int>(random.next(2000)) - 1000) + ".125 " +
            std::to_string(random.next(500)) + ".7 -" + std::to_string(random.next(90)) + ".3\n";
  for (int f = 0; f < face_count; ++f) {
    const unsigned n = 3 + random.next(4);
    text += std::to_string(n);
    for (unsigned k = 0; k < n; ++k) text += " " + std::to_string(random.next(static_cast<unsigned>(vertex_count)));
    text += "\n";
  }
  return text;
}

// One polygon through all `corners` vertices of a circle.
inline std::string single_face(int corners) {
  std::string text = header(corners, 1);
  for (int k = 0; k < corners; ++k) {
    const double angle = 6.283185307179586 * k / corners;
    text += std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " 0.5\n";
  }
  text += std::to_string(corners);
  for (int k = 0; k < corners; ++k) text += " " + std::to_string(k);
  return text + "\n";
}

// Separate triangles, three vertices each: every edge has one face.
inline std::string separate_triangles(int triangles) {
  std::string text = header(3LL * triangles, triangles);
  for (int t = 0; t < triangles; ++t) {
    const std::string x = std::to_string(t);
    text += x + " 0 0\n" + x + " 1 0\n" + x + " 0 1\n";
  }
  for (int t = 0; t < triangles; ++t)
    text += "3 " + std::to_string(3 * t) + " " + std::to_string(3 * t + 1) + " " + std::to_string(3 * t + 2) + "\n";
  return text;
}

// Vertices and no faces.
inline std::string no_faces(int vertices) { return header(vertices, 0) + grid_vertices(1, vertices); }

// The arrays of `text`, which the viewer's reader must read (a failure names
// the line); empty arrays when it does not.
inline sqrt2::Mesh parsed_arrays(const std::string& text) {
  sqrt2::off_error error;
  std::optional<sqrt2::Mesh> mesh = parse_off_arrays(text, &error);
  EXPECT_TRUE(mesh) << "line " << error.line << ": " << error.cause;
  return mesh ? std::move(*mesh) : sqrt2::Mesh{};
}

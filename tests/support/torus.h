#pragma once

// Closed tori, for tests and benchmarks: no big files in the repository.
// rings x segments vertices, ring by ring; the quad of ring i, segment j has
// the corners (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1), wrapping round.

#include <charconv>
#include <cmath>
#include <string>

// The index of the vertex of ring i, segment j (i, j >= 0, taken round).
inline long long torus_vertex(int rings, int segments, int i, int j) {
  return static_cast<long long>(i % rings) * segments + j % segments;
}

// The torus of radii 3 and 1 as OFF text, its coordinates in six digits;
// quads, or each quad split into two triangles (a b c, a c d).
inline std::string torus_off(int rings, int segments, bool triangles = false) {
  const double pi = 3.14159265358979323846;
  const long long vertex_count = static_cast<long long>(rings) * segments;
  const long long face_count = vertex_count * (triangles ? 2 : 1);
  std::string text = "OFF\n" + std::to_string(vertex_count) + " " + std::to_string(face_count) + " 0\n";
  text.reserve(static_cast<std::size_t>(vertex_count) * 64);
  char digits[32];
  auto put_float = [&](float value) {
    auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    text.append(digits, result.ptr);
  };
  for (int i = 0; i < rings; ++i) {
    const double u = 2 * pi * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double v = 2 * pi * j / segments;
      put_float(static_cast<float>((3 + std::cos(v)) * std::cos(u)));
      text += ' ';
      put_float(static_cast<float>((3 + std::cos(v)) * std::sin(u)));
      text += ' ';
      put_float(static_cast<float>(std::sin(v)));
      text += '\n';
    }
  }
  auto id = [&](int i, int j) { return std::to_string(torus_vertex(rings, segments, i, j)); };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const std::string a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      if (triangles)
        text += "3 " + a + " " + b + " " + c + "\n3 " + a + " " + c + " " + d + "\n";
      else
        text += "4 " + a + " " + b + " " + c + " " + d + "\n";
    }
  }
  return text;
}

#pragma once

// Binary OFF made by code, for the lenient reader's tests and fuzzer: the
// header line, then 32-bit counts V F E, each vertex as 32-bit floats, each
// face as 32-bit ints n, n corners and a colour count followed by that many
// 32-bit floats (or, as OpenMesh writes it, n and n corners alone), all in
// the byte order asked for.

#include <cstdint>
#include <string>
#include <vector>

#include "support/float_bits.h"

namespace binary_off {

struct Face {
  std::vector<int> corners;
  std::vector<float> colours;
};

inline void put_word(std::string& out, std::uint32_t word, bool big_endian) {
  for (int i = 0; i < 4; ++i) {
    const int shift = big_endian ? 24 - 8 * i : 8 * i;
    out += static_cast<char>((word >> shift) & 0xff);
  }
}

inline void put_int(std::string& out, std::int32_t value, bool big_endian) {
  put_word(out, static_cast<std::uint32_t>(value), big_endian);
}

inline void put_float(std::string& out, float value, bool big_endian) { put_word(out, to_bits(value), big_endian); }

// `header_line` with its line end ("OFF BINARY\n"); every vertex holds x y z
// and the values its header announces; without `colour_counts` the faces'
// colours are left out with their counts.
inline std::string text(const std::string& header_line, const std::vector<std::vector<float>>& vertices,
                        const std::vector<Face>& faces, bool big_endian, int edge_count = 0,
                        bool colour_counts = true) {
  std::string out = header_line;
  put_int(out, static_cast<std::int32_t>(vertices.size()), big_endian);
  put_int(out, static_cast<std::int32_t>(faces.size()), big_endian);
  put_int(out, edge_count, big_endian);
  for (const std::vector<float>& vertex : vertices)
    for (float value : vertex) put_float(out, value, big_endian);
  for (const Face& face : faces) {
    put_int(out, static_cast<std::int32_t>(face.corners.size()), big_endian);
    for (int corner : face.corners) put_int(out, corner, big_endian);
    if (!colour_counts) continue;
    put_int(out, static_cast<std::int32_t>(face.colours.size()), big_endian);
    for (float value : face.colours) put_float(out, value, big_endian);
  }
  return out;
}

// The square pyramid of tests/data/lenient/pyramid_in_the_viewers_dialect.off,
// each vertex followed by `extras` more values and some faces by colours
// (with `colour_counts`).
inline std::string pyramid(const std::string& header_line, bool big_endian, int extras = 0,
                           bool colour_counts = true) {
  std::vector<std::vector<float>> vertices = {
      {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.1f}};
  for (std::vector<float>& vertex : vertices)
    for (int k = 0; k < extras; ++k) vertex.push_back(0.25f * static_cast<float>(k + 1));
  const std::vector<Face> faces = {{{0, 3, 2, 1}, {0.2f, 0.2f, 0.2f, 1}},
                                   {{0, 1, 4}, {}},
                                   {{1, 2, 4}, {1, 0, 0}},
                                   {{2, 3, 4}, {}},
                                   {{3, 0, 4}, {7}}};
  return text(header_line, vertices, faces, big_endian, 8, colour_counts);
}

}  // namespace binary_off

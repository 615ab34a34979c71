#pragma once

// Which way faces go round, written plainly, to hold the batch tool's, the
// library's and the module's winding to: faces turned the other way with
// their first corner kept, and the signed volume that shows which way a
// closed mesh is wound (positive when its faces go round counter-clockwise
// seen from outside).

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"

// `model` with the corners of every face in the other order, the first kept:
// {n, c1, c2, ..., cn} becomes {n, c1, cn, ..., c2}. The lists stay as they are.
inline Model with_faces_turned(Model model) {
  for (std::vector<int>& face : model.faces)
    if (face.size() > 3) std::reverse(face.begin() + 2, face.end());
  return model;
}

// OFF text as the writer writes it ("OFF" or "COFF", "V F 666", V vertex
// lines, F face lines "n i1 ... in ") with every face line's corners in the
// other order, the first kept: "4 a b c d " becomes "4 a d c b ".
inline std::string with_faces_turned(const std::string& text) {
  std::istringstream in(text);
  std::string header, counts;
  std::getline(in, header);
  std::getline(in, counts);
  long long vertices = 0, faces = 0;
  std::istringstream(counts) >> vertices >> faces;
  std::string turned = header + "\n" + counts + "\n", line;
  for (long long v = 0; v < vertices && std::getline(in, line); ++v) turned += line + "\n";
  for (long long f = 0; f < faces && std::getline(in, line); ++f) {
    std::istringstream face(line);
    std::size_t n = 0;
    face >> n;
    std::vector<std::string> corners(n);
    for (std::string& corner : corners) face >> corner;
    if (n > 2) std::reverse(corners.begin() + 1, corners.end());
    turned += std::to_string(n) + " ";
    for (const std::string& corner : corners) turned += corner + " ";
    turned += "\n";
  }
  for (; std::getline(in, line);) turned += line + "\n";
  return turned;
}

// The signed volume enclosed by the faces of flat arrays (positions,
// face_offsets, corners): each face fanned from its first corner, in double.
template <class Mesh>
double signed_volume(const Mesh& mesh) {
  auto at = [&](int vertex, int axis) { return static_cast<double>(mesh.positions[3 * vertex + axis]); };
  double six_times = 0;
  for (std::size_t f = 0; f + 1 < mesh.face_offsets.size(); ++f) {
    const int first = mesh.corners[mesh.face_offsets[f]];
    for (int k = mesh.face_offsets[f] + 1; k + 1 < mesh.face_offsets[f + 1]; ++k) {
      const int b = mesh.corners[k], c = mesh.corners[k + 1];
      const double cross[3] = {at(b, 1) * at(c, 2) - at(b, 2) * at(c, 1), at(b, 2) * at(c, 0) - at(b, 0) * at(c, 2),
                               at(b, 0) * at(c, 1) - at(b, 1) * at(c, 0)};
      six_times += at(first, 0) * cross[0] + at(first, 1) * cross[1] + at(first, 2) * cross[2];
    }
  }
  return six_times / 6;
}

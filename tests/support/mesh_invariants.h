#pragma once

// Checks of a Model against the rules of the mesh record, shared by the
// step's unit tests, the property tests and the fuzzers. Each returns an
// empty string when all is well, else the first problem found, in words.

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"
#include "support/same_mesh.h"

namespace mesh_invariants {

using Lists = std::map<int, std::vector<int>>;

// Every face is {n, c1, ..., cn} with n >= `min_corners` and each corner an
// index of `vertices`; every vertex has three coordinates.
inline std::string face_problems(const Model& model, int min_corners) {
  for (std::size_t i = 0; i < model.vertices.size(); ++i)
    if (model.vertices[i].size() != 3) return "vertex " + std::to_string(i) + " is not x, y, z";
  const long long vertex_count = static_cast<long long>(model.vertices.size());
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    const std::vector<int>& face = model.faces[f];
    if (face.empty() || face[0] < min_corners || static_cast<std::size_t>(face[0]) + 1 != face.size())
      return "face " + std::to_string(f) + " is not its count followed by its corners";
    for (std::size_t k = 1; k < face.size(); ++k)
      if (face[k] < 0 || face[k] >= vertex_count)
        return "face " + std::to_string(f) + " names vertex " + std::to_string(face[k]);
  }
  return "";
}

// What every step makes of a mesh whose faces are not degenerate: quads of
// four distinct corners, each an index of `vertices`.
inline std::string quad_problems(const Model& model) {
  const std::string problem = face_problems(model, 4);
  if (!problem.empty()) return problem;
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    const std::vector<int>& face = model.faces[f];
    if (face[0] != 4) return "face " + std::to_string(f) + " is not a quad";
    if (std::set<int>(face.begin() + 1, face.end()).size() != 4)
      return "face " + std::to_string(f) + " repeats a corner";
  }
  return "";
}

// The three maps as the reader builds them from `faces`: pairs in the order
// first met (faces in order, corners in order, direct before non-direct,
// partner appended before the corner itself), faces_for_vertex one entry per
// corner. Written plainly, as a reference for the reader's faster build.
inline void reader_order_maps(const std::vector<std::vector<int>>& faces, Lists& faces_for_vertex,
                              Lists& direct, Lists& non_direct) {
  auto link = [](Lists& lists, int a, int b) {
    std::vector<int>& list_a = lists[a];
    if (std::find(list_a.begin(), list_a.end(), b) != list_a.end()) return;
    list_a.push_back(b);
    lists[b].push_back(a);
  };
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const std::vector<int>& face = faces[f];
    const int n = face[0];
    for (int k = 1; k <= n; ++k) {
      const int next = face[static_cast<std::size_t>(k == n ? 1 : k + 1)];
      const int second_next = face[static_cast<std::size_t>(k == n ? 2 : k == n - 1 ? 1 : k + 2)];
      link(direct, face[static_cast<std::size_t>(k)], next);
      link(non_direct, face[static_cast<std::size_t>(k)], second_next);
      faces_for_vertex[face[static_cast<std::size_t>(k)]].push_back(static_cast<int>(f));
    }
  }
}

// The maps must be exactly those of reader_order_maps, order included.
inline std::string reader_order_problems(const Model& model) {
  Lists faces_for_vertex, direct, non_direct;
  reader_order_maps(model.faces, faces_for_vertex, direct, non_direct);
  if (model.faces_for_vertex != faces_for_vertex) return "faces_for_vertex differs from the reader's";
  if (model.direct_neighbours_for_vertex != direct) return "direct neighbours differ from the reader's";
  if (model.non_direct_neighbours_for_vertex != non_direct)
    return "non-direct neighbours differ from the reader's";
  return "";
}

// Order-free rules of the mesh record, for any builder:
//  - faces_for_vertex lists, ascending, one entry per corner naming the vertex;
//  - a neighbour list holds exactly the partners of the vertex along face
//    boundaries (one step for direct, two steps for non-direct), each once;
//  - the relation is symmetric;
//  - each map has entries for exactly the vertices some face names.
// Faces with a repeated corner may pair a vertex with itself; that pair is
// then entered twice, as the linking rule has it, and is skipped here. A
// vertex that no face pairs with itself is not in its own list.
inline std::string adjacency_problems(const Model& model) {
  Lists expected_faces;
  std::map<int, std::set<int>> expected_direct, expected_non_direct;
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    const std::vector<int>& face = model.faces[f];
    const int n = face[0];
    for (int k = 1; k <= n; ++k) {
      const int c = face[static_cast<std::size_t>(k)];
      const int next = face[static_cast<std::size_t>(k % n + 1)];
      const int second_next = face[static_cast<std::size_t>((k + 1) % n + 1)];
      expected_faces[c].push_back(static_cast<int>(f));
      expected_direct[c].insert(next);
      expected_direct[next].insert(c);
      expected_non_direct[c].insert(second_next);
      expected_non_direct[second_next].insert(c);
    }
  }
  if (model.faces_for_vertex != expected_faces)
    return "faces_for_vertex is not one ascending entry per corner of exactly the used vertices";

  auto check = [&](const Lists& lists, const std::map<int, std::set<int>>& expected,
                   const char* what) -> std::string {
    if (lists.size() != expected.size()) return std::string(what) + ": entries not exactly the used vertices";
    for (const auto& [vertex, partners] : expected) {
      auto found = lists.find(vertex);
      if (found == lists.end()) return std::string(what) + ": no entry for vertex " + std::to_string(vertex);
      std::vector<int> list = found->second;
      if (!partners.count(vertex) && std::find(list.begin(), list.end(), vertex) != list.end())
        return std::string(what) + ": vertex " + std::to_string(vertex) + " in its own list";
      list.erase(std::remove(list.begin(), list.end(), vertex), list.end());
      std::vector<int> sorted = list;
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return std::string(what) + ": a duplicate in the list of vertex " + std::to_string(vertex);
      std::set<int> want = partners;
      want.erase(vertex);
      if (std::set<int>(sorted.begin(), sorted.end()) != want)
        return std::string(what) + ": wrong partners for vertex " + std::to_string(vertex);
      for (int partner : list) {
        const std::vector<int>& back = lists.at(partner);
        if (std::find(back.begin(), back.end(), vertex) == back.end())
          return std::string(what) + ": " + std::to_string(vertex) + " -> " + std::to_string(partner) +
                 " is not symmetric";
      }
    }
    return "";
  };
  std::string problem = check(model.direct_neighbours_for_vertex, expected_direct, "direct");
  if (problem.empty()) problem = check(model.non_direct_neighbours_for_vertex, expected_non_direct, "non-direct");
  return problem;
}

// What every step of a mesh without degenerate faces holds: quads of four
// distinct corners, and maps by the order-free rules.
inline std::string quad_mesh_problems(const Model& model) {
  const std::string problem = quad_problems(model);
  return problem.empty() ? adjacency_problems(model) : problem;
}

// Same vertices to the last bit (nan included), faces and maps.
inline bool bit_identical(const Model& a, const Model& b) { return model_difference(a, b).empty(); }

// Undirected edges and, for each, how many faces walk it.
inline std::map<std::pair<int, int>, int> edge_uses(const std::vector<std::vector<int>>& faces) {
  std::map<std::pair<int, int>, int> uses;
  for (const std::vector<int>& face : faces) {
    const int n = face[0];
    for (int k = 1; k <= n; ++k) {
      const int a = face[static_cast<std::size_t>(k)], b = face[static_cast<std::size_t>(k % n + 1)];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  }
  return uses;
}

// A closed mesh the step's face-across search reads as meant: faces of
// distinct corners, every edge walked by exactly two faces, and no face
// holding both ends of an edge other than as neighbours on its boundary.
inline std::string closed_mesh_problems(const std::vector<std::vector<int>>& faces) {
  const std::map<std::pair<int, int>, int> uses = edge_uses(faces);
  for (const auto& [edge, count] : uses)
    if (count != 2)
      return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " has " +
             std::to_string(count) + " faces";
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const std::vector<int>& face = faces[f];
    const int n = face[0];
    std::set<int> corners(face.begin() + 1, face.end());
    if (static_cast<int>(corners.size()) != n) return "face " + std::to_string(f) + " repeats a corner";
    for (int i = 1; i <= n; ++i)
      for (int j = i + 2; j <= n; ++j) {
        if (i == 1 && j == n) continue;  // neighbours across the wrap
        const int a = face[static_cast<std::size_t>(i)], b = face[static_cast<std::size_t>(j)];
        if (uses.count({std::min(a, b), std::max(a, b)}))
          return "face " + std::to_string(f) + " holds both ends of an edge apart";
      }
  }
  return "";
}

}  // namespace mesh_invariants

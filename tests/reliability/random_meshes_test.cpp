// Subdivision of generated meshes, seeded so every run sees the same ones.
//
// Closed meshes (tori, cube spheres and prisms, with random polygon sizes made
// by merging and splitting faces, vertices relabelled, unused vertices mixed
// in, faces shuffled and started at random corners) must give V + F vertices
// and E quads per step, quads of four distinct corners, the adjacency rules of
// the mesh record, the opposite winding, and exactly what the reference step
// gives (tests/support/reference_step.h).
//
// Open, non-manifold, repeated-corner and inconsistently wound meshes and
// random polygon soups must refine for several steps without a sanitizer
// report, to faces of valid corners with finite positions that save and read
// back, and to exactly what the reference step gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "off/off_reader.h"
#include "off/off_writer.h"
#include "parallel/parallel.h"
#include "subdivision/vertex_rules.h"
#include "support/mesh_invariants.h"
#include "support/reference_step.h"
#include "support/refined.h"
#include "support/torus.h"
#include "support/thread_count.h"

namespace {

using namespace mesh_invariants;

// A mesh while it is being made: positions and corner lists without counts.
struct Soup {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::vector<int>> faces;
};

using Rng = std::mt19937;

int below(Rng& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
float jitter(Rng& rng) { return static_cast<float>(below(rng, 2001) - 1000) * 1e-4f; }

// Goes through the reader, as every mesh the viewer refines does.
Model to_model(const Soup& soup) {
  std::ostringstream text;
  text << "OFF\n" << soup.positions.size() << ' ' << soup.faces.size() << " 0\n";
  text.precision(9);
  for (const std::array<float, 3>& p : soup.positions) text << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  for (const std::vector<int>& face : soup.faces) {
    text << face.size();
    for (int c : face) text << ' ' << c;
    text << '\n';
  }
  std::optional<Model> model = parse_off(text.str());
  return model ? *model : Model();
}

// ---- closed meshes -------------------------------------------------------

// rings x segments quads around a torus, wound one way, laid out as
// torus_off lays them out; radii 1 and 0.4, each coordinate jittered.
Soup torus(int rings, int segments, Rng& rng) {
  Soup soup;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const float u = 6.2831853f * static_cast<float>(i) / static_cast<float>(rings);
      const float v = 6.2831853f * static_cast<float>(j) / static_cast<float>(segments);
      const float r = 1.0f + 0.4f * std::cos(v);
      soup.positions.push_back({r * std::cos(u) + jitter(rng), r * std::sin(u) + jitter(rng),
                                0.4f * std::sin(v) + jitter(rng)});
    }
  auto at = [&](int i, int j) { return static_cast<int>(torus_vertex(rings, segments, i, j)); };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) soup.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return soup;
}

// A cube whose sides are n x n grids, pushed out onto a sphere.
Soup cube_sphere(int n, Rng& rng) {
  Soup soup;
  std::map<std::array<int, 3>, int> index_of;
  auto vertex = [&](std::array<int, 3> p) {
    auto found = index_of.find(p);
    if (found != index_of.end()) return found->second;
    const float x = static_cast<float>(2 * p[0] - n), y = static_cast<float>(2 * p[1] - n),
                z = static_cast<float>(2 * p[2] - n);
    const float length = std::sqrt(x * x + y * y + z * z);
    soup.positions.push_back({x / length + jitter(rng), y / length + jitter(rng), z / length + jitter(rng)});
    return index_of[p] = static_cast<int>(soup.positions.size()) - 1;
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int side : {0, n}) {
      const int b = (axis + 1) % 3, c = (axis + 2) % 3;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          std::vector<int> quad;
          for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
            std::array<int, 3> p{};
            p[axis] = side;
            p[b] = i + di;
            p[c] = j + dj;
            quad.push_back(vertex(p));
          }
          if (side == 0) std::reverse(quad.begin(), quad.end());  // outward on both sides
          soup.faces.push_back(quad);
        }
    }
  return soup;
}

// Two k-gon caps and k side quads.
Soup prism(int k, Rng& rng) {
  Soup soup;
  for (int level = 0; level < 2; ++level)
    for (int i = 0; i < k; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(k);
      soup.positions.push_back({std::cos(a) + jitter(rng), std::sin(a) + jitter(rng), static_cast<float>(level)});
    }
  std::vector<int> bottom, top;
  for (int i = 0; i < k; ++i) {
    bottom.push_back(k - 1 - i);
    top.push_back(k + i);
    soup.faces.push_back({i, (i + 1) % k, k + (i + 1) % k, k + i});
  }
  soup.faces.push_back(bottom);
  soup.faces.push_back(top);
  return soup;
}

// Position of the corner pair a -> b in `face`, or -1.
int walk_position(const std::vector<int>& face, int a, int b) {
  for (std::size_t k = 0; k < face.size(); ++k)
    if (face[k] == a && face[(k + 1) % face.size()] == b) return static_cast<int>(k);
  return -1;
}

std::vector<std::vector<int>> with_counts(const std::vector<std::vector<int>>& faces) {
  std::vector<std::vector<int>> records;
  for (const std::vector<int>& face : faces) {
    std::vector<int> record{static_cast<int>(face.size())};
    record.insert(record.end(), face.begin(), face.end());
    records.push_back(record);
  }
  return records;
}

// Random polygon sizes: merges faces across an edge and splits faces by a
// diagonal, keeping each change only when the mesh stays a clean closed one
// (see closed_mesh_problems) and no vertex drops below three faces.
void vary_polygon_sizes(Soup& soup, int changes, Rng& rng) {
  for (int attempt = 0; attempt < 4 * changes && changes > 0; ++attempt) {
    Soup trial = soup;
    const int f = below(rng, static_cast<int>(trial.faces.size()));
    std::vector<int> face = trial.faces[static_cast<std::size_t>(f)];
    const int n = static_cast<int>(face.size());
    if (below(rng, 2) == 0) {
      // merge with the face across the edge at a random corner
      const int k = below(rng, n);
      const int u = face[static_cast<std::size_t>(k)], v = face[static_cast<std::size_t>((k + 1) % n)];
      int g = -1;
      for (std::size_t h = 0; h < trial.faces.size(); ++h)
        if (static_cast<int>(h) != f && walk_position(trial.faces[h], v, u) >= 0) g = static_cast<int>(h);
      if (g < 0) continue;
      std::vector<int> other = trial.faces[static_cast<std::size_t>(g)];
      std::rotate(face.begin(), face.begin() + (k + 1) % n, face.end());  // v ... u
      const int m = static_cast<int>(other.size());
      const int p = walk_position(other, v, u);
      std::rotate(other.begin(), other.begin() + (p + 1) % m, other.end());  // u ... v
      std::vector<int> merged = face;
      merged.insert(merged.end(), other.begin() + 1, other.end() - 1);
      trial.faces[static_cast<std::size_t>(f)] = merged;
      trial.faces.erase(trial.faces.begin() + g);
    } else {
      // split off the triangle at a random corner
      if (n < 4) continue;
      std::rotate(face.begin(), face.begin() + below(rng, n), face.end());
      trial.faces[static_cast<std::size_t>(f)] = {face[0], face[1], face[2]};
      std::vector<int> rest{face[0]};
      rest.insert(rest.end(), face.begin() + 2, face.end());
      trial.faces.push_back(rest);
    }
    const std::vector<std::vector<int>> records = with_counts(trial.faces);
    if (!closed_mesh_problems(records).empty()) continue;
    std::map<int, int> faces_of;
    for (const std::vector<int>& t : trial.faces)
      for (int c : t) ++faces_of[c];
    bool thick = true;
    for (const auto& entry : faces_of) thick = thick && entry.second >= 3;
    if (!thick) continue;
    soup = trial;
    --changes;
  }
}

// Relabels vertices at random, mixes in unused vertices, shuffles the faces
// and starts each face at a random corner (its winding kept).
void scramble(Soup& soup, int unused, Rng& rng) {
  for (int i = 0; i < unused; ++i) soup.positions.push_back({jitter(rng), 5.0f, jitter(rng)});
  std::vector<int> label(soup.positions.size());
  for (std::size_t i = 0; i < label.size(); ++i) label[i] = static_cast<int>(i);
  std::shuffle(label.begin(), label.end(), rng);
  std::vector<std::array<float, 3>> positions(soup.positions.size());
  for (std::size_t i = 0; i < label.size(); ++i) positions[static_cast<std::size_t>(label[i])] = soup.positions[i];
  soup.positions = positions;
  for (std::vector<int>& face : soup.faces) {
    for (int& c : face) c = label[static_cast<std::size_t>(c)];
    std::rotate(face.begin(), face.begin() + below(rng, static_cast<int>(face.size())), face.end());
  }
  std::shuffle(soup.faces.begin(), soup.faces.end(), rng);
}

Soup random_closed(Rng& rng) {
  Soup soup;
  switch (below(rng, 3)) {
    case 0: soup = torus(4 + below(rng, 5), 4 + below(rng, 5), rng); break;
    case 1: soup = cube_sphere(1 + below(rng, 3), rng); break;
    default: soup = prism(3 + below(rng, 10), rng); break;
  }
  vary_polygon_sizes(soup, below(rng, static_cast<int>(soup.faces.size()) / 2 + 1), rng);
  scramble(soup, below(rng, 4), rng);
  return soup;
}

// Every directed edge walked once: the faces agree on a winding.
bool consistently_wound(const std::vector<std::vector<int>>& faces) {
  std::set<std::pair<int, int>> walked;
  for (const std::vector<int>& face : faces) {
    const int n = face[0];
    for (int k = 1; k <= n; ++k)
      if (!walked.insert({face[static_cast<std::size_t>(k)], face[static_cast<std::size_t>(k % n + 1)]}).second)
        return false;
  }
  return true;
}

// The weights the viewer offers.
const float alphas[] = {0.5f, 0.4f, 0.3f, 0.2f, 0.1f};

// One checked step of a clean closed mesh; returns the result.
Model checked_closed_step(const Model& input, float alpha, bool wound, const std::string& where) {
  const float beta = beta_for_alpha(alpha);
  const std::size_t used = input.faces_for_vertex.size();
  const std::size_t edges = edge_uses(input.faces).size();
  const Model result = refined(input, alpha, beta);

  EXPECT_EQ(result.vertices.size(), used + input.faces.size()) << where;
  EXPECT_EQ(result.faces.size(), edges) << where;
  EXPECT_EQ(quad_mesh_problems(result), "") << where;
  EXPECT_EQ(closed_mesh_problems(result.faces), "") << where;
  if (wound) {
    EXPECT_TRUE(consistently_wound(result.faces)) << where << ": winding lost";
  }

  EXPECT_TRUE(bit_identical(result, reference_step(input, alpha, beta)))
      << where << ": differs from the reference step";
  return result;
}

TEST(RandomClosedMeshes, KeepCountsRulesAndBitsOverTwoSteps) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    Rng rng(seed);
    const Soup soup = random_closed(rng);
    const Model input = to_model(soup);
    const std::string where = "seed " + std::to_string(seed);
    ASSERT_FALSE(input.faces.empty()) << where;
    ASSERT_EQ(closed_mesh_problems(input.faces), "") << where << ": the generator made a bad mesh";
    ASSERT_TRUE(consistently_wound(input.faces)) << where;
    const float alpha = alphas[seed % 5];
    const Model once = checked_closed_step(input, alpha, true, where + ", step 1");
    // The reference step fixes each quad's corner order (moved end, face
    // middle, moved other end, the middle across), so equality with it also
    // pins the sense of the winding; two steps restore the first.
    checked_closed_step(once, alpha, true, where + ", step 2");
    if (HasFailure()) return;
  }
}

TEST(RandomClosedMeshes, InconsistentWindingStillGivesOneQuadPerEdge) {
  for (std::uint32_t seed = 100; seed < 140; ++seed) {
    Rng rng(seed);
    Soup soup = random_closed(rng);
    for (std::vector<int>& face : soup.faces)
      if (below(rng, 3) == 0) std::reverse(face.begin(), face.end());
    const Model input = to_model(soup);
    const std::string where = "seed " + std::to_string(seed);
    ASSERT_EQ(closed_mesh_problems(input.faces), "") << where;
    const Model once = checked_closed_step(input, alphas[seed % 5], false, where + ", step 1");
    checked_closed_step(once, alphas[seed % 5], false, where + ", step 2");
    if (HasFailure()) return;
  }
}

// ---- meshes the step has no rule for -----------------------------------------

// Removes random faces: holes and open borders.
Soup open_mesh(Rng& rng) {
  Soup soup = random_closed(rng);
  const int holes = 1 + below(rng, static_cast<int>(soup.faces.size()) / 2);
  for (int h = 0; h < holes && soup.faces.size() > 1; ++h)
    soup.faces.erase(soup.faces.begin() + below(rng, static_cast<int>(soup.faces.size())));
  return soup;
}

// Closed but not manifold, built from a closed mesh by two to four of: a
// prism glued on at one vertex; a prism glued on along an edge (4 faces
// there); a pillow of two triangles over an edge (4 faces); a face repeated
// as it is or reversed (3 or more faces on each of its edges). Faces shuffled.
Soup non_manifold_mesh(Rng& rng) {
  Soup soup = random_closed(rng);
  auto random_edge = [&](int& a, int& b) {
    const std::vector<int>& face = soup.faces[static_cast<std::size_t>(below(rng, static_cast<int>(soup.faces.size())))];
    const int k = below(rng, static_cast<int>(face.size()));
    a = face[static_cast<std::size_t>(k)];
    b = face[(static_cast<std::size_t>(k) + 1) % face.size()];
  };
  auto glue_prism = [&](int a, int b) {  // prism vertex 0 onto a, and 1 onto b when b >= 0
    Soup other = prism(3 + below(rng, 4), rng);
    const int shift = static_cast<int>(soup.positions.size());
    soup.positions.insert(soup.positions.end(), other.positions.begin(), other.positions.end());
    for (std::vector<int>& face : other.faces) {
      for (int& c : face) c = c == 0 ? a : (c == 1 && b >= 0) ? b : c + shift;
      soup.faces.push_back(face);
    }
  };
  const int changes = 2 + below(rng, 3);
  for (int change = 0; change < changes; ++change) {
    int a = 0, b = 0;
    random_edge(a, b);
    switch (below(rng, 4)) {
      case 0: glue_prism(a, -1); break;
      case 1: glue_prism(b, a); break;  // the prism walks 0 -> 1 where the mesh walks a -> b
      case 2: {
        soup.positions.push_back({jitter(rng), jitter(rng), 3.0f});
        const int x = static_cast<int>(soup.positions.size()) - 1;
        soup.faces.push_back({a, b, x});
        soup.faces.push_back({b, a, x});
        break;
      }
      default: {
        std::vector<int> face = soup.faces[static_cast<std::size_t>(below(rng, static_cast<int>(soup.faces.size())))];
        if (below(rng, 2) == 0) std::reverse(face.begin(), face.end());
        soup.faces.push_back(face);
        break;
      }
    }
  }
  std::shuffle(soup.faces.begin(), soup.faces.end(), rng);
  return soup;
}

// Fins: triangles standing on edges of a closed mesh, so that an edge has
// three faces and the fin's other two edges have one.
Soup fin_mesh(Rng& rng) {
  Soup soup = random_closed(rng);
  const int fins = 1 + below(rng, 3);
  for (int fin = 0; fin < fins; ++fin) {
    const std::vector<int>& face = soup.faces[static_cast<std::size_t>(below(rng, static_cast<int>(soup.faces.size())))];
    soup.positions.push_back({jitter(rng), jitter(rng), 3.0f});
    soup.faces.push_back({face[0], face[1], static_cast<int>(soup.positions.size()) - 1});
  }
  return soup;
}

// Faces that name a corner twice, next to itself or apart.
Soup repeated_corner_mesh(Rng& rng) {
  Soup soup = random_closed(rng);
  const int changes = 1 + below(rng, 4);
  for (int change = 0; change < changes; ++change) {
    std::vector<int>& face = soup.faces[static_cast<std::size_t>(below(rng, static_cast<int>(soup.faces.size())))];
    face[static_cast<std::size_t>(below(rng, static_cast<int>(face.size())))] =
        face[static_cast<std::size_t>(below(rng, static_cast<int>(face.size())))];
  }
  return soup;
}

// Polygons of 3 to 8 corners over random vertices, repeats allowed.
Soup polygon_soup(Rng& rng) {
  Soup soup;
  const int vertex_count = 3 + below(rng, 20);
  for (int i = 0; i < vertex_count; ++i) soup.positions.push_back({jitter(rng), jitter(rng), jitter(rng)});
  const int face_count = 1 + below(rng, 30);
  for (int f = 0; f < face_count; ++f) {
    std::vector<int> face(static_cast<std::size_t>(3 + below(rng, 6)));
    for (int& c : face) c = below(rng, vertex_count);
    soup.faces.push_back(face);
  }
  return soup;
}

// Every edge has a face across and no face repeats a corner: the reference
// step says what the step gives, non-manifold or not.
bool closed_without_repeats(const Model& model) {
  for (const auto& entry : edge_uses(model.faces))
    if (entry.second < 2) return false;
  for (const std::vector<int>& face : model.faces)
    if (std::set<int>(face.begin() + 1, face.end()).size() + 1 != face.size()) return false;
  return true;
}

// The same step on seven threads, the mesh cut into pieces of a few faces.
Model step_on_seven_threads(const Model& model) {
  const ThreadCount seven(7, 3);
  return refined(model, 0.5f, 0.0f);
}

// A few steps; each result has faces of valid corners, finite positions and
// a text that reads back to the same faces, is the same on seven threads, and is
// what the reference step gives.
void refine_hostile(const Soup& soup, const std::string& where) {
  Model model = to_model(soup);
  ASSERT_FALSE(model.faces.empty()) << where << ": the reader refused the generated mesh";
  for (int k = 1; k <= 3 && model.faces.size() < 20000; ++k) {
    const std::string at = where + ", step " + std::to_string(k);
    const Model result = refined(model, 0.5f, 0.0f);
    ASSERT_EQ(face_problems(result, 3), "") << at;
    ASSERT_EQ(adjacency_problems(result), "") << at;
    for (const std::vector<float>& p : result.vertices)
      ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << at;
    std::optional<Model> saved = parse_off(format_off(result));
    ASSERT_TRUE(saved) << at << ": the saved text does not read";
    ASSERT_EQ(saved->faces, result.faces) << at;
    ASSERT_TRUE(bit_identical(step_on_seven_threads(model), result)) << at << ": seven threads differ";
    ASSERT_TRUE(bit_identical(reference_step(model, 0.5f, 0.0f), result)) << at << ": differs from the reference step";
    model = result;
  }
}

TEST(RandomHostileMeshes, RefineForSeveralStepsToValidMeshes) {
  struct Family {
    const char* name;
    Soup (*make)(Rng&);
  };
  const Family families[] = {
      {"open", open_mesh},
      {"non-manifold", non_manifold_mesh},
      {"fins", fin_mesh},
      {"repeated corner", repeated_corner_mesh},
      {"polygon soup", polygon_soup},
  };
  for (const Family& family : families)
    for (std::uint32_t seed = 1; seed <= 15; ++seed) {
      Rng rng(seed * 7919u);
      refine_hostile(family.make(rng), std::string(family.name) + ", seed " + std::to_string(seed));
      if (HasFatalFailure()) return;
    }
}

// Closed non-manifold meshes are still within the reference step's reach:
// the face across is the lowest other face holding both ends, a duplicate is
// the same corner multiset among the faces of the edge's first end. The step must give exactly
// what it gives.
TEST(RandomNonManifoldMeshes, MatchTheReferenceStepBitForBitAndListForList) {
  int second_steps = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    Rng rng(seed * 104729u);
    const Model input = to_model(non_manifold_mesh(rng));
    const std::string where = "seed " + std::to_string(seed);
    ASSERT_TRUE(closed_without_repeats(input)) << where << ": the generator made an open mesh";
    int crowded_edges = 0;
    for (const auto& entry : edge_uses(input.faces)) crowded_edges += entry.second > 2;
    ASSERT_GT(crowded_edges, 0) << where << ": the generator made a manifold mesh";
    const float alpha = alphas[seed % 5];
    const Model once = refined(input, alpha, beta_for_alpha(alpha));
    ASSERT_TRUE(bit_identical(once, reference_step(input, alpha, beta_for_alpha(alpha)))) << where << ", step 1";
    ASSERT_EQ(adjacency_problems(once), "") << where << ", step 1";
    if (!closed_without_repeats(once)) continue;
    ++second_steps;
    const Model twice = refined(once, alpha, beta_for_alpha(alpha));
    ASSERT_TRUE(bit_identical(twice, reference_step(once, alpha, beta_for_alpha(alpha)))) << where << ", step 2";
  }
  EXPECT_GT(second_steps, 0) << "no result was closed enough for a second comparison";
}

}  // namespace

#include "subdivision/steps_that_fit.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "subdivision/step_memory.h"

namespace {

// Sizes of a mesh as the steps change them.
struct Counts {
  long long used_vertices;  // vertices that are a corner of some face
  long long faces;
  long long corners;  // sum of the faces' corner counts
};

Counts counts_of(const MeshArrays& mesh) {
  Counts counts{0, face_count(mesh), static_cast<long long>(mesh.corners.size())};
  const auto& offsets = mesh.faces_for_vertex.offsets;
  for (std::size_t v = 0; v + 1 < offsets.size(); ++v) counts.used_vertices += offsets[v + 1] > offsets[v];
  return counts;
}

// After one step of a closed mesh: a vertex per used vertex and per face, a
// quad per edge (half the corners). An open mesh gives a few more.
Counts after_step(const Counts& counts) {
  const long long quads = counts.corners / 2;
  return {counts.used_vertices + counts.faces, quads, 4 * quads};
}

// Peak memory of the run up to a step, about: the input's flat arrays, the
// step's working arrays and the result's arrays side by side (the record is
// never built). Peak resident memory measured with /usr/bin/time -v, one to
// four steps of closed quad and triangle tori of 0.5 to 4 million result
// vertices, was 107 to 141 bytes per result vertex and quad (their numbers
// are equal there); these weights give 160.
double step_bytes(const Counts& result) {
  return 75.0 * static_cast<double>(result.used_vertices) + 85.0 * static_cast<double>(result.faces);
}

double physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page_size > 0 ? static_cast<double>(pages) * static_cast<double>(page_size) : 0.0;
}

}  // namespace

float beta_for_alpha(float alpha) { return static_cast<float>(0.5 - static_cast<double>(alpha)); }

long long first_impossible_step(const MeshArrays& mesh, long long steps, std::string& reason) {
  const double memory = physical_memory_bytes();
  Counts counts = counts_of(mesh);
  for (long long step = 1; step <= steps; ++step) {
    counts = after_step(counts);
    if (counts.used_vertices > INT_MAX || counts.corners > INT_MAX) {
      reason = "more vertices or faces than an OFF file holds";
      return step;
    }
    if (memory > 0 && step_bytes(counts) > memory) {
      char text[160];
      std::snprintf(text, sizeof text, "about %.1f GB of memory, more than the %.1f GB of this machine",
                    step_bytes(counts) / 1e9, memory / 1e9);
      reason = text;
      return step;
    }
    if (counts.faces == 0) break;
  }
  return 0;
}

// The mesh is the largest the text could hold under step_bytes: the reader
// takes at least 6 characters per vertex ("0 0 0"), 8 per triangle
// ("3 0 1 2") and 2 per corner, so B characters give at most B / 6
// vertices, B / 8 triangles or a face of B / 2 corners, and everything
// scales with B.
std::size_t stream_cap_bytes(long long steps) {
  const double memory = std::min(available_memory_bytes(), physical_memory_bytes() > 0 ? physical_memory_bytes()
                                                                                       : HUGE_VAL);
  if (!std::isfinite(memory)) return SIZE_MAX;
  constexpr long long text = 1 << 24;  // a text of this many characters, scaled below
  const Counts densest[] = {{text / 6, 0, 0}, {0, text / 8, 3 * (text / 8)}, {0, 0, text / 2}};
  double most = 0;  // bytes per character of text, at the run's peak
  for (Counts counts : densest) {
    if (counts.used_vertices == 0) counts.used_vertices = 1;  // some vertex is every corner
    double peak = step_bytes(counts);
    for (long long step = 1; step <= steps && peak / text < memory && counts.faces > 0; ++step) {
      counts = after_step(counts);
      peak = std::max(peak, step_bytes(counts));
    }
    most = std::max(most, 1 + peak / text);
  }
  const double cap = memory / most;
  return cap >= static_cast<double>(SIZE_MAX / 2) ? SIZE_MAX / 2 : static_cast<std::size_t>(cap);
}


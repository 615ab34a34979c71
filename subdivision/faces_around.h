#pragma once

// The machinery that lets the step find the face across each edge in time
// linear in the mesh, whatever the input's valences and face sizes: the faces
// around every vertex as one grouped list, the search for the face across an
// edge, the test whether a face walks an edge and whether the quad of a walk
// was made before (for the step, and for the count of what a step makes).
//
// A face is read through two callables of the caller: corner_count(f) and
// corners_of(f) (a pointer to its corners, in order).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <tuple>
#include <vector>

#include "model/edge.h"
#include "parallel/group_by_key.h"
#include "parallel/parallel.h"

namespace faces_around {

// A face of a vertex, and the first (0-based) corner of the face that the vertex is.
struct Incidence {
  int face;
  int corner;
};

// An edge of a face as an unordered pair, and the position of the edge in it.
struct EdgeKey {
  int low;
  int high;
  int position;
};

inline bool operator<(const EdgeKey& a, const EdgeKey& b) {
  return std::tie(a.low, a.high, a.position) < std::tie(b.low, b.high, b.position);
}

// Faces around every vertex: the faces of v, ascending, each once with v's
// first corner in it, are incidence[begin[v] .. begin[v + 1]). A face of fewer
// than three corners, or naming a vertex twice, is degenerate; its edges are
// kept as sorted keys, edge_keys[key_begin[f] .. key_begin[f + 1]).
struct FacesAround {
  sqrt2::array<int> begin;
  sqrt2::array<Incidence> incidence;
  sqrt2::array<char> degenerate;
  std::vector<int> key_begin;  // empty when no face is degenerate
  std::vector<EdgeKey> edge_keys;
};

template <class CornerCount, class CornersOf>
FacesAround faces_around_vertices(int vertex_count, int face_count, const CornerCount& corner_count,
                                  const CornersOf& corners_of) {
  FacesAround around;
  // every corner of every vertex, in face order: a face that names v twice
  // stands in v's list twice in a row
  group_by_key<Incidence>(
      vertex_count, face_count,
      [&](long long first, long long last, const auto& put) {
        for (int i = static_cast<int>(first); i < last; ++i) {
          const int n = corner_count(i);
          const int* face = corners_of(i);
          for (int k = 0; k < n; ++k) put(face[k], Incidence{i, k});
        }
      },
      around.begin, around.incidence);

  // a face of fewer than three corners, or naming a vertex twice, is degenerate
  // (the flags below are only ever set, so they end the same on any thread count)
  std::atomic<bool> any_short{false}, any_repeat{false};
  around.degenerate.resize(static_cast<std::size_t>(face_count));
  parallel::for_ranges(face_count, [&](long long first, long long last) {
    bool short_face = false;
    for (long long i = first; i < last; ++i) {
      around.degenerate[i] = corner_count(static_cast<int>(i)) < 3;
      short_face = short_face || around.degenerate[i];
    }
    if (short_face) any_short.store(true, std::memory_order_relaxed);
  });
  sqrt2::array<int> kept(static_cast<std::size_t>(vertex_count) + 1);  // entries of v once repeats go
  kept[0] = 0;
  parallel::for_ranges(vertex_count, [&](long long first, long long last) {
    bool repeat = false;
    for (long long v = first; v < last; ++v) {
      int previous = -1, entries = 0;
      for (int e = around.begin[v]; e < around.begin[v + 1]; ++e) {
        const int f = around.incidence[e].face;
        if (f == previous)
          __atomic_store_n(&around.degenerate[f], char(1), __ATOMIC_RELAXED);
        else
          ++entries;
        previous = f;
      }
      kept[v + 1] = entries;
      repeat = repeat || entries != around.begin[v + 1] - around.begin[v];
    }
    if (repeat) any_repeat.store(true, std::memory_order_relaxed);
  });
  // a face that names a vertex twice is degenerate too
  const bool any_degenerate = any_short || any_repeat;
  if (any_repeat) {
    for (int v = 0; v < vertex_count; ++v) kept[v + 1] += kept[v];
    // each face once, with v's first corner in it
    sqrt2::array<Incidence> once(static_cast<std::size_t>(kept[vertex_count]));
    parallel::for_ranges(vertex_count, [&](long long first, long long last) {
      for (long long v = first; v < last; ++v) {
        Incidence* next = once.data() + kept[v];
        int previous = -1;
        for (int e = around.begin[v]; e < around.begin[v + 1]; ++e) {
          if (around.incidence[e].face != previous) *next++ = around.incidence[e];
          previous = around.incidence[e].face;
        }
      }
    });
    around.incidence.swap(once);
    around.begin.swap(kept);
  }

  // Edges of the degenerate faces as sorted unordered pairs, for the tests
  // "does this face walk the edge" and "did it walk it before".
  if (any_degenerate) {
    around.key_begin.assign(static_cast<std::size_t>(face_count) + 1, 0);
    for (int i = 0; i < face_count; ++i) {
      around.key_begin[i] = static_cast<int>(around.edge_keys.size());
      if (!around.degenerate[i]) continue;
      const int n = corner_count(i);
      const int* face = corners_of(i);
      for (int j = 0; j < n; ++j) {
        const Edge edge = edge_between(face[j], face[(j + 1) % n]);
        around.edge_keys.push_back({edge.low, edge.high, j});
      }
      std::sort(around.edge_keys.begin() + around.key_begin[i], around.edge_keys.end());
    }
    around.key_begin[face_count] = static_cast<int>(around.edge_keys.size());
  }
  return around;
}

// First position at which degenerate face f walks the edge {a, b}, or -1.
inline int first_walk(const FacesAround& around, int f, int a, int b) {
  const Edge edge = edge_between(a, b);
  const EdgeKey key{edge.low, edge.high, -1};
  auto first = around.edge_keys.begin() + around.key_begin[f];
  auto last = around.edge_keys.begin() + around.key_begin[f + 1];
  auto found = std::lower_bound(first, last, key);
  return found != last && found->low == key.low && found->high == key.high ? found->position : -1;
}

// What the search for the face across an edge found.
struct Across {
  int face = -1;       // lowest face other than the current one naming both ends, or -1
  bool next_is_current = false;  // face < current and no face between names both ends
  int corner_v1 = 0;   // first corner of `face` that is v1
  int corner_v2 = 0;   // first corner of `face` that is v2
};

// The face across edge v1-v2 of face i: the two ascending face lists
// intersected, by a merge when both are short and by binary search from the
// shorter one otherwise, so that a vertex of huge valence costs no more than
// its own edges.
inline Across face_across(const FacesAround& around, int i, int v1, int v2) {
  Across across;
  const Incidence* a = around.incidence.data() + around.begin[v1];
  const Incidence* a_last = around.incidence.data() + around.begin[v1 + 1];
  const Incidence* b = around.incidence.data() + around.begin[v2];
  const Incidence* b_last = around.incidence.data() + around.begin[v2 + 1];
  // Each common face f in ascending order; returns true to stop.
  auto common = [&](int f, int corner_v1, int corner_v2) {
    if (across.face < 0) {
      if (f == i) return false;
      across.face = f;
      across.corner_v1 = corner_v1;
      across.corner_v2 = corner_v2;
      return f > i;
    }
    // The next common face after a lower face across: i itself, or one between.
    across.next_is_current = f == i;
    return true;
  };
  constexpr std::ptrdiff_t short_list = 8;
  if (a_last - a <= short_list && b_last - b <= short_list) {
    while (a != a_last && b != b_last) {
      if (a->face < b->face) {
        ++a;
      } else if (b->face < a->face) {
        ++b;
      } else {
        if (common(a->face, a->corner, b->corner)) break;
        ++a, ++b;
      }
    }
    return across;
  }
  const bool a_shorter = a_last - a <= b_last - b;
  const Incidence* s = a_shorter ? a : b;
  const Incidence* s_last = a_shorter ? a_last : b_last;
  const Incidence* l = a_shorter ? b : a;
  const Incidence* l_last = a_shorter ? b_last : a_last;
  auto by_face = [](const Incidence& x, int face) { return x.face < face; };
  for (; s != s_last; ++s) {
    l = std::lower_bound(l, l_last, s->face, by_face);
    if (l == l_last) break;
    if (l->face != s->face) continue;
    if (common(s->face, a_shorter ? s->corner : l->corner, a_shorter ? l->corner : s->corner)) break;
  }
  return across;
}

// Does face f walk the edge {v1, v2}, given the first corners of both in it?
// Returns the position of the walk in f, or -1 (for a degenerate face: its
// first walk).
template <class CornerCount>
int walk_position(const FacesAround& around, const CornerCount& corner_count, int f, int v1, int v2, int corner_v1,
                  int corner_v2) {
  if (around.degenerate[f]) return first_walk(around, f, v1, v2);
  const int n = corner_count(f);
  if ((corner_v1 + 1) % n == corner_v2) return corner_v1;
  if ((corner_v2 + 1) % n == corner_v1) return corner_v2;
  return -1;
}

// Whether the quad of edge j of face i (ends v1, v2) with the face across
// `across` was made already: a quad is made once per pair of ends and pair
// of faces, so the earlier one is this face's at an earlier walk of the edge
// (a face with a repeated corner), or that of the lower face across when it
// walks the same edge and finds this face as its own face across.
template <class CornerCount>
bool made_before(const FacesAround& around, const CornerCount& count_of, int i, int j, int v1, int v2,
                 const Across& across) {
  if (around.degenerate[i] && first_walk(around, i, v1, v2) < j) return true;
  return across.face < i && across.next_is_current &&
         walk_position(around, count_of, across.face, v1, v2, across.corner_v1, across.corner_v2) >= 0;
}

}  // namespace faces_around

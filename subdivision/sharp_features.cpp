#include "subdivision/sharp_features.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <utility>

#include "parallel/group_by_key.h"
#include "parallel/parallel.h"
#include "subdivision/colours.h"
#include "subdivision/edge_sharpness.h"
#include "subdivision/faces_around.h"
#include "subdivision/vertex_rules.h"

// The step with features is the plain step, which splits the quads of sharp
// edges in its own quad loop (each range of faces writes its quads, the
// halves of split ones in their place, and numbers its split middles after
// those of the ranges before it) and links its result once, and a few passes
// over what the step's walk found (QuadsMade): the moved copy of each old
// vertex, the open edges and the split quads, each in quad order. The edges
// at each old vertex are grouped from those two lists, merged in quad order
// (the first two met give the crease rule's ends); the quads at a vertex are
// those its moved copy lists, less its split edges, and its corners those
// the step counted around it, so no pass walks the input's corners unless
// the result is not linked or a face names a vertex twice. The origins are
// made only when the caller keeps them. Every pass runs on the threads
// parallel/parallel.h allows and keeps quad and vertex order, so the bytes do
// not depend on the thread count.

namespace {

// What the quads tell of the edges at one old vertex.
struct EdgesAt {
  int open = 0;
  int open_ends[2] = {-1, -1};
  int sharp = 0;               // interior edges sharp in this step (s > 0)
  int sharp_next = 0;          // of those, the ones still sharp after it (s > 1)
  int ends[2] = {-1, -1};      // far ends of the first two edges counted sharp now (open ones in smooth)
  int ends_next[2] = {-1, -1};  // the same without the edges that reach 0
  float reaching = 0.0f;       // sum of the sharpness of the edges that reach 0
  int reaching_count = 0;
};

// An open or sharp edge as one of its ends sees it.
struct EdgeEnd {
  int far;
  float sharpness;  // -1 for an open edge
};

void add_end(int* ends, int end) {
  if (ends[0] < 0)
    ends[0] = end;
  else if (ends[1] < 0)
    ends[1] = end;
}

// The rule of a vertex from its edges; `next` leaves out the edges that reach 0.
VertexRule rule_of(const EdgesAt& at, bool pinned_anyway, bool smooth, bool next) {
  const int sharp = next ? at.sharp_next : at.sharp;
  const int counted = sharp + (smooth ? at.open : 0);
  if (pinned_anyway || at.open + sharp > 2 || counted > 2) return {VertexRule::pinned, -1, -1};
  if (counted == 2) {
    const int* ends = next ? at.ends_next : at.ends;
    return {VertexRule::crease, ends[0], ends[1]};
  }
  return {VertexRule::plain, -1, -1};
}

bool same_rule(const VertexRule& x, const VertexRule& y) { return x.kind == y.kind && x.a == y.a && x.b == y.b; }

// Three values of a rule into out: `old_value(i)` of old vertex i, `new_value(n)`
// of the plain result's vertex n.
template <class Old, class New>
void apply_vertex_rule(const VertexRule& rule, int v, int n, const Old& old_value, const New& new_value, float* out) {
  if (rule.kind == VertexRule::plain) {
    const float* p = new_value(n);
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
  } else if (rule.kind == VertexRule::pinned) {
    const float* p = old_value(v);
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
  } else {
    // ((6 v + a) + b) / 8, 6 v rounded first
    const float *p = old_value(v), *a = old_value(rule.a), *b = old_value(rule.b);
    for (int k = 0; k < 3; ++k) {
      float x = 6.0f * p[k];
      x = x + a[k];
      x = x + b[k];
      out[k] = x / 8.0f;
    }
  }
}

// Three values of a feature rule into out.
template <class Old, class New>
void apply_rule(const FeatureRule& rule, const Old& old_value, const New& new_value, float* out) {
  if (rule.middle) {
    const int ends[2] = {rule.old, rule.other};
    float mid[3];
    mean_of_corners(
        2, [&](int k) { return old_value(ends[k]); }, mid);
    if (rule.sharpness >= 1.0f) {
      out[0] = mid[0], out[1] = mid[1], out[2] = mid[2];
      return;
    }
    // s mid + (1 - s) centre, centre the mean of a, M_f, b, M_g in that order
    float centre[3];
    mean_of_corners(
        4,
        [&](int k) {
          return k == 0 ? old_value(rule.old) : k == 1 ? new_value(rule.face_middle)
                                              : k == 2 ? old_value(rule.other)
                                                       : new_value(rule.across_middle);
        },
        centre);
    const float s = rule.sharpness, rest = 1.0f - s;
    for (int k = 0; k < 3; ++k) out[k] = (s * mid[k]) + (rest * centre[k]);
    return;
  }
  apply_vertex_rule(rule.sharp, rule.old, rule.vertex, old_value, new_value, out);
  if (rule.weight >= 1.0f) return;
  float smooth[3];
  apply_vertex_rule(rule.smooth, rule.old, rule.vertex, old_value, new_value, smooth);
  // w sharp + (1 - w) smooth, (1 - w) rounded first
  const float w = rule.weight, rest = 1.0f - w;
  for (int k = 0; k < 3; ++k) out[k] = (w * out[k]) + (rest * smooth[k]);
}

}  // namespace

bool features_asked(const FeatureOptions& options, const Features& features) {
  return options.boundary != BoundaryMode::legacy || options.corners.kind != CornerChoice::none ||
         options.crease_degrees >= 0.0f || !features.edges.empty() || !features.corners.empty();
}

std::optional<FeatureStep> refine_with_features(const sqrt2::MeshView& mesh, const NeighbourLists& lists, float alpha,
                                                float beta, const FeatureOptions& options, const Features& features,
                                                bool input_level, NeighbourLists* next_lists, bool keep_origins) {
  FeatureStep step;
  // the plain step, which splits the quads of sharp edges in its own quad
  // loop when any can be split, and links its result
  const bool by_angle = input_level && options.crease_degrees >= 0.0f;
  const bool splits = !features.edges.empty() || by_angle;
  const int old_count = vertex_count(mesh);
  const SharpPartners sharp = sharp_partners(old_count, features.edges);
  std::vector<double> normals;
  if (by_angle) normals = face_normals(mesh);
  // when no quad can be split and the plain step links its result, the
  // middles of open edges (numbered in the order of their quads) and the quads
  // at a vertex (those of its moved copy) tell all; otherwise the step's walk
  // also lists its split quads and says what the walk of each corner made
  const bool listed = next_lists && !splits;
  const EdgeSplit edge_split{&sharp, by_angle ? normals.data() : nullptr, options.crease_degrees};
  QuadsMade made;
  std::optional<sqrt2::Mesh> plain = refine_split(mesh, lists, alpha, beta, listed ? nullptr : &edge_split,
                                                  next_lists, keep_origins ? &step.origins : nullptr, made);
  if (!plain) return std::nullopt;
  sqrt2::Mesh& result = *plain;
  const sqrt2::array<int>& moved = made.moved;
  const sqrt2::array<SplitQuad>& split_quads = made.split_quads;
  const long long sharp_quads = static_cast<long long>(split_quads.size());
  const bool smooth = options.boundary == BoundaryMode::smooth;
  const int face_total = face_count(mesh);

  // the corners at each old vertex, as the step counted them (or counted
  // here when a face names a vertex twice), and the quads at it less its
  // corners (0 inside a disc of faces, 1 on a half-disc's rim): when the
  // result is linked, the quads of its moved copy less its split edges (of
  // two quads each), otherwise from the walk of each corner; integer sums,
  // the same in any order
  const bool decide_corners = input_level && options.corners.kind != CornerChoice::none;
  const bool linked = next_lists != nullptr;
  const bool step_counted = !made.corner_offsets.empty();
  const bool count_corners = !step_counted && (linked || decide_corners);
  const bool walk = !linked;
  sqrt2::array<int> corners_less, corners_at;
  if (walk) parallel::fill(corners_less, old_count, 0);
  if (count_corners) parallel::fill(corners_at, old_count, 0);
  const bool shared = parallel::thread_count() > 1;  // one thread needs no atomic additions
  auto add = [&](int* counts, int v, int value) {
    if (shared)
      __atomic_fetch_add(&counts[v], value, __ATOMIC_RELAXED);
    else
      counts[v] += value;
  };
  int* const less = corners_less.data();
  int* const at = corners_at.data();
  const char* const corner_quads = made.corner_quads.data();
  const int* const offsets = mesh.face_offsets.data();
  const int* const corners = mesh.corners.data();
  if (walk || count_corners)
    parallel::for_ranges(face_total, [&](long long first, long long last) {
      for (long long f = first; f < last; ++f) {
        const int begin = offsets[f], n = offsets[f + 1] - begin;
        const int* face = corners + begin;
        for (int j = 0; j < n; ++j) {
          if (count_corners) add(at, face[j], 1);
          if (!walk) continue;
          // the corner's -1 and its quad's +1 at its first end cancel
          if (corner_quads[begin + j] != no_quad_made)
            add(less, face[j + 1 < n ? j + 1 : 0], 1);
          else
            add(less, face[j], -1);
        }
      }
    });
  auto faces_of = [&](int v) {
    return step_counted ? made.corner_offsets[v + 1] - made.corner_offsets[v] : corners_at[v];
  };
  auto balance = [&](int v, int split_edges) {
    if (walk) return corners_less[v];
    const GroupedLists& quads_of_new = next_lists->faces_for_vertex;
    return quads_of_new.offsets[moved[v] + 1] - quads_of_new.offsets[moved[v]] - split_edges - faces_of(v);
  };

  // the open and sharp edges at each old vertex (the far end and the
  // quad's sharpness), in quad order
  sqrt2::array<int> at_offsets;
  sqrt2::array<EdgeEnd> at_ends;
  if (listed)
    group_by_key<EdgeEnd>(
        old_count, static_cast<long long>(made.open_edges.size()),
        [&](long long first, long long last, const auto& put) {
          for (long long k = first; k < last; ++k) {
            const EdgeVertex& e = made.open_edges[k];
            put(e.v1, EdgeEnd{e.v2, -1.0f});
            put(e.v2, EdgeEnd{e.v1, -1.0f});
          }
        },
        at_offsets, at_ends);
  else {
    // the open and split edges, each list in quad order, merged by quad
    // (the split quads read in place when no edge is open)
    struct Edge {
      int v1, v2;
      float sharpness;
    };
    const std::vector<EdgeVertex>& open = made.open_edges;
    std::vector<Edge> edges;
    if (!open.empty()) edges.reserve(open.size() + split_quads.size());
    for (std::size_t i = 0, j = 0; !open.empty() && (i < open.size() || j < split_quads.size());) {
      if (j == split_quads.size() || (i < open.size() && made.open_quads[i] < split_quads[j].quad)) {
        edges.push_back({open[i].v1, open[i].v2, -1.0f});
        ++i;
      } else {
        edges.push_back({split_quads[j].a, split_quads[j].b, split_quads[j].sharpness});
        ++j;
      }
    }
    group_by_key<EdgeEnd>(
        old_count, static_cast<long long>(open.size() + split_quads.size()),
        [&](long long first, long long last, const auto& put) {
          for (long long k = first; k < last; ++k) {
            const Edge e = open.empty() ? Edge{split_quads[k].a, split_quads[k].b, split_quads[k].sharpness} : edges[k];
            put(e.v1, EdgeEnd{e.v2, e.sharpness});
            put(e.v2, EdgeEnd{e.v1, e.sharpness});
          }
        },
        at_offsets, at_ends);
  }
  auto has_edges = [&](int v) { return at_offsets[v + 1] > at_offsets[v]; };
  // what the quads tell of the edges at v, taken in quad order
  auto edges_at = [&](int v) {
    EdgesAt e;
    for (int i = at_offsets[v]; i < at_offsets[v + 1]; ++i) {
      const int far = at_ends[i].far;
      const float s = at_ends[i].sharpness;
      if (s < 0.0f) {
        ++e.open;
        add_end(e.open_ends, far);
        if (smooth) add_end(e.ends, far), add_end(e.ends_next, far);
        continue;
      }
      ++e.sharp;
      add_end(e.ends, far);
      if (s > 1.0f) {
        ++e.sharp_next;
        add_end(e.ends_next, far);
      } else {
        e.reaching = e.reaching + s;
        ++e.reaching_count;
      }
    }
    return e;
  };

  // corners: given, carried, and on the input level decided by the option
  sqrt2::array<char> corner;
  parallel::fill(corner, old_count, char(0));
  for (int v : features.corners)
    if (v >= 0 && v < old_count) corner[v] = 1;
  if (decide_corners) {
    parallel::for_ranges(old_count, [&](long long first, long long last) {
      for (long long v = first; v < last; ++v) {
        if (!has_edges(static_cast<int>(v))) continue;
        const EdgesAt e = edges_at(static_cast<int>(v));
        if (e.open == 0) continue;
        bool pin = faces_of(static_cast<int>(v)) == 1;
        if (!pin && options.corners.kind == CornerChoice::angle && e.open == 2) {
          const float* p = mesh.positions.data() + 3 * std::size_t(v);
          const float* a = mesh.positions.data() + 3 * std::size_t(e.open_ends[0]);
          const float* b = mesh.positions.data() + 3 * std::size_t(e.open_ends[1]);
          const double u[3] = {double(a[0]) - p[0], double(a[1]) - p[1], double(a[2]) - p[2]};
          const double w[3] = {double(b[0]) - p[0], double(b[1]) - p[1], double(b[2]) - p[2]};
          pin = degrees_between(u, w) < options.corners.degrees;
        }
        if (pin) corner[v] = 1;
      }
    });
  }

  // positions of the vertices the rules place, from the old mesh and the
  // plain result: a rule reads the old mesh, the middles of faces and the
  // plain place of its own vertex alone, so each is placed in the result as
  // soon as it is worked out
  const float* old_positions = mesh.positions.data();
  auto old_value = [&](int v) { return old_positions + 3 * std::size_t(v); };
  auto new_value = [&](int n) { return result.positions.data() + 3 * std::size_t(n); };
  auto place = [&](const FeatureRule& rule) {
    float placed[3];
    apply_rule(rule, old_value, new_value, placed);
    std::copy(placed, placed + 3, new_value(rule.vertex));
  };

  // the rules of each range of vertices, then joined in vertex order; a
  // vertex with no open or sharp edge has a rule only when it is pinned, so
  // a range's array is first sized for one rule per end of those edges
  const int vertex_ranges = parallel::range_count(old_count);
  std::vector<sqrt2::array<FeatureRule>> range_rules(static_cast<std::size_t>(vertex_ranges));
  parallel::for_pieces(vertex_ranges, [&](int r) {
    const int first = static_cast<int>(static_cast<long long>(old_count) * r / vertex_ranges);
    const int last = static_cast<int>(static_cast<long long>(old_count) * (r + 1) / vertex_ranges);
    sqrt2::array<FeatureRule>& rules = range_rules[static_cast<std::size_t>(r)];
    rules.reserve(static_cast<std::size_t>(at_offsets[last] - at_offsets[first]));
    for (int v = first; v < last; ++v) {
      if (moved[v] < 0) continue;
      const bool any = has_edges(v);
      const EdgesAt e = any ? edges_at(v) : EdgesAt();
      const int balance_v = balance(v, e.sharp);
      if (!any && !corner[v] && balance_v == 0) continue;  // the plain rule
      const bool disc = e.open == 0 ? balance_v == 0 : e.open == 2 && balance_v == 1;
      const bool pinned = corner[v] || !disc || (options.boundary == BoundaryMode::fixed && e.open > 0);
      FeatureRule rule{moved[v], false, v, -1, rule_of(e, pinned, smooth, false), rule_of(e, pinned, smooth, true),
                       1.0f, -1, -1, 0.0f};
      if (!same_rule(rule.sharp, rule.smooth) && e.reaching_count > 0)
        rule.weight = std::min(1.0f, e.reaching / static_cast<float>(e.reaching_count));
      if (rule.sharp.kind == VertexRule::plain && rule.weight >= 1.0f) continue;
      place(rule);
      rules.push_back(rule);
    }
  });

  // the next level's features: corners, and the halves of the split edges
  {
    std::vector<std::vector<int>> range_corners(static_cast<std::size_t>(vertex_ranges));
    parallel::for_pieces(vertex_ranges, [&](int r) {
      const int first = static_cast<int>(static_cast<long long>(old_count) * r / vertex_ranges);
      const int last = static_cast<int>(static_cast<long long>(old_count) * (r + 1) / vertex_ranges);
      for (int v = first; v < last; ++v)
        if (corner[v] && moved[v] >= 0) range_corners[r].push_back(moved[v]);
    });
    for (const std::vector<int>& corners : range_corners)
      step.features.corners.insert(step.features.corners.end(), corners.begin(), corners.end());
  }
  std::vector<sqrt2::array<FeatureRule>> semi_rules;
  if (sharp_quads > 0) {
    // the middles of sharpness 1 or more are the means of their ends, as the
    // step placed them; a semi-sharp one gets a rule, in quad order
    sqrt2::array<SharpEdge> halves(2 * static_cast<std::size_t>(sharp_quads));
    const int split_ranges = parallel::range_count(sharp_quads);
    semi_rules.resize(static_cast<std::size_t>(split_ranges));
    std::vector<char> range_smooths(static_cast<std::size_t>(split_ranges), 0);  // a half that reaches 0
    parallel::for_pieces(split_ranges, [&](int r) {
      const long long first = sharp_quads * r / split_ranges, last = sharp_quads * (r + 1) / split_ranges;
      sqrt2::array<FeatureRule>& rules = semi_rules[static_cast<std::size_t>(r)];
      for (long long k = first; k < last; ++k) {
        const SplitQuad& split = split_quads[static_cast<std::size_t>(k)];
        const int* quad = result.corners.data() + 4 * static_cast<std::size_t>(split.quad);  // and its second half
        const int m = quad[3];
        const float s = split.sharpness;
        if (!(s >= 1.0f)) {
          const VertexRule none{VertexRule::plain, -1, -1};
          const FeatureRule rule{m, true, split.a, split.b, none, none, 1.0f, quad[1], quad[5], s};
          if (rules.empty()) rules.reserve(static_cast<std::size_t>(last - k));
          place(rule);
          rules.push_back(rule);
        }
        const float next = s - 1.0f;  // infinite stays infinite
        halves[2 * k] = {quad[0], m, next};
        halves[2 * k + 1] = {m, quad[2], next};
        if (!(next > 0.0f)) range_smooths[static_cast<std::size_t>(r)] = 1;
      }
    });
    if (std::find(range_smooths.begin(), range_smooths.end(), 1) == range_smooths.end())
      step.features.edges = std::move(halves);
    else
      for (const SharpEdge& half : halves)
        if (half.sharpness > 0.0f) step.features.edges.push_back(half);
  }

  // the rules kept: the vertices', then the semi-sharp middles', each range
  // copied into its place on the loops' threads (taken as it is when it is
  // the only one)
  std::vector<sqrt2::array<FeatureRule>*> pieces;
  for (sqrt2::array<FeatureRule>& rules : range_rules)
    if (!rules.empty()) pieces.push_back(&rules);
  for (sqrt2::array<FeatureRule>& rules : semi_rules)
    if (!rules.empty()) pieces.push_back(&rules);
  if (pieces.size() == 1) {
    step.rules.swap(*pieces[0]);
  } else {
    std::vector<std::size_t> piece_first(pieces.size() + 1, 0);
    for (std::size_t k = 0; k < pieces.size(); ++k) piece_first[k + 1] = piece_first[k] + pieces[k]->size();
    step.rules.resize(piece_first.back());
    parallel::for_pieces(static_cast<int>(pieces.size()), [&](int k) {
      std::copy(pieces[k]->begin(), pieces[k]->end(), step.rules.begin() + static_cast<std::ptrdiff_t>(piece_first[k]));
    });
  }

  step.mesh = std::move(result);
  return step;
}

sqrt2::Colours feature_colours(const sqrt2::MeshView& mesh, const NeighbourLists& lists,
                               const sqrt2::ColoursView& colours, const FeatureStep& step, float alpha, float beta) {
  sqrt2::Colours result = refined_colours(mesh, lists, colours, step.origins, alpha, beta);
  const int channels = colours.channels;
  if (channels != 3 && channels != 4) return result;
  std::vector<float> placed(static_cast<std::size_t>(channels) * step.rules.size());
  for (std::size_t r = 0; r < step.rules.size(); ++r) {
    // channels 0-2, then 1-3 for the fourth, as the plain colours
    for (int shift = 0; shift + 3 <= channels; ++shift) {
      float three[3];
      apply_rule(
          step.rules[r], [&](int v) { return colours.values.data() + std::size_t(v) * channels + shift; },
          [&](int n) { return result.values.data() + std::size_t(n) * channels + shift; }, three);
      float* out = placed.data() + r * channels;
      if (shift == 0)
        out[0] = three[0], out[1] = three[1], out[2] = three[2];
      else
        out[3] = three[2];
    }
  }
  for (std::size_t r = 0; r < step.rules.size(); ++r)
    std::copy(placed.data() + r * channels, placed.data() + (r + 1) * channels,
              result.values.data() + std::size_t(step.rules[r].vertex) * channels);
  return result;
}

std::vector<FeatureMisfit> feature_misfits(const sqrt2::MeshView& mesh, const Features& features) {
  const int vertices = vertex_count(mesh);
  auto inside = [&](int v) { return v >= 0 && v < vertices; };
  auto outside = [&](int v) {
    return "vertex " + std::to_string(v) + " is outside the " + std::to_string(vertices) + " vertices";
  };
  // the pairs that are edges of some face
  sqrt2::array<SharpEdge> pairs;
  for (const SharpEdge& e : features.edges)
    if (inside(e.a) && inside(e.b)) pairs.push_back({e.a, e.b, 1.0f});
  const SharpPartners sharp = sharp_partners(vertices, pairs);
  std::vector<char> found(sharp.marks.size(), 0);
  for (int f = 0; f < face_count(mesh); ++f) {
    const int begin = mesh.face_offsets[f], n = mesh.face_offsets[f + 1] - begin;
    for (int k = 0; k < n; ++k) {
      const int a = mesh.corners[begin + k], b = mesh.corners[begin + (k + 1) % n];
      if (a == b) continue;
      const int low = std::min(a, b), high = std::max(a, b);
      for (int i = sharp.offsets[low]; i < sharp.offsets[low + 1]; ++i)
        if (sharp.marks[i].partner == high) found[i] = 1;
    }
  }
  std::vector<FeatureMisfit> misfits;
  const long long edges = static_cast<long long>(features.edges.size());
  for (long long k = 0; k < edges; ++k) {
    const SharpEdge& e = features.edges[k];
    if (!inside(e.a) || !inside(e.b)) {
      misfits.push_back({k, outside(inside(e.a) ? e.b : e.a)});
      continue;
    }
    bool is_edge = false;
    if (e.a != e.b) {
      const int low = std::min(e.a, e.b), high = std::max(e.a, e.b);
      for (int i = sharp.offsets[low]; i < sharp.offsets[low + 1]; ++i)
        if (sharp.marks[i].partner == high && found[i]) is_edge = true;
    }
    if (!is_edge) misfits.push_back({k, std::to_string(e.a) + " " + std::to_string(e.b) + " is no edge of the mesh"});
  }
  for (std::size_t k = 0; k < features.corners.size(); ++k)
    if (!inside(features.corners[k])) misfits.push_back({edges + static_cast<long long>(k), outside(features.corners[k])});
  return misfits;
}

SharpEdgeCounts split_edge_counts(const sqrt2::MeshView& mesh, const FeatureOptions& options,
                                  const Features& features, bool input_level) {
  const bool by_angle = input_level && options.crease_degrees >= 0.0f;
  if (features.edges.empty() && !by_angle) return {};
  const int vertex_total = vertex_count(mesh), face_total = face_count(mesh);
  auto corner_count = [&](int f) { return mesh.face_offsets[f + 1] - mesh.face_offsets[f]; };
  auto corners_of = [&](int f) { return mesh.corners.data() + mesh.face_offsets[f]; };
  const faces_around::FacesAround around =
      faces_around::faces_around_vertices(vertex_total, face_total, corner_count, corners_of);
  const SharpPartners sharp = sharp_partners(vertex_total, features.edges);
  std::vector<double> normals;
  if (by_angle) normals = face_normals(mesh);
  const EdgeSplit edge_split{&sharp, by_angle ? normals.data() : nullptr, options.crease_degrees};
  // the sharpness of each quad of two faces, walked as the plain step walks them
  std::vector<float> split;
  for (int i = 0; i < face_total; ++i) {
    const int n = corner_count(i);
    const int* face = corners_of(i);
    for (int j = 0; j < n; ++j) {
      const int v1 = face[j], v2 = face[j + 1 < n ? j + 1 : 0];
      if (v1 == v2) continue;
      const faces_around::Across across = faces_around::face_across(around, i, v1, v2);
      if (across.face < 0 || faces_around::made_before(around, corner_count, i, j, v1, v2, across)) continue;
      const float s = split_sharpness(edge_split, i, across.face, v1, v2);
      if (s > 0.0f) split.push_back(s);
    }
  }
  std::sort(split.begin(), split.end());
  SharpEdgeCounts counts;
  for (const float s : split) {
    if (counts.empty() || counts.back().first != s) counts.emplace_back(s, 0);
    ++counts.back().second;
  }
  return counts;
}

long long first_misfit(const sqrt2::MeshView& mesh, const Features& features, std::string& cause) {
  const std::vector<FeatureMisfit> misfits = feature_misfits(mesh, features);
  if (misfits.empty()) return -1;
  cause = misfits[0].cause;
  return misfits[0].item;
}

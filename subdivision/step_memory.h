#pragma once

// How much memory a subdivision step needs and how much this process can
// still get, so that a step that cannot be held is refused before it starts:
// one count of what a step makes, and one bytes estimate for each form the
// step runs on (the viewer's record, the tool's and library's flat arrays).

#include <cstddef>
#include <string>

#include "model/model.h"
#include "model/neighbour_lists.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"
#include "subdivision/sharp_features.h"

// The sizes of a mesh that its memory depends on.
struct MeshCounts {
  long long vertices = 0;       // positions, used or not
  long long used_vertices = 0;  // vertices that are a corner of some face
  long long faces = 0;
  long long corners = 0;  // the faces' corner counts, summed
  long long edges = 0;    // pairs of vertices next to each other on a face
};

// The counts of a Model; the edges are half its direct neighbours.
MeshCounts mesh_counts(const Model& model);

// The counts after one step: a vertex per used vertex, per face and per edge
// with one face; a quad per edge. An edge with one face is told by the
// corners: every edge of a closed mesh is two corners, one with one face is
// one. Edges of more than two faces count as closed. Exact when every edge
// is in one or two faces and no face names a vertex twice.
MeshCounts counts_after_step(const MeshCounts& counts);

// The counts after one step of `mesh`, found as the step finds its quads: a
// vertex per used vertex, per face and per walk of an edge that no other face
// names both ends of; a quad per such walk and one per pair of faces at an
// edge. Exact for every mesh the step accepts, but for the edges, which are
// those of counts_after_step (the open ones doubled: an open edge's quad has
// two open sides). The faces_for_vertex lists are not read.
MeshCounts counts_after_step(const sqrt2::MeshView& mesh);

// The counts after a step that splits `split` interior edges' quads in two
// (sharp_features.h): a vertex and a quad more for each.
MeshCounts with_split_edges(MeshCounts after, long long split);

// How many quads a step splits, and the sharp edges of the level after it:
// two halves of s - 1 of each edge of s, while s - 1 > 0 (an infinite
// sharpness stays).
long long split_edges(const SharpEdgeCounts& sharp);
SharpEdgeCounts sharp_after_step(const SharpEdgeCounts& sharp);

// Bytes that the step on a record takes beyond the record it starts from, at
// its peak, for a mesh of these counts: the result and the step's working
// arrays beside the old record, which the new one (model_from_arrays of
// refine_record) then replaces, no copy. The record is counted as glibc's
// malloc holds it on 64-bit, with neighbour lists of up to six entries; the
// result's counts are those of counts_after_step.
double step_memory_bytes(const MeshCounts& counts);

// Bytes this process can still get: the smallest of the system's available
// memory (MemAvailable in /proc/meminfo) and limit_headroom_bytes().
// Infinity when none can be read. The free blocks of the heap are not
// counted: glibc's count of them includes those of the GL driver's threads,
// which the step cannot use, and the driver maps its own memory beside the
// heap.
double available_memory_bytes();

// Bytes the limits on this process leave: for each of RLIMIT_AS and
// RLIMIT_DATA that is set, the limit less the process's size (VmSize,
// VmData), the smaller of the two; infinity when neither is set.
double limit_headroom_bytes();

// The first of `steps` steps of the flat arrays that could not be made: one
// whose input the step refuses as too big for int indices, or whose result
// would need more memory than the machine has or than the limits on this
// process leave beside `mesh` (`held_bytes` being what the mesh and its lists
// hold, which the steps free as they go). `reason` then says which, with the
// step's counts; 0 when all can. Step 1 is counted on `mesh` itself
// (counts_after_step of the arrays), the others from the counts before them;
// with the quads that sharp `features` (of `mesh`'s level, the input's for
// `options`) split at each step.
long long first_impossible_step(const sqrt2::MeshView& mesh, double held_bytes, long long steps, std::string& reason,
                                const FeatureOptions& options = {}, const Features& features = {});

// The bytes the arrays of `lists` hold (their capacity), and those of `mesh`
// and `lists`.
double lists_bytes(const NeighbourLists& lists);
double held_bytes(const sqrt2::Mesh& mesh, const NeighbourLists& lists);

// The most characters a stream may bring for a run of `steps` steps of the
// flat arrays: the largest text whose densest mesh, read and then refined,
// fits the memory this process can still get, with the text beside it, the
// mesh taken as closed; but never less than a small text. The mesh read is
// then judged by first_impossible_step.
std::size_t stream_cap_bytes(long long steps);

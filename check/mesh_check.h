#pragma once

// A check of a mesh's shape: its counts, and each kind of place where the
// sqrt(2) step's result is not a closed, consistently wound surface (open
// edges, edges of more than two faces, pinched vertices, degenerate faces,
// faces listed twice, coordinates that are not finite, faces turned against
// a neighbour), with the first offenders by face or vertex number and file
// line, and a plain-text report of it.
//
// Terms the check and its report use:
// - A side is a face's step from one corner to the next (the last back to the
//   first). An edge is an unordered pair of different vertices that some side
//   joins; a side from a corner to itself is no edge. The faces of an edge are
//   its sides: a face that runs an edge twice counts twice.
// - An open edge has one side. Boundary loops follow the open edges around
//   the faces: at each end of an open edge the walk turns about that end
//   vertex, from the side it came along to the corner's other side and, while
//   that side's edge has two sides, across to the other face's corner at the
//   vertex and on to its other side (a side from a corner to itself leads on
//   to the corner at its other end, in the same face), until it meets an open
//   edge: the next one of the loop. The walk takes sides as they are, whichever way they run.
//   A boundary loop is a group of open edges joined so; open edges that share
//   only a pinched vertex (two triangles touching at one corner) are in
//   separate loops. A walk that meets an edge of more than two sides stops
//   there: the open edges of a fin or of a page of a book of faces make a loop
//   of their own, ended at that edge.
// - A face repeats an earlier face when both have the same corners in the
//   same cyclic order, either way round (0 1 2 3 repeats 2 3 0 1 and 3 2 1 0,
//   but not 0 2 1 3, which is another polygon on the same corners). Each later
//   copy counts once, named with the first face it copies.
// - A vertex with a coordinate that is not finite, used by a face or not: nan,
//   or infinite (the reader narrows a number beyond the range of float, such
//   as 1e400 or 1e39, to infinity).
// - The fans of a vertex: its corners, two of them joined when their faces
//   share an edge through the vertex, or when they are in the same face. A
//   vertex of more than one fan is non-manifold.
// - Zero area: twice the face's vector area, the sum over its corners of
//   (p[k] - p[0]) x (p[k+1] - p[0]) in double from the float positions, is at
//   most 2^-24 (about 6e-8) times the square of the face's longest side in
//   length: a triangle whose height is below 6e-8 of its longest side, flat to
//   float precision; a face whose corners all coincide; a face folded onto
//   itself so that its parts cancel. A face with a non-finite coordinate never
//   counts as zero area.
// - Parts are faces joined through shared edges (faces that share only a
//   vertex are separate parts). The Euler characteristic is V - E + F with V
//   counting only the vertices that some face uses.
//
// The report's sentences on what the step does follow subdivision/subdivide.h.
// The step looks for the face across an edge among the faces that name both
// its ends, so an open edge whose ends another face names (as a diagonal, say)
// gets that face's middle vertex as its quad's fourth corner, not a new
// vertex; the open-edge sentence names both cases.

#include <string>
#include <utility>
#include <vector>

#include "model/mesh_arrays.h"

// A face the check names: its number (from 0) and its line in the file.
struct FaceAt {
  int face = -1;
  long long line = 0;
};

// One offender of a finding: a face, a vertex, or the edge from `vertex` to
// `other_vertex` (open edges in the direction their face runs them, edges of
// two faces run the same way in that direction, others lower end first).
struct Offender {
  int vertex = -1;            // -1 when the offender is a face
  int other_vertex = -1;      // -1 unless the offender is an edge
  long long vertex_line = 0;  // the line of `vertex` when the offender is a vertex
  long long size = 0;         // sides of the edge, or fans of the vertex
  std::vector<FaceAt> faces;  // the face (and the first face a repeat copies); the edge's first faces; the first face
                              // of each of the first fans (at most 3)
  bool reversed = false;      // a repeated face that runs its corners the other way round from the face it copies
};

// How many offenders a finding has, and the first five: faces and vertices in
// ascending order, edges in the order of their first side (face, then side).
struct Finding {
  long long count = 0;
  std::vector<Offender> first;
};

struct MeshCheck {
  std::string malformed;  // not empty when the arrays are no mesh (a corner naming no vertex...): nothing else is filled
  int vertices = 0;
  int used_vertices = 0;
  int faces = 0;
  std::vector<std::pair<int, int>> faces_by_size;  // (corners, how many faces), ascending by corners
  long long edges = 0;
  int parts = 0;
  long long euler_characteristic = 0;
  Finding open_edges;
  long long boundary_loops = 0;
  Finding crowded_edges;          // edges of more than two sides
  Finding non_manifold_vertices;  // vertices of more than one fan
  Finding repeated_corner_faces;  // faces that name a vertex more than once
  Finding repeated_faces;         // faces that repeat an earlier face
  Finding zero_area_faces;
  Finding unused_vertices;
  Finding non_finite_vertices;  // vertices with a coordinate that is not finite
  Finding same_way_edges;       // edges of two sides that run it the same way
};

// Checks `mesh`'s positions and faces (its adjacency lists are not read), in
// memory linear in its size and time linear in it but for sorting faces that
// fall together when repeats are sought (n log n at most). `face_lines` and `vertex_lines`, when
// given with one entry per face or vertex, are the file lines reported;
// otherwise those of the strict OFF dialect (vertex v on line v + 3, face f on
// line V + f + 3).
MeshCheck check_mesh(const MeshArrays& mesh, const std::vector<long long>* face_lines = nullptr,
                     const std::vector<long long>* vertex_lines = nullptr);

// Whether the check found anything: a malformed mesh, or any finding. Parts
// and the Euler characteristic are counts, not findings.
bool has_findings(const MeshCheck& check);

// The report, one line each, every line ending in '\n':
//   vertices: V (U used by faces)
//   faces: F (triangles 4, quads 6, 5-gons 1)
//   edges: E
//   parts: P (faces joined through shared edges)
//   Euler characteristic: X (V - E + F, V counting the vertices faces use)
// then one line per kind of finding, "KIND: 0" when there is none, otherwise
//   KIND: COUNT[ in L boundary loops (...)]: OFFENDER; ... [; and N more]. The step ...
// and last "findings: none" or "findings: " and the kinds found, comma-separated.
std::string format_check_report(const MeshCheck& check);

#pragma once

// check_mesh: a mesh's counts and each kind of place where it is not a
// closed, consistently wound manifold surface, with the first offenders by
// face or vertex number and file line; format_check_report: that as text.
//
// A side runs from a face's corner to the next one (the last to the first);
// an edge is an unordered pair of different vertices that sides join, and its
// faces are its sides (a face that runs an edge twice counts twice). A side
// from a corner to itself is in no edge.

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
  int parts = 0;                       // faces joined through shared edges (not through a vertex alone)
  long long euler_characteristic = 0;  // used_vertices - edges + faces
  Finding open_edges;                  // edges of one side
  // Groups of open edges that follow one another around the faces at their
  // ends: from an end of an open edge the walk turns about that vertex across
  // edges of two sides, whichever way they run, to the next open edge. A walk
  // stops at an edge of more sides; open edges that meet only at a pinched
  // vertex are in separate loops.
  long long boundary_loops = 0;
  Finding crowded_edges;  // edges of more than two sides
  // Vertices of more than one fan: a vertex's corners joined when their faces
  // share an edge through it or when they are in one face.
  Finding non_manifold_vertices;
  Finding repeated_corner_faces;  // faces that name a vertex more than once
  // Faces with the corners of an earlier face in the same cyclic order,
  // either way round (0 1 2 3 repeats 2 3 0 1 and 3 2 1 0, not 0 2 1 3); each
  // named with the first face it copies.
  Finding repeated_faces;
  // Twice the vector area, the sum over corners of (p[k] - p[0]) x (p[k+1] -
  // p[0]) in double from the float positions, at most 2^-24 times the squared
  // longest side: flat to float precision. Never a face with a coordinate
  // that is not finite.
  Finding zero_area_faces;
  Finding unused_vertices;
  Finding non_finite_vertices;  // a coordinate nan or infinite (beyond float's range as read), used or not
  Finding same_way_edges;       // edges of two sides that run it the same way
};

// Checks `mesh`'s positions and faces (its adjacency lists are not read), in
// memory linear in its size and time linear in it but for sorting faces that
// fall together when repeats are sought (n log n at most). `face_lines` and `vertex_lines`, when
// given with one entry per face or vertex, are the file lines reported;
// otherwise those of the strict OFF dialect (vertex v on line v + 3, face f on
// line V + f + 3).
// The positions and faces are read in place.
MeshCheck check_mesh(const sqrt2::MeshView& mesh, const std::vector<long long>* face_lines = nullptr,
                     const std::vector<long long>* vertex_lines = nullptr);
inline MeshCheck check_mesh(const MeshArrays& mesh, const std::vector<long long>* face_lines = nullptr,
                            const std::vector<long long>* vertex_lines = nullptr) {
  return check_mesh(view_of(mesh), face_lines, vertex_lines);
}

// Whether the check found anything: a malformed mesh, or any finding. Parts
// and the Euler characteristic are counts, not findings.
bool has_findings(const MeshCheck& check);

// The report, one line each, every line ending in '\n'; its sentences on
// what the step makes of each kind follow subdivision/subdivide.h:
//   vertices: V (U used by faces)
//   faces: F (triangles 4, quads 6, 5-gons 1)
//   edges: E
//   parts: P (faces joined through shared edges)
//   Euler characteristic: X (V - E + F, V counting the vertices faces use)
// then one line per kind of finding, "KIND: 0" when there is none, otherwise
//   KIND: COUNT[ in L boundary loops (...)]: OFFENDER; ... [; and N more]. The step ...
// and last "findings: none" or "findings: " and the kinds found, comma-separated.
std::string format_check_report(const MeshCheck& check);

#pragma once

// A check of a mesh's shape: its counts, and each kind of place where the
// step's result is no closed, consistently wound surface, with the first
// offenders by number and file line (the batch tool's --check).

#include <string>
#include <utility>
#include <vector>

#include "sqrt2/creases.h"
#include "sqrt2/export.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"

namespace sqrt2 {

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

// A crease item that does not fit the mesh: pair `edge` (vertices at
// Creases::edges[2 edge] and [2 edge + 1]) or corner `corner`
// (Creases::corners[corner]), the other -1, and why.
struct CreaseMisfit {
  int edge = -1;
  int corner = -1;
  std::string cause;  // "vertex 9 is outside the 8 vertices", "0 2 is no edge of the mesh"
};

// How many crease items do not fit, and the first five.
struct CreaseFinding {
  long long count = 0;
  std::vector<CreaseMisfit> first;
};

// A side runs from a face's corner to the next one (the last to the first);
// an edge is an unordered pair of different vertices that sides join, and its
// faces are its sides (a face that runs an edge twice counts twice). A side
// from a corner to itself is in no edge.
struct Check {
  int vertices = 0;
  int used_vertices = 0;
  int faces = 0;
  std::vector<std::pair<int, int>> faces_by_size;  // (corners, how many faces), ascending by corners
  long long edges = 0;
  int parts = 0;                       // faces joined through shared edges (not through a vertex alone)
  long long euler_characteristic = 0;  // V - E + F, V counting the vertices faces use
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
  Finding non_finite_vertices;    // a coordinate nan or infinite (beyond float's range as read), used or not
  Finding same_way_edges;         // edges of two sides that run it the same way
  CreaseFinding crease_misfits;   // with creases given: pairs that are no edge, indices outside the vertices
  bool has_findings = false;      // any finding (parts and the Euler characteristic are counts)
  std::string report;             // the batch tool's --check text, a line each
};

// The check of `mesh`'s positions and faces, on every core the process may
// run on, in time and memory linear in its size. `lines`, when given with one
// entry per face and vertex, are the file lines named; otherwise those of the
// viewer's dialect (vertex v on line v + 3, face f on line V + f + 3).
// `creases`, when given (their edges and corners, as RefineOptions takes them;
// the sharpness is not read), are checked against the mesh too: each item
// refine would refuse is a finding, named by its index. Throws mesh_error for
// arrays that are no mesh, lines of other counts or half a crease pair.
SQRT2_API Check check(const Mesh& mesh, const FileLines* lines = nullptr, const Creases* creases = nullptr);
// The same of arrays the caller holds, read in place.
SQRT2_API Check check(const MeshView& mesh, const FileLines* lines = nullptr, const Creases* creases = nullptr);

}  // namespace sqrt2

#pragma once

// check_mesh: a mesh's counts and each kind of place where it is not a
// closed, consistently wound manifold surface, with the first offenders by
// face or vertex number and file line, and that as text (sqrt2/check.h says
// what each finding holds).

#include <string>
#include <utility>
#include <vector>

#include "sqrt2/check.h"
#include "sqrt2/mesh_view.h"

// Checks `mesh`'s positions and faces, in memory linear in its size and time
// linear in it but for sorting faces that fall together when repeats are
// sought (n log n at most), filling every field of the check, its report too.
// `face_lines` and `vertex_lines`, when given with one entry per face or
// vertex, are the file lines reported; otherwise those of the strict OFF
// dialect (vertex v on line v + 3, face f on line V + f + 3). The positions
// and faces are read in place. Arrays that are no mesh (a corner naming no
// vertex...) are a finding of their own: nothing but has_findings and the
// report ("not a mesh: ...") is filled.
//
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
sqrt2::Check check_mesh(const sqrt2::MeshView& mesh, const std::vector<long long>* face_lines = nullptr,
                        const std::vector<long long>* vertex_lines = nullptr);
inline sqrt2::Check check_mesh(const sqrt2::Mesh& mesh, const std::vector<long long>* face_lines = nullptr,
                               const std::vector<long long>* vertex_lines = nullptr) {
  return check_mesh(sqrt2::view_of(mesh), face_lines, vertex_lines);
}

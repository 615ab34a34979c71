#include "sqrt2/check.h"

#include "library/arrays.h"
#include "pipeline/check.h"
#include "sqrt2/error.h"

namespace sqrt2 {

Check check(const Mesh& mesh, const FileLines* lines) { return check(view_of(mesh), lines); }

Check check(const MeshView& mesh, const FileLines* lines) {
  detail::require_mesh(mesh);
  if (lines && (lines->faces.size() != static_cast<std::size_t>(face_count(mesh)) ||
                lines->vertices.size() != static_cast<std::size_t>(vertex_count(mesh))))
    throw mesh_error("the lines name " + std::to_string(lines->faces.size()) + " faces and " +
                     std::to_string(lines->vertices.size()) + " vertices, the mesh has " +
                     std::to_string(face_count(mesh)) + " and " + std::to_string(vertex_count(mesh)));
  const detail::CallThreads threads(0);
  return check_with_creases(mesh, lines, nullptr);
}

}  // namespace sqrt2

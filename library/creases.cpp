/*
 * Carries creases between a side file and flat arrays, where edge i is the vertices at 2i and 2i +
 * 1 and its sharpness is entry i; failed file calls become exceptions.
 */
#include "sqrt2/creases.h"

#include <cerrno>
#include <optional>

#include "library/arrays.h"
#include "off/crease_file.h"
#include "sqrt2/error.h"

namespace sqrt2 {

Creases read_creases(const std::string& path) {
  CreaseFileError error;
  int error_number = 0;
  const std::optional<Features> features = read_creases_file(path, &error, nullptr, error_number);
  // With an error number the failure is reported against the path; only without one does the line
  // in the text matter.
  if (!features && error_number != 0) throw file_error(path, error.reason, error_number);
  if (!features) throw off_error(error.line, error.reason);
  Creases creases;
  for (const SharpEdge& edge : features->edges) {
    creases.edges.insert(creases.edges.end(), {edge.a, edge.b});
    creases.sharpness.push_back(edge.sharpness);
  }
  creases.corners = features->corners;
  return creases;
}

void write_creases(const std::string& path, const Creases& creases) {
  if (creases.edges.size() % 2 != 0) throw mesh_error("the crease edges must be pairs of vertices");
  if (!creases.sharpness.empty() && creases.sharpness.size() != creases.edges.size() / 2)
    throw mesh_error("the crease sharpness must hold one value per edge, or none");
  const Features features = detail::features_of(creases.edges, creases.sharpness, creases.corners);
  // Cleared so that a failure that sets no errno reports 0, not a value left by an earlier call.
  errno = 0;
  if (!write_creases_file(features, path)) throw write_error(path, errno);
}

}  // namespace sqrt2

#include "sqrt2/check.h"

#include "library/arrays.h"
#include "check/crease_findings.h"
#include "check/mesh_check.h"
#include "sqrt2/error.h"
#include "subdivision/sharp_features.h"

namespace sqrt2 {

namespace {

Finding public_finding(const ::Finding& finding) {
  Finding result;
  result.count = finding.count;
  for (const ::Offender& offender : finding.first) {
    Offender copy{offender.vertex, offender.other_vertex, offender.vertex_line, offender.size, {}, offender.reversed};
    for (const ::FaceAt& face : offender.faces) copy.faces.push_back({face.face, face.line});
    result.first.push_back(std::move(copy));
  }
  return result;
}

}  // namespace

Check check(const Mesh& mesh, const FileLines* lines, const Creases* creases) {
  return check(view_of(mesh), lines, creases);
}

Check check(const MeshView& mesh, const FileLines* lines, const Creases* creases) {
  detail::require_mesh(mesh);
  if (lines && (lines->faces.size() != static_cast<std::size_t>(face_count(mesh)) ||
                lines->vertices.size() != static_cast<std::size_t>(vertex_count(mesh))))
    throw mesh_error("the lines name " + std::to_string(lines->faces.size()) + " faces and " +
                     std::to_string(lines->vertices.size()) + " vertices, the mesh has " +
                     std::to_string(face_count(mesh)) + " and " + std::to_string(vertex_count(mesh)));
  if (creases && creases->edges.size() % 2 != 0) throw mesh_error("the crease edges must be pairs of vertices");
  const detail::CallThreads threads(0);
  const MeshCheck found = check_mesh(mesh, lines ? &lines->faces : nullptr,
                                     lines ? &lines->vertices : nullptr);
  Check result;
  result.vertices = found.vertices;
  result.used_vertices = found.used_vertices;
  result.faces = found.faces;
  result.faces_by_size = found.faces_by_size;
  result.edges = found.edges;
  result.parts = found.parts;
  result.euler_characteristic = found.euler_characteristic;
  result.open_edges = public_finding(found.open_edges);
  result.boundary_loops = found.boundary_loops;
  result.crowded_edges = public_finding(found.crowded_edges);
  result.non_manifold_vertices = public_finding(found.non_manifold_vertices);
  result.repeated_corner_faces = public_finding(found.repeated_corner_faces);
  result.repeated_faces = public_finding(found.repeated_faces);
  result.zero_area_faces = public_finding(found.zero_area_faces);
  result.unused_vertices = public_finding(found.unused_vertices);
  result.non_finite_vertices = public_finding(found.non_finite_vertices);
  result.same_way_edges = public_finding(found.same_way_edges);
  result.has_findings = has_findings(found);
  result.report = format_check_report(found);
  if (!creases) return result;

  // the creases, each item by its index: pairs first, then corners
  const std::vector<FeatureMisfit> misfits =
      feature_misfits(mesh, detail::features_of(creases->edges, {}, creases->corners));
  const long long pairs = static_cast<long long>(creases->edges.size() / 2);
  result.crease_misfits.count = static_cast<long long>(misfits.size());
  for (std::size_t k = 0; k < misfits.size() && k < 5; ++k) {
    const long long item = misfits[k].item;
    result.crease_misfits.first.push_back(item < pairs ? CreaseMisfit{static_cast<int>(item), -1, misfits[k].cause}
                                                       : CreaseMisfit{-1, static_cast<int>(item - pairs), misfits[k].cause});
  }
  result.has_findings = result.has_findings || !misfits.empty();
  result.report = with_crease_findings(result.report, "crease items", "The step refuses such creases", misfits,
                                       [&](long long item) {
                                         return item < pairs ? "pair " + std::to_string(item)
                                                             : "corner " + std::to_string(item - pairs);
                                       });
  return result;
}

}  // namespace sqrt2

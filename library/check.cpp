/*
 * Checks a mesh the caller holds, with its optional file lines and creases, and translates between
 * the public crease arrays and the numbered items of the inner check. Arrays and counts are tested
 * first, because the inner check and the size comparisons rely on a valid mesh. Misfits come back
 * by item number and are turned into pair or corner indices here.
 */
#include "sqrt2/check.h"

#include <string>
#include <vector>

#include "library/arrays.h"
#include "pipeline/check.h"
#include "sqrt2/error.h"

namespace sqrt2 {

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
  // Named, so that the count holds until the function returns.
  const detail::CallThreads threads(0);
  if (!creases) return check_with_creases(mesh, lines, nullptr);

  // the creases, each item by its index: pairs first, then corners
  const long long pairs = static_cast<long long>(creases->edges.size() / 2);
  // Items are numbered through both arrays, pairs before corners: with 3 pairs, item 2 is pair 2
  // and item 4 is corner 1. No sharpness is passed, as fitting the mesh does not depend on it.
  const CheckedCreases checked{detail::features_of(creases->edges, {}, creases->corners), "crease items",
                               "The step refuses such creases", [&](long long item) {
                                 return item < pairs ? "pair " + std::to_string(item)
                                                     : "corner " + std::to_string(item - pairs);
                               }};
  std::vector<FeatureMisfit> misfits;
  Check result = check_with_creases(mesh, lines, &checked, &misfits);
  result.crease_misfits.count = static_cast<long long>(misfits.size());
  // The count above covers every misfit, while only the first five are described.
  for (std::size_t k = 0; k < misfits.size() && k < 5; ++k) {
    const long long item = misfits[k].item;
    result.crease_misfits.first.push_back(item < pairs ? CreaseMisfit{static_cast<int>(item), -1, misfits[k].cause}
                                                       : CreaseMisfit{-1, static_cast<int>(item - pairs), misfits[k].cause});
  }
  return result;
}

}  // namespace sqrt2

/*
 * Runs the plain mesh check, then, when creases are given, works those that do not fit into its
 * report and verdict.
 */
#include "pipeline/check.h"

#include <utility>

#include "check/crease_findings.h"
#include "check/mesh_check.h"
#include "subdivision/sharp_features.h"

sqrt2::Check check_with_creases(const sqrt2::MeshView& mesh, const sqrt2::FileLines* lines,
                                const CheckedCreases* creases, std::vector<FeatureMisfit>* misfits) {
  sqrt2::Check check = check_mesh(mesh, lines ? &lines->faces : nullptr, lines ? &lines->vertices : nullptr);
  // Leaves misfits as the caller had it, not emptied.
  if (!creases) return check;
  std::vector<FeatureMisfit> found = feature_misfits(mesh, creases->features);
  check.report = with_crease_findings(check.report, creases->items, creases->refused, found, creases->name);
  check.has_findings = check.has_findings || !found.empty();
  // Last, because the report and has_findings above still read the list.
  if (misfits) *misfits = std::move(found);
  return check;
}

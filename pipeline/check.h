#pragma once

// The check as the batch tool's --check and the library's check make it:
// check_mesh (check/mesh_check.h), and with sharp features given the items of
// them that do not fit the mesh (check/crease_findings.h).

#include <functional>
#include <string>
#include <vector>

#include "model/features.h"
#include "sqrt2/check.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"

// The crease items a check is made with, and how its report names them:
// `items` the whole ("items of FILE", "crease items"), `refused` the sentence
// after them when some do not fit, `name` one item by its index ("line 4",
// "pair 2").
struct CheckedCreases {
  Features features;
  std::string items;
  std::string refused;
  std::function<std::string(long long item)> name;
};

// The check of `mesh` (its file lines, when given, as check_mesh takes
// them). With `creases`, the report has the line of the items that do not fit
// the mesh before its last, and its last line and has_findings count the
// creases among the findings when there are any; `misfits`, when given, gets
// those items (feature_misfits).
sqrt2::Check check_with_creases(const sqrt2::MeshView& mesh, const sqrt2::FileLines* lines,
                                const CheckedCreases* creases, std::vector<FeatureMisfit>* misfits = nullptr);

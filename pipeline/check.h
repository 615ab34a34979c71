#pragma once

// The check as the batch tool's --check makes it: check_mesh
// (check/mesh_check.h), and with a side file of creases the items of it that
// do not fit the mesh.

#include <string>
#include <vector>

#include "model/features.h"
#include "sqrt2/check.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"

// The side file of creases a check is made with: its name as the report
// shows it, its items and the line of each (edges, then corners).
struct CheckedCreases {
  std::string file;
  Features features;
  std::vector<long long> item_lines;
};

// The check of `mesh` (its file lines, when given, as check_mesh takes
// them). With `creases`, the report has one more line before its last,
//   items of FILE that do not fit the mesh: N[: line L (cause); ...[; and M more]. The step refuses such a file]
// naming the first five by line, and its last line and has_findings count
// the creases among the findings when there are any.
sqrt2::Check check_with_creases(const sqrt2::MeshView& mesh, const sqrt2::FileLines* lines,
                                const CheckedCreases* creases);

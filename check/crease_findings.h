#pragma once

// The check's line of the crease items that do not fit a mesh: the batch
// tool's --check --creases names them by the side file's line, the library's
// check by the pair's or the corner's index.

#include <functional>
#include <string>
#include <vector>

#include "model/features.h"

// `report` (check_mesh's, ending in "findings: ...") with the line
// "<items> that do not fit the mesh: N" and the first five of `misfits`
// (feature_misfits's), each named by `name` of its item ("line 4 (cause)"),
// put before its last line; with misfits, the line ends in "<refused>." and
// the last line names the creases among the findings.
std::string with_crease_findings(const std::string& report, const std::string& items, const std::string& refused,
                                 const std::vector<FeatureMisfit>& misfits,
                                 const std::function<std::string(long long item)>& name);

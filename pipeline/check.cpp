#include "pipeline/check.h"

#include <algorithm>
#include <cstddef>

#include "check/mesh_check.h"
#include "subdivision/sharp_features.h"

sqrt2::Check check_with_creases(const sqrt2::MeshView& mesh, const sqrt2::FileLines* lines,
                                const CheckedCreases* creases) {
  sqrt2::Check check = check_mesh(mesh, lines ? &lines->faces : nullptr, lines ? &lines->vertices : nullptr);
  if (!creases) return check;
  const std::vector<FeatureMisfit> misfits = feature_misfits(mesh, creases->features);
  std::string line = "items of " + creases->file + " that do not fit the mesh: " + std::to_string(misfits.size());
  const std::size_t shown = std::min<std::size_t>(misfits.size(), 5);
  for (std::size_t k = 0; k < shown; ++k)
    line += (k ? "; " : ": ") + std::string("line ") +
            std::to_string(creases->item_lines[static_cast<std::size_t>(misfits[k].item)]) + " (" + misfits[k].cause +
            ")";
  if (misfits.size() > shown) line += "; and " + std::to_string(misfits.size() - shown) + " more";
  if (!misfits.empty()) line += ". The step refuses such a file";
  // the report ends in "findings: ...\n"
  std::string& report = check.report;
  const std::size_t last = report.rfind("findings: ");
  std::string found = report.substr(last + 10, report.size() - last - 11);
  if (!misfits.empty()) found = found == "none" ? "creases" : found + ", creases";
  report = report.substr(0, last) + line + (misfits.empty() ? "\n" : ".\n") + "findings: " + found + "\n";
  check.has_findings = check.has_findings || !misfits.empty();
  return check;
}

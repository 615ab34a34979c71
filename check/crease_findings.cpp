/*
 * Edits a finished report as text: it builds one line, finds the last "findings: " label and
 * reassembles the report around it, so that label and the newline ending the report must keep
 * their form.
 */
#include "check/crease_findings.h"

#include <algorithm>

std::string with_crease_findings(const std::string& report, const std::string& items, const std::string& refused,
                                 const std::vector<FeatureMisfit>& misfits,
                                 const std::function<std::string(long long item)>& name) {
  std::string line = items + " that do not fit the mesh: " + std::to_string(misfits.size());
  const std::size_t shown = std::min<std::size_t>(misfits.size(), 5);
  for (std::size_t k = 0; k < shown; ++k)
    line += (k ? "; " : ": ") + name(misfits[k].item) + " (" + misfits[k].cause + ")";
  // Seven misfits give five names, then "; and 2 more".
  if (misfits.size() > shown) line += "; and " + std::to_string(misfits.size() - shown) + " more";
  if (!misfits.empty()) line += ". " + refused;
  // the report ends in "findings: ...\n"
  const std::size_t last = report.rfind("findings: ");
  if (last == std::string::npos) return report + line + (misfits.empty() ? "\n" : ".\n");
  // The label takes 10 characters and the final newline one: "findings: none\n" has 15, so 15 - 0
  // - 11 leaves the 4 of "none".
  std::string found = report.substr(last + 10, report.size() - last - 11);
  // "none" is replaced, not extended, so it never stands beside a finding.
  if (!misfits.empty()) found = found == "none" ? "creases" : found + ", creases";
  return report.substr(0, last) + line + (misfits.empty() ? "\n" : ".\n") + "findings: " + found + "\n";
}

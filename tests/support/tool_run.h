#pragma once

// One run of a program as a process of its own, in a folder of the test's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"

// What the run gave: its exit status and what it wrote on stderr.
struct ToolRun {
  int status = -1;
  std::string err;
};

// Runs `program` with `args` as `launch` says (its folder, limits and user),
// without SQRT2_SUBDIVIDE_TIMES and with stderr into the folder's "stderr".
// A run that cannot be made, or that outlasts `seconds`, fails the test.
inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args, ProcessLaunch launch,
                        double seconds) {
  launch.argv = {program};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.environment = changed_environment({"SQRT2_SUBDIVIDE_TIMES"}, {});
  launch.stderr_path = launch.folder + "/stderr";
  const ProcessEnd end = run_process(launch, seconds);
  EXPECT_EQ(end.error, "");
  if (end.timed_out) ADD_FAILURE() << program << " ran for more than " << seconds << " s";
  return {end.status, file_text(launch.stderr_path)};
}

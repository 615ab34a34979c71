#pragma once

// Runs a piece of work in a forked child so that a test can bound its time
// and memory, survive a crash or a hang, and change process-wide things
// (working directory, user, limits, mounts) without touching the runner.

#include <functional>
#include <string>

#include "support/files.h"  // whole files, read and written at once

struct ChildResult {
  bool exited = false;       // ended through _exit, not by a signal
  int exit_status = -1;      // when exited
  int signal = 0;            // when killed (SIGALRM: the time limit)
  double seconds = 0;        // wall time from fork to end
  long long peak_growth_kb = -1;  // peak resident size above that at the start
  std::string message;       // what the work returned (empty: all was well)
  std::string output;        // everything the child wrote to stdout and stderr
};

// Forks; the child runs `work` under a wall-clock limit of `time_limit_s`
// seconds and _exits 0 when it returns an empty message, 1 otherwise. The
// child's stdout and stderr are captured.
ChildResult run_in_child(const std::function<std::string()>& work, unsigned time_limit_s = 30);

// "what happened" in one line, for failure messages.
std::string describe(const ChildResult& result);

#pragma once

// Child processes of a test or a benchmark: a private X server (Xvfb on a
// free display), a program run with its own working directory, streams and
// environment, and their end. Every child dies with the process that started
// it, so nothing outlives a crash; each is ended by its own PID.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Polls `condition` every 10 ms until it holds or `seconds` pass.
bool wait_until(const std::function<bool()>& condition, double seconds);

// How to run a program. Streams not named are /dev/null.
struct ProcessLaunch {
  std::vector<std::string> argv;         // argv[0] is the program; searched on PATH when it has no '/'
  std::vector<std::string> environment;  // "NAME=value" each; empty: this process's environment
  std::string folder;                    // working directory; empty: this process's
  std::string stdout_path, stderr_path;  // truncated or made
};

// Forks and execs. The child exits with 126 when it cannot set up its streams
// or folder and 127 when the program cannot be run. -1 (and `error`) when
// there is no child.
pid_t start_process(const ProcessLaunch& launch, std::string& error);

// This process's environment with NAME set to `value` (added or replaced).
std::vector<std::string> environment_with(const std::string& name, const std::string& value);

// True once the child has ended; `status` is then what waitpid gave. Does
// not block.
bool has_ended(pid_t pid, int& status);

// Sends `signal_number`, waits up to `grace_seconds` for the child to end,
// then kills it, and reaps it. Nothing for pid <= 0.
void end_process(pid_t pid, int signal_number, double grace_seconds);

// A private X server.
struct Xvfb {
  pid_t pid = -1;
  int number = -1;  // the display, ":<number>"
};

// Starts Xvfb -displayfd on a free display, one 1280x1024x24 screen, no TCP,
// and waits until it accepts connections (it writes its number then).
bool start_xvfb(Xvfb& server, std::string& error);
void stop_xvfb(Xvfb& server);

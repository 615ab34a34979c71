#pragma once

// Child processes of a test or a benchmark: a private X server (Xvfb on a
// free display), a program run with its own working directory, streams,
// environment, limits and user, a function run in a process of its own, and
// their end. Every child dies with the process that started it, so nothing
// outlives a crash; each is ended by its own PID.

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Polls `condition` every 10 ms until it holds or `seconds` pass.
bool wait_until(const std::function<bool()>& condition, double seconds);

// How to run a program. Streams not named are /dev/null.
struct ProcessLaunch {
  std::vector<std::string> argv;         // argv[0] is the program; searched on PATH when it has no '/'
  std::vector<std::string> environment;  // "NAME=value" each; empty: this process's environment
  std::string folder;                    // working directory; empty: this process's
  std::string stdin_path;                // opened for reading (a FIFO blocks until it has a writer)
  std::string stdin_text;                // when not empty: standard input is a pipe holding this text
                                         // (up to 64 KiB) whose writer is closed; stdin_path is then unused
  std::string stdout_path, stderr_path;  // truncated or made (a terminal is opened as it is)
  bool stdout_own_pipe = false;          // standard output is a pipe of the program's own user, copied
                                         // into stdout_path by a process in between
  rlim_t address_space_limit = 0;        // RLIMIT_AS, when not 0
  uid_t user = 0;                        // when not 0: user and group, with no supplementary groups;
                                         // a program named by a path runs from a copy in a folder
                                         // of this process's that every user may enter, so the
                                         // tree may be one that no other user can
  rlim_t process_limit = 0;              // RLIMIT_NPROC, when not 0; set after the change of user,
                                         // which checks the limit too
};

// Forks and execs. The child sets up its streams, then its folder, its
// address-space limit, its user and its process limit, in that order; it
// exits with 126 when one of them fails and 127 when the program cannot be
// run. -1 (and `error`) when there is no child, or no copy for another user
// could be made.
pid_t start_process(const ProcessLaunch& launch, std::string& error);

// How a program run to its end ended.
struct ProcessEnd {
  int status = -1;         // its exit status; -1 when it was not started or a signal ended it
  bool timed_out = false;  // still running after the time given, and killed
  std::string error;       // why it was not started
};

// Starts `launch` and waits for its end, calling `meanwhile` between looks
// (every 2 ms when there is none); a program still running after `seconds`
// is killed.
ProcessEnd run_process(const ProcessLaunch& launch, double seconds, const std::function<void()>& meanwhile = {});

// Forks; the child runs `work` and _exits with what it returns. -1 when there
// is no child.
pid_t start_function(const std::function<int()>& work);

// This process's environment less the variables named in `removed`, with
// each NAME=value of `added` set (replacing a variable of that name).
std::vector<std::string> changed_environment(const std::vector<std::string>& removed,
                                             const std::vector<std::pair<std::string, std::string>>& added);

// This process's environment with NAME set to `value` (added or replaced).
std::vector<std::string> environment_with(const std::string& name, const std::string& value);

// True once the child has ended; `status` is then what waitpid gave. Does
// not block.
bool has_ended(pid_t pid, int& status);

// Sends `signal_number`, waits up to `grace_seconds` for the child to end,
// then kills it, and reaps it; returns what waitpid gave. Nothing (and 0) for
// pid <= 0.
int end_process(pid_t pid, int signal_number, double grace_seconds);

// A private X server.
struct Xvfb {
  pid_t pid = -1;
  int number = -1;  // the display, ":<number>"
};

// Starts Xvfb -displayfd on a free display, one 1280x1024x24 screen, no TCP,
// and waits until it accepts connections (it writes its number then).
bool start_xvfb(Xvfb& server, std::string& error);
void stop_xvfb(Xvfb& server);

#include "support/processes.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "support/temp_folder.h"

// The condition is tested before the clock, so it gets one look even with `seconds` at 0.
bool wait_until(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {

int open_or_null(const std::string& path, int flags) {
  return path.empty() ? open("/dev/null", O_RDWR) : open(path.c_str(), flags, 0644);
}

// Copies of the programs run as another user, in one folder of this process
// under /tmp that every user may enter and none but its owner change; the
// folder goes when the process ends. A tree that only its owner can enter (a
// clone in /root) is then never on the way.
struct CopiesForOtherUsers {
  std::string folder;
  std::map<std::string, std::string> copy_of;  // a program's path -> its copy
  ~CopiesForOtherUsers() { remove_temp_folder(folder); }
};

// The copy of the program `path` that any user may read and run;
// made on the first call for it. "" (and `error`) when it cannot be made.
std::string copy_for_other_users(const std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  static CopiesForOtherUsers copies;
  const auto known = copies.copy_of.find(path);
  if (known != copies.copy_of.end()) return known->second;
  if (copies.folder.empty()) {
    copies.folder = make_temp_folder("sqrt2-as-user");
    if (copies.folder.empty() || chmod(copies.folder.c_str(), 0755) != 0) {
      error = "cannot make a folder for copies under /tmp: " + std::string(std::strerror(errno));
      copies.folder.clear();
      return "";
    }
  }
  // Each copy in a folder of its own keeps the file's name.
  const fs::path folder = fs::path(copies.folder) / std::to_string(copies.copy_of.size());
  const fs::path copy = folder / fs::path(path).filename();
  std::error_code failure;
  fs::create_directory(folder, failure);
  if (!failure) fs::copy_file(path, copy, failure);
  if (!failure) fs::permissions(copy, fs::perms(0755), failure);
  if (failure) {
    error = "cannot copy " + path + " to " + copy.string() + ": " + failure.message();
    return "";
  }
  return copies.copy_of[path] = copy.string();
}

}  // namespace

pid_t start_process(const ProcessLaunch& launch, std::string& error) {
  if (launch.argv.empty()) {
    error = "nothing to run";
    return -1;
  }
  // Everything the child needs is built before fork: it only opens, dups,
  // sets its limits and user and execs.
  std::vector<std::string> arguments = launch.argv, environment = launch.environment;
  // Another user runs a copy of a program named by a path; argv[0] stays as
  // given.
  std::string program = arguments[0];
  if (launch.user != 0 && program.find('/') != std::string::npos &&
      (program = copy_for_other_users(program, error)).empty())
    return -1;
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const int write_flags = O_WRONLY | O_CREAT | O_TRUNC;
  auto exec = [&] {
    if (environment.empty())
      execvp(program.c_str(), argv.data());
    else
      execvpe(program.c_str(), argv.data(), envp.data());
    _exit(127);
  };

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // streams
    const int out_fd = open_or_null(launch.stdout_path, write_flags);
    int in_fd = -1;
    if (!launch.stdin_text.empty()) {
      int ends[2];
      if (pipe(ends) != 0 || write(ends[1], launch.stdin_text.data(), launch.stdin_text.size()) !=
                                 static_cast<ssize_t>(launch.stdin_text.size()))
        _exit(126);
      close(ends[1]);
      in_fd = ends[0];
    } else {
      in_fd = open(launch.stdin_path.empty() ? "/dev/null" : launch.stdin_path.c_str(), O_RDONLY);
    }
    const int err_fd = open_or_null(launch.stderr_path, write_flags);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
    // folder, limits, user
    if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) _exit(126);
    if (launch.address_space_limit > 0) {
      const rlimit limit{launch.address_space_limit, launch.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (launch.user != 0) {
      const uid_t user = launch.user;
      if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
        _exit(126);
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a change of user clears it
    }
    if (launch.process_limit > 0) {
      const rlimit limit{launch.process_limit, launch.process_limit};
      if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
    }
    if (!launch.stdout_own_pipe) exec();
    // The program writes into a pipe made here, under its own user; this
    // process copies what comes into its own standard output.
    int ends[2];
    if (pipe(ends) != 0) _exit(126);
    const pid_t program = fork();
    if (program == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (dup2(ends[1], 1) < 0) _exit(126);
      close(ends[0]);
      close(ends[1]);
      exec();
    }
    close(ends[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
      if (write(1, buffer, static_cast<std::size_t>(got)) != got) _exit(126);
    int status = 0;
    if (program < 0 || waitpid(program, &status, 0) != program) _exit(126);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
  }
  return pid;
}

ProcessEnd run_process(const ProcessLaunch& launch, double seconds, const std::function<void()>& meanwhile) {
  ProcessEnd end;
  const pid_t pid = start_process(launch, end.error);
  if (pid < 0) return end;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (meanwhile) meanwhile();
    int status = 0;
    // The look comes before the deadline check, so a program that has just ended in time is not
    // reported as timed out.
    if (has_ended(pid, status)) {
      end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return end;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      end_process(pid, SIGKILL, 5);
      end.timed_out = true;
      return end;
    }
    // With `meanwhile` given there is no sleep, and that function sets the pace of the loop.
    if (!meanwhile) usleep(2000);
  }
}

pid_t start_function(const std::function<int()>& work) {
  // Text pending in stdio buffers would be copied by fork and could be written twice.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // The parent sees the low eight bits of the result: 256 would look like 0. Stdio output that
    // `work` leaves unflushed is lost.
    _exit(work());
  }
  return pid;
}

std::vector<std::string> changed_environment(const std::vector<std::string>& removed,
                                             const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    // The name ends at the first '=', so "A=b=c" is the variable A.
    const std::string name = variable.substr(0, variable.find('='));
    bool kept = std::find(removed.begin(), removed.end(), name) == removed.end();
    for (const auto& change : added) kept = kept && change.first != name;
    if (kept) environment.push_back(variable);
  }
  for (const auto& [name, value] : added) environment.push_back(name + "=" + value);
  return environment;
}

std::vector<std::string> environment_with(const std::string& name, const std::string& value) {
  return changed_environment({}, {{name, value}});
}

bool has_ended(pid_t pid, int& status) {
  int reaped = 0;
  // A child still running and a failed waitpid both give false and leave `status` alone.
  if (pid <= 0 || waitpid(pid, &reaped, WNOHANG) != pid) return false;
  status = reaped;
  return true;
}

int end_process(pid_t pid, int signal_number, double grace_seconds) {
  if (pid <= 0) return 0;
  kill(pid, signal_number);
  int status = 0;
  // The wait reaps a child that ends in time, so the SIGKILL below goes just to one that is still
  // there.
  if (!wait_until([&] { return has_ended(pid, status); }, grace_seconds)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return status;
}

bool start_xvfb(Xvfb& server, std::string& error) {
  server = Xvfb{};
  int fds[2];
  if (pipe(fds) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // The child inherits the pipe's write end under its own number.
  ProcessLaunch launch;
  launch.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 "-noreset"};
  const pid_t pid = start_process(launch, error);
  // With the parent's write end closed, a server that dies early ends the read below instead of
  // leaving it blocked.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  server.pid = pid;
  // The number arrives once the server accepts connections.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    error = "Xvfb wrote no display number";
    stop_xvfb(server);
    return false;
  }
  server.number = std::atoi(number.c_str());
  return true;
}

void stop_xvfb(Xvfb& server) {
  end_process(server.pid, SIGTERM, 5);
  // The reset sets pid to -1, which makes a second stop do nothing.
  server = Xvfb{};
}

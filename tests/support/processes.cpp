#include "support/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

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

}  // namespace

pid_t start_process(const ProcessLaunch& launch, std::string& error) {
  if (launch.argv.empty()) {
    error = "nothing to run";
    return -1;
  }
  // Everything the child needs is built before fork: it only opens, dups and
  // execs.
  std::vector<std::string> arguments = launch.argv, environment = launch.environment;
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const int write_flags = O_WRONLY | O_CREAT | O_TRUNC;

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open_or_null(launch.stdout_path, write_flags);
    const int err_fd = open_or_null(launch.stderr_path, write_flags);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) _exit(126);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (environment.empty())
      execvp(argv[0], argv.data());
    else
      execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

std::vector<std::string> environment_with(const std::string& name, const std::string& value) {
  std::vector<std::string> environment;
  const std::string prefix = name + "=";
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    if (variable.rfind(prefix, 0) != 0) environment.push_back(variable);
  }
  environment.push_back(prefix + value);
  return environment;
}

bool has_ended(pid_t pid, int& status) {
  int reaped = 0;
  if (pid <= 0 || waitpid(pid, &reaped, WNOHANG) != pid) return false;
  status = reaped;
  return true;
}

void end_process(pid_t pid, int signal_number, double grace_seconds) {
  if (pid <= 0) return;
  kill(pid, signal_number);
  int status = 0;
  if (!wait_until([&] { return has_ended(pid, status); }, grace_seconds)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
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
  server = Xvfb{};
}

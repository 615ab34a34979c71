/*
 * Runs a piece of work in a separate process, so that a crash or a hang there becomes a result the
 * caller can inspect. One pipe carries what the child prints, the other a report of its memory
 * growth and message. The parent reads both to their end, then collects the wait status and fills
 * in the result, which can be turned into one line of text.
 */
#include "support/child_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process_status.h"
#include "support/processes.h"

namespace {

void write_all(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t done = ::write(fd, data, left);
    if (done <= 0) return;
    data += done;
    left -= static_cast<std::size_t>(done);
  }
}

// End of file comes only when every write end is closed, so the caller must first close its own
// copy or this waits forever.
std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

// Work that outlasts the limit is ended by SIGALRM, unless it handles that signal, and shows up as
// a signal; a limit of 0 sets no alarm.
ChildResult run_in_child(const std::function<std::string()>& work, unsigned time_limit_s) {
  ChildResult result;
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  int report[2], output[2];
  if (::pipe(report) != 0 || ::pipe(output) != 0) {
    result.message = "pipe failed";
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = start_function([&] {
    ::close(report[0]);
    ::close(output[0]);
    ::dup2(output[1], 1);
    ::dup2(output[1], 2);
    ::close(output[1]);
    ::alarm(time_limit_s);
    // The baseline taken before the work: 30000 kB here and a peak of 42000 kB report a growth of
    // 12000.
    const long long rss_at_start = static_cast<long long>(status_bytes("VmRSS") / 1024);
    std::string message;
    try {
      message = work();
    } catch (const std::exception& e) {
      message = std::string("exception: ") + e.what();
    } catch (...) {
      message = "unknown exception";
    }
    std::fflush(nullptr);
    const long long peak = static_cast<long long>(status_bytes("VmHWM") / 1024);
    // Report: the peak growth on the first line, then the message.
    write_all(report[1], std::to_string(peak - rss_at_start) + "\n" + message);
    return message.empty() ? 0 : 1;
  });
  if (pid < 0) {
    result.message = "fork failed";
    return result;
  }
  ::close(report[1]);
  ::close(output[1]);
  // Both pipes are drained before waiting, so a chatty child cannot block.
  result.output = read_all(output[0]);
  const std::string report_text = read_all(report[0]);
  ::close(output[0]);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  // A child killed before reporting leaves no newline, so growth and message keep their initial
  // values. For "12000\nbad", atoll stops at the newline and the message is "bad".
  const std::size_t line_end = report_text.find('\n');
  if (line_end != std::string::npos) {
    result.peak_growth_kb = std::atoll(report_text.c_str());
    result.message = report_text.substr(line_end + 1);
  }
  return result;
}

std::string describe(const ChildResult& result) {
  std::ostringstream text;
  if (result.exited)
    text << "exit status " << result.exit_status;
  else
    text << "killed by signal " << result.signal << " (" << strsignal(result.signal) << ")";
  text << " after " << result.seconds << " s, peak growth " << result.peak_growth_kb << " kB";
  if (!result.message.empty()) text << ", message: " << result.message;
  if (!result.output.empty()) text << ", output: " << result.output.substr(0, 2000);
  return text.str();
}

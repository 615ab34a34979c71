// The batch tool's output under what a shell and a system do to it: names of
// its own descriptors, signals during a save, a file size limit, a full
// device behind -h. The tool is copied into a folder of its own and run from
// there as nobody (when the test runs as root), its descriptors set up by
// the test, so that a fault cannot replace a file of the system and the run
// does not depend on where the tree lies.

#include <gtest/gtest.h>

#ifdef TOOL_PATH

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/torus.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

// How the tool is started: its standard streams (-1: /dev/null), one more
// descriptor, and limits.
struct ToolStart {
  std::vector<std::string> args;
  int out = -1, err = -1;
  int extra = -1, extra_number = -1;  // `extra` is put at descriptor `extra_number`
  rlim_t file_size_limit = 0;         // RLIMIT_FSIZE, when not 0
};

// The temporary files of saves in `folder`.
std::vector<std::string> temporary_files(const fs::path& folder) {
  std::vector<std::string> found;
  for (const std::string& name : folder_entries(folder.string()))
    if (name.rfind(".tmp_save-", 0) == 0) found.push_back(name);
  return found;
}

// Everything that can be read from `fd` until its writers are gone.
std::string read_all(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// work/ belongs to nobody and holds the tool and cube.off; the streams the
// test captures lie beside it, in root/.
class Sqrt2SubdivideOutput : public testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_folder("sqrt2-output-test");
    ASSERT_FALSE(root.empty());
    work = root / "work";
    fs::create_directory(work);
    fs::copy_file(TOOL_PATH, work / "sqrt2-subdivide");
    fs::copy_file(fs::path(SAMPLES_DIR) / "cube.off", work / "cube.off");
    for (const fs::path& entry : {work, work / "sqrt2-subdivide", work / "cube.off"}) ASSERT_TRUE(give(entry));
  }
  void TearDown() override { remove_temp_folder(root.string()); }

  // Hands `path` to the user the tool runs as.
  static bool give(const fs::path& path) { return geteuid() != 0 || chown(path.c_str(), nobody, nobody) == 0; }

  // Makes work/`name` holding `text`, the tool's own.
  bool put(const std::string& name, const std::string& text) { return put_file(work / name, text) && give(work / name); }

  // Starts ./sqrt2-subdivide in work/ with the default action of every
  // signal and none blocked, no core files, as nobody when we are root.
  pid_t start(const ToolStart& how) {
    std::vector<std::string> args = how.args;
    args.insert(args.begin(), "./sqrt2-subdivide");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string folder = work.string();
    return start_function([&] {
      const int null = open("/dev/null", O_RDWR);
      if (null < 0 || dup2(null, 0) < 0 || dup2(how.out >= 0 ? how.out : null, 1) < 0 ||
          dup2(how.err >= 0 ? how.err : null, 2) < 0)
        return 126;
      // dup2 onto itself keeps close-on-exec: cleared here
      if (how.extra >= 0 && (dup2(how.extra, how.extra_number) < 0 || fcntl(how.extra_number, F_SETFD, 0) != 0))
        return 126;
      for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      const rlimit size{how.file_size_limit, how.file_size_limit};
      if (how.file_size_limit && setrlimit(RLIMIT_FSIZE, &size) != 0) return 126;
      if (chdir(folder.c_str()) != 0) return 126;
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                             setresuid(nobody, nobody, nobody) != 0))
        return 126;
      execv(argv[0], argv.data());
      return 127;
    });
  }

  // The wait status of the tool once it ends; one that runs past 60 s is killed.
  int wait_for(pid_t pid) {
    int status = 0;
    if (!wait_until([&] { return has_ended(pid, status); }, 60)) {
      ADD_FAILURE() << "the tool ran for more than 60 s";
      return end_process(pid, SIGKILL, 5);
    }
    return status;
  }

  // Runs the tool to its end with its stderr in root/stderr; returns the wait status.
  int run(ToolStart how) {
    const fs::path err_path = root / "stderr";
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(err, 0);
    if (how.err < 0) how.err = err;
    const int status = wait_for(start(how));
    close(err);
    err_text = file_text(err_path);
    return status;
  }

  // What the tool writes for `args` into a file of its own.
  std::string expected_output(std::vector<std::string> args) {
    args.push_back("expected.off");
    EXPECT_EQ(run({args}), 0) << err_text;
    const std::string text = file_text(work / "expected.off");
    fs::remove(work / "expected.off");
    return text;
  }

  fs::path root, work;
  std::string err_text;  // the stderr of the last run()
};

// A name that ends at one of the tool's own descriptors is written there as
// "-" is: a file open for appending keeps the lines before and gets those
// after (it is not replaced), and a socket or a pipe of another user, which
// no name opens again, gets the mesh too.
TEST_F(Sqrt2SubdivideOutput, NamesOfItsOwnDescriptorsAreWrittenThere) {
  const std::string expected = expected_output({"cube.off"});
  ASSERT_FALSE(expected.empty());
  struct Name {
    const char* name;
    int descriptor;
  };
  const Name names[] = {{"/dev/stdout", 1}, {"/dev/stderr", 2}, {"/dev/fd/1", 1}, {"/proc/self/fd/1", 1},
                        {"/dev/fd/5", 5}};
  for (const char* kind : {"appended file", "root's pipe", "socket"}) {
    for (const Name& n : names) {
      SCOPED_TRACE(std::string(kind) + " as " + n.name);
      // the tool's end of it, and where the test reads what came
      int ends[2] = {-1, -1};
      const fs::path log = root / "log";
      if (kind[0] == 'a') {
        ASSERT_TRUE(put_file(log, "a\n"));
        ends[0] = open(log.c_str(), O_RDONLY | O_CLOEXEC);
        ends[1] = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      } else if (kind[0] == 'r') {
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      } else {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
      }
      ASSERT_GE(ends[0], 0);
      ASSERT_GE(ends[1], 0);
      struct stat before {};
      ASSERT_EQ(fstat(ends[1], &before), 0);

      ToolStart how{{"cube.off", n.name}};
      if (n.descriptor == 1) how.out = ends[1];
      if (n.descriptor == 2) how.err = ends[1];
      if (n.descriptor == 5) how.extra = ends[1], how.extra_number = 5;
      const int status = run(how);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << err_text;
      if (kind[0] == 'a') {
        EXPECT_EQ(write(ends[1], "b\n", 2), 2);
        close(ends[1]);
        EXPECT_TRUE(file_text(log) == "a\n" + expected + "b\n") << file_text(log).substr(0, 100);
        struct stat after {};
        EXPECT_EQ(stat(log.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
      } else {
        close(ends[1]);
        const std::string got = read_all(ends[0]);
        EXPECT_TRUE(got == expected) << got.substr(0, 100);
      }
      close(ends[0]);
      EXPECT_TRUE(temporary_files(work).empty());
    }
  }
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

// A signal that ends the tool during a save removes its temporary file first
// and ends the tool by that very signal; the old output stays whole. The tool
// is stopped once its temporary file is there, so the signal comes while it
// is written, on one thread and on eight.
TEST_F(Sqrt2SubdivideOutput, ASignalDuringASaveRemovesTheTemporaryFile) {
  ASSERT_TRUE(put("torus.off", torus_off(400, 400)));
  const std::string old_text = "old text\n";
  for (const char* jobs : {"1", "8"}) {
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGXFSZ}) {
      SCOPED_TRACE(std::string("-j ") + jobs + ", " + strsignal(signal_number));
      // a run whose save ends before it is stopped shows nothing: another is made
      bool stopped_saving = false;
      int status = 0;
      for (int attempt = 0; attempt < 3 && !stopped_saving; ++attempt) {
        ASSERT_TRUE(put("out.off", old_text));
        const pid_t pid = start({{"-j", jobs, "-n", "2", "torus.off", "out.off"}});
        ASSERT_GT(pid, 0);
        const bool saving =
            wait_until([&] { return !temporary_files(work).empty() || has_ended(pid, status); }, 60);
        ASSERT_TRUE(saving && temporary_files(work).size() == 1u) << "no save seen, wait status " << status;
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        stopped_saving = temporary_files(work).size() == 1u;
        kill(pid, signal_number);
        kill(pid, SIGCONT);
        status = wait_for(pid);
      }
      ASSERT_TRUE(stopped_saving) << "each save ended before the tool was stopped";
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "wait status " << status;
      EXPECT_TRUE(temporary_files(work).empty()) << temporary_files(work)[0];
      EXPECT_EQ(file_text(work / "out.off"), old_text);
      for (const std::string& left : temporary_files(work)) fs::remove(work / left);  // the next case's own
    }
  }
}

// Under a file size limit a write that would pass it fails with a message and
// status 1, into a file replaced (no temporary file is left, the old file is
// kept) and into standard output alike; the limit's signal ends nothing.
TEST_F(Sqrt2SubdivideOutput, AFileSizeLimitFailsTheWriteWithAMessage) {
  const std::vector<std::string> steps = {"-n", "10", "cube.off"};
  const std::string text = expected_output(steps);
  constexpr rlim_t limit = 100000;
  ASSERT_GT(text.size(), 2 * limit);
  ASSERT_TRUE(put("out.off", "old text\n"));

  ToolStart to_file{steps, -1, -1, -1, -1, limit};
  to_file.args.push_back("out.off");
  int status = run(to_file);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
  EXPECT_EQ(err_text, "sqrt2-subdivide: cannot write out.off: File too large\n");
  EXPECT_EQ(file_text(work / "out.off"), "old text\n");
  EXPECT_TRUE(temporary_files(work).empty());

  const fs::path out_path = root / "stdout";
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  ToolStart to_stdout{steps, out, -1, -1, -1, limit};
  to_stdout.args.push_back("-");
  status = run(to_stdout);
  close(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
  EXPECT_EQ(err_text, "sqrt2-subdivide: cannot write standard output: File too large\n");
  EXPECT_EQ(file_text(out_path), text.substr(0, limit));
}

// -h and --version whose text cannot be written say so, with status 1.
TEST_F(Sqrt2SubdivideOutput, HelpAndVersionIntoAFullDeviceFail) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const char* flag : {"-h", "--help", "--version"}) {
    SCOPED_TRACE(flag);
    const int status = run({{flag}, full});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(err_text, "sqrt2-subdivide: cannot write standard output: No space left on device\n");
  }
  close(full);
}

}  // namespace

#endif  // TOOL_PATH

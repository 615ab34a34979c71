// Saving when the file system says no: a folder we may not write, a full
// disk, a file size limit, a directory in the way of the saved name, a tmp_
// file its owner protected. The previous tmp_ file must come through whole,
// no temporary file may stay behind, and nothing is printed. And where a save
// must still happen: a long model name, a replaced file's mode, a read-only
// folder holding a tmp_ file we may write (written in place), a link in the
// way (replaced, never written through). Each case runs in a forked child,
// which may give up root's rights, lower its limits or mount a tiny file
// system of its own without touching the test runner; a control row shows
// that the same checks see a save that does happen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "off/off_reader.h"
#include "off/off_writer.h"
#include "support/child_process.h"
#include "support/processes.h"
#include "support/same_mesh.h"
#include "support/temp_folder.h"
#include "viewer/save_model.h"
#include "viewer/viewer_state.h"

namespace {

enum class Fault {
  none,
  disk_full,            // a 64 KiB tmpfs over the folder
  file_size_limit,      // RLIMIT_FSIZE below the new text, SIGXFSZ ignored
  target_is_directory,  // tmp_cube.off is a folder with a file inside
  target_is_link,       // tmp_cube.off is a symbolic link to linked.txt beside it
  long_name,            // a model name of 239 bytes: tmp_ + it is 243, within NAME_MAX
};

// Who saves. As root, `nobody` and `owner` give up root's override of
// permissions and become nobody; an unprivileged runner plays nobody itself.
enum class Saver {
  runner,  // the test runner as it is
  nobody,  // folder and tmp_ file belong to root
  owner,   // folder and tmp_ file belong to the one who saves
};

enum class Outcome {
  kept,      // the previous tmp_ file comes through whole; write_off_file fails
  replaced,  // a new file with the new text and the previous one's mode
  in_place,  // the same file (same inode) now holds the new text
};

struct SaveCase {
  const char* name;
  Fault fault;
  Saver saver;
  mode_t folder_mode;
  mode_t target_mode;  // of the previous tmp_ file; kept by a replacement
  Outcome outcome;
  int error;  // errno of a failed write_off_file, for the batch tool's message
};

std::ostream& operator<<(std::ostream& out, const SaveCase& c) { return out << c.name; }

const SaveCase save_cases[] = {
    // control: the save happens
    {"writable_folder_replaces_the_file", Fault::none, Saver::runner, 0700, 0644, Outcome::replaced, 0},
    {"folder_not_writable", Fault::none, Saver::nobody, 0555, 0644, Outcome::kept, EACCES},
    {"disk_full", Fault::disk_full, Saver::runner, 0700, 0644, Outcome::kept, ENOSPC},
    {"file_size_limit", Fault::file_size_limit, Saver::runner, 0700, 0644, Outcome::kept, EFBIG},
    {"target_is_directory", Fault::target_is_directory, Saver::runner, 0700, 0755, Outcome::kept, EISDIR},
    {"long_model_name", Fault::long_name, Saver::owner, 0755, 0644, Outcome::replaced, 0},
    // the user protected the result; the folder alone would allow replacing it
    {"write_protected_target", Fault::none, Saver::owner, 0755, 0444, Outcome::kept, EACCES},
    {"replaced_target_keeps_its_mode", Fault::none, Saver::owner, 0755, 0640, Outcome::replaced, 0},
    {"replaced_target_keeps_bits_the_umask_clears", Fault::none, Saver::owner, 0755, 0666, Outcome::replaced, 0},
    // no file can be made beside the target
    {"read_only_folder_writable_target", Fault::none, Saver::owner, 0555, 0644, Outcome::in_place, 0},
    {"read_only_folder_unwritable_target", Fault::none, Saver::owner, 0555, 0444, Outcome::kept, EACCES},
    {"read_only_folder_full_disk", Fault::disk_full, Saver::owner, 0555, 0644, Outcome::kept, ENOSPC},
    // a link is replaced, never written through
    {"link_at_target_is_replaced", Fault::target_is_link, Saver::owner, 0755, 0644, Outcome::replaced, 0},
    {"read_only_folder_link_at_target", Fault::target_is_link, Saver::owner, 0555, 0644, Outcome::kept, EACCES},
};

constexpr const char* kept_name = "kept_inside.txt";
constexpr const char* linked_name = "linked.txt";
constexpr rlim_t file_size_limit = 16 * 1024;
constexpr const char* tmpfs_size = "size=64k";
constexpr uid_t nobody = 65534;

std::string model_name_for(Fault fault) {
  return fault == Fault::long_name ? std::string(235, 'n') + ".off" : "cube.off";
}

// A mesh whose text is some 500 KB, larger than every limit above.
Model big_mesh() {
  Model model;
  for (int i = 0; i < 20000; ++i) {
    const float t = static_cast<float>(i) * 0.001234567f;
    model.vertices.push_back({t, -t * 3.0f, 1.0f / (t + 1.0f)});
  }
  for (int i = 0; i + 2 < 20000; i += 3) model.faces.push_back({3, i, i + 1, i + 2});
  return model;
}

// The previous save: a small file that every limit leaves room for.
const char* previous_text = "OFF\n4 4 666\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1 \n3 0 1 3 \n3 0 3 2 \n3 1 2 3 \n";


// Writes `text` to a fresh file the plain way, then removes it. True when the
// whole text reached the disk: the fault under test is not in force.
bool plain_write_works(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::write(fd, text.data() + done, text.size() - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  ::unlink(path.c_str());
  return ok;
}

// Gives up root's power over file permissions: as root, become nobody.
std::string drop_file_rights() {
  if (::geteuid() != 0) return "";
  if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
      ::setresuid(nobody, nobody, nobody) != 0)
    return std::string("cannot become nobody: ") + std::strerror(errno);
  return "";
}

// "skip: ..." when the machine cannot give the fault (no mount rights).
std::string mount_tiny_tmpfs(const std::string& folder) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("skip: private mounts: ") + std::strerror(errno);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, tmpfs_size) != 0)
    return std::string("skip: mount tmpfs: ") + std::strerror(errno);
  return "";
}

// The octal permission bits, for messages.
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Everything that must hold after a failed save, seen from the child.
std::string check_previous_state(const std::string& folder, const SaveCase& c, const std::string& target,
                                 const std::vector<std::string>& before) {
  const std::vector<std::string> after = folder_entries(folder);
  if (after != before) {
    std::string listing;
    for (const std::string& name : after) listing += name + " ";
    return "folder holds: " + listing;
  }
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) return "the previous tmp_ entry is gone";
  std::string content;
  switch (c.fault) {
    case Fault::target_is_directory:
      if (!S_ISDIR(info.st_mode)) return "the directory is gone";
      if (!read_whole_file(target + "/" + kept_name, content) || content != "kept\n")
        return "the file inside the directory changed";
      return "";
    case Fault::target_is_link:
      if (!S_ISLNK(info.st_mode)) return "the link is gone";
      if (!read_whole_file(folder + "/" + linked_name, content) || content != previous_text)
        return "the file behind the link changed";
      return "";
    default:
      break;
  }
  if (!read_whole_file(target, content)) return "the previous file is gone";
  if (content != previous_text) return "the previous file changed: " + content.substr(0, 200);
  if ((info.st_mode & 07777) != c.target_mode) return "the previous file's mode is now " + octal(info.st_mode);
  return "";
}

// Everything that must hold after a save that happened.
std::string check_saved_state(const std::string& folder, const SaveCase& c, const std::string& target,
                              const std::vector<std::string>& before, ino_t inode_before,
                              const std::string& new_text) {
  if (folder_entries(folder) != before) return "a temporary file stayed behind";
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "no regular file was saved";
  std::string content;
  if (!read_whole_file(target, content) || content != new_text) return "the file does not hold the new text";
  if ((info.st_mode & 07777) != c.target_mode)
    return "the saved file has mode " + octal(info.st_mode) + ", not " + octal(c.target_mode);
  if (c.outcome == Outcome::in_place && info.st_ino != inode_before) return "the file was replaced, not written";
  if (c.fault == Fault::target_is_link &&
      (!read_whole_file(folder + "/" + linked_name, content) || content != previous_text))
    return "the save wrote through the link";
  return "";
}

// Lays out the folder as the previous save left it: the tmp_ entry, and what
// lies beside it.
std::string prepare_folder(const std::string& folder, const SaveCase& c, const std::string& target) {
  if (c.fault == Fault::target_is_directory) {
    if (::mkdir(target.c_str(), c.target_mode) != 0) return "mkdir failed";
    if (!put_file(target + "/" + kept_name, "kept\n")) return "cannot fill the directory";
    return "";
  }
  std::string file = target;
  if (c.fault == Fault::target_is_link) {
    file = folder + "/" + linked_name;
    if (::symlink(linked_name, target.c_str()) != 0) return "symlink failed";
  }
  if (!put_file(file, previous_text) || ::chmod(file.c_str(), c.target_mode) != 0)
    return "cannot write the previous file";
  if (c.saver == Saver::owner && ::geteuid() == 0 &&
      (::chown(folder.c_str(), nobody, nobody) != 0 || ::lchown(target.c_str(), nobody, nobody) != 0 ||
       ::chown(file.c_str(), nobody, nobody) != 0))
    return std::string("chown: ") + std::strerror(errno);
  return "";
}

class SaveUnderFault : public testing::TestWithParam<SaveCase> {
 protected:
  void SetUp() override {
    folder_ = make_temp_folder("sqrt2-save");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { remove_temp_folder(folder_); }
  std::string folder_;
};

TEST_P(SaveUnderFault, SavesOrKeepsThePreviousFileAndReportsNothing) {
  const SaveCase c = GetParam();
  const std::string folder = folder_;
  const Model model = big_mesh();
  const std::string new_text = format_off(model);
  ASSERT_GT(new_text.size(), 400000u);

  const ChildResult child = run_in_child([&]() -> std::string {
    if (c.saver == Saver::nobody && ::geteuid() != 0) return "skip: only root can save as another user";
    if (c.fault == Fault::disk_full) {
      const std::string mounted = mount_tiny_tmpfs(folder);
      if (!mounted.empty()) return mounted;
    }
    const std::string model_name = model_name_for(c.fault);
    const std::string target = folder + "/tmp_" + model_name;
    const std::string prepared = prepare_folder(folder, c, target);
    if (!prepared.empty()) return prepared;

    // bring the fault into force, and make sure it is
    const std::string probe = folder + "/probe.off";
    switch (c.fault) {
      case Fault::disk_full:
        if (plain_write_works(probe, new_text)) return "the tmpfs holds the whole text";
        break;
      case Fault::file_size_limit: {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{file_size_limit, file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
        if (plain_write_works(probe, new_text)) return "the size limit is not in force";
        break;
      }
      case Fault::target_is_directory:
        if (::open(target.c_str(), O_WRONLY | O_TRUNC) >= 0 || errno != EISDIR)
          return "the directory can be opened for writing";
        break;
      default:
        if (c.saver == Saver::runner && !plain_write_works(probe, new_text))
          return "the control folder is not writable";
        break;
    }
    if (::chmod(folder.c_str(), c.folder_mode) != 0) return "chmod failed";
    if (c.saver != Saver::runner) {
      const std::string dropped = drop_file_rights();
      if (!dropped.empty()) return dropped;
    }
    if ((c.folder_mode & S_IWUSR) == 0 && plain_write_works(probe, new_text)) return "the folder is still writable";
    if ((c.target_mode & S_IWUSR) == 0 && c.fault != Fault::target_is_directory &&
        ::open(target.c_str(), O_WRONLY) >= 0)
      return "the protected file can be opened for writing";
    ::umask(022);
    const std::vector<std::string> before = folder_entries(folder);
    struct stat info_before {};
    ::lstat(target.c_str(), &info_before);

    // save as the subdivide-and-save command does
    if (::chdir(folder.c_str()) != 0) return "chdir failed";
    current_file_name = model_name;
    current_model = model;
    save_model(current_model);
    if (current_model != model) return "the writer changed current_model";
    if (c.outcome != Outcome::kept) return check_saved_state(folder, c, target, before, info_before.st_ino, new_text);
    const std::string kept = check_previous_state(folder, c, target, before);
    if (!kept.empty()) return kept;

    // the batch tool's write, whose failure it reports with strerror(errno)
    errno = 0;
    if (write_off_file(model, "tmp_" + model_name)) return "write_off_file succeeded";
    if (errno != c.error)
      return std::string("write_off_file failed with \"") + std::strerror(errno) + "\", not \"" +
             std::strerror(c.error) + "\"";
    return check_previous_state(folder, c, target, before);
  });

  if (child.message.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.message;
  EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
  EXPECT_EQ(child.output, "") << "the writer reports nothing";
}

INSTANTIATE_TEST_SUITE_P(Table, SaveUnderFault, testing::ValuesIn(save_cases),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                           return std::string(info.param.name);
                         });

// A save in place waits for one that holds the file's lock, so two at once
// leave one whole text. The test holds the lock as a save would: the saver,
// without rights over the folder, must not touch the file until it is let go.
TEST(SaveInPlace, WaitsForTheSaveThatHoldsTheFile) {
  const std::string folder = make_temp_folder("sqrt2-save-lock");
  ASSERT_FALSE(folder.empty());
  const std::string target = folder + "/tmp_cube.off";
  ASSERT_TRUE(put_file(target, previous_text));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(target.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  const Model model = big_mesh();
  const std::string new_text = format_off(model);

  const int held = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const pid_t saver = start_function([&] {
    if (!drop_file_rights().empty()) return 2;
    return write_off_file(model, target) ? 0 : 1;
  });
  ASSERT_GT(saver, 0);
  int status = 0;
  const bool touched =
      wait_until([&] { return file_text(target) != previous_text || has_ended(saver, status); }, 1.0);
  EXPECT_FALSE(touched) << "the save went on while the file was held, wait status " << status;
  ASSERT_EQ(::flock(held, LOCK_UN), 0);
  ::close(held);
  if (!touched) {
    EXPECT_TRUE(wait_until([&] { return has_ended(saver, status); }, 30));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_TRUE(file_text(target) == new_text);
  struct stat after {};
  EXPECT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not written in place";
  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"tmp_cube.off"});
  remove_temp_folder(folder);
}

}  // namespace

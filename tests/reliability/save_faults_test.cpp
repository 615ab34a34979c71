// Saving when the file system says no: a folder we may not write, a full
// disk, a file size limit, a directory in the way of the saved name. The
// previous tmp_ file must come through whole, no temporary file may stay
// behind, and nothing is printed. Each case runs in a forked child, which may
// give up root's rights, lower its limits or mount a tiny file system of its
// own without touching the test runner; a control row shows that the same
// checks see a save that does happen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/off_reader.h"
#include "model/off_writer.h"
#include "reliability/child_process.h"

namespace {

enum class Fault {
  none,                 // control: the save happens
  folder_not_writable,  // mode 0555, and root's override of it given up
  disk_full,            // a 64 KiB tmpfs over the folder
  file_size_limit,      // RLIMIT_FSIZE below the new text, SIGXFSZ ignored
  target_is_directory,  // tmp_cube.off is a folder with a file inside
};

struct SaveCase {
  const char* name;
  Fault fault;
};

std::ostream& operator<<(std::ostream& out, const SaveCase& c) { return out << c.name; }

const SaveCase save_cases[] = {
    {"writable_folder_replaces_the_file", Fault::none},
    {"folder_not_writable", Fault::folder_not_writable},
    {"disk_full", Fault::disk_full},
    {"file_size_limit", Fault::file_size_limit},
    {"target_is_directory", Fault::target_is_directory},
};

constexpr const char* saved_name = "tmp_cube.off";
constexpr const char* kept_name = "kept_inside.txt";
constexpr rlim_t file_size_limit = 16 * 1024;
constexpr const char* tmpfs_size = "size=64k";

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

std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
  if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
      ::setresuid(65534, 65534, 65534) != 0)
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

// Everything that must hold after a failed save, seen from the child.
std::string check_previous_state(const std::string& folder, Fault fault,
                                 const std::vector<std::string>& before) {
  const std::vector<std::string> after = entries_of(folder);
  if (after != before) {
    std::string listing;
    for (const std::string& name : after) listing += name + " ";
    return "folder holds: " + listing;
  }
  const std::string target = folder + "/" + saved_name;
  if (fault == Fault::target_is_directory) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "the directory is gone";
    std::string kept;
    if (!read_whole_file(target + "/" + kept_name, kept) || kept != "kept\n")
      return "the file inside the directory changed";
    return "";
  }
  std::string content;
  if (!read_whole_file(target, content)) return "the previous file is gone";
  if (content != previous_text) return "the previous file changed: " + content.substr(0, 200);
  return "";
}

class SaveUnderFault : public testing::TestWithParam<SaveCase> {
 protected:
  void SetUp() override {
    folder_ = make_scratch_dir("save");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    ::chmod(folder_.c_str(), 0700);
    remove_tree(folder_);
  }
  std::string folder_;
};

TEST_P(SaveUnderFault, KeepsThePreviousFileAndReportsNothing) {
  const Fault fault = GetParam().fault;
  const std::string folder = folder_;
  const Model model = big_mesh();
  const std::string new_text = format_off(model);
  ASSERT_GT(new_text.size(), 400000u);

  const ChildResult child = run_in_child([&]() -> std::string {
    // prepare the folder as the previous save left it
    if (fault == Fault::disk_full) {
      const std::string mounted = mount_tiny_tmpfs(folder);
      if (!mounted.empty()) return mounted;
    }
    const std::string target = folder + "/" + saved_name;
    if (fault == Fault::target_is_directory) {
      if (::mkdir(target.c_str(), 0755) != 0) return "mkdir failed";
      if (!write_whole_file(target + "/" + kept_name, "kept\n")) return "cannot fill the directory";
    } else if (!write_whole_file(target, previous_text) || ::chmod(target.c_str(), 0644) != 0) {
      return "cannot write the previous file";
    }
    const std::vector<std::string> before = entries_of(folder);

    // bring the fault into force, and make sure it is
    const std::string probe = folder + "/probe.off";
    switch (fault) {
      case Fault::none:
        if (!plain_write_works(probe, new_text)) return "the control folder is not writable";
        break;
      case Fault::folder_not_writable: {
        if (::chmod(folder.c_str(), 0555) != 0) return "chmod failed";
        const std::string dropped = drop_file_rights();
        if (!dropped.empty()) return dropped;
        if (plain_write_works(probe, new_text)) return "the folder is still writable";
        break;
      }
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
    }

    // save as the subdivide-and-save command does
    if (::chdir(folder.c_str()) != 0) return "chdir failed";
    current_file_name = "cube.off";
    current_model = model;
    save_model(current_model);
    if (current_model != model) return "the writer changed current_model";

    if (fault == Fault::none) {
      std::string content;
      if (!read_whole_file(target, content) || content != new_text) return "the file was not replaced";
      if (entries_of(folder) != before) return "a temporary file stayed behind";
      return "";
    }
    return check_previous_state(folder, fault, before);
  });

  if (child.message.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.message;
  EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
  EXPECT_EQ(child.output, "") << "the writer reports nothing";
}

INSTANTIATE_TEST_SUITE_P(Table, SaveUnderFault, testing::ValuesIn(save_cases),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

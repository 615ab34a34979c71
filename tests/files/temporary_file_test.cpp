#include "files/temporary_file.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_folder.h"

namespace {

using namespace files;

// Names of 12 random letters and digits, never an 'f' (so never ending in
// "off", a model's name), each new, the file made with the mode less the umask.
TEST(TemporaryFile, NamesAreRandomNewAndNeverAModelsName) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  const mode_t umask_before = ::umask(022);
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    std::string name;
    const int fd = make_temporary_file(folder, 0666, name);
    ASSERT_GE(fd, 0);
    struct stat info {};
    EXPECT_EQ(::fstat(fd, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ::close(fd);
    EXPECT_EQ(name.rfind(folder, 0), 0u) << name;
    EXPECT_TRUE(std::regex_match(name.substr(folder.size()), std::regex("\\.tmp_save-[0-9a-eg-zA-EG-Z]{12}")))
        << name;
    names.insert(name);
  }
  ::umask(umask_before);
  EXPECT_EQ(names.size(), 200u);
  EXPECT_EQ(folder_entries(dir.path().string()).size(), 200u);
  std::string name;
  errno = 0;
  EXPECT_EQ(make_temporary_file(folder + "no/such/", 0666, name), -1);
  EXPECT_EQ(errno, ENOENT);
}

// One temporary file is named at a time: a second one meanwhile is not, and
// withdrawing another name leaves the first.
TEST(TemporaryFile, OneIsNamedAtATime) {
  const std::string first = "first", second = "second";
  EXPECT_EQ(temporary_file_in_writing(), nullptr);
  name_temporary_file(first.c_str());
  name_temporary_file(second.c_str());
  EXPECT_EQ(temporary_file_in_writing(), first.c_str());
  withdraw_temporary_file(second.c_str());
  EXPECT_EQ(temporary_file_in_writing(), first.c_str());
  withdraw_temporary_file(first.c_str());
  EXPECT_EQ(temporary_file_in_writing(), nullptr);
}

}  // namespace

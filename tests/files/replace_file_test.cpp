// Replacing an output with a text the caller formats: the old text stays
// until the new one is whole, and links are replaced or followed as each
// function says.

#include "files/replace_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_folder.h"

namespace {

// A text as files::replace_file asks for it; with `fail_after` >= 0 its
// write fails (EIO) once that many characters are written.
struct Text {
  std::string text;
  long long fail_after = -1;
};

long long put_text(const void* context, int fd, std::string&) {
  const Text& text = *static_cast<const Text*>(context);
  if (fd < 0) return static_cast<long long>(text.text.size());
  const std::size_t whole = text.fail_after < 0 ? text.text.size() : static_cast<std::size_t>(text.fail_after);
  if (!files::write_all(fd, text.text.data(), whole)) return -1;
  if (text.fail_after >= 0) return errno = EIO, -1;
  return static_cast<long long>(whole);
}

TEST(ReplaceFile, TheOldTextStaysUntilTheNewOneIsWhole) {
  TempDir dir;
  const std::string path = (dir.path() / "out.off").string();
  dir.write("out.off", "old text\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const Text failing{"new text\n", 4};
  errno = 0;
  EXPECT_FALSE(files::replace_file(path, {put_text, &failing}));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(file_text(path), "old text\n");
  EXPECT_EQ(folder_entries(dir.path().string()), std::vector<std::string>{"out.off"});

  const Text whole{"new text\n"};
  EXPECT_TRUE(files::replace_file(path, {put_text, &whole}));
  EXPECT_EQ(file_text(path), "new text\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(folder_entries(dir.path().string()), std::vector<std::string>{"out.off"});
}

// replace_file replaces a link at the name by the file; write_output follows
// it, as `>` does, and replaces the file where it ends.
TEST(ReplaceFile, ALinkIsReplacedOrFollowed) {
  TempDir dir;
  const std::string target = (dir.path() / "target.off").string(), link = (dir.path() / "link.off").string();
  const Text text{"new text\n"};
  struct stat info {};

  dir.write("target.off", "old text\n");
  ASSERT_EQ(::symlink("target.off", link.c_str()), 0);
  EXPECT_TRUE(files::write_output(link, {put_text, &text}));
  EXPECT_EQ(file_text(target), "new text\n");
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  dir.write("target.off", "old text\n");
  EXPECT_TRUE(files::replace_file(link, {put_text, &text}));
  EXPECT_EQ(file_text(target), "old text\n");
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(file_text(link), "new text\n");
}

}  // namespace

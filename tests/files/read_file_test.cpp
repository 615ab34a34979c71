// Reading a file whole: a file that has grown since it was looked at is read
// on, its characters copied a few times in all, not once for every read.

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "files/read_file.h"
#include "support/temp_folder.h"

namespace {

// A file found `found` characters long that holds `text` when it is read, as
// one being written while the viewer or the module reads it.
TEST(ReadFile, AFileThatGrewIsCopiedAFewTimesNotOncePerRead) {
  TempDir folder;
  std::string text;
  for (int i = 0; text.size() < (6u << 20); ++i) text += std::to_string(i) + " 0.5 0.25\n";
  folder.write("growing.off", text);
  for (const long long found : {0LL, 1000LL, static_cast<long long>(text.size() / 3)}) {
    SCOPED_TRACE(found);
    const int fd = ::open((folder.path() / "growing.off").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::size_t copied = 0;
    const std::optional<files::TextBuffer> read = files::read_open_text_buffer(fd, found, nullptr, &copied);
    ::close(fd);
    ASSERT_TRUE(read);
    EXPECT_TRUE(files::text_of(*read) == text);
    // A buffer grown by half its size each time copies at most three times
    // the text in all; one grown by a fixed 64 KiB copied it about 48 times here.
    EXPECT_LE(copied, 3 * text.size());
  }
}

}  // namespace

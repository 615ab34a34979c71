#include "files/temporary_file.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace files {

namespace {

// Read by signal handlers: a lock-free pointer, nothing else.
std::atomic<const char*> in_writing{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// The letters of a name: digits and letters but 'f' and 'F', so that no
// name ends in "off" and a file left behind is never taken for a model.
constexpr char letters[] = "0123456789abcdeghijklmnopqrstuvwxyzABCDEGHIJKLMNOPQRSTUVWXYZ";
constexpr unsigned letter_count = sizeof letters - 1;
constexpr int random_letters = 12;  // 60^12: some 71 bits

}  // namespace

int make_temporary_file(const std::string& folder, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[random_letters];
    std::size_t got = 0;
    while (got < sizeof bytes) {
      const ssize_t more = ::getrandom(bytes + got, sizeof bytes - got, 0);
      if (more < 0 && errno == EINTR) continue;
      if (more <= 0) return -1;
      got += static_cast<std::size_t>(more);
    }
    name = folder + ".tmp_save-";
    // 256 is no multiple of 60: the bias of a remainder is harmless here
    for (unsigned char byte : bytes) name += letters[byte % letter_count];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is EEXIST
}

void name_temporary_file(const char* name) {
  const char* none = nullptr;
  in_writing.compare_exchange_strong(none, name);
}

void withdraw_temporary_file(const char* name) {
  const char* ours = name;
  in_writing.compare_exchange_strong(ours, nullptr);
}

const char* temporary_file_in_writing() { return in_writing.load(); }

}  // namespace files

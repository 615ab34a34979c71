#include "model/off_writer.h"

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Collects text and hands it to the file whenever a chunk is full, so that
// a big mesh never sits in memory twice.
struct Out {
  std::string buffer;
  std::size_t used = 0;
  int fd = -1;           // -1: keep everything in `buffer`, unless `discard`
  bool discard = false;  // with fd -1: count the text, keep nothing
  std::size_t flushed = 0;  // characters handed on (or counted) so far
  bool failed = false;
};

constexpr std::size_t chunk_size = 1 << 20;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) errno = EIO;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// After a failed write the rest is dropped, chunk by chunk, so that the text
// does not pile up in memory.
void flush(Out& out) {
  if (out.fd < 0 && !out.discard) return;
  if (!out.failed && out.fd >= 0 && !write_all(out.fd, out.buffer.data(), out.used)) out.failed = true;
  if (!out.failed) out.flushed += out.used;
  out.used = 0;
}

// Room for `size` more characters; returns where they go.
char* room(Out& out, std::size_t size) {
  if ((out.fd >= 0 || out.discard) && out.used + size > chunk_size) flush(out);
  if (out.used + size > out.buffer.size()) out.buffer.resize(std::max(2 * out.buffer.size(), out.used + size));
  return &out.buffer[out.used];
}

void put(Out& out, const char* text, std::size_t size) {
  std::memcpy(room(out, size), text, size);
  out.used += size;
}

void put(Out& out, char c) { *room(out, 1) = c, ++out.used; }

void put(Out& out, long long value) {
  char* first = room(out, 24);
  out.used += static_cast<std::size_t>(std::to_chars(first, first + 24, value).ptr - first);
}

const double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// A float as the stream's default formatting writes it: %g with six
// significant digits. Magnitudes from 1e-4 to below 1e6 (fixed notation) are
// formatted here: x * 10^(5 - e) is exact in double for them, so rounding it
// to an integer rounds exactly as printf does. Everything else goes to
// to_chars, which follows printf too.
void put(Out& out, float value) {
  char* first = room(out, 32);
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude >= 1e-4 && magnitude < 1e6) {
    int e = 5;  // decimal exponent of the magnitude, corrected below
    while (e > -4 && magnitude < (e >= 0 ? powers_of_ten[e] : 1.0 / powers_of_ten[-e])) --e;
    double digits = std::nearbyint(magnitude * powers_of_ten[5 - e]);
    if (digits < 100000.0 && e > -4) digits = std::nearbyint(magnitude * powers_of_ten[5 - --e]);
    if (digits >= 1000000.0) {  // rounded up to the next power of ten
      digits /= 10.0;
      ++e;
    }
    if (digits >= 100000.0 && digits < 1000000.0 && e <= 5) {
      char six[6];
      long d = static_cast<long>(digits);
      for (int i = 5; i >= 0; --i, d /= 10) six[i] = static_cast<char>('0' + d % 10);
      int last = 5;  // trailing zeros are dropped
      while (last > 0 && six[last] == '0') --last;
      char* p = first;
      if (std::signbit(value)) *p++ = '-';
      if (e >= 0) {
        for (int i = 0; i <= e; ++i) *p++ = six[i];
        if (last > e) {
          *p++ = '.';
          for (int i = e + 1; i <= last; ++i) *p++ = six[i];
        }
      } else {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > e; --i) *p++ = '0';
        for (int i = 0; i <= last; ++i) *p++ = six[i];
      }
      out.used += static_cast<std::size_t>(p - first);
      return;
    }
  }
  const auto result = std::to_chars(first, first + 32, value, std::chars_format::general, 6);
  out.used += static_cast<std::size_t>(result.ptr - first);
}

void format(const Model& model, Out& out) {
  put(out, "OFF\n", 4);
  put(out, static_cast<long long>(model.vertices.size()));
  put(out, ' ');
  put(out, static_cast<long long>(model.faces.size()));
  put(out, " 666\n", 5);
  for (const std::vector<float>& current_v : model.vertices) {
    for (std::size_t k = 0; k < current_v.size() && k < 3; ++k) {
      if (k > 0) put(out, ' ');
      put(out, current_v[k]);
    }
    put(out, '\n');
  }
  for (const std::vector<int>& current_f : model.faces) {
    if (current_f.empty()) {
      put(out, '\n');
      continue;
    }
    // The corner count first, then each corner followed by one blank; a record
    // shorter than its count is written as far as it goes.
    put(out, static_cast<long long>(current_f[0]));
    put(out, ' ');
    for (long long j = 1; j <= current_f[0] && j < static_cast<long long>(current_f.size()); ++j) {
      put(out, static_cast<long long>(current_f[static_cast<std::size_t>(j)]));
      put(out, ' ');
    }
    put(out, '\n');
  }
}

// Formats the whole text into `fd` from its current offset, or only counts it
// with fd -1. Returns the number of characters, or -1 with errno set.
// `buffer` is the room to format in, taken before anything was opened.
long long put_text(const Model& model, int fd, std::string& buffer) {
  Out out;
  out.fd = fd;
  out.discard = fd < 0;
  out.buffer.swap(buffer);
  if (out.buffer.size() < chunk_size) out.buffer.resize(chunk_size);
  format(model, out);
  flush(out);
  out.buffer.swap(buffer);
  if (out.failed) return -1;
  return static_cast<long long>(out.flushed);
}

// Writes the text over the regular file `path` itself, as a plain writer does
// where no file can be made beside it. The whole length is reserved first
// (where the file system can), so a full disk or a size limit is met before
// the old text is touched; the new text is then written over it and the file
// cut to its length. Only a failure after the reservation (an I/O error, or
// the process ending part way) leaves a file that holds neither text. Other
// names of the same file (hard links) see the new text too.
bool write_in_place(const Model& model, const std::string& path, std::string& buffer) {
  // O_NOFOLLOW: a link put there since we looked is not written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int error = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    error = errno;
  else if (!S_ISREG(info.st_mode))
    error = EACCES;

  // reserve the new length
  const long long size = error ? -1 : put_text(model, -1, buffer);
  if (!error && size > 0 && ::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    error = errno;
    // A reservation that failed part way may have lengthened the file.
    if (::ftruncate(fd, info.st_size) != 0) {
    }
  }

  // the new text over the old
  const long long written = error ? -1 : put_text(model, fd, buffer);
  if (!error && written < 0) error = errno;
  if (!error && ::ftruncate(fd, static_cast<off_t>(written)) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  errno = error;
  return error == 0;
}

// The folder part of `path` with its final slash, "" for a bare name.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string format_off(const Model& model) {
  Out out;
  format(model, out);
  out.buffer.resize(out.used);
  return std::move(out.buffer);
}

bool write_off_file(const Model& model, const std::string& path) {
  // what is there now
  struct stat target {};
  const bool exists = ::lstat(path.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && S_ISDIR(target.st_mode)) return errno = EISDIR, false;
  // A device, pipe or socket at the target is never replaced by a file.
  if (exists && !S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) return errno = ENOTSUP, false;
  // A file its owner protected against writing stays, although the folder
  // would let us replace it. A link is not followed: it is replaced.
  const bool regular = exists && S_ISREG(target.st_mode);
  if (regular && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  const mode_t mode = regular ? target.st_mode & 07777 : 0666;

  // The temporary file: a short name of our own beside the target, so it
  // fits wherever the target's name does. It ends in neither "off" nor any
  // model name, so a file left behind by a crash is never catalogued.
  static std::atomic<unsigned> serial{0};
  const std::string folder = folder_of(path);
  // The buffer first: a lack of memory then leaves no file behind.
  std::string buffer(chunk_size, '\0');
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder + ".tmp_save-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // A folder we may not write, holding a target we may.
    if ((errno == EACCES || errno == EPERM) && regular) return write_in_place(model, path, buffer);
    return false;
  }

  // the whole text with the target's permission bits, on the disk, then renamed over it
  int error = 0;
  if (put_text(model, fd, buffer) < 0) error = errno;
  struct stat made {};
  if (!error && regular && (::fstat(fd, &made) != 0 || ((made.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)))
    error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error) ::unlink(temporary.c_str());
  errno = error;
  return error == 0;
}

void save_model(const Model& model) { write_off_file(model, "tmp_" + current_file_name); }

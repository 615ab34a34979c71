#include "model/off_writer.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Collects text and hands it to `flush` whenever a chunk is full, so that a
// big mesh never sits in memory twice.
struct Out {
  std::string buffer;
  int fd = -1;  // -1: keep everything in `buffer`
  bool failed = false;
};

constexpr std::size_t chunk_size = 1 << 20;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

void flush(Out& out) {
  if (out.fd < 0 || out.failed) return;
  if (!write_all(out.fd, out.buffer.data(), out.buffer.size())) out.failed = true;
  out.buffer.clear();
}

void put(Out& out, char c) { out.buffer.push_back(c); }

void put(Out& out, const char* text) { out.buffer.append(text); }

void put(Out& out, long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.buffer.append(digits, result.ptr);
}

// A float as the stream's default formatting writes it: %g, six digits.
void put(Out& out, float value) {
  char digits[32];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
  out.buffer.append(digits, result.ptr);
}

void format(const Model& model, Out& out) {
  put(out, "OFF\n");
  put(out, static_cast<long long>(model.vertices.size()));
  put(out, ' ');
  put(out, static_cast<long long>(model.faces.size()));
  put(out, " 666\n");
  for (const std::vector<float>& current_v : model.vertices) {
    for (std::size_t k = 0; k < current_v.size() && k < 3; ++k) {
      if (k > 0) put(out, ' ');
      put(out, current_v[k]);
    }
    put(out, '\n');
    if (out.buffer.size() >= chunk_size) flush(out);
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
    if (out.buffer.size() >= chunk_size) flush(out);
  }
}

}  // namespace

std::string format_off(const Model& model) {
  Out out;
  format(model, out);
  return std::move(out.buffer);
}

bool write_off_file(const Model& model, const std::string& path) {
  // The temporary name ends in neither "off" nor any model name, so a file
  // left behind by a crash is never catalogued.
  static std::atomic<unsigned> serial{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  Out out;
  out.fd = fd;
  out.buffer.reserve(chunk_size + 4096);
  format(model, out);
  flush(out);
  bool ok = !out.failed && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

void save_model(const Model& model) { write_off_file(model, "tmp_" + current_file_name); }

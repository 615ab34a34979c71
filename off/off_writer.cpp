#include "off/off_writer.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <new>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "off/exact_float.h"
#include "off/temporary_file.h"
#include "parallel/parallel.h"
#include "sqrt2/array.h"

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

// "00" to "99", for writing two digits at a time.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// A plain decimal integer at p; returns the end. Needs 20 characters.
template <class Integer>
char* int_text(char* p, Integer value) {
  return std::to_chars(p, p + 20, value).ptr;
}

void put(Out& out, long long value) {
  char* first = room(out, 24);
  out.used += static_cast<std::size_t>(int_text(first, value) - first);
}

const double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// 10^e for e = -3 .. 5, as 10^e or 1 / 10^-e in double.
const double decade_starts[] = {1.0 / 1e3, 1.0 / 1e2, 1.0 / 1e1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5};

// A float as the stream's default formatting writes it: %g with six
// significant digits, at p; returns the end. Needs 32 characters. Magnitudes
// from 1e-4 to below 1e6 (fixed notation) are formatted here: x * 10^(5 - e)
// is exact in double for them, so rounding it to an integer rounds exactly as
// printf does. Everything else goes to to_chars, which follows printf too.
char* float_text(char* p, float value) {
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude >= 1e-4 && magnitude < 1e6) {
    // decimal exponent of the magnitude: the decades it has reached, from -4 on
    int e = -4;
    for (double start : decade_starts) e += magnitude >= start;
    double digits = std::nearbyint(magnitude * powers_of_ten[5 - e]);
    if (digits < 100000.0 && e > -4) digits = std::nearbyint(magnitude * powers_of_ten[5 - --e]);
    if (digits >= 1000000.0) {  // rounded up to the next power of ten
      digits /= 10.0;
      ++e;
    }
    if (digits >= 100000.0 && digits < 1000000.0 && e <= 5) {
      char six[6];
      const unsigned d = static_cast<unsigned>(digits);
      std::memcpy(six, digit_pairs + 2 * (d / 10000), 2);
      std::memcpy(six + 2, digit_pairs + 2 * (d / 100 % 100), 2);
      std::memcpy(six + 4, digit_pairs + 2 * (d % 100), 2);
      int last = 5;  // trailing zeros are dropped
      while (last > 0 && six[last] == '0') --last;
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
      return p;
    }
  }
  return std::to_chars(p, p + 32, value, std::chars_format::general, 6).ptr;
}

// What is written: the flat arrays with their options, or a Model's vertex
// and face lists with the default options.
struct Written {
  const sqrt2::MeshView* mesh;
  const Model* model;
  sqrt2::Digits digits;
  const sqrt2::Colours* colours;  // nullptr: no colours
};

std::size_t vertex_total(const Written& written) {
  return written.mesh ? written.mesh->positions.size() / 3 : written.model->vertices.size();
}

std::size_t face_total(const Written& written) {
  if (!written.mesh) return written.model->faces.size();
  return written.mesh->face_offsets.empty() ? 0 : written.mesh->face_offsets.size() - 1;
}

int colour_channels(const Written& written) { return written.colours ? written.colours->channels : 0; }

// A run of lines as the formatter reads them: `vertices` vertex lines, x, y,
// z of each at `positions` and, with colours, its colour's values at
// `colours`; then `faces` face lines, face f with the corners
// corners[face_offsets[f]] .. corners[face_offsets[f + 1] - 1].
struct FlatLines {
  const float* positions;
  const float* colours;  // nullptr: no colours
  std::size_t vertices;
  const int* face_offsets;
  const int* corners;
  std::size_t faces;
};

// A Model's records laid out flat, a run of lines at a time.
struct FlatCopy {
  sqrt2::array<float> positions;
  sqrt2::array<int> face_offsets;
  sqrt2::array<int> corners;
  bool refused = false;  // a record the flat arrays cannot hold was met
};

// Lines `first` .. `last` - 1 after the counts line (vertex lines first, then
// face lines): the flat arrays' own, or a Model's first three coordinates of
// each vertex and the count and first `n` corners of each face record,
// copied into `copy`. A vertex of fewer than three coordinates, or a face
// record without its count or with fewer corners, sets copy.refused instead.
FlatLines lines_of(const Written& written, std::size_t first, std::size_t last, FlatCopy& copy) {
  const std::size_t vertices = vertex_total(written);
  const std::size_t first_vertex = std::min(first, vertices), end_vertex = std::min(last, vertices);
  const std::size_t first_face = std::max(first, vertices) - vertices, end_face = std::max(last, vertices) - vertices;
  if (const sqrt2::MeshView* mesh = written.mesh) {
    const int channels = colour_channels(written);
    const float* colours =
        channels > 0 ? written.colours->values.data() + first_vertex * static_cast<std::size_t>(channels)
                     : nullptr;
    return {mesh->positions.data() + 3 * first_vertex, colours, end_vertex - first_vertex,
            mesh->face_offsets.data() + first_face, mesh->corners.data(), end_face - first_face};
  }
  const Model& model = *written.model;
  copy.positions.resize(3 * (end_vertex - first_vertex));
  float* position = copy.positions.data();
  for (std::size_t v = first_vertex; v < end_vertex; ++v, position += 3) {
    const std::vector<float>& current_v = model.vertices[v];
    if (current_v.size() < 3) copy.refused = true;
    if (copy.refused) return {};
    std::memcpy(position, current_v.data(), 3 * sizeof(float));
  }
  copy.face_offsets.resize(end_face - first_face + 1);
  copy.face_offsets[0] = 0;
  // room for quads, the faces the step makes, to begin with
  if (copy.corners.size() < 4 * (end_face - first_face)) copy.corners.resize(4 * (end_face - first_face));
  std::size_t used = 0;
  for (std::size_t f = first_face; f < end_face; ++f) {
    const std::vector<int>& current_f = model.faces[f];
    if (current_f.empty() || current_f[0] < 0 || static_cast<std::size_t>(current_f[0]) > current_f.size() - 1)
      copy.refused = true;
    if (copy.refused) return {};
    const std::size_t count = static_cast<std::size_t>(current_f[0]);
    if (used + count > copy.corners.size()) copy.corners.resize(std::max(2 * copy.corners.size(), used + count));
    // four at a time, in copies of a size the compiler knows
    const int* from = current_f.data() + 1;
    int* to = copy.corners.data() + used;
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) std::memcpy(to + k, from + k, 4 * sizeof(int));
    for (; k < count; ++k) to[k] = from[k];
    used += count;
    copy.face_offsets[f - first_face + 1] = static_cast<int>(used);
  }
  return {copy.positions.data(), nullptr, end_vertex - first_vertex, copy.face_offsets.data(), copy.corners.data(),
          end_face - first_face};
}

// A coordinate, or a colour value given as a float, with the digits asked for.
char* number_text(char* p, float value, bool exact) { return exact ? write_exact_float(p, value) : float_text(p, value); }

// The lines of `lines` into `out`. A vertex line is its coordinates, then,
// with colours, each colour value after a blank (integers rounded to nearest
// and held to 0 .. 255). A face line is the corner count, then each corner
// followed by one blank; lines of up to `short_face` corners are written in
// one piece.
void format_lines(const FlatLines& lines, const Written& written, Out& out) {
  const bool exact = written.digits == sqrt2::Digits::exact;
  const int channels = lines.colours ? written.colours->channels : 0;
  const bool integer_colours = channels > 0 && written.colours->integers;
  for (std::size_t v = 0; v < lines.vertices; ++v) {
    const float* current_v = lines.positions + 3 * v;
    char* const start = room(out, 7 * 33 + 1);  // three coordinates, up to four colour values
    char* p = number_text(start, current_v[0], exact);
    *p++ = ' ';
    p = number_text(p, current_v[1], exact);
    *p++ = ' ';
    p = number_text(p, current_v[2], exact);
    const float* colour = lines.colours + v * static_cast<std::size_t>(channels);
    for (int k = 0; k < channels; ++k) {
      *p++ = ' ';
      if (integer_colours) {
        const double rounded = std::floor(static_cast<double>(colour[k]) + 0.5);
        p = int_text(p, rounded >= 255.0 ? 255 : rounded >= 0.0 ? static_cast<long long>(rounded) : 0);
      } else {
        p = number_text(p, colour[k], exact);
      }
    }
    *p++ = '\n';
    out.used += static_cast<std::size_t>(p - start);
  }
  constexpr std::size_t short_face = 16;
  for (std::size_t f = 0; f < lines.faces; ++f) {
    const int begin = lines.face_offsets[f];
    const long long count = static_cast<long long>(lines.face_offsets[f + 1]) - begin;
    const std::size_t written = count > 0 ? static_cast<std::size_t>(count) : 0;
    const int* corners = lines.corners + begin;
    if (written <= short_face) {
      char* const start = room(out, 21 * (short_face + 1) + 1);
      char* p = int_text(start, count);
      *p++ = ' ';
      for (std::size_t j = 0; j < written; ++j) {
        p = int_text(p, corners[j]);
        *p++ = ' ';
      }
      *p++ = '\n';
      out.used += static_cast<std::size_t>(p - start);
      continue;
    }
    put(out, count);
    put(out, ' ');
    for (std::size_t j = 0; j < written; ++j) {
      put(out, static_cast<long long>(corners[j]));
      put(out, ' ');
    }
    put(out, '\n');
  }
}

// Hands the text of `piece` on to `out`: to its file (or its count), or after its text.
void append(Out& out, const Out& piece) {
  if (out.fd < 0 && !out.discard) {
    put(out, piece.buffer.data(), piece.used);
    return;
  }
  flush(out);
  if (!out.failed && out.fd >= 0 && !write_all(out.fd, piece.buffer.data(), piece.used)) out.failed = true;
  if (!out.failed) out.flushed += piece.used;
}

// The whole text. It is formatted a run of `lines_per_piece` lines at a
// time; a big mesh in rounds of one run per thread, handed on in order, so
// the text is the same whatever the number of threads and never sits in
// memory whole twice. While one round is formatted, one thread hands the
// round before on.
void format(const Written& written, Out& out) {
  const std::size_t vertices = vertex_total(written), faces = face_total(written);
  const char* keyword = colour_channels(written) > 0 ? "COFF\n" : "OFF\n";
  put(out, keyword, std::strlen(keyword));
  put(out, static_cast<long long>(vertices));
  put(out, ' ');
  put(out, static_cast<long long>(faces));
  put(out, " 666\n", 5);
  const std::size_t lines = vertices + faces;
  constexpr std::size_t lines_per_piece = 1 << 15;
  // no more threads than there are runs of lines
  const int threads = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(parallel::thread_count()), (lines + lines_per_piece - 1) / lines_per_piece));
  try {
    if (lines < 2 * lines_per_piece || threads == 1) {
      FlatCopy copy;
      for (std::size_t first = 0; first < lines && !out.failed && !copy.refused; first += lines_per_piece)
        format_lines(lines_of(written, first, std::min(lines, first + lines_per_piece), copy), written, out);
      if (copy.refused) errno = EINVAL, out.failed = true;
      return;
    }
    const std::size_t per_round = static_cast<std::size_t>(threads);
    std::vector<Out> pieces(2 * per_round);  // the round being formatted and the one before
    std::vector<FlatCopy> copies(per_round);
    auto round_pieces = [&](std::size_t round) { return pieces.data() + (round % 2) * per_round; };
    auto hand_on = [&](std::size_t round) {
      for (const Out* piece = round_pieces(round); piece != round_pieces(round) + per_round; ++piece)
        if (!out.failed) append(out, *piece);
    };
    const std::size_t rounds = (lines + lines_per_piece * per_round - 1) / (lines_per_piece * per_round);
    auto refused = [&] {
      return std::any_of(copies.begin(), copies.end(), [](const FlatCopy& copy) { return copy.refused; });
    };
    for (std::size_t round = 0; round < rounds && !out.failed && !refused(); ++round) {
      // task 0 hands the round before on; tasks 1 .. threads format this one
      parallel::for_pieces(threads + 1, [&](int task) {
        if (task == 0) {
          if (round > 0) hand_on(round - 1);
          return;
        }
        const std::size_t first =
            std::min(lines, (round * per_round + static_cast<std::size_t>(task - 1)) * lines_per_piece);
        Out& text = round_pieces(round)[task - 1];
        text.used = 0;
        format_lines(lines_of(written, first, std::min(lines, first + lines_per_piece), copies[task - 1]),
                     written, text);
      });
    }
    if (refused()) errno = EINVAL, out.failed = true;
    if (!out.failed) hand_on(rounds - 1);
  } catch (const std::bad_alloc&) {
    // A file is then not written (the caller removes what it holds); a text
    // in memory cannot be had at all.
    if (out.fd < 0 && !out.discard) throw;
    errno = ENOMEM;
    out.failed = true;
  }
}

// The text in memory; "" for a refused Model.
std::string formatted(const Written& written) {
  Out out;
  format(written, out);
  out.buffer.resize(out.failed ? 0 : out.used);
  return std::move(out.buffer);
}

// Formats the whole text into `fd` from its current offset, or only counts it
// with fd -1. Returns the number of characters, or -1 with errno set.
// `buffer` is the room to format in, taken before anything was opened.
long long put_text(const Written& written, int fd, std::string& buffer) {
  Out out;
  out.fd = fd;
  out.discard = fd < 0;
  out.buffer.swap(buffer);
  if (out.buffer.size() < chunk_size) out.buffer.resize(chunk_size);
  format(written, out);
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
bool write_in_place(const Written& written, const std::string& path, std::string& buffer) {
  // O_NOFOLLOW: a link put there since we looked is not written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int error = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    error = errno;
  else if (!S_ISREG(info.st_mode))
    error = EACCES;
  // One writer at a time: another save in place waits here until the first
  // has written all of its text, so the file ends as one whole text. A file
  // system that keeps no locks is written without.
  while (!error && ::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) {
      if (errno != ENOLCK && errno != EOPNOTSUPP) error = errno;
      break;
    }
  // The length is taken under the lock: another writer may have changed it.
  if (!error && ::fstat(fd, &info) != 0) error = errno;

  // reserve the new length
  const long long size = error ? -1 : put_text(written, -1, buffer);
  if (!error && size < 0) error = errno;
  if (!error && size > 0 && ::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    error = errno;
    // A reservation that failed part way may have lengthened the file.
    if (::ftruncate(fd, info.st_size) != 0) {
    }
  }

  // the new text over the old
  const long long length = error ? -1 : put_text(written, fd, buffer);
  if (!error && length < 0) error = errno;
  if (!error && ::ftruncate(fd, static_cast<off_t>(length)) != 0) error = errno;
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

bool write_formatted(const Written& written, const std::string& path) {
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

  // The temporary file: a short name beside the target that nobody can
  // guess (off/temporary_file.h), so it fits wherever the target's name does
  // and no one can take it first. It is named for the program's signal
  // handler from its making to its rename.
  // The buffer first: a lack of memory then leaves no file behind.
  std::string buffer(chunk_size, '\0');
  std::string temporary;
  // Made and named with every signal held back on this thread, so that a
  // handler run here never finds the file made but not yet named.
  sigset_t every_signal, signals_before;
  sigfillset(&every_signal);
  ::pthread_sigmask(SIG_BLOCK, &every_signal, &signals_before);
  const int fd = make_temporary_file(folder_of(path), mode & 0777, temporary);
  if (fd >= 0) name_temporary_file(temporary.c_str());
  const int making_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);
  errno = making_error;
  if (fd < 0) {
    // A folder we may not write, holding a target we may.
    if ((errno == EACCES || errno == EPERM) && regular) return write_in_place(written, path, buffer);
    return false;
  }

  // the whole text with the target's permission bits, on the disk, then renamed over it
  int error = 0;
  if (put_text(written, fd, buffer) < 0) error = errno;
  struct stat made {};
  if (!error && regular && (::fstat(fd, &made) != 0 || ((made.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)))
    error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error) ::unlink(temporary.c_str());
  withdraw_temporary_file(temporary.c_str());
  errno = error;
  return error == 0;
}

// The name the symbolic link `name` points to, in its place: a relative
// target read from the link's folder (the kernel then walks the folder's own
// links). Empty, with errno set, when the link cannot be read.
std::string link_target(const std::string& name) {
  std::string target(256, '\0');
  ssize_t got = 0;
  while ((got = ::readlink(name.c_str(), &target[0], target.size())) == static_cast<ssize_t>(target.size()))
    target.resize(2 * target.size());
  if (got <= 0) return std::string();
  target.resize(static_cast<std::size_t>(got));
  return target[0] == '/' ? target : folder_of(name) + target;
}

// Where the chain of symbolic links from `path` ends. A name that does not
// exist ends the chain too (a link to nothing, or no link). Empty, with
// errno set, when a link cannot be read or the chain does not end.
std::string end_of_links(const std::string& path) {
  std::string name = path;
  for (int links = 0; links <= 40; ++links) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT ? name : std::string();
    if (!S_ISLNK(info.st_mode)) return name;
    name = link_target(name);
    if (name.empty()) return name;
  }
  errno = ELOOP;
  return std::string();
}

// The descriptor N when the chain of links from `path` meets an entry N of
// this process's own descriptor folder (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, /proc/<our pid>/fd/N), else -1. Such a name is the open
// descriptor, which opening the name again does not give: a file open for
// appending would be replaced, a socket or another user's pipe not opened.
int own_descriptor(const std::string& path) {
  struct stat fds {}, thread_fds {};
  const bool have_fds = ::stat("/proc/self/fd", &fds) == 0;
  const bool have_thread_fds = ::stat("/proc/thread-self/fd", &thread_fds) == 0;
  if (!have_fds && !have_thread_fds) return -1;
  auto same = [](const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; };
  std::string name = path;
  for (int links = 0; links <= 40; ++links) {
    const std::size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!base.empty() && base.size() <= 9 && base.find_first_not_of("0123456789") == std::string::npos) {
      const std::string folder = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
      struct stat found {};
      if (::stat(folder.c_str(), &found) == 0 &&
          ((have_fds && same(found, fds)) || (have_thread_fds && same(found, thread_fds))))
        return std::stoi(base);
    }
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return -1;
    name = link_target(name);
    if (name.empty()) return -1;
  }
  return -1;
}

// Writes the text to the open descriptor `fd` from where it stands, as
// standard output is written for "-": nothing is cut or replaced.
bool write_to_descriptor(const Written& written, int fd) {
  std::string buffer(chunk_size, '\0');
  if (::fcntl(fd, F_GETFD) < 0) return false;
  errno = 0;
  if (put_text(written, fd, buffer) >= 0) return true;
  if (errno == 0) errno = EIO;
  return false;
}

// Writes the text straight into what `path` opens as: a FIFO (waiting for
// a reader, as `>` does), a pipe, a device or a terminal, where no file can
// be put beside it and renamed. O_TRUNC cuts only a regular file.
bool write_straight(const Written& written, const std::string& path) {
  std::string buffer(chunk_size, '\0');
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int error = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0) error = errno;
  if (!error && put_text(written, fd, buffer) < 0) error = errno ? errno : EIO;
  if (!error && S_ISREG(info.st_mode) && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  errno = error;
  return error == 0;
}

bool write_through_links(const Written& written, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Nothing there, or a link to nothing: the file is made where the links
    // end, as `>` makes it.
    if (errno != ENOENT) return false;
    const std::string target = end_of_links(path);
    return !target.empty() && write_formatted(written, target);
  }
  if (S_ISDIR(info.st_mode)) return errno = EISDIR, false;
  if (!S_ISREG(info.st_mode)) return write_straight(written, path);
  // A regular file is replaced where the links end, as write_off_file
  // replaces it. One that the chain's names do not lead to (reached through
  // /proc/<pid>/fd after it was renamed or removed) can only be written
  // through.
  const std::string target = end_of_links(path);
  if (target.empty()) return false;
  struct stat found {};
  if (::lstat(target.c_str(), &found) == 0 && found.st_dev == info.st_dev && found.st_ino == info.st_ino)
    return write_formatted(written, target);
  return write_straight(written, path);
}

}  // namespace

std::string format_off(const sqrt2::MeshView& mesh, const sqrt2::WriteOptions& options,
                       const sqrt2::Colours* colours) {
  return formatted({&mesh, nullptr, options.digits, colours});
}

std::string format_off(const Model& model) { return formatted({nullptr, &model, sqrt2::Digits::six, nullptr}); }

bool write_off_file(const sqrt2::MeshView& mesh, const std::string& path, const sqrt2::WriteOptions& options,
                    const sqrt2::Colours* colours) {
  const Written written{&mesh, nullptr, options.digits, colours};
  const int fd = own_descriptor(path);
  if (fd >= 0) return write_to_descriptor(written, fd);
  return write_formatted(written, path);
}

bool write_off_file(const Model& model, const std::string& path) {
  const Written written{nullptr, &model, sqrt2::Digits::six, nullptr};
  const int fd = own_descriptor(path);
  if (fd >= 0) return write_to_descriptor(written, fd);
  return write_formatted(written, path);
}

bool write_off_output(const sqrt2::MeshView& mesh, const std::string& path, const sqrt2::WriteOptions& options,
                      const sqrt2::Colours* colours) {
  const Written written{&mesh, nullptr, options.digits, colours};
  const int fd = own_descriptor(path);
  if (fd >= 0) return write_to_descriptor(written, fd);
  return write_through_links(written, path);
}

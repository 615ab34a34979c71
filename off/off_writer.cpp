#include "off/off_writer.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "files/replace_file.h"
#include "numbers/format_number.h"
#include "parallel/parallel.h"
#include "sqrt2/array.h"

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

constexpr std::size_t chunk_size = files::write_buffer_size;

// After a failed write the rest is dropped, chunk by chunk, so that the text
// does not pile up in memory.
void flush(Out& out) {
  if (out.fd < 0 && !out.discard) return;
  if (!out.failed && out.fd >= 0 && !files::write_all(out.fd, out.buffer.data(), out.used)) out.failed = true;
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

// A plain decimal integer at p; returns the end. Needs 20 characters.
template <class Integer>
char* int_text(char* p, Integer value) {
  return std::to_chars(p, p + 20, value).ptr;
}

void put(Out& out, long long value) {
  char* first = room(out, 24);
  out.used += static_cast<std::size_t>(int_text(first, value) - first);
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
char* number_text(char* p, float value, bool exact) { return exact ? numbers::write_exact_float(p, value) : numbers::write_six_digit_float(p, value); }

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
  if (!out.failed && out.fd >= 0 && !files::write_all(out.fd, piece.buffer.data(), piece.used)) out.failed = true;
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

// put_text of the Written at `written`, as files/replace_file.h calls it.
long long put_written(const void* written, int fd, std::string& buffer) {
  return put_text(*static_cast<const Written*>(written), fd, buffer);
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
  return files::replace_file(path, {put_written, &written});
}

bool write_off_file(const Model& model, const std::string& path) {
  const Written written{nullptr, &model, sqrt2::Digits::six, nullptr};
  return files::replace_file(path, {put_written, &written});
}

bool write_off_output(const sqrt2::MeshView& mesh, const std::string& path, const sqrt2::WriteOptions& options,
                      const sqrt2::Colours* colours) {
  const Written written{&mesh, nullptr, options.digits, colours};
  return files::write_output(path, {put_written, &written});
}

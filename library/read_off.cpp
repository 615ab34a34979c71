#include "sqrt2/read_off.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "library/arrays.h"
#include "off/off_diagnosis.h"
#include "off/off_lenient_reader.h"
#include "files/read_file.h"
#include "sqrt2/error.h"

namespace sqrt2 {

Mesh parse_off(std::string_view text, const ReadOptions& options, FileLines* lines, Colours* colours) {
  detail::require_threads(options.threads);
  const detail::CallThreads threads(options.threads);
  OffReadError error;
  std::vector<long long> face_lines, vertex_lines;
  VertexColours read_colours;
  const bool with_lines = lines && options.lenient;
  std::optional<MeshArrays> mesh =
      options.lenient ? parse_off_lenient(text, &error, with_lines ? &face_lines : nullptr,
                                          with_lines ? &vertex_lines : nullptr, colours ? &read_colours : nullptr)
                      : parse_off_strict(text, &error);
  if (!mesh) throw off_error(error.line, error.reason);
  if (lines && !options.lenient) {
    // the viewer's dialect: the header, the counts, then a line per vertex and per face
    const int vertices = vertex_count(*mesh), faces = face_count(*mesh);
    face_lines.resize(static_cast<std::size_t>(faces));
    vertex_lines.resize(static_cast<std::size_t>(vertices));
    for (int v = 0; v < vertices; ++v) vertex_lines[static_cast<std::size_t>(v)] = v + 3LL;
    for (int f = 0; f < faces; ++f) face_lines[static_cast<std::size_t>(f)] = vertices + f + 3LL;
  }
  if (lines) *lines = FileLines{std::move(face_lines), std::move(vertex_lines)};
  if (colours) *colours = detail::public_colours(std::move(read_colours));
  return detail::mesh_of(std::move(*mesh));
}

Mesh read_off(const std::string& path, const ReadOptions& options, FileLines* lines, Colours* colours) {
  std::string reason;
  errno = 0;
  const std::optional<files::TextBuffer> text = files::read_text_buffer(path, &reason);
  if (!text) {
    // The reader words a fault of the system as strerror does.
    const int cause = errno;
    throw file_error(path, reason, cause != 0 && reason == std::strerror(cause) ? cause : 0);
  }
  return parse_off(files::text_of(*text), options, lines, colours);
}

}  // namespace sqrt2

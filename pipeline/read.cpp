/*
 * Parses OFF text strictly or leniently and, on request, pairs the mesh with file lines: the
 * lenient parser records them as it reads, while for strict text they follow from the counts.
 */
#include "pipeline/read.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "off/off_diagnosis.h"
#include "off/off_lenient_reader.h"

std::optional<sqrt2::Mesh> read_mesh(std::string_view text, const ReadRequest& request, sqrt2::off_error* error) {
  std::vector<long long> face_lines, vertex_lines;
  const bool lenient_lines = request.lines && request.lenient;
  // The strict parser is not handed these two, so without the reset a caller's earlier values
  // would survive.
  if (request.colours) *request.colours = sqrt2::Colours();
  if (request.face_colours) *request.face_colours = false;
  std::optional<sqrt2::Mesh> mesh =
      request.lenient
          ? parse_off_lenient(text, error, lenient_lines ? &face_lines : nullptr,
                              lenient_lines ? &vertex_lines : nullptr, request.colours, request.face_colours)
          : parse_off_strict(text, error);
  if (!mesh || !request.lines) return mesh;
  if (!request.lenient) {
    // the viewer's dialect: the header, the counts, then a line per vertex and per face
    const int vertices = vertex_count(*mesh), faces = face_count(*mesh);
    face_lines.resize(static_cast<std::size_t>(faces));
    vertex_lines.resize(static_cast<std::size_t>(vertices));
    for (int v = 0; v < vertices; ++v) vertex_lines[static_cast<std::size_t>(v)] = v + 3LL;
    for (int f = 0; f < faces; ++f) face_lines[static_cast<std::size_t>(f)] = vertices + f + 3LL;
  }
  *request.lines = sqrt2::FileLines{std::move(face_lines), std::move(vertex_lines)};
  return mesh;
}

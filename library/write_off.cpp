/*
 * Writes a mesh as OFF text, to a string or to a file. The Mesh overloads pass a view to the
 * MeshView ones, which check all input before writing, so a refused mesh never reaches the file
 * call.
 */
#include "sqrt2/write_off.h"

#include <cerrno>

#include "library/arrays.h"
#include "off/off_writer.h"
#include "sqrt2/error.h"

namespace sqrt2 {

namespace {

void require_input(const MeshView& mesh, const WriteOptions& options, const Colours* colours) {
  detail::require_mesh(mesh);
  detail::require_threads(options.threads);
  // Comes after the mesh check because it relies on the vertex count; null colours skip it.
  if (colours) detail::require_colours(view_of(*colours), vertex_count(mesh));
}

}  // namespace

std::string format_off(const Mesh& mesh, const WriteOptions& options, const Colours* colours) {
  return format_off(view_of(mesh), options, colours);
}

std::string format_off(const MeshView& mesh, const WriteOptions& options, const Colours* colours) {
  require_input(mesh, options, colours);
  const detail::CallThreads threads(options.threads);
  // Without the leading `::` the name would find this function itself and not the global writer.
  return ::format_off(mesh, options, colours);
}

void write_off(const std::string& path, const Mesh& mesh, const WriteOptions& options, const Colours* colours) {
  write_off(path, view_of(mesh), options, colours);
}

void write_off(const std::string& path, const MeshView& mesh, const WriteOptions& options, const Colours* colours) {
  require_input(mesh, options, colours);
  const detail::CallThreads threads(options.threads);
  errno = 0;
  if (!write_off_file(mesh, path, options, colours))
    throw write_error(path, errno);
}

}  // namespace sqrt2

/*
 * Turns OFF text, passed in or read from a file, into a mesh, and throws when either stage fails.
 * Reading from a path ends in the text parser, so both entries share its thread check and its
 * off_error.
 */
#include "sqrt2/read_off.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "library/arrays.h"
#include "files/read_file.h"
#include "pipeline/read.h"
#include "sqrt2/error.h"

namespace sqrt2 {

Mesh parse_off(std::string_view text, const ReadOptions& options, FileLines* lines, Colours* colours) {
  detail::require_threads(options.threads);
  const detail::CallThreads threads(options.threads);
  off_error error;
  std::optional<Mesh> mesh = read_mesh(text, {options.lenient, lines, colours, nullptr}, &error);
  if (!mesh) throw error;
  return std::move(*mesh);
}

Mesh read_off(const std::string& path, const ReadOptions& options, FileLines* lines, Colours* colours) {
  std::string reason;
  errno = 0;
  const std::optional<files::TextBuffer> text = files::read_text_buffer(path, &reason);
  if (!text) {
    // The reader words a fault of the system as strerror does.
    const int cause = errno;
    // The errno value is passed on only if its wording equals the reader's reason; otherwise it
    // may stem from another call, and 0 is given.
    throw file_error(path, reason, cause != 0 && reason == std::strerror(cause) ? cause : 0);
  }
  return parse_off(files::text_of(*text), options, lines, colours);
}

}  // namespace sqrt2

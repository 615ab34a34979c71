#pragma once

// Replacing an output with a text only once the text is complete: a regular
// file through a temporary file beside it (files/temporary_file.h) renamed
// over it; a FIFO, pipe, device or terminal written straight; a name of one
// of this process's own descriptors written there. The text is formatted by
// the caller, as often as the replacement needs it.

#include <cstddef>
#include <string>

namespace files {

// The room a text is formatted in before it is handed to the file, taken
// before anything is opened, so that a lack of memory leaves no file behind.
constexpr std::size_t write_buffer_size = 1 << 20;

// A text to write: put(text, fd, buffer) writes all of it into `fd` from its
// current offset, or with fd -1 only counts it, formatting in `buffer` (at
// least write_buffer_size characters, which it may grow); it returns the
// number of characters, or -1 with errno set. It may be called twice.
struct TextWriter {
  long long (*put)(const void* text, int fd, std::string& buffer);
  const void* text;
};

// Replaces the file `path` with the text: written to a temporary file beside
// it (a name nobody can guess), flushed and renamed over `path`, so `path`
// holds the old text or all of the new one. A replaced file keeps its
// permission bits; a link at `path` is replaced, not followed; a folder,
// device, pipe or socket (ENOTSUP) at `path` or a file we may not write stays
// as it is. Only in a folder we may not write is a file we may write there
// written over in place, under a lock that makes another such save wait, its
// length reserved first, so that only an I/O error or the process ending
// after that costs the old text. A name that ends at one of this process's
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written to that
// descriptor, from where it stands, and nothing is replaced. Returns false
// with errno set when anything fails.
bool replace_file(const std::string& path, const TextWriter& text);

// Writes the text to what `path` names once its links are followed, as `>`
// does: a regular file (or nothing) where the links end is replaced as
// replace_file replaces it; a FIFO (once it has a reader), pipe, device or
// terminal is written straight; a folder is refused (EISDIR). A name that
// ends at one of this process's descriptors is that descriptor, written as
// replace_file writes it (also a socket, or a pipe of another user, which
// cannot be opened again by name). Returns false with errno set when
// anything fails.
bool write_output(const std::string& path, const TextWriter& text);

// Writes the `size` bytes at `data` to `fd`, going on after interrupted and
// short writes. Returns false with errno set when a write fails.
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace files

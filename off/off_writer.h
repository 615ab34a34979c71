#pragma once

// The OFF writer: a mesh's vertex and face lists as OFF text in the dialect
// the reader reads, in memory or as a file.

#include <cstddef>
#include <string>

#include "model/model.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"
#include "sqrt2/write_options.h"

// How the flat arrays are written (sqrt2/write_options.h: six digits or exact,
// each coordinate with the fewest digits that the reader reads back to the
// same float, write_exact_float in off/exact_float.h; the threads are the
// caller's). With `colours` of 3 or 4 channels, one colour per vertex, the
// text is COFF and each vertex line ends with its colour: integers rounded to
// nearest and held to 0 .. 255, or floats written as the coordinates are. No
// colours, or none of their channels, give OFF.

// The whole text: "OFF" (or "COFF"), "V F 666", one "x y z" line per vertex,
// one "n i1 ... in " line per face (a blank after every index). Equal meshes
// give equal bytes on any number of threads.
std::string format_off(const sqrt2::MeshView& mesh, const sqrt2::WriteOptions& options = {},
                       const sqrt2::Colours* colours = nullptr);

// The same text of a Model, six digits and no colours: the bytes of the flat
// arrays of the same mesh. Of a vertex only the first three coordinates are
// written, of a face record its count and that many corners. A Model whose
// records the flat arrays cannot hold (a vertex of fewer than three
// coordinates, a face record without its count or with fewer corners) gives "".
std::string format_off(const Model& model);

// Replaces the file `path` with the text: written to a temporary file beside
// it (a name nobody can guess, off/temporary_file.h), flushed and renamed
// over `path`, so `path` holds the old text or all of the new one. A replaced
// file keeps its permission bits; a link at `path` is replaced, not followed;
// a folder, device, pipe or socket (ENOTSUP) at `path` or a file we may not
// write stays as it is. Only in a folder we may not write is a file we may
// write there written over in place, under a lock that makes another such
// save wait, its length reserved first, so that only an I/O error or the
// process ending after that costs the old text. A name that ends at one of
// this process's descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
// written to that descriptor, from where it stands, and nothing is replaced.
// Returns false with errno set when anything fails.
bool write_off_file(const sqrt2::MeshView& mesh, const std::string& path, const sqrt2::WriteOptions& options = {},
                    const sqrt2::Colours* colours = nullptr);
// A Model's text as format_off(model); a Model it gives "" for is refused (EINVAL).
bool write_off_file(const Model& model, const std::string& path);

// Writes the text to what `path` names once its links are followed, as `>`
// does: a regular file (or nothing) where the links end is replaced as
// write_off_file replaces it; a FIFO (once it has a reader), pipe, device or
// terminal is written straight; a folder is refused (EISDIR). A name that
// ends at one of this process's descriptors is that descriptor, written as
// write_off_file writes it (also a socket, or a pipe of another user, which
// cannot be opened again by name). Returns false with errno set when
// anything fails.
bool write_off_output(const sqrt2::MeshView& mesh, const std::string& path, const sqrt2::WriteOptions& options = {},
                      const sqrt2::Colours* colours = nullptr);

// Writes the `size` bytes at `data` to `fd`, going on after interrupted and
// short writes. Returns false with errno set when a write fails.
bool write_all(int fd, const char* data, std::size_t size);

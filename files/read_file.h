#pragma once

// Reading a file or stream whole: a regular file at once, a stream (a pipe,
// a FIFO, standard input) as far as a judge of its start lets it be read.
// A failure is said by `reason`, when given: strerror's words for a fault of
// the system, else a short phrase.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sqrt2/array.h"

namespace files {

// The text of a file in a buffer that is not filled with zeros before the
// file is read into it (a model's file is tens of megabytes), an array of the
// store of big blocks: once the text is parsed, the arrays made next reuse its
// pages.
struct TextBuffer {
  sqrt2::array<char> bytes;
  std::size_t size = 0;
};
inline std::string_view text_of(const TextBuffer& buffer) { return {buffer.bytes.data(), buffer.size}; }

// The whole text of a regular file; anything else (missing file, directory,
// pipe, device) gives nothing and fills `reason`.
std::optional<TextBuffer> read_text_buffer(const std::string& file_name, std::string* reason);

// The rest of the regular file open at `fd`, `file_size` characters when it
// was looked at, read as read_text_buffer reads it: when the file has grown
// since, the buffer grows by a factor, not by a fixed step. `copied`, when
// given, gets the number of characters copied in growing it.
std::optional<TextBuffer> read_open_text_buffer(int fd, long long file_size, std::string* reason,
                                                std::size_t* copied = nullptr);

// How far the start of a stream settles whether a reader reads it on.
enum class StreamVerdict { undecided, refused, accepted };

// The blank and comment lines at a stream's start that a judge has passed
// over, so that each is looked at once however the stream comes in.
struct PassedLines {
  std::size_t characters = 0;
  long long lines = 0;
};

// A judge of a stream's start: `start` is what came in so far, `ended` that
// it is the whole stream; `context` is the caller's, handed through. A judge
// that refuses says why itself, through its context.
using StreamJudge = StreamVerdict (*)(std::string_view start, bool ended, PassedLines& passed, void* context);

// The whole text of `file_name`, or of standard input for "-". A regular file
// is read whole, as read_text_buffer reads it. A stream (a pipe or FIFO, or
// standard input that is no regular file) is read until `judge` settles its
// start: one it refuses is refused from there, without reading on (nothing,
// and `reason` left as it is); the rest is read only up to `stream_cap`
// characters in all, and a longer stream is refused, naming the cap. A FIFO
// by name is opened as `cat` opens it, waiting for a writer. Anything else
// (missing file, folder, device) gives nothing and fills `reason`.
std::optional<std::string> read_whole_input(const std::string& file_name, StreamJudge judge, void* context,
                                            std::size_t stream_cap, std::string* reason);

}  // namespace files

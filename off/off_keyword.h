#pragma once

// The header keyword of an OFF text as the lenient reader reads it, and the
// words in which a header is refused; the viewer's reader names its own
// refusals of such headers with them too (off/off_diagnosis.h).

#include <cstddef>
#include <string>
#include <string_view>

namespace off_keyword {

// What the first token of a header line says.
struct Keyword {
  enum Kind { counts, off, other_dimension, unknown } kind = unknown;
  std::size_t length = 0;  // characters of the keyword ("COFF") in the token
  bool colours = false, normals = false, texture = false;
};

// [ST][C][N]OFF, C and N in either order, each at most once; the counts may
// follow fused to it. 4 and n before OFF announce other than three
// coordinates. A token that starts as a number begins the counts of a file
// without a keyword. `token` is not empty.
Keyword read_keyword(std::string_view token);

// A token as a message may show it: short printable ASCII, else "".
std::string shown(std::string_view token);

// Why the lenient reader refuses the header token `token` read as `keyword`
// (of kind other_dimension or unknown).
std::string header_refusal(std::string_view token, const Keyword& keyword);

}  // namespace off_keyword

#pragma once

// Floats as text: %g with six significant digits, as the stream's default
// formatting writes them, and exact.
//
// Exact text is what the OFF reader reads back to the very same float: the
// reader parses a coordinate to double (correctly rounded), then narrows it to
// float (to nearest, ties to even). The fewest digits that do so are almost
// always to_chars' shortest form; format_number.cpp says when they are not and
// why nine significant digits always do.

#include <cstddef>
#include <string>
#include <vector>

namespace numbers {

// The most characters write_exact_float writes: "-1.23456789e-38".
constexpr std::size_t exact_float_max_chars = 15;

// Writes `value` at `first` and returns one past its last character (no
// terminator); `first` must have room for exact_float_max_chars. A finite
// value gets to_chars' shortest form when that reads back to the same bits
// (-0 included), otherwise the first of its %g forms of 1 to 9 significant
// digits that does; plain or with an exponent as to_chars writes them ("0.1",
// "1e+20", "1.5e-05"). Infinities are "inf" and "-inf". A nan is "nan" or "-nan" by
// its sign and reads back as the quiet nan of that sign (0x7fc00000 or
// 0xffc00000): its payload is not kept.
char* write_exact_float(char* first, float value);

// write_exact_float as a string.
std::string exact_float_text(float value);

// Appends one line "x y z\n" per vertex of `positions` (x, y, z of vertex i at
// 3i, 3i + 1, 3i + 2; a trailing part of fewer than three is not written),
// each coordinate as write_exact_float writes it.
void append_exact_position_lines(std::string& text, const std::vector<float>& positions);

// A float as the stream's default formatting writes it: %g with six
// significant digits, at p; returns the end. Needs 32 characters.
char* write_six_digit_float(char* p, float value);

}  // namespace numbers

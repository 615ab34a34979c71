#pragma once

// Floats as text: %g with six significant digits, as the stream's default
// formatting writes them (inline: it is the writer's hot loop), and exact.
//
// Exact text is what the OFF reader reads back to the very same float: the
// reader parses a coordinate to double (correctly rounded), then narrows it to
// float (to nearest, ties to even). The fewest digits that do so are almost
// always to_chars' shortest form; format_number.cpp says when they are not and
// why nine significant digits always do.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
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

// "00" to "99", for writing two digits at a time.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// 10^e for e = -3 .. 5, as 10^e or 1 / 10^-e in double.
inline constexpr double decade_starts[] = {1.0 / 1e3, 1.0 / 1e2, 1.0 / 1e1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5};

// A float as the stream's default formatting writes it: %g with six
// significant digits, at p; returns the end. Needs 32 characters. Magnitudes
// from 1e-4 to below 1e6 (fixed notation) are formatted here: x * 10^(5 - e)
// is exact in double for them, so rounding it to an integer rounds exactly as
// printf does. Everything else goes to to_chars, which follows printf too.
inline char* write_six_digit_float(char* p, float value) {
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude >= 1e-4 && magnitude < 1e6) {
    // decimal exponent of the magnitude: the decades it has reached, from -4 on
    int e = -4;
    for (double start : decade_starts) e += magnitude >= start;
    double digits = std::nearbyint(magnitude * powers_of_ten[5 - e]);
    if (digits < 100000.0 && e > -4) digits = std::nearbyint(magnitude * powers_of_ten[5 - --e]);
    if (digits >= 1000000.0) {  // rounded up to the next power of ten
      digits /= 10.0;
      ++e;
    }
    if (digits >= 100000.0 && digits < 1000000.0 && e <= 5) {
      char six[6];
      const unsigned d = static_cast<unsigned>(digits);
      std::memcpy(six, digit_pairs + 2 * (d / 10000), 2);
      std::memcpy(six + 2, digit_pairs + 2 * (d / 100 % 100), 2);
      std::memcpy(six + 4, digit_pairs + 2 * (d % 100), 2);
      int last = 5;  // trailing zeros are dropped
      while (last > 0 && six[last] == '0') --last;
      if (std::signbit(value)) *p++ = '-';
      if (e >= 0) {
        for (int i = 0; i <= e; ++i) *p++ = six[i];
        if (last > e) {
          *p++ = '.';
          for (int i = e + 1; i <= last; ++i) *p++ = six[i];
        }
      } else {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > e; --i) *p++ = '0';
        for (int i = 0; i <= last; ++i) *p++ = six[i];
      }
      return p;
    }
  }
  return std::to_chars(p, p + 32, value, std::chars_format::general, 6).ptr;
}

}  // namespace numbers

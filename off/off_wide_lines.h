#pragma once

// The fast path of the OFF readers for the short plain lines that most of a
// mesh file is made of; off/off_lines.cpp walks the characters of any other
// line.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numbers/scan_number.h"
#include "off/off_text.h"

namespace off_wide_lines {

using namespace numbers;
using namespace off_text;

// Most lines of a mesh file are short and plain: a few numbers, one blank
// apart. Such a line is read whole from masks of its characters (white space,
// digits, points, minus signs, line end), made 16 characters at a time: every
// number's extent, point and sign are known from the masks at once, so the
// numbers are found and read independently of one another, without a walk
// over their characters. A line that is long, or holds anything but plain
// decimals or indices, or would be refused, is left to the character walk,
// which reads every line; the wide path gives exactly what it gives.
constexpr std::ptrdiff_t wide_window = 64;  // characters looked at for one line
constexpr std::ptrdiff_t wide_margin = 16;  // read past the window by a word of eight
constexpr int wide_max_corners = wide_window / 2;  // more than such a line holds

// Bit i stands for character p[i] of the line.
struct LineMasks {
  std::uint64_t space;
  std::uint64_t digit;
  std::uint64_t point;
  std::uint64_t minus;
  int length;  // characters before the line's LF
};

// The masks of the line at `p`; false when its LF is not within the window.
// Needs wide_window characters from `p` on.
inline bool line_masks(const char* p, LineMasks& masks) {
#if defined(__SSE2__)
  auto bits = [](__m128i is) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is))); };
  auto in_range = [](__m128i x, char first, char count) {  // first <= x < first + count, unsigned
    const __m128i offset = _mm_sub_epi8(x, _mm_set1_epi8(first));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(count - 1))), offset);
  };
  std::uint64_t space = 0, digit = 0, point = 0, minus = 0, lf = 0;
  for (int chunk = 0; chunk < wide_window / 16; ++chunk) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk));
    const int shift = 16 * chunk;
    space |= bits(_mm_or_si128(in_range(x, '\t', 5), _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')))) << shift;
    digit |= bits(in_range(x, '0', 10)) << shift;
    point |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('.'))) << shift;
    minus |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('-'))) << shift;
    lf |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))) << shift;
    if (lf != 0) break;
  }
  if (lf == 0) return false;
  masks.length = __builtin_ctzll(lf);
  const std::uint64_t line = (std::uint64_t(1) << masks.length) - 1;
  masks.space = space & line;
  masks.digit = digit & line;
  masks.point = point & line;
  masks.minus = minus & line;
  return true;
#else
  (void)p;
  (void)masks;
  return false;
#endif
}

// The tokens of a line: bits of their first and of their last characters.
struct Tokens {
  std::uint64_t firsts;
  std::uint64_t lasts;
};

inline Tokens tokens_of(const LineMasks& masks) {
  const std::uint64_t in_tokens = ~masks.space & ((std::uint64_t(1) << masks.length) - 1);
  return {in_tokens & ~(in_tokens << 1), in_tokens & ~(in_tokens >> 1)};
}

// Takes the next token: its first and last character. False when none is left.
inline bool next_wide_token(Tokens& tokens, int& first, int& last) {
  if (tokens.firsts == 0) return false;
  first = __builtin_ctzll(tokens.firsts);
  last = __builtin_ctzll(tokens.lasts);
  tokens.firsts &= tokens.firsts - 1;
  tokens.lasts &= tokens.lasts - 1;
  return true;
}

// Characters first .. last.
inline std::uint64_t span(int first, int last) { return (std::uint64_t(2) << last) - (std::uint64_t(1) << first); }

// The token p[first .. last] as to_float reads it, when it is a plain decimal:
// an optional minus, at most eight digits, optionally a point and at most
// eight digits, at most 15 digits in all. Then its value is m / 10^f with m
// < 2^53 and f <= 8, both exact doubles, and the one division rounds as
// strtod does.
inline bool wide_decimal(const char* p, const LineMasks& masks, int first, int last, float& value) {
  const bool negative = ((masks.minus >> first) & 1) != 0;
  const int body_first = first + static_cast<int>(negative);
  const std::uint64_t body = span(body_first, last);
  const std::uint64_t point = masks.point & body;
  if ((masks.digit & body) != (body & ~point) || (point & (point - 1)) != 0) return false;
  const int point_at = point ? __builtin_ctzll(point) : last + 1;
  const int whole_digits = point_at - body_first;
  const int fraction_digits = point ? last - point_at : 0;
  if (whole_digits > 8 || fraction_digits > 8 || whole_digits + fraction_digits == 0 ||
      whole_digits + fraction_digits > 15)
    return false;
  const std::uint64_t mantissa =
      leading_digits_value(eight_characters(p + body_first), whole_digits) * whole_powers_of_ten[fraction_digits] +
      leading_digits_value(eight_characters(p + point_at + 1), fraction_digits);
  const double exact = static_cast<double>(mantissa) / exact_powers_of_ten[fraction_digits];
  value = static_cast<float>(negative ? -exact : exact);
  return true;
}

// The token p[first .. last] as to_int reads it, when it is one to seven digits.
inline bool wide_index(const char* p, const LineMasks& masks, int first, int last, int& value) {
  const std::uint64_t token = span(first, last);
  if ((masks.digit & token) != token || last - first >= 7) return false;
  value = static_cast<int>(leading_digits_value(eight_characters(p + first), last - first + 1));
  return true;
}

// A vertex line of three plain decimals (anything may follow them). Needs
// wide_window + wide_margin characters from `p` on.
inline bool wide_vertex_line(const char* p, float* xyz, const char*& next) {
  LineMasks masks;
  if (!line_masks(p, masks)) return false;
  Tokens tokens = tokens_of(masks);
  for (int i = 0; i < 3; ++i) {
    int first = 0, last = 0;
    if (!next_wide_token(tokens, first, last) || !wide_decimal(p, masks, first, last, xyz[i])) return false;
  }
  next = p + masks.length + 1;
  return true;
}

// A face line "n i1 ... in" of plain indices that the reader accepts
// (anything may follow them); its corners go to `face`. Needs wide_window +
// wide_margin characters from `p` on.
inline bool wide_face_line(const char* p, int vertex_count, int* face, int& n, const char*& next) {
  LineMasks masks;
  if (!line_masks(p, masks)) return false;
  Tokens tokens = tokens_of(masks);
  int first = 0, last = 0;
  if (!next_wide_token(tokens, first, last) || !wide_index(p, masks, first, last, n)) return false;
  if (n < 3 || n > wide_max_corners) return false;
  for (int k = 0; k < n; ++k) {
    if (!next_wide_token(tokens, first, last) || !wide_index(p, masks, first, last, face[k]) ||
        face[k] >= vertex_count)
      return false;
  }
  next = p + masks.length + 1;
  return true;
}

}  // namespace off_wide_lines

#pragma once

// Numbers in text as atoi and atof read them in the "C" locale, on the fast
// paths that the readers' hot loops take: runs of digits eight at a time, and
// plain decimals rounded exactly in double.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace numbers {

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Eight characters at once, for runs of digits: a number of a mesh file is a
// few digits long, and a loop over them mispredicts where each one ends. The
// word holds the characters from `p` on, the first in its lowest byte.
inline std::uint64_t eight_characters(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap64(word);
  return word;
}

// How many of the word's characters, from the first on, are digits (0 to 8).
inline int leading_digit_count(std::uint64_t word) {
  // Digits become bytes 0 to 9; adding 0x76 sets the top bit of every byte
  // from 10 on, without a carry into the next byte (the top bits are masked off
  // first and or'ed back after).
  const std::uint64_t values = word ^ 0x3030303030303030ULL;
  const std::uint64_t non_digits =
      (((values & 0x7f7f7f7f7f7f7f7fULL) + 0x7676767676767676ULL) | values) & 0x8080808080808080ULL;
  return non_digits == 0 ? 8 : __builtin_ctzll(non_digits) >> 3;
}

// The number written by the word's first `count` characters, digits all (0 to
// 8; none give 0).
inline std::uint32_t leading_digits_value(std::uint64_t word, int count) {
  // The digits move to the top bytes, zeros before them (two shifts, so that
  // no digits shift the word by 64); then pairs, fours and the eight are
  // combined by three multiplications.
  const int half_shift = 4 * (8 - count);
  std::uint64_t v = ((word ^ 0x3030303030303030ULL) << half_shift) << half_shift;
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000ff000000ffULL) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000ff000000ffULL) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

// The atoi rule over the characters from `p` to `end`: optional sign, then the
// longest run of decimal digits; no digits read as 0. Returns where the digits
// end, or nullptr for a value beyond int (atoi leaves it undefined).
inline const char* scan_int(const char* p, const char* end, int& value) {
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (end - p >= 8) {
    const std::uint64_t word = eight_characters(p);
    const int count = leading_digit_count(word);
    if (count < 8) {  // at most seven digits: within int
      const int magnitude = static_cast<int>(leading_digits_value(word, count));
      value = negative ? -magnitude : magnitude;
      return p + count;
    }
  }
  long long magnitude = 0;
  for (; p != end && is_digit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return nullptr;
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT_MAX) return nullptr;
  value = static_cast<int>(signed_value);
  return p;
}

// The atoi rule on a token; false for a value beyond int.
inline bool to_int(std::string_view token, int& value) {
  return scan_int(token.data(), token.data() + token.size(), value) != nullptr;
}

inline constexpr std::uint64_t whole_powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// 10^0 .. 10^22, each exact in double.
inline constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal from `p` on: optional sign, digits with an optional point
// (at least one digit), an optional exponent e or E with optional sign and one
// to four digits. Gives its correctly rounded double and returns where it
// ends, or returns nullptr (value unspecified) when the text there is no such
// number or its value is not one this path rounds exactly: at most 19 digits
// whose integer m is at most 2^53, scaled by 10^e with |e| <= 22. Then m and
// 10^|e| are exact doubles and one multiplication or division rounds
// correctly, so the result is exactly what strtod gives.
inline const char* scan_plain_decimal(const char* p, const char* end, double& value) {
  // Most coordinates: a sign or none, up to seven digits, a point, up to 15
  // digits, no exponent; at most 15 digits in all, so m < 2^53 and e >= -15.
  if (end - p >= 25) {
    const bool negative = *p == '-';
    const char* q = p;
    if (negative || *p == '+') ++q;
    const std::uint64_t whole = eight_characters(q);
    const int whole_digits = leading_digit_count(whole);
    if (whole_digits < 8) {
      std::uint64_t mantissa = leading_digits_value(whole, whole_digits);
      int fraction_digits = 0;
      q += whole_digits;
      if (*q == '.') {
        const std::uint64_t first = eight_characters(q + 1);
        fraction_digits = leading_digit_count(first);
        mantissa = mantissa * whole_powers_of_ten[fraction_digits] + leading_digits_value(first, fraction_digits);
        if (fraction_digits == 8) {
          const std::uint64_t second = eight_characters(q + 9);
          const int more = leading_digit_count(second);
          mantissa = mantissa * whole_powers_of_ten[more] + leading_digits_value(second, more);
          fraction_digits += more;
        }
        q += 1 + fraction_digits;
      }
      const int digits = whole_digits + fraction_digits;
      if (digits > 0 && digits <= 15 && *q != 'e' && *q != 'E') {
        value = static_cast<double>(mantissa) / exact_powers_of_ten[fraction_digits];
        if (negative) value = -value;
        return q;
      }
    }
  }
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Digits beyond the 19th wrap the mantissa around, but such a number is refused.
  unsigned long long mantissa = 0;
  const char* const first_digit = p;
  for (; p != end && is_digit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  std::ptrdiff_t digits = p - first_digit, fraction_digits = 0;
  if (p != end && *p == '.') {
    const char* const first_fraction_digit = ++p;
    for (; p != end && is_digit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    fraction_digits = p - first_fraction_digit;
    digits += fraction_digits;
  }
  if (digits == 0 || digits > 19) return nullptr;
  int exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative_exponent = false;
    if (p != end && (*p == '+' || *p == '-')) {
      negative_exponent = *p == '-';
      ++p;
    }
    const char* const first_exponent_digit = p;
    for (; p != end && is_digit(*p) && p - first_exponent_digit < 4; ++p) exponent = exponent * 10 + (*p - '0');
    if (p == first_exponent_digit || (p != end && is_digit(*p))) return nullptr;
    if (negative_exponent) exponent = -exponent;
  }
  exponent -= static_cast<int>(fraction_digits);
  if (mantissa > (1ULL << 53) || exponent < -22 || exponent > 22) return nullptr;
  const double m = static_cast<double>(mantissa);
  value = exponent >= 0 ? m * exact_powers_of_ten[exponent] : m / exact_powers_of_ten[-exponent];
  if (negative) value = -value;
  return p;
}

// The atof rule in the "C" locale: the longest valid prefix of the token as a
// double (no prefix reads as 0.0), then narrowed to float.
float to_float(std::string_view token);

}  // namespace numbers

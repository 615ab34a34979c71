#include "numbers/format_number.h"

#include <charconv>
#include <cmath>
#include <cstring>

// Why the shortest form is checked, and why nine digits always suffice.
//
// to_chars' shortest form d of a float f is the decimal of fewest digits that
// rounds to f directly. The reader rounds twice, decimal to double D, then D
// to float. The two readings differ only when D is exactly the midpoint m
// between two floats while d is not: then the second rounding is a tie, goes
// to the even neighbour, and that may not be f. Any other D lies on the same
// side of every midpoint as d (rounding is monotonic, and midpoints, having
// 25 significant bits, are doubles), so it narrows to f.
//
// Nine digits: the correctly rounded nine-digit decimal d9 of a finite f lies
// within half a unit of its ninth digit, at most 5e-9 |f|, while the nearest
// midpoint is at least 2^-25 |f| (3e-8 |f|) away (the lower one of a power of
// two included; for subnormal floats the gap is coarser still). D lies within
// 2^-53 |d9| of d9 (floats are normal doubles), far short of any midpoint, so
// it narrows to f. As d9 rounds to f, the shortest form has at most nine digits
// too, and the search below ends by nine.
//
// tools/check_exact_floats.cpp reads back all 2^32 bit patterns through the
// reader's own conversion. Of all finite floats one, 0x15ae43fd, has a
// shortest form that double rounding turns into its neighbour: 7.038531e-26
// is a hair nearer 0x15ae43fd than the midpoint, but its nearest double is
// that midpoint, and the tie goes to the even 0x15ae43fe. It is written
// 7.0385307e-26. (So the reader takes 7.038531e-26 as 0x15ae43fe, whose own
// shortest form has eight digits; the writer keeps that form, which every
// reader, rounding once or twice, takes as 0x15ae43fe.)

namespace numbers {

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The reader's reading of a plain token: from_chars to double, then narrowed.
bool reads_back(const char* first, const char* last, float value) {
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(first, last, parsed);
  return error == std::errc() && end == last && same_bits(static_cast<float>(parsed), value);
}

}  // namespace

char* write_exact_float(char* first, float value) {
  char* const limit = first + exact_float_max_chars;
  if (std::isnan(value)) {
    // to_chars would write the same; spelled out so the payload plainly plays no part.
    const char* text = std::signbit(value) ? "-nan" : "nan";
    const std::size_t size = std::strlen(text);
    std::memcpy(first, text, size);
    return first + size;
  }
  const std::to_chars_result shortest = std::to_chars(first, limit, value);
  if (shortest.ec == std::errc() && (std::isinf(value) || reads_back(first, shortest.ptr, value)))
    return shortest.ptr;
  char* last = first;
  for (int precision = 1; precision <= 9; ++precision) {
    last = std::to_chars(first, limit, value, std::chars_format::general, precision).ptr;
    if (reads_back(first, last, value)) break;
  }
  return last;
}

std::string exact_float_text(float value) {
  char text[exact_float_max_chars];
  return std::string(text, write_exact_float(text, value));
}

void append_exact_position_lines(std::string& text, const std::vector<float>& positions) {
  const std::size_t vertices = positions.size() / 3;
  const std::size_t old_size = text.size();
  text.resize(old_size + vertices * 3 * (exact_float_max_chars + 1));
  char* out = &text[0] + old_size;
  for (std::size_t i = 0; i < vertices; ++i) {
    out = write_exact_float(out, positions[3 * i]);
    *out++ = ' ';
    out = write_exact_float(out, positions[3 * i + 1]);
    *out++ = ' ';
    out = write_exact_float(out, positions[3 * i + 2]);
    *out++ = '\n';
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
}

namespace {

// "00" to "99", for writing two digits at a time.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

const double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// 10^e for e = -3 .. 5, as 10^e or 1 / 10^-e in double.
const double decade_starts[] = {1.0 / 1e3, 1.0 / 1e2, 1.0 / 1e1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5};

// Magnitudes from 1e-4 to below 1e6 (fixed notation) are formatted here: x * 10^(5 - e)
// is exact in double for them, so rounding it to an integer rounds exactly as
// printf does. Everything else goes to to_chars, which follows printf too.
}  // namespace

char* write_six_digit_float(char* p, float value) {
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

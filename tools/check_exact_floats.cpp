// check_exact_floats [THREADS]: a one-off check over all 2^32 float bit
// patterns that the text write_exact_float gives reads back through the OFF
// reader's own conversion (numbers::to_float: to double, then to float) to
// the same bits, a nan to a nan of the same sign; and that a finite value's
// text also reads back when rounded to float at once (from_chars to float).
//
// It also checks that every finite float's nine-digit %g form reads back
// through double, and tells how close double rounding comes to biting:
// - how many finite floats' to_chars shortest form does not read back
//   through double (write_exact_float then takes a longer form), with the
//   first few;
// - the shortest forms that come nearest a midpoint between two floats (as a
//   share of the distance from the float to that midpoint);
// - the decimals of fewest digits that the reader takes, by the tie at a
//   midpoint, to the even float although they round directly to its odd
//   neighbour, and how many have fewer significant digits than the even
//   float's own shortest form (then fewer digits read back than to_chars gives).
// Exit status 0 when every pattern and every nine-digit form reads back, 1 otherwise.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "numbers/format_number.h"
#include "numbers/scan_number.h"

namespace {

float from_bits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint32_t to_bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Significant digits of a to_chars scientific form: its digits before the
// exponent, without leading and trailing zeros.
int significant_digits(std::string_view text) {
  const std::size_t e = text.find('e');
  if (e != std::string_view::npos) text = text.substr(0, e);
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  const std::size_t last = digits.find_last_not_of('0');
  return static_cast<int>(last - first + 1);
}

struct Near {
  double share = 0;  // |double(text) - f| / |midpoint - f|
  std::uint32_t bits = 0;
};

struct Tie {
  int digits = 99;         // significant digits of the decimal
  int even_digits = 0;     // those of the even float's shortest form
  std::uint32_t even = 0;  // the float the reader gives
  char text[32] = {};
};

struct Result {
  std::uint64_t wrong = 0;
  std::uint32_t first_wrong[8] = {};
  std::uint64_t shortest_fails = 0;
  std::uint32_t first_fails[8] = {};
  std::size_t longest = 0;
  std::vector<Near> nearest;  // largest shares, at most 8
  std::vector<Tie> ties;      // fewest digits, at most 8
  std::uint64_t shorter_ties = 0;
  std::uint64_t midpoint_reads = 0;
  std::uint64_t nine_digit_fails = 0;
};

void keep_near(std::vector<Near>& kept, Near near) {
  if (kept.size() == 8 && near.share <= kept.back().share) return;
  kept.insert(std::upper_bound(kept.begin(), kept.end(), near, [](const Near& a, const Near& b) { return a.share > b.share; }),
              near);
  if (kept.size() > 8) kept.pop_back();
}

void keep_tie(std::vector<Tie>& kept, const Tie& tie) {
  if (kept.size() == 8 && tie.digits >= kept.back().digits) return;
  kept.insert(std::upper_bound(kept.begin(), kept.end(), tie, [](const Tie& a, const Tie& b) { return a.digits < b.digits; }),
              tie);
  if (kept.size() > 8) kept.pop_back();
}

void check_range(std::uint64_t begin, std::uint64_t end, Result& result) {
  char text[64];
  for (std::uint64_t pattern = begin; pattern < end; ++pattern) {
    const std::uint32_t bits = static_cast<std::uint32_t>(pattern);
    const float value = from_bits(bits);

    // What the writer writes, read back by the reader.
    char* last = numbers::write_exact_float(text, value);
    result.longest = std::max(result.longest, static_cast<std::size_t>(last - text));
    const float read = numbers::to_float(std::string_view(text, static_cast<std::size_t>(last - text)));
    bool same = std::isnan(value) ? std::isnan(read) && std::signbit(read) == std::signbit(value)
                                  : to_bits(read) == bits;
    if (std::isfinite(value)) {
      // A reader that rounds the decimal to float at once reads the same.
      float direct = 0;
      same = same && std::from_chars(text, last, direct).ptr == last && to_bits(direct) == bits;
    }
    if (!same && result.wrong++ < 8) result.first_wrong[result.wrong - 1] = bits;
    if (!std::isfinite(value)) continue;

    // Nine significant digits, correctly rounded, always read back through double.
    last = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9).ptr;
    double nine = 0;
    std::from_chars(text, last, nine);
    if (to_bits(static_cast<float>(nine)) != bits) ++result.nine_digit_fails;
    if (std::signbit(value)) continue;

    // The shortest form through double: does it fail, how near a midpoint is it?
    last = std::to_chars(text, text + sizeof text, value).ptr;
    double parsed = 0;
    std::from_chars(text, last, parsed);
    if (static_cast<float>(parsed) != value && result.shortest_fails++ < 8)
      result.first_fails[result.shortest_fails - 1] = bits;
    const double f = value;
    const double up = std::nextafter(value, INFINITY), down = std::nextafter(value, -INFINITY);
    const double midpoint = parsed >= f ? (f + up) / 2 : (f + down) / 2;  // exact: 25 bits
    if (parsed == midpoint) ++result.midpoint_reads;
    else if (parsed != f) keep_near(result.nearest, {std::fabs(parsed - f) / std::fabs(midpoint - f), bits});

    // The midpoint above `value`: its fewest-digit decimal that reads as it as a double.
    const float next = std::nextafter(value, INFINITY);
    if (!std::isfinite(next)) continue;
    const double above = (f + static_cast<double>(next)) / 2;
    last = std::to_chars(text, text + sizeof text, above, std::chars_format::scientific).ptr;
    Tie tie;
    tie.digits = significant_digits(std::string_view(text, static_cast<std::size_t>(last - text)));
    if (tie.digits > 12 && !result.ties.empty() && result.ties.size() == 8) continue;
    const float even = (to_bits(value) & 1) == 0 ? value : next;
    std::memcpy(tie.text, text, static_cast<std::size_t>(last - text));
    char* even_last = std::to_chars(text, text + sizeof text, even, std::chars_format::scientific).ptr;
    tie.even_digits = significant_digits(std::string_view(text, static_cast<std::size_t>(even_last - text)));
    tie.even = to_bits(even);
    float direct = 0;
    std::from_chars(tie.text, tie.text + std::strlen(tie.text), direct);
    if (to_bits(direct) == tie.even) continue;  // a true tie, or on the even side: both readings agree
    if (tie.digits < tie.even_digits) ++result.shorter_ties;
    keep_tie(result.ties, tie);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const auto start = std::chrono::steady_clock::now();

  // Chunks of 2^24 patterns taken in turn by the threads.
  constexpr std::uint64_t chunk = std::uint64_t{1} << 24;
  constexpr std::uint64_t chunks = (std::uint64_t{1} << 32) / chunk;
  std::vector<Result> results(chunks);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (std::uint64_t c = static_cast<std::uint64_t>(t); c < chunks; c += static_cast<std::uint64_t>(threads))
        check_range(c * chunk, (c + 1) * chunk, results[c]);
    });
  for (std::thread& worker : workers) worker.join();

  // Chunks in order, so the first offenders are those of lowest bits.
  Result total;
  for (const Result& r : results) {
    for (std::uint64_t i = 0; i < r.wrong && i < 8; ++i)
      if (total.wrong + i < 8) total.first_wrong[total.wrong + i] = r.first_wrong[i];
    total.wrong += r.wrong;
    for (std::uint64_t i = 0; i < r.shortest_fails && i < 8; ++i)
      if (total.shortest_fails + i < 8) total.first_fails[total.shortest_fails + i] = r.first_fails[i];
    total.shortest_fails += r.shortest_fails;
    total.longest = std::max(total.longest, r.longest);
    for (const Near& near : r.nearest) keep_near(total.nearest, near);
    for (const Tie& tie : r.ties) keep_tie(total.ties, tie);
    total.shorter_ties += r.shorter_ties;
    total.midpoint_reads += r.midpoint_reads;
    total.nine_digit_fails += r.nine_digit_fails;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("patterns: 4294967296, threads: %d, %.1f s\n", threads, seconds);
  std::printf("not read back to the same bits: %" PRIu64 "\n", total.wrong);
  for (std::uint64_t i = 0; i < total.wrong && i < 8; ++i)
    std::printf("  0x%08" PRIx32 " %s\n", total.first_wrong[i], numbers::exact_float_text(from_bits(total.first_wrong[i])).c_str());
  std::printf("longest text: %zu characters\n", total.longest);
  std::printf("finite floats whose nine-digit %%g form does not read back through double: %" PRIu64 "\n",
              total.nine_digit_fails);
  std::printf("positive finite floats whose shortest form does not read back through double: %" PRIu64 "\n",
              total.shortest_fails);
  for (std::uint64_t i = 0; i < total.shortest_fails && i < 8; ++i) {
    char text[64];
    *std::to_chars(text, text + 63, from_bits(total.first_fails[i])).ptr = '\0';
    std::printf("  0x%08" PRIx32 " shortest %s, written %s\n", total.first_fails[i], text,
                numbers::exact_float_text(from_bits(total.first_fails[i])).c_str());
  }
  std::printf("positive finite floats whose shortest form reads as a midpoint double: %" PRIu64 "\n",
              total.midpoint_reads);
  std::printf("other shortest forms nearest a midpoint (share of the way from the float to it):\n");
  for (const Near& near : total.nearest) {
    char text[64];
    *std::to_chars(text, text + 63, from_bits(near.bits)).ptr = '\0';
    std::printf("  0x%08" PRIx32 " %s %.9f\n", near.bits, text, near.share);
  }
  std::printf("decimals of fewest digits read, by the tie, as the even float though nearer its odd neighbour:\n");
  for (const Tie& tie : total.ties)
    std::printf("  %s (%d digits) reads as 0x%08" PRIx32 " (shortest form %d digits)\n", tie.text, tie.digits,
                tie.even, tie.even_digits);
  std::printf("such decimals with fewer digits than the even float's shortest form: %" PRIu64 "\n",
              total.shorter_ties);
  return total.wrong == 0 && total.nine_digit_fails == 0 ? 0 : 1;
}

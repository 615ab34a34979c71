#include "numbers/scan_number.h"

#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace numbers {

namespace {

locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

float to_float(std::string_view token) {
  // Plain decimal tokens take the fast paths: scan_plain_decimal, then
  // from_chars, which rounds exactly as strtod does. Anything else (a leading
  // '+' beyond the first path, hex, inf, nan, out of range) goes to strtod
  // itself.
  double plain_value = 0.0;
  const char* const token_end = token.data() + token.size();
  if (scan_plain_decimal(token.data(), token_end, plain_value) == token_end) return static_cast<float>(plain_value);
  bool plain = token[0] != '+';
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
      plain = false;
      break;
    }
  }
  if (plain) {
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc()) return static_cast<float>(value);
    if (ec == std::errc::invalid_argument) return 0.0f;
  }
  // strtod needs a terminated string; the token is copied so that it cannot
  // read past the token's end.
  std::string copy(token);
  return static_cast<float>(strtod_l(copy.c_str(), nullptr, c_locale()));
}


}  // namespace numbers

/*
 * Sorts the first token of an OFF header and words its refusal. read_keyword fills a Keyword from
 * the token, and header_refusal makes a message from the two, quoting an unrecognised token only
 * if shown lets it through.
 */
#include "off/off_keyword.h"

#include "numbers/scan_number.h"

namespace off_keyword {

using numbers::is_digit;

Keyword read_keyword(std::string_view token) {
  Keyword keyword;
  const std::size_t off = token.find("OFF");
  if (off == std::string_view::npos) {
    // Without "OFF", "8" or "-3" begins the counts, while a lone "-" stays unknown.
    const bool signed_digit = token.size() > 1 && (token[0] == '+' || token[0] == '-') && is_digit(token[1]);
    if (is_digit(token[0]) || signed_digit) keyword.kind = Keyword::counts;
    return keyword;
  }
  const std::string_view after = token.substr(off + 3);
  // "OFF8" has a count fused to it and goes on; "OFFSET" stays unknown with length 0.
  if (!after.empty() && !is_digit(after[0]) && after[0] != '+' && after[0] != '-') return keyword;
  keyword.length = off + 3;
  std::string_view prefix = token.substr(0, off);
  if (prefix.substr(0, 2) == "ST") {
    keyword.texture = true;
    prefix.remove_prefix(2);
  }
  // "NCOFF" empties the prefix; "CCOFF" stops at its second C, and the leftover "C" makes it
  // unknown.
  for (; !prefix.empty(); prefix.remove_prefix(1)) {
    if (prefix[0] == 'C' && !keyword.colours)
      keyword.colours = true;
    else if (prefix[0] == 'N' && !keyword.normals)
      keyword.normals = true;
    else
      break;
  }
  if (prefix.empty())
    keyword.kind = Keyword::off;
  else if (prefix == "4" || prefix == "n" || prefix == "4n")
    keyword.kind = Keyword::other_dimension;
  return keyword;
}

std::string shown(std::string_view token) {
  if (token.empty() || token.size() > 32) return "";
  // Bytes above 127 fail one of the two tests whether char is signed or not.
  for (char c : token)
    if (c < '!' || c > '~') return "";
  return std::string(token);
}

std::string header_refusal(std::string_view token, const Keyword& keyword) {
  if (keyword.kind == Keyword::other_dimension)
    return "header " + std::string(token.substr(0, keyword.length)) +
           " announces other than three coordinates per vertex";
  const std::string name = shown(token);
  return name.empty() ? "first line holds no OFF header" : "header " + name + " is not an OFF header";
}

}  // namespace off_keyword

#include "sqrt2/error.h"

// The error the readers fill when they refuse a text, which the library
// throws as it is: defined with the readers, so that the programs built from
// them without the library have it too (the library exports it all the same).

namespace sqrt2 {

namespace {

std::string off_what(long long line, const std::string& cause) {
  return line > 0 ? "line " + std::to_string(line) + ": " + cause : cause;
}

}  // namespace

off_error::off_error(long long line, const std::string& cause)
    : std::runtime_error(off_what(line, cause)), line(line), cause(cause) {}

off_error::off_error() : off_error(0, "") {}

}  // namespace sqrt2

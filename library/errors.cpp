/*
 * Builds the messages of the library's exceptions, naming the path before the cause where a file
 * is involved.
 */
#include "sqrt2/error.h"

#include <system_error>

namespace sqrt2 {

namespace {

std::string write_what(const std::string& path, int error_number) {
  std::string what = "cannot write " + path;
  // With number 0 the message ends at the path, as in "cannot write a.off".
  if (error_number != 0) what += std::string(": ") + std::system_category().message(error_number);
  return what;
}

}  // namespace

file_error::file_error(const std::string& path, const std::string& cause, int error_number)
    : off_error(0, path + ": " + cause), path(path), error_number(error_number) {
  // The parameter hides the member, hence `this->`; the member holds the bare cause, while the
  // base was given it with the path in front.
  this->cause = cause;
}

mesh_error::mesh_error(const std::string& what) : std::invalid_argument(what) {}

too_big_error::too_big_error(const std::string& what) : reason(what) {}

const char* too_big_error::what() const noexcept { return reason.c_str(); }

write_error::write_error(const std::string& path, int error_number)
    : std::runtime_error(write_what(path, error_number)), path(path), error_number(error_number) {}

}  // namespace sqrt2

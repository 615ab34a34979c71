#pragma once

// The exceptions of the library. Each function says which it throws; besides
// them, std::bad_alloc when memory runs out.

#include <new>
#include <stdexcept>
#include <string>

#include "sqrt2/export.h"

namespace sqrt2 {

// Text or a file that is not read: `line` is the 1-based line at fault (0
// when the fault is no one line, such as a file that cannot be opened),
// `cause` says why. what() is "line L: cause", or the cause alone.
struct SQRT2_API off_error : std::runtime_error {
  off_error(long long line, const std::string& cause);
  off_error();  // no fault yet: line 0, no cause (what the readers fill when they refuse)
  long long line;
  std::string cause;
};

// A file that could not be opened or read (missing, a folder, a device, a
// pipe, a read error): an off_error of line 0 that names the file;
// `error_number` is the errno of the fault when the system gave one, else 0.
struct SQRT2_API file_error : off_error {
  file_error(const std::string& path, const std::string& cause, int error_number);
  std::string path;
  int error_number;
};

// Arrays that are no mesh (sqrt2/mesh.h says what one is), or options out of
// range; what() names the first fault.
struct SQRT2_API mesh_error : std::invalid_argument {
  explicit mesh_error(const std::string& what);
};

// Steps whose result could not be held: more vertices or corners than an int
// counts, or more memory than the machine has. Refused before any step is
// made; what() says which step and why.
struct SQRT2_API too_big_error : std::bad_alloc {
  explicit too_big_error(const std::string& what);
  const char* what() const noexcept override;
  std::string reason;
};

// A file that could not be written: `error_number` is the errno of the fault
// (0 when none was given).
struct SQRT2_API write_error : std::runtime_error {
  write_error(const std::string& path, int error_number);
  std::string path;
  int error_number;
};

}  // namespace sqrt2

#pragma once

#include <string>

// Why a text was not read: the 1-based line at fault (0 when the fault is not
// one line, such as a file that cannot be opened) and a short reason.
struct OffReadError {
  long long line = 0;
  std::string reason;
};

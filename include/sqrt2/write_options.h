#pragma once

// How OFF text is written (sqrt2/write_off.h).

#include "sqrt2/export.h"

namespace sqrt2 {

// six: each coordinate with six significant digits (%g), as the viewer
// writes; exact: with the fewest digits that read back to the same float.
enum class Digits { six, exact };

struct WriteOptions {
  Digits digits = Digits::six;
  int threads = 0;  // 1 or more; 0: every core the process may run on
};

}  // namespace sqrt2

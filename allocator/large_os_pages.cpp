// Large (2 MiB) OS pages for the allocator, turned on before main: the big
// arrays of a mesh are then faulted in and zeroed 2 MiB at a time, not 4 KiB.
// Where the kernel offers none, the allocator keeps to normal pages.

#include <mimalloc.h>

namespace {

const bool large_os_pages = [] {
  mi_option_set_enabled(mi_option_large_os_pages, true);
  return true;
}();

}  // namespace

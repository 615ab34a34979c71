#include "viewer/keep_libraries_mapped.h"

#include <dlfcn.h>
#include <link.h>

namespace {

// Another reference that is never released: the library stays mapped.
int keep_mapped(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}

}  // namespace

void keep_loaded_libraries_mapped() { dl_iterate_phdr(keep_mapped, nullptr); }

#pragma once

// The temporary file a save writes before renaming it over its target: made
// under a name nobody can guess, and named, while it exists, in one
// process-wide place that a program's own signal handler may read to remove
// it. Nothing here installs a handler.

#include <sys/types.h>

#include <string>

namespace files {

// Makes a new file in `folder` ("" or ending in '/') named ".tmp_save-" and
// 12 random letters and digits, with O_EXCL and `mode` (less the umask),
// trying other names while one is taken. Returns its descriptor (close on
// exec) and its name in `name`; -1 with errno set.
int make_temporary_file(const std::string& folder, mode_t mode, std::string& name);

// `name` (which must stay valid until withdrawn) as the temporary file being
// written now; one at a time is named, a second one meanwhile is not.
void name_temporary_file(const char* name);
// No longer names `name`, if it does.
void withdraw_temporary_file(const char* name);

// The temporary file being written now, nullptr when none. Async-signal-safe:
// a handler may unlink it (after its rename the name is simply gone).
const char* temporary_file_in_writing();

}  // namespace files

#pragma once

// The model catalogue: the model files of a directory, listed once at start.

// Lists `directory` with opendir/readdir and catalogues every entry whose whole
// name matches "(.*)(.off)": model_files gets the names under the ids
// first_model_id, first_model_id + 1, ... in listing order, next_model_id is set
// one past the last id and current_file_name to the first name (empty when none
// matched). Subdirectories, "." and ".." count like any other name.
// Returns false, with errno from opendir and the state unchanged, when the
// directory cannot be opened.
bool scan_model_files(const char* directory);

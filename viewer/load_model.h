#pragma once

// The strict reader's form that writes the viewer's mesh.

#include <string>

#include "model/model.h"

// Replaces current_model with the mesh of `file_name` (read_off_file) when the
// whole file was read; otherwise leaves current_model as it was. Returns
// current_model itself in both cases, so the caller's
// `current_model = load_model(name)` copies nothing. Reports nothing.
const Model& load_model(const std::string& file_name);

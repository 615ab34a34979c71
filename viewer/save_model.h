#pragma once

// The writer's form that saves under the viewer's file name.

#include "model/model.h"

// Saves `model` as "tmp_" + current_file_name in the working directory with
// write_off_file. A file that cannot be written is not written; nothing is
// reported.
void save_model(const Model& model);

/*
 * Joins the OFF writer to the viewer's current_file_name; callers pass only the mesh.
 */
#include "viewer/save_model.h"

#include "off/off_writer.h"
#include "viewer/viewer_state.h"

void save_model(const Model& model) { write_off_file(model, "tmp_" + current_file_name); }

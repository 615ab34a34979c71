#include "viewer/load_model.h"

#include <optional>
#include <utility>

#include "off/off_reader.h"
#include "viewer/viewer_state.h"

const Model& load_model(const std::string& file_name) {
  // The finished mesh is moved in, never copied; the mesh it replaces is freed here.
  if (std::optional<Model> model = read_off_file(file_name)) current_model = std::move(*model);
  return current_model;
}

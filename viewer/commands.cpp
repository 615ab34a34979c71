#include "viewer/commands.h"

#include <GL/glut.h>

#include <cstdlib>

#include "model/model.h"
#include "model/off_reader.h"
#include "model/off_writer.h"
#include "subdivision/subdivide.h"
#include "viewer/viewer_state.h"

namespace {

void subdivide_current_model() {
  current_model = subdivide(current_model.vertices, current_model.faces,
                            current_model.faces_for_vertex,
                            current_model.direct_neighbours_for_vertex,
                            current_model.non_direct_neighbours_for_vertex, alpha, beta);
}

// Writes the refined mesh, not the one shown before, to "tmp_" + current_file_name.
void subdivide_and_save() {
  subdivide_current_model();
  save_model(current_model);
}

// A file that cannot be read leaves current_model as it was.
void reload_model() { current_model = load_model(current_file_name); }

void zoom_in() { zoom = zoom - zoom_step; }

void zoom_out() { zoom = zoom + zoom_step; }

void toggle_axes() { show_axes = !show_axes; }

// The name becomes current even when its file cannot be read, so a later
// reload or save uses it.
void choose_model(int id) {
  const auto entry = model_files.find(id);
  if (entry == model_files.end()) return;
  current_file_name = entry->second;
  reload_model();
}

}  // namespace

void set_weights(float p) {
  alpha = p;
  beta = static_cast<float>(0.5 - static_cast<double>(alpha));
}

bool keyboard_command(unsigned char key) {
  switch (key) {
    case 'h': toggle_axes(); break;
    case 'x': zoom_out(); break;
    case 'z': zoom_in(); break;
    case 'a': subdivide_current_model(); break;
    case 'f': subdivide_and_save(); break;
    case 'r': reload_model(); break;
    default: break;  // no command, but still a redraw
  }
  return true;
}

bool menu_command(int value) {
  switch (value) {
    case 0: subdivide_current_model(); return true;
    case 1: subdivide_and_save(); return true;
    case 2: reload_model(); return true;
    case 3: zoom_in(); return true;
    case 4: zoom_out(); return true;
    case 5: toggle_axes(); return true;
    case 6: std::exit(0);
    // The presets take effect at the next subdivision; nothing to redraw.
    case 7: set_weights(0.4f); return false;
    case 8: set_weights(0.3f); return false;
    case 9: set_weights(0.2f); return false;
    case 10: set_weights(0.1f); return false;
    default: break;
  }
  for (int a = first_model_id; a < next_model_id; ++a) {
    if (a == value) {
      choose_model(a);
      return true;
    }
  }
  return false;
}

void keyboard(unsigned char key, int /*x*/, int /*y*/) {
  if (keyboard_command(key)) glutPostRedisplay();
}

void menu(int value) {
  if (menu_command(value)) glutPostRedisplay();
}

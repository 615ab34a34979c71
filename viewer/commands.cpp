#include "viewer/commands.h"

#include <GL/glut.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "blocks/block_store.h"
#include "model/model.h"
#include "off/off_reader.h"
#include "subdivision/step_memory.h"
#include "subdivision/vertex_rules.h"
#include "viewer/save_model.h"
#include "viewer/subdivide.h"
#include "viewer/viewer_state.h"

namespace {

// A step is begun only when its estimate, with a sixteenth more for the
// estimate's error, leaves free what the viewer needs meanwhile and after it:
// a base for the GL driver's code, thread stacks and the shaders it compiles
// as it goes (the menu's among them), and what the software renderer takes to
// draw the result. The renderer bins each frame into scenes and queues them
// for its rasteriser threads; when those fall behind (other work on the
// machine), most of the frame waits binned, and the allocator keeps the pages
// after it. Measured (Mesa 22.3 llvmpipe, mimalloc 2.0) with the rasteriser
// threads held back, the address space grew by 288 MiB for a frame of 10,000
// corners (2,500 quads), 544 MiB for 12,800, 736 MiB for 20,000, 1,536 MiB for
// 40,000, and by 3,008 MiB, the renderer's most, for 80,000 and 160,000: up
// to 43.5 KiB per corner drawn; at 20,000 corners 736, 736 and 640 MiB with
// 2, 15 and 32 rasteriser threads. With the threads running, on a machine of
// 15 cores beside other work, it grew by 0 to 256 MiB for up to 160,000
// quads. Without room for that the renderer draws nothing more, and the
// first shader it then compiles ends the process.
constexpr double memory_kept_free = 256.0 * 1024 * 1024;
constexpr double renderer_bytes_per_corner = 48.0 * 1024;
constexpr double renderer_most_bytes = 3072.0 * 1024 * 1024;

// What is kept free beside a step whose result has these counts.
double kept_free_bytes(const MeshCounts& result) {
  return memory_kept_free +
         std::min(renderer_bytes_per_corner * static_cast<double>(result.corners), renderer_most_bytes);
}

// Gives the pages of the heap's free blocks back to the system, and its
// free top where it can (the blocks stay for reuse), and unmaps the big
// blocks kept for arrays.
void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  blocks::release_kept_blocks();
}

bool step_fits_in_memory(const Model& model) {
  const MeshCounts counts = mesh_counts(model);
  const double needed = step_memory_bytes(counts);
  const double kept_free = kept_free_bytes(counts_after_step(counts));
  auto fits = [needed, kept_free] { return needed + needed / 16 + kept_free <= available_memory_bytes(); };
  if (fits()) return true;
  // Freed meshes may still hold pages that the system counts as taken; giving
  // them back takes a tenth of a second on a million quads, so only now.
  return_free_memory();
  return fits();
}

// Runs `operation` and says whether it ran to its end. One that runs out of
// memory (std::bad_alloc, or std::length_error from a size beyond what a
// container holds) ends early; what it changed must be whole at every point.
// The pages it had taken go back to the system at once.
template <typename Operation>
bool completes_in_memory(const Operation& operation) {
  bool completed = false;
  try {
    operation();
    completed = true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (!completed) return_free_memory();
  return completed;
}

// One step of current_model. It is not begun when its estimated memory is
// more than the system or the process's limits leave, and one that runs out
// of memory on the way leaves current_model as it was. Returns whether
// current_model now holds the step's result.
bool subdivide_current_model() {
  bool made = false;
  // subdivide builds the result apart and moves it in whole at its end; it
  // hands back current_model itself, so the assignment copies nothing.
  completes_in_memory([&] {
    if (!step_fits_in_memory(current_model)) return;
    current_model = subdivide(current_model.vertices, current_model.faces, current_model.faces_for_vertex,
                              current_model.direct_neighbours_for_vertex,
                              current_model.non_direct_neighbours_for_vertex, alpha, beta);
    made = true;
  });
  return made;
}

// Writes the refined mesh, not the one shown before, to "tmp_" + current_file_name;
// nothing when the step was not made. A file that cannot be written for want
// of memory is not written. With no file current no mesh was read, so there
// is nothing to refine or save.
void subdivide_and_save() {
  if (current_file_name.empty()) return;
  if (subdivide_current_model()) completes_in_memory([] { save_model(current_model); });
}

void zoom_in() { zoom = zoom - zoom_step; }

void zoom_out() { zoom = zoom + zoom_step; }

void toggle_axes() { show_axes = !show_axes; }

// Reads `file_name` and makes its mesh current_model and the name
// current_file_name, both or neither: a file that is not read (it cannot be
// opened, is not OFF, or its mesh does not fit in memory) leaves the mesh
// shown and its name as they were. Returns whether the file was read.
bool read_current_model(const std::string& file_name) {
  bool read = false;
  completes_in_memory([&] {
    std::optional<Model> model = read_off_file(file_name);
    if (!model) return;
    // The name is copied first: the moves cannot fail, so both change or neither.
    std::string name = file_name;
    current_model = std::move(*model);
    current_file_name = std::move(name);
    read = true;
  });
  return read;
}

void choose_model(int id) {
  const auto entry = model_files.find(id);
  if (entry != model_files.end()) read_current_model(entry->second);
}

}  // namespace

void load_current_file() { read_current_model(current_file_name); }

void load_first_model() {
  if (!read_current_model(current_file_name)) current_file_name.clear();
}

void set_weights(float p) {
  alpha = p;
  beta = beta_for_alpha(alpha);
}

bool keyboard_command(unsigned char key) {
  switch (key) {
    case 'h': toggle_axes(); break;
    case 'x': zoom_out(); break;
    case 'z': zoom_in(); break;
    case 'a': subdivide_current_model(); break;
    case 'f': subdivide_and_save(); break;
    case 'r': load_current_file(); break;
    default: break;  // no command, but still a redraw
  }
  return true;
}

bool menu_command(int value) {
  switch (value) {
    case menu_subdivide: subdivide_current_model(); return true;
    case menu_subdivide_and_save: subdivide_and_save(); return true;
    case menu_reload: load_current_file(); return true;
    case menu_zoom_in: zoom_in(); return true;
    case menu_zoom_out: zoom_out(); return true;
    case menu_toggle_axes: toggle_axes(); return true;
    case menu_exit: std::exit(0);
    // The presets take effect at the next subdivision; nothing to redraw.
    case menu_weights_0_4: set_weights(0.4f); return false;
    case menu_weights_0_3: set_weights(0.3f); return false;
    case menu_weights_0_2: set_weights(0.2f); return false;
    case menu_weights_0_1: set_weights(0.1f); return false;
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

// sqrt2-viewer: shows the OFF models of the working directory and refines
// them by sqrt(2) subdivision, driven by keys and a right-button menu.

#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "model/model.h"
#include "model/off_reader.h"
#include "viewer/catalogue.h"
#include "viewer/commands.h"
#include "viewer/help_panel.h"
#include "viewer/main_view.h"
#include "viewer/viewer_state.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SQRT2_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SQRT2_LEAK_CHECKED 1
#endif

#if defined(SQRT2_LEAK_CHECKED)
#include <dlfcn.h>
#include <link.h>

// Sanitizer builds only. freeglut's exit handler closes the display, which
// unloads the GL driver before the leak check at exit runs; the driver's
// blocks would then be reported under an unknown module that no suppression
// can name. Keeping every library loaded so far mapped until the process ends
// lets tests/lsan.supp name the GL stack, while our own leaks are still found.
namespace {
int keep_mapped(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}
void keep_loaded_libraries_mapped() { dl_iterate_phdr(keep_mapped, nullptr); }
}  // namespace
#else
namespace {
void keep_loaded_libraries_mapped() {}
}  // namespace
#endif

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);  // RGBA is GLUT's default mode
  glutInitWindowSize(window_width, window_height);
  glutInitWindowPosition(0, 0);
  const int main_window = glutCreateWindow("Sqrt(2) Subdivision");
  glutDisplayFunc(display);

  // The help panel has its display callback only: no input, no menu.
  glutCreateSubWindow(main_window, 0, 0, 280, 150);
  glutDisplayFunc(display_help);

  glutSetWindow(main_window);
  keep_loaded_libraries_mapped();  // the GL driver is loaded with the first window
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);
  glutMouseFunc(mouse);
  glutMotionFunc(motion);

  // Model menu: one entry per model file of the working directory.
  const int model_menu = glutCreateMenu(menu);
  if (!scan_model_files(".")) {
    perror("Could not open directory with 3D object files.");
    exit(1);
  }
  for (const auto& [id, file_name] : model_files) glutAddMenuEntry(file_name.c_str(), id);

  set_weights(0.5f);
  current_model = load_model(current_file_name);

  const int weights_menu = glutCreateMenu(menu);
  glutAddMenuEntry("Set alpha=0.4, beta=0.1", 7);
  glutAddMenuEntry("Set alpha=0.3, beta=0.2", 8);
  glutAddMenuEntry("Set alpha=0.2, beta=0.3", 9);
  glutAddMenuEntry("Set alpha=0.1, beta=0.4", 10);

  glutCreateMenu(menu);
  glutAddSubMenu("Choose model", model_menu);
  glutAddMenuEntry("Compute subdivision (press 'A')", 0);
  glutAddMenuEntry("Compute subdivision and save to file (press 'F')", 1);
  glutAddSubMenu("Change alpha and beta (default is alpha=0.5, beta=0)", weights_menu);
  glutAddMenuEntry("Reset (press 'R')", 2);
  glutAddMenuEntry("Zoom in (press 'Z')", 3);
  glutAddMenuEntry("Zoom out (press 'X')", 4);
  glutAddMenuEntry("Toggle coordinate system visibility (press 'H')", 5);
  glutAddMenuEntry("Exit", 6);
  glutAttachMenu(GLUT_RIGHT_BUTTON);

  init_gl();
  keep_loaded_libraries_mapped();
  glutMainLoop();
  return 0;
}

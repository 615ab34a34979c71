// sqrt2-viewer: shows the OFF models of the working directory and refines
// them by sqrt(2) subdivision, driven by keys and a right-button menu.

#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "viewer/catalogue.h"
#include "viewer/commands.h"
#include "viewer/help_panel.h"
#if defined(SQRT2_KEEP_LIBRARIES_MAPPED)
#include "viewer/keep_libraries_mapped.h"
#endif
#include "viewer/main_view.h"
#include "viewer/viewer_state.h"
#include "viewer/x_errors.h"

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  keep_running_on_x_errors();  // an empty menu's window is sized 0, which X refuses
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);  // RGBA is GLUT's default mode
  glutInitWindowSize(window_width, window_height);
  glutInitWindowPosition(0, 0);
  const int main_window = glutCreateWindow("Sqrt(2) Subdivision");
  glutDisplayFunc(display);

  // The help panel has its display callback only: no input, no menu.
  glutCreateSubWindow(main_window, 0, 0, 280, 150);
  glutDisplayFunc(display_help);

  glutSetWindow(main_window);
#if defined(SQRT2_KEEP_LIBRARIES_MAPPED)
  // Sanitizer builds: the GL driver came with the window and must stay
  // mapped until the leak check at exit, whichever way the process ends.
  keep_loaded_libraries_mapped();
#endif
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
  load_first_model();

  const int weights_menu = glutCreateMenu(menu);
  glutAddMenuEntry("Set alpha=0.4, beta=0.1", menu_weights_0_4);
  glutAddMenuEntry("Set alpha=0.3, beta=0.2", menu_weights_0_3);
  glutAddMenuEntry("Set alpha=0.2, beta=0.3", menu_weights_0_2);
  glutAddMenuEntry("Set alpha=0.1, beta=0.4", menu_weights_0_1);

  glutCreateMenu(menu);
  glutAddSubMenu("Choose model", model_menu);
  glutAddMenuEntry("Compute subdivision (press 'A')", menu_subdivide);
  glutAddMenuEntry("Compute subdivision and save to file (press 'F')", menu_subdivide_and_save);
  glutAddSubMenu("Change alpha and beta (default is alpha=0.5, beta=0)", weights_menu);
  glutAddMenuEntry("Reset (press 'R')", menu_reload);
  glutAddMenuEntry("Zoom in (press 'Z')", menu_zoom_in);
  glutAddMenuEntry("Zoom out (press 'X')", menu_zoom_out);
  glutAddMenuEntry("Toggle coordinate system visibility (press 'H')", menu_toggle_axes);
  glutAddMenuEntry("Exit", menu_exit);
  glutAttachMenu(GLUT_RIGHT_BUTTON);

  init_gl();
  glutMainLoop();
  return 0;
}

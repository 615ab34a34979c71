// sqrt2-viewer: shows the OFF models of the working directory and refines
// them by sqrt(2) subdivision, driven by keys and a right-button menu.

#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "viewer/catalogue.h"
#include "viewer/commands.h"
#include "viewer/help_panel.h"
#include "viewer/keep_libraries_mapped.h"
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
  keep_loaded_libraries_mapped();  // for leak reports at exit; the GL driver came with the window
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
  load_current_file();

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

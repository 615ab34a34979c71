#include "viewer/help_panel.h"

#include <GL/glut.h>

#include "viewer/viewer_state.h"

void display_help() {
  glClearColor(0.72f, 0.3f, 0.82f, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Baselines at 0.8, 0.6, ..., -0.8 in normalised coordinates: 15 pixels
  // apart in the 150-pixel panel, the first 15 below its top edge.
  float y = 0.8f;
  for (int i = 0; i < help_line_count; ++i) {
    glRasterPos3f(-1, y, 0);
    for (const char c : help_lines[i]) {
      glutBitmapCharacter(GLUT_BITMAP_8_BY_13, static_cast<signed char>(c));
    }
    y = static_cast<float>(static_cast<double>(y) - 0.2);
  }
  glFlush();
  glutSwapBuffers();
}

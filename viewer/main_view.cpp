/*
 * Draws the current mesh with fixed-function OpenGL and turns the view as the mouse drags it.
 * Pointer events go through mouse and motion into the shared rotation and drag variables, and
 * motion then asks GLUT for a redraw. display reads that state afresh on every frame: set_view
 * clears the buffers and loads the camera, then the axes and the faces are drawn over it. The
 * projection is separate, rebuilt by init_gl and reshape from the stored window size.
 */
#include "viewer/main_view.h"

#include <GL/glu.h>
#include <GL/glut.h>

#include <cstddef>

#include "model/model.h"
#include "viewer/viewer_state.h"

namespace {

// 45 degree field of view, near plane 1, far plane 1000.
void load_projection() {
  // Leaves GL_PROJECTION as the current matrix mode, so set_view has to select GL_MODELVIEW before
  // it loads the camera.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, static_cast<double>(projection_aspect(window_width, window_height)), 1.0,
                 1000.0);
}

// Positive half-axes: x yellow, y cyan, z magenta.
void draw_axes() {
  glLineWidth(3);
  glBegin(GL_LINE_STRIP);
  glColor3f(1, 1, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(300, 0, 0);
  glEnd();
  glBegin(GL_LINE_STRIP);
  glColor3f(0, 1, 1);
  glVertex3f(0, 0, 0);
  glVertex3f(0, 300, 0);
  glEnd();
  glBegin(GL_LINE_STRIP);
  glColor3f(1, 0, 1);
  glVertex3f(0, 0, 0);
  glVertex3f(0, 0, 300);
  glEnd();
}

// Truncation toward zero; a difference beyond the int range (never seen from
// X, whose coordinates are 16-bit) saturates instead of being undefined.
int truncate_to_int(float value) {
  // The bound is 2^31 because float cannot hold 2147483647 exactly; any float below 2^31 fits in
  // an int.
  if (value >= 2147483648.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(value);
}

}  // namespace

float projection_aspect(int width, int height) {
  const int w = width < 1 ? 1 : width;
  const int h = height < 1 ? 1 : height;
  // The casts keep the fraction: 960 x 640 gives 1.5, where integer division would give 1.
  return static_cast<float>(w) / static_cast<float>(h);
}

bool face_is_drawable(const std::vector<int>& face, const std::vector<std::vector<float>>& vertices) {
  // The empty test comes first: it guards face[0] here and keeps size() - 1 from wrapping below. A
  // triangle is {3, a, b, c}, so size() - 1 is 3; entries after the counted corners are ignored.
  if (face.empty() || face[0] < 0) return false;
  const std::size_t n = static_cast<std::size_t>(face[0]);
  if (face.size() - 1 < n) return false;
  for (std::size_t j = 1; j <= n; ++j) {
    const int index = face[j];
    if (index < 0 || static_cast<std::size_t>(index) >= vertices.size()) return false;
    if (vertices[static_cast<std::size_t>(index)].size() < 3) return false;
  }
  return true;
}

void note_mouse_button(int button, int x, int y) {
  if (button != GLUT_LEFT_BUTTON) return;
  dragging = 1;
  last_mouse_x = static_cast<float>(x);
  last_mouse_y = static_cast<float>(y);
}

bool drag_view(int x, int y) {
  if (dragging != 1) return false;
  // Whole pixels moved, then half a degree per pixel, both truncated toward
  // zero: a one-pixel step turns nothing, a three-pixel step turns by one.
  const int dx = truncate_to_int(static_cast<float>(x) - last_mouse_x);
  const int dy = truncate_to_int(static_cast<float>(y) - last_mouse_y);
  // Sideways movement turns about the vertical y axis, up and down movement about x: dx = -7 adds
  // -3 degrees to rotation_y.
  rotation_y = static_cast<float>(dx / 2) + rotation_y;
  rotation_x = static_cast<float>(dy / 2) + rotation_x;
  last_mouse_x = static_cast<float>(x);
  last_mouse_y = static_cast<float>(y);
  return true;
}

void init_gl() {
  glClearColor(0, 0, 0, 0);
  glShadeModel(GL_SMOOTH);
  glViewport(0, 0, window_width, window_height);
  load_projection();
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_POINT_SMOOTH);
  glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glFlush();
}

void reshape(int width, int height) {
  window_width = width;
  window_height = height;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, window_width, window_height);
  // Reads the window size stored above, so the assignments must come first.
  load_projection();
  glutPostRedisplay();
}

void set_view() {
  glClearColor(0.5, 0.5, 0.5, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // GL applies the last call to a vertex first: the mesh turns about y, then about x, and is then
  // moved away from the camera.
  glTranslatef(0, 0, -10.0f * zoom);
  glRotatef(rotation_x, 1, 0, 0);
  glRotatef(rotation_y, 0, 1, 0);
}

void display() {
  set_view();
  if (show_axes) draw_axes();
  const Model& model = current_model;
  const std::size_t face_count = model.faces.size();
  draw_model(face_count > 0x7fffffff ? 0x7fffffff : static_cast<int>(face_count), model.faces,
             model.vertices);
  glFlush();
  glutSwapBuffers();
}

void draw_model(int face_count, const std::vector<std::vector<int>>& faces,
                const std::vector<std::vector<float>>& vertices) {
  glLineWidth(2);
  for (int i = 0; i < face_count && static_cast<std::size_t>(i) < faces.size(); ++i) {
    const std::vector<int>& f = faces[static_cast<std::size_t>(i)];
    // Must precede glBegin: the loops below index corners and coordinates unchecked.
    if (!face_is_drawable(f, vertices)) continue;
    const int n = f[0];
    glBegin(GL_POLYGON);
    for (int j = 1; j <= n; ++j) {
      const std::vector<float>& v = vertices[static_cast<std::size_t>(f[static_cast<std::size_t>(j)])];
      glColor3f(0.88f, 0.5f, 0.99f);
      glVertex3f(v[0], v[1], v[2]);
    }
    glEnd();
    // The loop closes itself: the first corner is not sent again.
    glBegin(GL_LINE_LOOP);
    for (int j = 1; j <= n; ++j) {
      const std::vector<float>& v = vertices[static_cast<std::size_t>(f[static_cast<std::size_t>(j)])];
      glColor3f(1, 1, 1);
      glVertex3f(v[0], v[1], v[2]);
    }
    glEnd();
  }
}

void mouse(int button, int /*state*/, int x, int y) { note_mouse_button(button, x, y); }

void motion(int x, int y) {
  if (!drag_view(x, y)) set_view();
  glutPostRedisplay();
}

#pragma once

// The main view: the mesh filled and outlined, the coordinate axes, a
// perspective camera 10 * zoom from the origin, and turning by dragging.
// The GL routines need a current GL context; the arithmetic under them
// (projection_aspect, drag_view, note_mouse_button) needs none.

#include <vector>

// Aspect ratio handed to gluPerspective: width / height in float. A size
// below 1 pixel (a minimised window reports height 0) counts as 1, so the
// projection stays valid.
float projection_aspect(int width, int height);

// Whether draw_model can draw `face`: its record holds its count n >= 0 and n
// corners, and each corner names a vertex of `vertices` with three coordinates.
bool face_is_drawable(const std::vector<int>& face, const std::vector<std::vector<float>>& vertices);

// The left button, pressed or released, starts dragging and stores the
// pointer position; other buttons do nothing.
void note_mouse_button(int button, int x, int y);

// While dragging, turns the view by half the pointer move (each move
// truncated to whole pixels, then halved toward zero) and stores the new
// position, also when the turn is 0. Returns false, changing nothing, when
// no drag has begun.
bool drag_view(int x, int y);

// One-time GL set-up of the main window, before the main loop.
void init_gl();

// GLUT reshape callback: stores the size and resets viewport and projection.
void reshape(int width, int height);

// Grey background and the camera of zoom, rotation_x and rotation_y.
void set_view();

// GLUT display callback: camera, axes when show_axes is set, the mesh.
void display();

// Draws faces 0 .. face_count - 1 filled in lilac and outlined in white.
// Faces beyond the list, and faces that are not drawable, are skipped.
void draw_model(int face_count, const std::vector<std::vector<int>>& faces,
                const std::vector<std::vector<float>>& vertices);

// GLUT mouse callback; the button state is not examined.
void mouse(int button, int state, int x, int y);

// GLUT motion callback, for pointer moves while a button is held.
void motion(int x, int y);

#pragma once

// The keyboard and menu commands of the main window. The *_command functions
// carry out a command on the viewer state and say whether the main window is
// to be redrawn; keyboard and menu are the thin GLUT callbacks around them.

// The values of the menu entries; model ids follow from first_model_id on.
enum MenuValue : int {
  menu_subdivide = 0,
  menu_subdivide_and_save = 1,
  menu_reload = 2,
  menu_zoom_in = 3,
  menu_zoom_out = 4,
  menu_toggle_axes = 5,
  menu_exit = 6,
  menu_weights_0_4 = 7,
  menu_weights_0_3 = 8,
  menu_weights_0_2 = 9,
  menu_weights_0_1 = 10,
};

// Reads current_file_name into current_model, for the reload command. A file
// that cannot be read, is not OFF, or whose mesh does not fit in memory leaves
// current_model as it was. Reports nothing.
void load_current_file();

// Start-up: reads current_file_name, the first model file, as
// load_current_file does. When it is not read no mesh of a file is shown, and
// current_file_name becomes empty: no file is current. Reports nothing.
void load_first_model();

// alpha = p; beta = 0.5 - alpha, worked out in double from the stored float.
void set_weights(float p);

// Keys a, f, r, z, x and h (lower case only) subdivide, subdivide and save,
// reload, zoom in, zoom out and toggle the axes. A step whose memory the
// system or the process's limits do not leave is not begun (nor saved), and
// one that runs out of memory on the way leaves current_model as it was.
// With no file current (current_file_name empty) f does nothing.
// Every key, a command or not, asks for a redraw, so this always returns true.
bool keyboard_command(unsigned char key);

// Menu values 0..5 act as the keys a, f, r, z, x, h; 6 ends the process with
// exit(0) at once; 7..10 set the weights 0.4, 0.3, 0.2, 0.1; a model id
// chooses that model: when its file is read, its mesh and its name become
// current_model and current_file_name; otherwise both stay as they were.
// Returns false for the weight presets and for a value that is no command,
// true otherwise.
bool menu_command(int value);

// GLUT keyboard callback of the main window; the pointer position is unused.
void keyboard(unsigned char key, int x, int y);

// GLUT callback of all three menus.
void menu(int value);

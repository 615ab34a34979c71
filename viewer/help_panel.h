#pragma once

// The help panel: a 280 x 150 subwindow in the main window's top-left corner
// showing help_lines in white 8 x 13 bitmap text on purple.

// GLUT display callback of the help subwindow. Relies on the subwindow's own
// GL defaults: identity matrices, depth test off, current colour white.
void display_help();

#pragma once

// The process-wide state of the viewer. Start-up, the commands, the main view
// and the help panel read and write these directly.

#include <map>
#include <string>

#include "model/model.h"

// The mesh that is shown, refined and saved; replaced only as a whole.
extern Model current_model;

// File of the mesh shown, a bare name in the working directory; also the base
// of the saved file's name.
extern std::string current_file_name;

// Main window size in pixels; written by reshape.
extern int window_width;
extern int window_height;

// The camera stands 10 * zoom from the origin; each zoom command moves zoom
// by zoom_step.
extern float zoom;
extern const float zoom_step;

// View rotation in degrees about the x and the y axis; written by dragging.
extern float rotation_x;
extern float rotation_y;

// Whether the coordinate axes are drawn.
extern bool show_axes;

// Drag state: set to 1 by the first left-button event and never cleared;
// pointer position at the last drag event.
extern int dragging;
extern float last_mouse_x;
extern float last_mouse_y;

// Subdivision weights; beta is always set as 0.5 - alpha.
extern float alpha;
extern float beta;

// Model menu ids run from first_model_id to next_model_id - 1; model_files
// maps each id to its file name.
extern const int first_model_id;
extern int next_model_id;
extern std::map<int, std::string> model_files;

// Texts of the help panel and the number of them drawn.
extern const std::string help_lines[9];
extern const int help_line_count;

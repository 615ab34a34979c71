#include "viewer/viewer_state.h"

// Viewer state. The values are those that hold when the main loop starts,
// except alpha, beta and next_model_id, which start-up sets (0.5, 0 and one
// past the last model id) before any callback can run, and current_model and
// current_file_name, which start-up fills from the first model file.
Model current_model;
std::string current_file_name;
int window_width = 960;
int window_height = 640;
float zoom = 1.0f;
const float zoom_step = 0.1f;
float rotation_x = 30.0f;
float rotation_y = -40.0f;
bool show_axes = true;
int dragging = 0;
float last_mouse_x = 0.0f;
float last_mouse_y = 0.0f;
float alpha = 0.0f;
float beta = 0.0f;
const int first_model_id = 11;
int next_model_id = 0;
std::map<int, std::string> model_files;
const std::string help_lines[9] = {
    "Open menu - right click",
    "Reset = R",
    "Apply algorithm = A",
    "Apply and save to file = F",
    "Zoom in = Z",
    "Zoom out = X",
    "Toggle coordinate system = H",
    "Default alpha = 0.5, beta=0",
    "Change alpha and beta from menu",
};
const int help_line_count = 9;

#pragma once

// Drives the real viewer end to end: a private Xvfb per test, the viewer
// binary started in a fresh temporary folder of models, real X input through
// XTest, and pixels read back from the root window with XGetImage.
//
// Every wait polls for its condition with a timeout; nothing relies on a
// fixed sleep. Everything a test starts is ended by its own PID in TearDown,
// also when the test fails.

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/processes.h"

// Xlib's own handle types, declared here so that test files need not include
// Xlib (its macros None and Bool clash with GoogleTest).
struct _XDisplay;
using Display = _XDisplay;
using Window = unsigned long;

namespace e2e {

// ---- colours and frames -------------------------------------------------

struct Rgb {
  int r = 0, g = 0, b = 0;
};
inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(Rgb a, Rgb b) { return !(a == b); }
inline std::ostream& operator<<(std::ostream& out, Rgb c) {
  return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// The colours the viewer draws, as the 24-bit server stores them.
constexpr Rgb grey{128, 128, 128};
constexpr Rgb purple{184, 76, 209};
constexpr Rgb lilac{224, 128, 252};
constexpr Rgb white{255, 255, 255};
constexpr Rgb yellow{255, 255, 0};
constexpr Rgb cyan{0, 255, 255};
constexpr Rgb magenta{255, 0, 255};

// The face colour (0.88, 0.5, 0.99). Smooth shading interpolates the colour
// given at every corner, and llvmpipe lands on green 127 instead of 128 for
// part of the pixels of a face, so both count as lilac.
inline bool is_lilac(Rgb c) { return c.r == 224 && (c.g == 128 || c.g == 127) && c.b == 252; }

// A rectangle of the screen; `at` takes root coordinates.
struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<Rgb> pixels;  // row by row
};
Rgb pixel_at(const Frame& frame, int x, int y);
int count_colour(const Frame& frame, Rgb colour);
int count_lilac(const Frame& frame);
// Yellow, cyan and magenta pixels outside the help panel.
int axis_pixels(const Frame& frame);
bool same_pixels(const Frame& a, const Frame& b);
// Number of pixels that differ between two frames of the same rectangle.
int differing_pixels(const Frame& a, const Frame& b);

// ---- the X server ---------------------------------------------------------

struct XServer {
  Xvfb xvfb;
  Display* display = nullptr;
};

// Starts Xvfb on a free display (support/processes.h) and connects to it.
bool start_x_server(XServer& server, std::string& error);
void stop_x_server(XServer& server);

// ---- the viewer process ---------------------------------------------------

enum class Privileges { unchanged, without_dac_override };

struct ViewerProcess {
  pid_t pid = -1;
  Window window = 0;     // the main window, once found
  std::string log_path;  // its standard error
  bool exited = false;
  int wait_status = 0;  // as waitpid reports it, once exited
};

// Starts the viewer binary with `folder` as its working directory.
bool start_viewer(const XServer& server, const std::string& binary, const std::string& folder,
                  Privileges privileges, ViewerProcess& viewer, std::string& error);
// True once the process has ended; collects its status.
bool has_exited(ViewerProcess& viewer);
// Kills the process by its PID (if still running) and reaps it.
void stop_viewer(ViewerProcess& viewer);

// ---- windows --------------------------------------------------------------

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};
// Top-level windows with exactly this name.
std::vector<Window> windows_named(Display* display, const std::string& name);
Geometry window_geometry(Display* display, Window window);
std::string window_name(Display* display, Window window);
void resize_window(Display* display, Window window, int width, int height);
// Asks the window to close, as a window manager's close button does
// (WM_DELETE_WINDOW).
void request_close(Display* display, Window window);
// Children of a window (the help panel is the main window's child).
std::vector<Window> child_windows(Display* display, Window window);
// Mapped override-redirect windows named "freeglut menu", in stacking order.
std::vector<Geometry> open_menus(Display* display);

// ---- input ----------------------------------------------------------------

void move_pointer(Display* display, int x, int y);
// Types one character; upper-case letters are typed with Shift held.
void type_key(Display* display, char key);
void press_button(Display* display, int button);
void release_button(Display* display, int button);
// Press at `from`, move through every point of `path` (one motion event each),
// release at the last point.
struct Point {
  int x = 0, y = 0;
};
void drag(Display* display, int button, Point from, const std::vector<Point>& path);

// ---- pixels ---------------------------------------------------------------

// One XGetImage of the root window.
Frame grab(Display* display, int x, int y, int width, int height);

// ---- waiting --------------------------------------------------------------

// wait_until (support/processes.h) polls a condition every 10 ms.

// Generous, since fifteen servers may render at once under a sanitizer.
constexpr double timeout_seconds = 30;

// Main window geometry facts.
constexpr int window_width = 960;
constexpr int window_height = 640;
constexpr int panel_width = 280;
constexpr int panel_height = 150;
// A point in the main view, away from the panel, where keys are typed.
constexpr Point view_point{700, 500};
// Where menus are opened: inside the main view, with room on the right and
// below for the menu and its submenus, so freeglut flips none of them.
constexpr Point menu_point{400, 300};

// ---- the fixture ----------------------------------------------------------

// One private X server and one temporary folder per test; the test fills the
// folder, then calls launch().
class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Folder contents.
  void copy_sample(const std::string& sample, const std::string& as);
  void write_file(const std::string& name, const std::string& text);
  void make_directory(const std::string& name);
  std::string path_of(const std::string& name) const;
  bool file_exists(const std::string& name) const;
  std::vector<std::string> folder_entries() const;

  // Starts the viewer and waits for its first complete frame (grey view and
  // purple panel). Use with ASSERT_TRUE.
  bool launch(Privileges privileges = Privileges::unchanged);
  // Starts the viewer without waiting for its window.
  bool start_only(Privileges privileges);

  Frame grab_view() const;  // the whole main window, 960 x 640 at 0,0
  Frame grab_rect(int x, int y, int width, int height) const;

  // Types a key with the pointer over the main view, at key_point_.
  void key(char c);
  // Types `c` and waits until the main window's frame differs from `before`.
  bool key_and_wait_change(char c, const Frame& before);
  bool wait_for_frame(const std::function<bool(const Frame&)>& condition, Frame* last = nullptr);
  // Waits until every event sent so far has been handled and its frame is on
  // the screen: toggles the axes off and on again and waits for both frames.
  // Needs axes visible in the view.
  bool barrier();
  bool wait_for_exit();
  bool wait_for_file(const std::string& name, const std::string& content, std::string* last);

  // Opens the main menu with a right press at `at` (inside the main view)
  // and returns its geometry; false if no menu appears.
  bool open_main_menu(Point at, Geometry& menu);
  // Moves onto entry `index` of an open menu and waits until the submenu
  // it leads to is mapped; returns that submenu.
  bool hover_submenu(const Geometry& menu, int index, Geometry& submenu);
  // Clicks entry `index` of an open menu and waits until every menu is closed.
  bool click_entry(const Geometry& menu, int index);
  // Whole picks through the menus with real clicks, from `menu_point`.
  bool pick_main_entry(int entry);
  bool pick_weights_entry(int index);
  bool pick_model(const std::string& name);
  // The names the viewer listed at its start, in the order the directory
  // listing gave them, matched as whole names against "(.*)(.off)".
  const std::vector<std::string>& catalogue() const { return catalogue_; }
  // Launches and makes sure `name` is the model shown: at start the viewer
  // shows the first listed model, and the listing order is the file system's.
  bool launch_showing(const std::string& name, Privileges privileges = Privileges::unchanged);

  // How long each wait of these helpers polls before it gives up; a test
  // of very large meshes, whose frames take longer, sets more.
  double wait_seconds_ = timeout_seconds;

  XServer server_;
  ViewerProcess viewer_;
  std::string folder_;
  std::vector<std::string> catalogue_;
  Point key_point_ = view_point;  // where keys are typed; inside the main view
};

// Entry i of a menu whose window is at menu.x, menu.y.
inline Point menu_entry(const Geometry& menu, int index) { return {menu.x + 20, menu.y + 14 + 25 * index}; }
// Entries of a menu window of this height (25 px each, 4 px of border).
inline int menu_entry_count(const Geometry& menu) { return (menu.height - 4) / 25; }

// Main menu entries, in order.
enum MainMenuEntry {
  choose_model = 0,
  compute_subdivision,
  compute_and_save,
  change_weights,
  reset,
  zoom_in,
  zoom_out,
  toggle_axes,
  exit_entry,
};

}  // namespace e2e

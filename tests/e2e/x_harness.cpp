/*
 * Runs the real viewer on a private X server, feeds it faked input and reads back pixels, windows,
 * files and the exit status. The free functions wrap Xlib and XTest; the ViewerTest methods build
 * on them and share the server connection, the process record, the folder and the catalogue. A
 * test fills the folder first, then launches, because the catalogue is read just before the
 * process starts and later gives the menu rows. Input is only sent, never acknowledged by the
 * viewer, so results are polled with wait_until or fenced with barrier.
 */
#ifdef VIEWER_PATH

#include "e2e/x_harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/temp_folder.h"

namespace e2e {

// ---- frames -----------------------------------------------------------------

Rgb pixel_at(const Frame& frame, int x, int y) {
  // Coordinates are those of the screen, not of the frame: a grab at x = 100 of width 50 answers
  // for columns 100 to 149. Outside it the result is -1 in each channel, which no grabbed pixel
  // can equal.
  if (x < frame.x || y < frame.y || x >= frame.x + frame.width || y >= frame.y + frame.height)
    return Rgb{-1, -1, -1};
  // Rows are stored one after another: in a 960-wide frame at the origin, pixel (5, 2) has index 2
  // * 960 + 5 = 1925.
  return frame.pixels[static_cast<std::size_t>(y - frame.y) * frame.width + (x - frame.x)];
}

int count_colour(const Frame& frame, Rgb colour) {
  return static_cast<int>(std::count(frame.pixels.begin(), frame.pixels.end(), colour));
}

int count_lilac(const Frame& frame) {
  return static_cast<int>(std::count_if(frame.pixels.begin(), frame.pixels.end(), is_lilac));
}

// The position counts too, so equal pictures taken from different places are not the same.
bool same_pixels(const Frame& a, const Frame& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// The result is -1 when the frames hold different numbers of pixels, so a test for "more than n"
// fails then as well. Positions are not compared.
int differing_pixels(const Frame& a, const Frame& b) {
  if (a.pixels.size() != b.pixels.size()) return -1;
  int count = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
  return count;
}

namespace {

// Xlib's default handler would end the test process. With this one the failed call just returns
// its failure value, which the window functions below check. The handler serves the whole process,
// not one display.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// ---- the X server -------------------------------------------------------------

bool start_x_server(XServer& server, std::string& error) {
  if (!start_xvfb(server.xvfb, error)) return false;
  const std::string name = ":" + std::to_string(server.xvfb.number);
  server.display = XOpenDisplay(name.c_str());
  if (!server.display) {
    error = "cannot connect to " + name;
    // From here on a failure has a running Xvfb to undo. The display is still null, which
    // stop_x_server skips.
    stop_x_server(server);
    return false;
  }
  XSetErrorHandler(ignore_x_errors);  // windows may vanish while we look at them
  // XTestQueryExtension demands these outputs, but only its yes or no is used. Without XTest no
  // key, motion or button could be faked.
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(server.display, &event_base, &error_base, &major, &minor)) {
    error = "no XTest on " + name;
    stop_x_server(server);
    return false;
  }
  return true;
}

// The connection is closed before the server ends: Xlib treats a lost server as a fatal I/O error
// and would exit the test process. Clearing the pointer lets a second call skip the close.
void stop_x_server(XServer& server) {
  if (server.display) XCloseDisplay(server.display);
  server.display = nullptr;
  stop_xvfb(server.xvfb);
}

// ---- the viewer process -------------------------------------------------------

bool start_viewer(const XServer& server, const std::string& binary, const std::string& folder,
                  Privileges privileges, ViewerProcess& viewer, std::string& error) {
  // Drops the window and exit state of an earlier run, or has_exited would answer for the old
  // process.
  viewer = ViewerProcess{};
  // The logs lie beside the folder, not in it (/tmp/a gives /tmp/a.stderr), so they never show up
  // in folder_entries.
  viewer.log_path = folder + ".stderr";
  ProcessLaunch launch;
  // Only root has the capabilities to drop; anyone else lacks them already.
  if (privileges == Privileges::without_dac_override && geteuid() == 0)
    launch.argv = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", binary};
  else
    launch.argv = {binary};
  launch.environment = environment_with("DISPLAY", ":" + std::to_string(server.xvfb.number));
  launch.folder = folder;
  launch.stdout_path = folder + ".stdout";
  launch.stderr_path = viewer.log_path;
  viewer.pid = start_process(launch, error);
  return viewer.pid > 0;
}

// Once seen, the exit is remembered: a child can be reaped only once, so its status must be kept
// from that first time.
bool has_exited(ViewerProcess& viewer) {
  if (viewer.exited) return true;
  viewer.exited = has_ended(viewer.pid, viewer.wait_status);
  return viewer.exited;
}

// has_exited is asked first, so that no signal goes to the pid of a child already reaped, which
// the system may have given to another process.
void stop_viewer(ViewerProcess& viewer) {
  if (viewer.pid > 0 && !has_exited(viewer)) {
    viewer.wait_status = end_process(viewer.pid, SIGKILL, 5);
    viewer.exited = true;
  }
}

// ---- windows ------------------------------------------------------------------

std::string window_name(Display* display, Window window) {
  // Stays null for a window without a name, which then gives an empty string. A name that is
  // returned belongs to the caller and needs XFree.
  char* name = nullptr;
  std::string result;
  if (XFetchName(display, window, &name) && name) result = name;
  if (name) XFree(name);
  return result;
}

// Direct children only, in stacking order from bottom to top; empty if the window is gone.
std::vector<Window> child_windows(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    result.assign(children, children + count);
    if (children) XFree(children);
  }
  return result;
}

// Looks only at children of the root. That finds top-level windows as long as no window manager
// wraps them in frames of its own.
std::vector<Window> windows_named(Display* display, const std::string& name) {
  std::vector<Window> result;
  for (Window window : child_windows(display, DefaultRootWindow(display)))
    if (window_name(display, window) == name) result.push_back(window);
  return result;
}

Geometry window_geometry(Display* display, Window window) {
  XWindowAttributes attributes;
  Geometry geometry;
  if (XGetWindowAttributes(display, window, &attributes)) {
    // XWindowAttributes gives x and y relative to the parent, so the window's own origin is
    // translated to root coordinates instead. The call insists on the child output, which is not
    // used.
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &geometry.x, &geometry.y,
                          &child);
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    geometry.viewable = attributes.map_state == IsViewable;
  }
  return geometry;
}

void resize_window(Display* display, Window window, int width, int height) {
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // XSync waits until the server has handled the request, not until the viewer has reacted to it.
  XSync(display, False);
}

// Sends the message a window manager sends for its close button, so the viewer gets the chance to
// end by itself. With an empty event mask the event goes to the client that created the window.
void request_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

// Only mapped menus count, so an empty result means that every menu has closed; click_entry relies
// on this. A window that vanishes between the listing and the query is skipped.
std::vector<Geometry> open_menus(Display* display) {
  std::vector<Geometry> result;
  for (Window window : windows_named(display, "freeglut menu")) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) continue;
    if (attributes.override_redirect && attributes.map_state == IsViewable)
      result.push_back(window_geometry(display, window));
  }
  return result;
}

// ---- input ----------------------------------------------------------------------

void move_pointer(Display* display, int x, int y) {
  // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so there is
  // none.
  XTestFakeMotionEvent(display, 0, x, y, CurrentTime);
  XSync(display, False);
}

namespace {

void key_event(Display* display, KeySym symbol, bool down) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

}  // namespace

// The key must be a letter, a digit or a space: letters and digits are their own keysym names,
// while the space has to be given as XK_space. 'A' is typed as Shift held around 'a', since both
// share one key.
void type_key(Display* display, char key) {
  const bool upper = key >= 'A' && key <= 'Z';
  const KeySym symbol =
      key == ' ' ? XK_space : XStringToKeysym(std::string(1, upper ? static_cast<char>(key - 'A' + 'a') : key).c_str());
  if (upper) key_event(display, XK_Shift_L, true);
  key_event(display, symbol, true);
  key_event(display, symbol, false);
  if (upper) key_event(display, XK_Shift_L, false);
  XSync(display, False);
}

void press_button(Display* display, int button) {
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XSync(display, False);
}

void release_button(Display* display, int button) {
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
}

// Each point is a separate synced motion, and the button is released at the last one. An empty
// path makes a plain click at the start.
void drag(Display* display, int button, Point from, const std::vector<Point>& path) {
  move_pointer(display, from.x, from.y);
  press_button(display, button);
  for (Point point : path) move_pointer(display, point.x, point.y);
  release_button(display, button);
}

// ---- pixels ---------------------------------------------------------------------

Frame grab(Display* display, int x, int y, int width, int height) {
  Frame frame;
  frame.x = x;
  frame.y = y;
  // Reading the root window gives what is on the screen, open menus included. The rectangle must
  // lie within the screen; otherwise there is no image, and the frame comes back with zero size
  // and no pixels.
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(static_cast<std::size_t>(width) * height);
  // Counts the zero bits below the mask: 0xff0000 gives 16, 0xff00 gives 8, 0xff gives 0. The test
  // for a zero mask keeps the loop from running forever.
  auto shift_of = [](unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return shift;
  };
  const int red_shift = shift_of(image->red_mask), green_shift = shift_of(image->green_mask),
            blue_shift = shift_of(image->blue_mask);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      // With masks 0xff0000, 0xff00 and 0xff, the value 0xff8000 becomes red 255, green 128, blue
      // 0.
      const unsigned long value = XGetPixel(image, column, row);
      frame.pixels[static_cast<std::size_t>(row) * width + column] =
          Rgb{static_cast<int>((value & image->red_mask) >> red_shift),
              static_cast<int>((value & image->green_mask) >> green_shift),
              static_cast<int>((value & image->blue_mask) >> blue_shift)};
    }
  XDestroyImage(image);
  return frame;
}

// ---- the fixture ----------------------------------------------------------------

namespace {

// The names stay in readdir order, because pick_model takes a name's position as its menu row;
// sorting them here would make it click the wrong rows.
std::vector<std::string> list_models(const std::string& folder) {
  std::vector<std::string> names;
  // regex_match needs the whole name, and the unescaped dot stands for any character: "xoff"
  // matches, "off" and "cube.off.bak" do not.
  const std::regex pattern("(.*)(.off)");
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::regex_match(entry->d_name, pattern)) names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

}  // namespace

// A failed ASSERT here skips the test body, but TearDown still runs and has to cope with whatever
// was set up.
void ViewerTest::SetUp() {
  folder_ = make_temp_folder("sqrt2-e2e");
  ASSERT_FALSE(folder_.empty()) << std::strerror(errno);
  std::string error;
  ASSERT_TRUE(start_x_server(server_, error)) << error;
}

// The viewer goes first, so it neither loses its display nor writes into the folder while that is
// being removed.
void ViewerTest::TearDown() {
  stop_viewer(viewer_);
  stop_x_server(server_);
  if (!folder_.empty()) {
    remove_temp_folder(folder_);
    std::remove((folder_ + ".stderr").c_str());
    std::remove((folder_ + ".stdout").c_str());
  }
}

void ViewerTest::copy_sample(const std::string& sample, const std::string& as) {
  write_file(as, file_text(std::string(SAMPLES_DIR) + "/" + sample));
}

void ViewerTest::write_file(const std::string& name, const std::string& text) {
  // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes on.
  ASSERT_TRUE(put_file(path_of(name), text)) << "cannot write " << path_of(name);
}

void ViewerTest::make_directory(const std::string& name) {
  ASSERT_EQ(mkdir(path_of(name).c_str(), 0755), 0) << std::strerror(errno);
}

std::string ViewerTest::path_of(const std::string& name) const { return folder_ + "/" + name; }

// lstat does not follow links, so a dangling link exists too, as does a directory.
bool ViewerTest::file_exists(const std::string& name) const {
  struct stat info;
  return lstat(path_of(name).c_str(), &info) == 0;
}

// The leading :: is needed: inside the class the plain name would find this method, not the free
// function.
std::vector<std::string> ViewerTest::folder_entries() const { return ::folder_entries(folder_); }

bool ViewerTest::start_only(Privileges privileges) {
  // Files saved later, such as tmp_cube.off, are not in this list, so they cannot shift the
  // positions that pick_model uses.
  catalogue_ = list_models(folder_);  // what the viewer is about to list
  std::string error;
  if (!start_viewer(server_, VIEWER_PATH, folder_, privileges, viewer_, error)) {
    ADD_FAILURE() << error;
    return false;
  }
  return true;
}

bool ViewerTest::launch(Privileges privileges) {
  if (!start_only(privileges)) return false;
  Display* display = server_.display;
  const bool mapped = wait_until(
      [&] {
        // An exit ends the wait at once instead of using up the whole time; the check after the
        // loop tells it from success.
        if (has_exited(viewer_)) return true;
        for (Window window : windows_named(display, "Sqrt(2) Subdivision"))
          if (window_geometry(display, window).viewable) {
            viewer_.window = window;
            return true;
          }
        return false;
      },
      wait_seconds_);
  if (has_exited(viewer_) || !mapped) {
    ADD_FAILURE() << "the main window never became viewable; stderr: " << file_text(viewer_.log_path);
    return false;
  }
  // Right after mapping the screen is still black: wait for the first frames
  // of both windows.
  const bool drawn = wait_until(
      [&] {
        // One pixel is near the lower right corner of the view, the other near that of the 280 x
        // 150 panel, so both windows must have been drawn.
        const Frame corner = grab(display, 0, 0, window_width, window_height);
        return pixel_at(corner, 950, 630) == grey && pixel_at(corner, 275, 145) == purple;
      },
      wait_seconds_);
  if (!drawn) ADD_FAILURE() << "no grey view and purple panel; stderr: " << file_text(viewer_.log_path);
  move_pointer(display, view_point.x, view_point.y);
  return drawn;
}

Frame ViewerTest::grab_view() const { return grab(server_.display, 0, 0, window_width, window_height); }

Frame ViewerTest::grab_rect(int x, int y, int width, int height) const {
  return grab(server_.display, x, y, width, height);
}

// Under X's default focus, keys go to the window beneath the pointer, which a menu click may have
// left elsewhere.
void ViewerTest::key(char c) {
  move_pointer(server_.display, key_point_.x, key_point_.y);
  type_key(server_.display, c);
}

// The last frame is handed out on a timeout as well, and it is the very one the condition judged,
// not a later grab.
bool ViewerTest::wait_for_frame(const std::function<bool(const Frame&)>& condition, Frame* last) {
  Frame frame;
  const bool met = wait_until(
      [&] {
        frame = grab_view();
        return condition(frame);
      },
      wait_seconds_);
  if (last) *last = frame;
  return met;
}

// The earlier frame must be grabbed before the call. A key that changes nothing uses up the wait
// and gives false.
bool ViewerTest::key_and_wait_change(char c, const Frame& before) {
  key(c);
  return wait_for_frame([&](const Frame& frame) { return !same_pixels(frame, before); });
}

// Only exact matches of the three axis colours count. The panel's corner is left out, going by
// screen coordinates, so partial grabs work too.
int axis_pixels(const Frame& frame) {
  int count = 0;
  for (int y = frame.y; y < frame.y + frame.height; ++y)
    for (int x = frame.x; x < frame.x + frame.width; ++x) {
      if (x < panel_width && y < panel_height) continue;
      const Rgb c = pixel_at(frame, x, y);
      count += c == yellow || c == cyan || c == magenta;
    }
  return count;
}

// The axes must be on and partly visible at the call, since the first toggle has to hide them; the
// second one puts them back.
bool ViewerTest::barrier() {
  // Each toggle redraws the whole window in one swap, after every event sent
  // before it has been handled; so once the axes are back, the frame on the
  // screen is the one that follows all earlier input.
  key('h');
  // Without this wait the next one could be met by the old frame, which still shows the axes.
  if (!wait_for_frame([](const Frame& frame) { return axis_pixels(frame) == 0; })) return false;
  key('h');
  return wait_for_frame([](const Frame& frame) { return axis_pixels(frame) > 0; });
}

bool ViewerTest::wait_for_exit() {
  return wait_until([&] { return has_exited(viewer_); }, wait_seconds_);
}

// An older or half-written file just leads to another try, as the whole text is compared each
// time. The last text read is handed out for the failure message; it is empty if the file never
// appeared.
bool ViewerTest::wait_for_file(const std::string& name, const std::string& content, std::string* last) {
  std::string text;
  const bool met = wait_until(
      [&] {
        if (!file_exists(name)) return false;
        text = file_text(path_of(name));
        return text == content;
      },
      wait_seconds_);
  if (last) *last = text;
  return met;
}

// No menu may be open beforehand, since the first one found is taken as the new one. The button is
// released even on a timeout, so it cannot stay down for later input.
bool ViewerTest::open_main_menu(Point at, Geometry& menu) {
  Display* display = server_.display;
  move_pointer(display, at.x, at.y);
  press_button(display, 3);
  const bool opened = wait_until(
      [&] {
        const std::vector<Geometry> menus = open_menus(display);
        if (menus.empty()) return false;
        menu = menus.front();
        return true;
      },
      wait_seconds_);
  release_button(display, 3);
  return opened;
}

// The index counts from 0, and the position tells the submenu from its parent: for a menu at (100,
// 200) of width 150, entry 2 opens its submenu at (250, 250).
bool ViewerTest::hover_submenu(const Geometry& menu, int index, Geometry& submenu) {
  Display* display = server_.display;
  const Point entry = menu_entry(menu, index);
  // A pointer already resting on the entry might cause no motion event; coming from one pixel
  // aside makes sure that it moves.
  move_pointer(display, entry.x + 1, entry.y);
  move_pointer(display, entry.x, entry.y);
  return wait_until(
      [&] {
        // Opens beside its parent entry (tests keep menus away from the
        // screen edges, where freeglut would flip it).
        for (const Geometry& open : open_menus(display))
          if (open.x == menu.x + menu.width && open.y == menu.y + 25 * index) {
            submenu = open;
            return true;
          }
        return false;
      },
      wait_seconds_);
}

// Waits until all menus are gone, so they neither cover the next grab nor pass for the next menu.
// This also holds when the entry ends the viewer, whose windows vanish with it. The entry's effect
// may not be drawn yet; barrier waits for that.
bool ViewerTest::click_entry(const Geometry& menu, int index) {
  Display* display = server_.display;
  const Point entry = menu_entry(menu, index);
  move_pointer(display, entry.x + 1, entry.y);
  move_pointer(display, entry.x, entry.y);
  press_button(display, 1);
  release_button(display, 1);
  return wait_until([&] { return open_menus(display).empty(); }, wait_seconds_);
}

bool ViewerTest::pick_main_entry(int entry) {
  Geometry menu;
  return open_main_menu(menu_point, menu) && click_entry(menu, entry);
}

bool ViewerTest::pick_weights_entry(int index) {
  Geometry menu, weights;
  return open_main_menu(menu_point, menu) && hover_submenu(menu, change_weights, weights) &&
         click_entry(weights, index);
}

bool ViewerTest::pick_model(const std::string& name) {
  const std::vector<std::string>& names = catalogue_;
  const auto found = std::find(names.begin(), names.end(), name);
  // A missing name is reported here, before a row past the end of the menu could be clicked.
  if (found == names.end()) {
    ADD_FAILURE() << name << " is not catalogued";
    return false;
  }
  Geometry menu, models;
  return open_main_menu(menu_point, menu) && hover_submenu(menu, choose_model, models) &&
         click_entry(models, static_cast<int>(found - names.begin()));
}

bool ViewerTest::launch_showing(const std::string& name, Privileges privileges) {
  if (!launch(privileges)) return false;
  // Relies on the viewer showing the first catalogued model at start. The listing order is up to
  // the file system, so otherwise the model is picked by hand.
  if (!catalogue_.empty() && catalogue_.front() == name) return true;
  return pick_model(name) && barrier();
}

}  // namespace e2e

#endif  // VIEWER_PATH

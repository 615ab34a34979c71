#include "viewer/x_errors.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace {

// The refused request changes nothing on the server; freeglut and the GL
// driver carry on with the state they had.
int ignore_protocol_error(Display*, XErrorEvent*) { return 0; }

// Xlib calls this with its own locks held, maybe inside a GL call, and the
// connection cannot be used again: only _exit is safe here.
int end_on_lost_connection(Display*) {
  static const char message[] = "sqrt2-viewer: lost the connection to the X server\n";
  const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
  static_cast<void>(written);
  _exit(1);
}

}  // namespace

void keep_running_on_x_errors() {
  XSetErrorHandler(ignore_protocol_error);
  XSetIOErrorHandler(end_on_lost_connection);
}

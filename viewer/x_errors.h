#pragma once

// X errors that leave the viewer running. Xlib's default handlers end the
// process with exit(), and exit() runs freeglut's clean-up, which waits for
// a lock the GL driver holds when the error arrives inside one of its calls:
// the viewer would hang for good. Call once, after glutInit.
//
// A protocol error (a request the server refused, such as sizing the window
// of an empty menu to 0) is ignored without a word. A lost connection ends
// the process at once with status 1 and one line on standard error, through
// _exit, so no exit handler runs.
void keep_running_on_x_errors();

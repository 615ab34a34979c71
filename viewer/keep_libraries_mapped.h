#pragma once

// Keeps every shared library loaded so far mapped until the process ends;
// built into sanitizer builds only. freeglut's exit handler closes the
// display, which unloads the GL driver before the leak check at exit, and the
// driver's blocks would then be reported under a module no suppression can
// name. Our own leaks are still reported.
void keep_loaded_libraries_mapped();

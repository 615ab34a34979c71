#pragma once

// What the shared library exports: the functions and types of these headers,
// nothing of its insides.
#define SQRT2_API __attribute__((visibility("default")))

// The meshes and errors of these headers are standard containers and strings
// as libstdc++ lays them out by default, the way the library was built; a
// program built in a mode that lays them out otherwise would pass and take
// them misread, so it is refused here. (_GLIBCXX_ASSERTIONS keeps the layout
// and checks indices.)
#include <cstddef>  // the standard library's own settings

#if defined(_GLIBCXX_DEBUG)
#error "sqrt2: this program is built with -D_GLIBCXX_DEBUG, whose containers are laid out otherwise than those of the library; build it without (-D_GLIBCXX_ASSERTIONS checks indices and keeps the layout)"
#endif
#if defined(_GLIBCXX_USE_CXX11_ABI) && !_GLIBCXX_USE_CXX11_ABI
#error "sqrt2: this program is built with -D_GLIBCXX_USE_CXX11_ABI=0, whose strings are laid out otherwise than those of the library; build it without"
#endif

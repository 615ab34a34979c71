#pragma once

// Vectors for big arrays that are filled right after they are sized: the
// library's public array type (include/sqrt2/array.h), so that the meshes
// the reader and the step make are handed to the library's callers as they
// are.

#include "sqrt2/array.h"

template <class T>
using UninitialisedAllocator = sqrt2::uninitialised_allocator<T>;

template <class T>
using WorkingArray = sqrt2::array<T>;

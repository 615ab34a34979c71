#pragma once

// What the shared library exports: the functions and types of these headers,
// nothing of its insides.
#define SQRT2_API __attribute__((visibility("default")))

/*
 * Pairs alpha with the beta that brings their sum to one half.
 */
#include "subdivision/vertex_rules.h"

// Not clamped: alpha 0.75 gives -0.25.
float beta_for_alpha(float alpha) { return static_cast<float>(0.5 - static_cast<double>(alpha)); }

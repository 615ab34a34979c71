#pragma once

// A float's bits and back, for comparing coordinates exactly (nan and -0
// included) and for making floats of chosen bits.

#include <cstdint>
#include <cstring>

inline std::uint32_t to_bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float from_bits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

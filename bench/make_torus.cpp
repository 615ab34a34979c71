// make_torus RINGS SEGMENTS [quads|triangles] > torus.off
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/torus.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_torus RINGS SEGMENTS [quads|triangles]\n");
    return 2;
  }
  const int rings = std::atoi(argv[1]), segments = std::atoi(argv[2]);
  // atoi gives 0 for text that does not start with a number, so such an argument is refused here
  // too.
  if (rings < 3 || segments < 3) {
    std::fprintf(stderr, "make_torus: RINGS and SEGMENTS must be at least 3\n");
    return 2;
  }
  // The argc test comes first because argv[3] is null when only the two sizes are given.
  const bool triangles = argc == 4 && std::strcmp(argv[3], "triangles") == 0;
  const std::string text = torus_off(rings, segments, triangles);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// refine_off IN.off OUT.off [STEPS]: reads IN.off (leniently), refines it by
// STEPS sqrt(2) steps (default 1) on every core and writes OUT.off, as
// `sqrt2-subdivide --lenient -n STEPS IN.off OUT.off` does.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <sqrt2/error.h>
#include <sqrt2/read_off.h>
#include <sqrt2/refine.h>
#include <sqrt2/write_off.h>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: refine_off IN.off OUT.off [STEPS]\n");
    return 2;
  }
  try {
    sqrt2::ReadOptions reading;
    reading.lenient = true;
    sqrt2::RefineOptions refining;
    refining.steps = argc == 4 ? std::atoi(argv[3]) : 1;

    const sqrt2::Mesh mesh = sqrt2::read_off(argv[1], reading);
    const sqrt2::Mesh refined = sqrt2::refine(mesh, refining);
    sqrt2::write_off(argv[2], refined);
    std::printf("%d vertices, %d faces -> %d vertices, %d faces\n", sqrt2::vertex_count(mesh),
                sqrt2::face_count(mesh), sqrt2::vertex_count(refined), sqrt2::face_count(refined));
  } catch (const sqrt2::file_error& e) {  // its what() names the file
    std::fprintf(stderr, "refine_off: %s\n", e.what());
    return 1;
  } catch (const sqrt2::off_error& e) {
    std::fprintf(stderr, "refine_off: %s: %s\n", argv[1], e.what());
    return 1;
  } catch (const std::exception& e) {  // mesh_error, too_big_error, write_error, bad_alloc
    std::fprintf(stderr, "refine_off: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Frames of the viewer's draw path for a 1,000,000-quad torus (1000 x 1000),
// rendered in a GLUT window on a private Xvfb with Mesa's llvmpipe, and a
// check that drawing a frame allocates nothing on the heap.
//
// The benchmark starts its own X server (Xvfb -displayfd, any free display)
// and stops it at the end; it needs Xvfb on PATH and ignores DISPLAY.
// Real time per iteration is milliseconds per frame; each frame ends with
// glFinish, so the time includes the rasteriser's work.

#include <benchmark/benchmark.h>

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/model.h"
#include "off/off_reader.h"
#include "support/processes.h"
#include "support/torus.h"
#include "viewer/main_view.h"
#include "viewer/viewer_state.h"

// Global operator new and delete, counting the allocations that the drawing
// thread makes while `counting` is set. Other threads (the rasteriser's) and
// other times are not counted.
namespace {
std::atomic<long long> allocations{0};
thread_local bool counting = false;

void* allocate(std::size_t size) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = nullptr;
  const std::size_t align = static_cast<std::size_t>(alignment) < sizeof(void*)
                                ? sizeof(void*)
                                : static_cast<std::size_t>(alignment);
  if (posix_memalign(&p, align, size ? size : 1) != 0) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// The torus drawn by every benchmark.
Model torus;
std::string renderer;

void no_display() {}

// Opens the viewer's 960 x 640 window with its GL set-up and lets it map.
void open_window() {
  int argc = 1;
  char name[] = "draw_bench";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
  glutInitWindowPosition(0, 0);
  glutInitWindowSize(960, 640);
  glutCreateWindow("Sqrt(2) Subdivision");
  glutDisplayFunc(no_display);
  init_gl();
  reshape(960, 640);
  for (int i = 0; i < 20; ++i) {
    glutMainLoopEvent();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const char* name_of_renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  renderer = name_of_renderer ? name_of_renderer : "unknown";
}

// Pixels of the back buffer that are not the grey background.
long long drawn_pixels() {
  std::vector<unsigned char> pixels(960 * 640 * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 960, 640, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  long long count = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 3)
    if (pixels[i] != 128 || pixels[i + 1] != 128 || pixels[i + 2] != 128) ++count;
  return count;
}

int face_count() { return static_cast<int>(torus.faces.size()); }

// Allocations of the first frames, made inside the driver while it compiles
// its shaders; shown, not checked.
long long warm_up_allocations = 0;

// One frame of each kind before any is timed, with the torus as current_model.
void warm_up() {
  current_model = torus;
  const long long before = allocations.load();
  counting = true;
  set_view();
  draw_model(face_count(), torus.faces, torus.vertices);
  glFinish();
  display();
  glFinish();
  counting = false;
  warm_up_allocations = allocations.load() - before;
  current_model = Model{};
}

// One frame of the main view without the axes: camera, the mesh, glFinish.
void BM_DrawModel(benchmark::State& state) {
  if (renderer.find("llvmpipe") == std::string::npos) {
    state.SkipWithError(("renderer is not llvmpipe: " + renderer).c_str());
    return;
  }
  long long allocating_frames = 0, frame_allocations = 0;
  for (auto _ : state) {
    set_view();
    const long long before = allocations.load();
    counting = true;
    draw_model(face_count(), torus.faces, torus.vertices);
    counting = false;
    const long long made = allocations.load() - before;
    glFinish();
    if (made > 0) {
      ++allocating_frames;
      frame_allocations += made;
    }
  }
  if (allocating_frames > 0) {
    state.SkipWithError(("draw_model allocated " + std::to_string(frame_allocations) + " times in " +
                         std::to_string(allocating_frames) + " frames")
                            .c_str());
    return;
  }
  const long long drawn = drawn_pixels();
  if (drawn < 10000) {
    state.SkipWithError(("the frame shows almost nothing: " + std::to_string(drawn) + " pixels").c_str());
    return;
  }
  state.SetLabel(renderer + ", " + std::to_string(face_count()) + " quads, 0 allocations per frame");
  state.counters["quads"] = face_count();
  state.counters["drawn_pixels"] = static_cast<double>(drawn);
  state.counters["warm_up_allocations"] = static_cast<double>(warm_up_allocations);
}
BENCHMARK(BM_DrawModel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The viewer's whole display callback for the same mesh as current_model:
// camera, axes, mesh, buffer swap; glFinish after it.
void BM_DisplayFrame(benchmark::State& state) {
  if (renderer.find("llvmpipe") == std::string::npos) {
    state.SkipWithError(("renderer is not llvmpipe: " + renderer).c_str());
    return;
  }
  current_model = torus;
  long long frame_allocations = 0;
  for (auto _ : state) {
    const long long before = allocations.load();
    counting = true;
    display();
    counting = false;
    frame_allocations += allocations.load() - before;
    glFinish();
  }
  current_model = Model{};
  if (frame_allocations > 0) {
    state.SkipWithError(("display allocated " + std::to_string(frame_allocations) + " times").c_str());
    return;
  }
  state.SetLabel(renderer + ", 0 allocations per frame");
}
BENCHMARK(BM_DisplayFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::optional<Model> mesh = parse_off(torus_off(1000, 1000));
  if (!mesh) {
    std::fprintf(stderr, "draw_bench: the torus did not parse\n");
    return 1;
  }
  torus = std::move(*mesh);

  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  Xvfb xvfb;
  std::string error;
  if (!start_xvfb(xvfb, error)) {
    std::fprintf(stderr, "draw_bench: could not start Xvfb: %s\n", error.c_str());
    return 1;
  }
  setenv("DISPLAY", (":" + std::to_string(xvfb.number)).c_str(), 1);
  open_window();
  warm_up();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  stop_xvfb(xvfb);
  // freeglut's exit handlers would talk to the stopped server.
  std::fflush(stdout);
  std::_Exit(0);
}

// Exact float text against the six-digit writer, on the positions of the
// 1,000,000-quad torus after one step (2,000,000 vertices, 6,000,000 floats):
//
//   six_digit_whole_file     format_off: counts, vertex lines and face lines
//   six_digit_positions      format_off of the vertices alone (no face lines)
//   six_digit_faces          format_off of the faces alone (no vertex lines)
//   exact_positions          append_exact_position_lines on the same floats
//   shortest_unchecked       to_chars' shortest form alone, not read back
//
// An exact whole file costs exact_positions + six_digit_faces.
// Counter floats_per_s: coordinates formatted per second.

#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

#include "numbers/format_number.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "subdivision/subdivide.h"
#include "support/torus.h"
#include "viewer/subdivide.h"
#include "viewer/viewer_state.h"

namespace {

using namespace numbers;

// The refined torus, made once outside the timing.
const Model& refined_torus() {
  static const Model refined = [] {
    const Model torus = *parse_off(torus_off(1000, 1000));
    Model result = subdivide(torus.vertices, torus.faces, torus.faces_for_vertex, torus.direct_neighbours_for_vertex,
                             torus.non_direct_neighbours_for_vertex, 0.5f, 0.0f);
    current_model = Model{};
    return result;
  }();
  return refined;
}

const std::vector<float>& flat_positions() {
  static const std::vector<float> positions = [] {
    std::vector<float> flat;
    for (const std::vector<float>& v : refined_torus().vertices) flat.insert(flat.end(), v.begin(), v.end());
    return flat;
  }();
  return positions;
}

void count_floats(benchmark::State& state) {
  state.counters["floats_per_s"] = benchmark::Counter(static_cast<double>(flat_positions().size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

void BM_six_digit_whole_file(benchmark::State& state) {
  const Model& model = refined_torus();
  for (auto _ : state) benchmark::DoNotOptimize(format_off(model).size());
  count_floats(state);
}

void BM_six_digit_positions(benchmark::State& state) {
  Model vertices_only;
  vertices_only.vertices = refined_torus().vertices;
  for (auto _ : state) benchmark::DoNotOptimize(format_off(vertices_only).size());
  count_floats(state);
}

void BM_six_digit_faces(benchmark::State& state) {
  Model faces_only;
  faces_only.faces = refined_torus().faces;
  for (auto _ : state) benchmark::DoNotOptimize(format_off(faces_only).size());
}

void BM_exact_positions(benchmark::State& state) {
  const std::vector<float>& positions = flat_positions();
  for (auto _ : state) {
    std::string text;
    append_exact_position_lines(text, positions);
    benchmark::DoNotOptimize(text.size());
  }
  count_floats(state);
}

void BM_shortest_unchecked(benchmark::State& state) {
  const std::vector<float>& positions = flat_positions();
  for (auto _ : state) {
    std::string text(positions.size() * (exact_float_max_chars + 1), '\0');
    char* out = &text[0];
    for (std::size_t i = 0; i < positions.size(); ++i) {
      out = std::to_chars(out, out + exact_float_max_chars, positions[i]).ptr;
      *out++ = i % 3 == 2 ? '\n' : ' ';
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    benchmark::DoNotOptimize(text.size());
  }
  count_floats(state);
}

BENCHMARK(BM_six_digit_whole_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_six_digit_positions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_six_digit_faces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_exact_positions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shortest_unchecked)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The library's public API (include/sqrt2/): what each function gives and
// the exceptions of its contract. That reading, refining and writing give the
// batch tool's bytes is tested through the Python module (tests/python/) and
// the installed example (installed_package_test.cmake).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <new>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "off/off_reader.h"
#include "parallel/parallel.h"
#include "off/off_writer.h"
#include "sqrt2/check.h"
#include "sqrt2/error.h"
#include "sqrt2/mesh_view.h"
#include "sqrt2/read_off.h"
#include "sqrt2/refine.h"
#include "sqrt2/write_off.h"
#include "support/child_process.h"
#include "support/face_winding.h"
#include "support/files.h"
#include "support/process_status.h"
#include "support/processes.h"
#include "support/refined.h"
#include "support/temp_folder.h"
#include "support/torus.h"

namespace {

// `steps` steps with the default weights on `threads` threads.
sqrt2::RefineOptions steps_on(int steps, int threads) {
  sqrt2::RefineOptions options;
  options.steps = steps;
  options.threads = threads;
  return options;
}

// SAMPLES_DIR comes from the build, so the tests find the sample meshes whatever folder they are
// started in.
const std::string samples = SAMPLES_DIR;

// Reads the file anew at each call, so a test may spoil its mesh or move from it without touching
// another's. The cube has 8 vertices (24 position values) and 6 quads (24 corners); the counts
// expected below follow from these.
sqrt2::Mesh cube() { return sqrt2::read_off(samples + "/cube.off"); }

TEST(LibraryRead, RefusedTextThrowsTheLineAndTheCauseTheToolNames) {
  sqrt2::ReadOptions lenient;
  lenient.lenient = true;
  const std::string triangle = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  // a comment line the viewer's dialect takes as a vertex, and one it takes
  // as counts of 0 (an empty mesh in the viewer)
  const std::pair<std::string, long long> texts[] = {{"OFF\n3 1 0\n# the vertices\n" + triangle, 3},
                                                     {"OFF\n# Created by another program\n3 1 0\n" + triangle, 2}};
  for (const auto& [text, line] : texts) {
    SCOPED_TRACE(text);
    try {
      sqrt2::parse_off(text);
      FAIL() << "no exception";
    } catch (const sqrt2::off_error& e) {
      EXPECT_EQ(e.line, line);
      EXPECT_NE(e.cause.find("(--lenient reads it)"), std::string::npos) << e.cause;
      EXPECT_EQ(std::string(e.what()), "line " + std::to_string(line) + ": " + e.cause);
    }
    EXPECT_EQ(sqrt2::face_count(sqrt2::parse_off(text, lenient)), 1);
  }
  EXPECT_THROW(sqrt2::parse_off("4OFF\n1 0 0\n0 0 0 0\n", lenient), sqrt2::off_error);
}

TEST(LibraryRead, AFileThatCannotBeReadThrowsAFileErrorWithItsErrno) {
  TempDir folder;
  try {
    sqrt2::read_off((folder.path() / "missing.off").string());
    FAIL() << "no exception";
  } catch (const sqrt2::file_error& e) {
    EXPECT_EQ(e.error_number, ENOENT);
    EXPECT_EQ(e.line, 0);
  }
  // A folder is refused as well, here checked only as an off_error, without an errno.
  EXPECT_THROW(sqrt2::read_off(folder.path().string()), sqrt2::off_error);
}

TEST(LibraryRead, LinesAndColoursComeWithTheMesh) {
  sqrt2::ReadOptions lenient;
  lenient.lenient = true;
  sqrt2::FileLines lines;
  sqrt2::Colours colours;
  // Both out parameters are optional pointers. The file has 5 vertices with 4 channels each, which
  // makes the 20 colour values expected below.
  const sqrt2::Mesh mesh = sqrt2::read_off(std::string(TEST_DATA_DIR) + "/lenient/coff_header.off", lenient, &lines,
                                           &colours);
  EXPECT_EQ(lines.vertices.size(), 5u);
  EXPECT_EQ(lines.faces.size(), 5u);
  EXPECT_EQ(lines.vertices[0], 3);
  EXPECT_EQ(colours.channels, 4);
  EXPECT_EQ(colours.values.size(), 20u);
  // the strict dialect's lines follow from the counts
  sqrt2::FileLines strict_lines;
  sqrt2::read_off(samples + "/cube.off", {}, &strict_lines);
  EXPECT_EQ(strict_lines.vertices, (std::vector<long long>{3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(strict_lines.faces.front(), 11);
}

TEST(LibraryRefine, CountsAfterStepsAndTheSameOnEveryThreadCount) {
  sqrt2::RefineOptions options;
  options.steps = 2;
  options.threads = 1;
  const sqrt2::Mesh one = sqrt2::refine(cube(), options);
  EXPECT_EQ(sqrt2::vertex_count(one), 26);  // 14 after one step, then 14 + 12
  // Each step on the closed cube doubles the faces: 6, then 12, then 24.
  EXPECT_EQ(sqrt2::face_count(one), 24);
  options.threads = 5;
  const sqrt2::Mesh five = sqrt2::refine(cube(), options);
  // Comparing the written text covers positions and faces at once, and exact digits keep a small
  // difference between thread counts from being rounded away.
  EXPECT_EQ(sqrt2::format_off(five, {sqrt2::Digits::exact, 0}), sqrt2::format_off(one, {sqrt2::Digits::exact, 0}));
}

// The step winds each quad against its face: with viewer_order the cube is
// inside out after an odd number of steps. By default the faces go round as
// the input's (the signed volume keeps its sign), with the same positions,
// numbering and first corners, the others in the other order; also with
// colours, and on any number of threads.
TEST(LibraryRefine, FacesKeepTheInputsWindingUnlessTheViewersOrderIsAsked) {
  ASSERT_GT(signed_volume(cube()), 0);
  for (int steps = 0; steps <= 3; ++steps) {
    SCOPED_TRACE(std::to_string(steps) + " steps");
    sqrt2::RefineOptions options;
    options.steps = steps;
    const sqrt2::Mesh wound = sqrt2::refine(cube(), options);
    options.viewer_order = true;
    const sqrt2::Mesh viewers = sqrt2::refine(cube(), options);
    EXPECT_GT(signed_volume(wound), 0);
    EXPECT_EQ(signed_volume(viewers) > 0, steps % 2 == 0);
    // the viewer's order is the viewer's own save
    const std::optional<Model> record = read_off_file(samples + "/cube.off");
    ASSERT_TRUE(record);
    EXPECT_EQ(sqrt2::format_off(viewers), format_off(refined_steps(*record, steps)));
    EXPECT_EQ(wound.positions, viewers.positions);
    ASSERT_EQ(wound.face_offsets, viewers.face_offsets);
    sqrt2::Mesh turned = viewers;
    for (int f = 0; f < sqrt2::face_count(turned) && steps % 2; ++f)
      std::reverse(turned.corners.begin() + turned.face_offsets[f] + 1,
                   turned.corners.begin() + turned.face_offsets[f + 1]);
    EXPECT_EQ(wound.corners, turned.corners);
    // with colours: the same faces
    const sqrt2::Colours grey{3, true, std::vector<float>(24, 128.0f)};
    EXPECT_EQ(sqrt2::refine_with_colours(cube(), grey, options).mesh.corners, viewers.corners);
    options.viewer_order = false;
    EXPECT_EQ(sqrt2::refine_with_colours(cube(), grey, options).mesh.corners, wound.corners);
  }
  // 200,000 quads after one step, so that the turning is split between threads
  const sqrt2::Mesh torus = sqrt2::parse_off(torus_off(400, 250));
  sqrt2::RefineOptions options;
  options.threads = 1;
  const sqrt2::Mesh one = sqrt2::refine(torus, options);
  EXPECT_GT(signed_volume(torus) * signed_volume(one), 0);
  options.viewer_order = true;
  EXPECT_NE(sqrt2::refine(torus, options).corners, one.corners);
  options.viewer_order = false;
  for (int threads : {3, 8}) {
    options.threads = threads;
    EXPECT_EQ(sqrt2::refine(torus, options).corners, one.corners) << threads << " threads";
  }
}

TEST(LibraryRefine, TakingTheMeshOverGivesTheSameResultAndLeavesItEmpty) {
  const sqrt2::Mesh kept = cube();
  sqrt2::Mesh taken = cube();
  const sqrt2::Mesh from_copy = sqrt2::refine(kept);
  // The rvalue lets refine take the arrays over, while the call above has to leave its const
  // argument whole. Looking at the moved-from mesh afterwards is intended: that it is empty is
  // part of what is tested.
  const sqrt2::Mesh from_taken = sqrt2::refine(std::move(taken));
  EXPECT_EQ(from_copy.positions, from_taken.positions);
  EXPECT_EQ(from_copy.corners, from_taken.corners);
  EXPECT_TRUE(taken.positions.empty() && taken.corners.empty());
  EXPECT_EQ(kept.positions.size(), 24u);
}

TEST(LibraryRefine, ArraysThatAreNoMeshAndOptionsOutOfRangeThrowMeshErrors) {
  struct Case {
    const char* name;
    // Changes a sound cube or the default options in one way, so that each refusal has a single
    // cause. The lambdas capture nothing and so convert to this plain function pointer.
    void (*spoil)(sqrt2::Mesh&, sqrt2::RefineOptions&);
  };
  // The values sit just past what is allowed: 25 position values, a last offset of 24 over 23
  // corners, a first face running from 0 to 2, and corner 8 where the last vertex is 7.
  const Case cases[] = {
      {"positions not in threes", [](sqrt2::Mesh& m, sqrt2::RefineOptions&) { m.positions.push_back(1.0f); }},
      {"offsets not from 0", [](sqrt2::Mesh& m, sqrt2::RefineOptions&) { m.face_offsets[0] = 1; }},
      {"offsets past the corners", [](sqrt2::Mesh& m, sqrt2::RefineOptions&) { m.corners.pop_back(); }},
      {"a face of two corners", [](sqrt2::Mesh& m, sqrt2::RefineOptions&) { m.face_offsets[1] = 2; }},
      {"a corner naming no vertex", [](sqrt2::Mesh& m, sqrt2::RefineOptions&) { m.corners[5] = 8; }},
      {"a negative corner", [](sqrt2::Mesh& m, sqrt2::RefineOptions&) { m.corners[5] = -1; }},
      {"negative steps", [](sqrt2::Mesh&, sqrt2::RefineOptions& o) { o.steps = -1; }},
      {"negative threads", [](sqrt2::Mesh&, sqrt2::RefineOptions& o) { o.threads = -1; }},
      {"an alpha that is no number", [](sqrt2::Mesh&, sqrt2::RefineOptions& o) { o.alpha = 0.0f / 0.0f; }},
  };
  for (const Case& c : cases) {
    sqrt2::Mesh mesh = cube();
    sqrt2::RefineOptions options;
    c.spoil(mesh, options);
    EXPECT_THROW(sqrt2::refine(mesh, options), sqrt2::mesh_error) << c.name;
    // The last three cases spoil only the options and leave the mesh sound, so format_off and
    // check would have nothing to refuse. NaN is the one value not equal to itself, which is how
    // the alpha case is left out.
    if (options.steps >= 0 && options.threads >= 0 && options.alpha == options.alpha) {
      EXPECT_THROW(sqrt2::format_off(mesh), sqrt2::mesh_error) << c.name;
      EXPECT_THROW(sqrt2::check(mesh), sqrt2::mesh_error) << c.name;
    }
  }
}

// Sharp features: the cube's twelve edges given are its edges found by angle,
// the result's creases hand on, and creases that do not fit throw mesh_error.
TEST(LibraryRefine, SharpFeaturesGivenOrFoundAndTheirRefusals) {
  sqrt2::RefineOptions by_angle;
  by_angle.steps = 2;
  by_angle.crease_angle = 60.0f;
  sqrt2::RefineOptions given = by_angle;
  given.crease_angle = -1.0f;
  const sqrt2::Mesh mesh = cube();
  for (int f = 0; f < sqrt2::face_count(mesh); ++f)
    for (int k = mesh.face_offsets[f]; k < mesh.face_offsets[f + 1]; ++k) {
      const int a = mesh.corners[k], b = mesh.corners[k + 1 < mesh.face_offsets[f + 1] ? k + 1 : mesh.face_offsets[f]];
      if (a < b) given.crease_edges.insert(given.crease_edges.end(), {a, b});
    }
  ASSERT_EQ(given.crease_edges.size(), 24u);
  const sqrt2::Refined found = sqrt2::refine_with_colours(mesh, {}, by_angle);
  EXPECT_EQ(sqrt2::format_off(sqrt2::refine(mesh, given), {sqrt2::Digits::exact, 0}),
            sqrt2::format_off(found.mesh, {sqrt2::Digits::exact, 0}));
  EXPECT_EQ(found.crease_edges.size(), 2u * 48);
  EXPECT_EQ(found.crease_sharpness.size(), 48u);
  sqrt2::RefineOptions plain;
  plain.steps = 2;
  EXPECT_NE(sqrt2::format_off(found.mesh), sqrt2::format_off(sqrt2::refine(mesh, plain)));

  struct Case {
    const char* name;
    void (*spoil)(sqrt2::RefineOptions&);
  };
  const Case cases[] = {
      {"a pair that is no edge", [](sqrt2::RefineOptions& o) { o.crease_edges = {0, 2}; }},
      {"a pair outside the vertices", [](sqrt2::RefineOptions& o) { o.crease_edges = {0, 8}; }},
      {"half a pair", [](sqrt2::RefineOptions& o) { o.crease_edges = {0, 1, 2}; }},
      {"sharpness not one per pair", [](sqrt2::RefineOptions& o) { o.crease_edges = {0, 1}, o.crease_sharpness = {1, 2}; }},
      {"a corner outside the vertices", [](sqrt2::RefineOptions& o) { o.corner_vertices = {8}; }},
  };
  for (const Case& c : cases) {
    sqrt2::RefineOptions options;
    c.spoil(options);
    EXPECT_THROW(sqrt2::refine(mesh, options), sqrt2::mesh_error) << c.name;
  }
}

// Steps that could not be held throw too_big_error naming the steps, before
// any step: the cube's 40 (each doubles its quads) and one triangle's 25,
// whose open edges get a vertex at every step. Each runs in a child under an
// address-space limit, where one can be set, so that steps begun would end
// out of memory there and not take the machine's.
TEST(LibraryRefine, StepsThatCouldNotBeHeldAreRefusedAsTooBig) {
  const struct {
    const char* name;
    std::string text;
    int steps;
  } cases[] = {
      {"cube", file_text(samples + "/cube.off"), 40},
      {"one triangle", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult child = run_in_child([&c] {
      const sqrt2::Mesh mesh = sqrt2::parse_off(c.text);
      const rlimit limit{static_cast<rlim_t>(status_bytes("VmSize")) + (rlim_t(2) << 30), RLIM_INFINITY};
      if (!sanitized && ::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("cannot set the limit");
      sqrt2::RefineOptions options;
      options.steps = c.steps;
      try {
        sqrt2::refine(mesh, options);
        return std::string("no exception");
      } catch (const sqrt2::too_big_error& e) {
        const std::string said = e.what();
        return said.find("of " + std::to_string(c.steps) + " would need") == std::string::npos ? said : "";
      } catch (const std::bad_alloc& e) {
        return "not too_big_error: " + std::string(e.what());
      }
    });
    EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
  }
}

TEST(LibraryRefine, ColoursAndOriginsFollowTheSteps) {
  sqrt2::ReadOptions lenient;
  lenient.lenient = true;
  sqrt2::Colours colours;
  const std::string source = std::string(TEST_DATA_DIR) + "/lenient/coff_header.off";
  const sqrt2::Mesh mesh = sqrt2::read_off(source, lenient, nullptr, &colours);
  sqrt2::RefineOptions options;
  options.steps = 2;
  const sqrt2::Refined refined = sqrt2::refine_with_colours(mesh, colours, options);
  EXPECT_EQ(refined.colours.values.size(), 4u * sqrt2::vertex_count(refined.mesh));
  ASSERT_EQ(refined.origins.size(), static_cast<std::size_t>(sqrt2::vertex_count(refined.mesh)));
  // An origin points into the mesh one step before the result, not into the mesh first read. With
  // two steps that is the mesh after one, whose counts bound the indices: faces for a face_middle,
  // vertices otherwise.
  const sqrt2::Mesh level_one = sqrt2::refine(mesh);
  for (const sqrt2::Origin& origin : refined.origins) {
    const int bound = origin.kind == sqrt2::Origin::face_middle ? sqrt2::face_count(level_one)
                                                                : sqrt2::vertex_count(level_one);
    EXPECT_TRUE(origin.index >= 0 && origin.index < bound);
  }
#ifdef TOOL_PATH
  // the colours written are the tool's --keep-colours file
  TempDir folder;
  const std::string tool_file = (folder.path() / "tool.off").string();
  ProcessLaunch launch;
  // The same source, dialect and number of steps as the library call above, so the two files can
  // be compared byte for byte.
  launch.argv = {TOOL_PATH, "--lenient", "--keep-colours", "-n", "2", source, tool_file};
  const ProcessEnd end = run_process(launch, 60);
  ASSERT_TRUE(end.error.empty() && !end.timed_out) << end.error;
  EXPECT_EQ(file_text(tool_file), sqrt2::format_off(refined.mesh, {}, &refined.colours));
#endif
}

// The flags of the mapping that holds `address`, from /proc/self/smaps ("" when none is found).
std::string mapping_flags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long first = 0, last = 0;
    char dash = 0;
    std::istringstream range(line);
    const bool range_line = line.find(' ') != std::string::npos && line.find('-') < line.find(' ');
    if (range_line && (range >> std::hex >> first >> dash >> last) && dash == '-')
      inside = at >= first && at < last;
    else if (inside && line.compare(0, 8, "VmFlags:") == 0)
      return line;
  }
  return "";
}

// A big array starts at a large page and its mapping asks for large pages
// (the kernel's "hg"); a small one is left to the allocator.
TEST(LibraryArray, BigArraysAreOnLargePages) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no transparent huge pages";
  const std::size_t large_page = std::size_t(2) << 20;
  for (const std::size_t ints : {std::size_t(1) << 20, (std::size_t(3) << 20) + 5}) {
    SCOPED_TRACE(ints);
    sqrt2::array<int> big(ints);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % large_page, 0u);
    EXPECT_NE(mapping_flags(big.data()).find(" hg"), std::string::npos) << mapping_flags(big.data());
    big.resize(2 * ints);  // grown into a block of its own, freed as it was allocated
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % large_page, 0u);
  }
  sqrt2::array<int> small(1000, 7);
  EXPECT_EQ(std::count(small.begin(), small.end(), 7), 1000);
}

// Arrays held elsewhere (plain vectors here, numpy's in the module) give what
// a Mesh of the same arrays gives, and are refused as a Mesh is.
TEST(LibraryView, ArraysHeldElsewhereGiveTheResultsOfTheirMesh) {
  const sqrt2::Mesh mesh = sqrt2::parse_off(torus_off(6, 5, true));
  const std::vector<float> positions(mesh.positions.begin(), mesh.positions.end());
  const std::vector<int> offsets(mesh.face_offsets.begin(), mesh.face_offsets.end());
  const std::vector<int> corners(mesh.corners.begin(), mesh.corners.end());
  const sqrt2::MeshView view{positions, offsets, corners};
  for (const int steps : {0, 1, 3}) {
    SCOPED_TRACE(steps);
    sqrt2::RefineOptions options;
    options.steps = steps;
    const sqrt2::Mesh from_view = sqrt2::refine(view, options), from_mesh = sqrt2::refine(mesh, options);
    EXPECT_EQ(sqrt2::format_off(from_view), sqrt2::format_off(from_mesh));
    sqrt2::Colours colours{3, true, std::vector<float>(positions.begin(), positions.end())};
    const sqrt2::Refined with_view = sqrt2::refine_with_colours(view, sqrt2::view_of(colours), options);
    const sqrt2::Refined with_mesh = sqrt2::refine_with_colours(mesh, colours, options);
    EXPECT_EQ(sqrt2::format_off(with_view.mesh, {}, &with_view.colours),
              sqrt2::format_off(with_mesh.mesh, {}, &with_mesh.colours));
    EXPECT_EQ(with_view.origins.size(), with_mesh.origins.size());
  }
  EXPECT_EQ(sqrt2::check(view).report, sqrt2::check(mesh).report);
  EXPECT_EQ(sqrt2::format_off(view, {sqrt2::Digits::exact, 1}), sqrt2::format_off(mesh, {sqrt2::Digits::exact, 1}));
  TempDir folder;
  const std::string written = (folder.path() / "view.off").string();
  sqrt2::write_off(written, view);
  EXPECT_EQ(file_text(written), sqrt2::format_off(mesh));

  const sqrt2::MeshView short_corners{positions, offsets, {corners.data(), corners.size() - 1}};
  const sqrt2::MeshView no_offsets{positions, {}, corners};
  for (const sqrt2::MeshView& spoilt : {short_corners, no_offsets}) {
    EXPECT_THROW(sqrt2::refine(spoilt), sqrt2::mesh_error);
    EXPECT_THROW(sqrt2::check(spoilt), sqrt2::mesh_error);
    EXPECT_THROW(sqrt2::format_off(spoilt), sqrt2::mesh_error);
  }
}

TEST(LibraryCheck, CountsAndFindingsOfAClosedAndAnOpenMesh) {
  const sqrt2::Check closed = sqrt2::check(cube());
  EXPECT_EQ(closed.edges, 12);
  // Vertices less edges plus faces: 8 - 12 + 6 = 2, as for any closed surface without holes.
  EXPECT_EQ(closed.euler_characteristic, 2);
  EXPECT_FALSE(closed.has_findings);
  // The searched text is 15 characters long, so finding it at size - 15 means that the report ends
  // with it.
  EXPECT_EQ(closed.report.rfind("findings: none\n"), closed.report.size() - 15);

  sqrt2::Mesh open = cube();
  open.face_offsets.pop_back();  // one face less: four open edges in one loop
  // The offsets now end at 20, and the corners must be cut to the same length or the mesh would be
  // refused as malformed.
  open.corners.resize(20);
  // Five face lines, then eight vertex lines. Only the face lines are multiples of ten, so the
  // remainder tested below tells a face's line from a vertex's.
  const sqrt2::FileLines lines{{10, 20, 30, 40, 50}, {1, 2, 3, 4, 5, 6, 7, 8}};
  const sqrt2::Check found = sqrt2::check(open, &lines);
  EXPECT_TRUE(found.has_findings);
  EXPECT_EQ(found.open_edges.count, 4);
  EXPECT_EQ(found.boundary_loops, 1);
  ASSERT_FALSE(found.open_edges.first.empty());
  EXPECT_EQ(found.open_edges.first[0].faces[0].line % 10, 0);
  // One line per list does not cover five faces and eight vertices, and check refuses such lines
  // instead of reading past their end.
  const sqrt2::FileLines too_few{{10}, {1}};
  EXPECT_THROW(sqrt2::check(open, &too_few), sqrt2::mesh_error);
}

// The check with creases: each pair and corner refine would refuse is a
// finding named by its index, pairs before corners; creases refine takes add
// none. Half a pair is no crease list at all.
TEST(LibraryCheck, CreasesThatDoNotFitAreFindingsByTheirIndex) {
  using Misfits = std::vector<std::tuple<int, int, std::string>>;  // edge, corner, cause
  const struct {
    const char* name;
    sqrt2::Creases creases;
    Misfits misfits;
    const char* line;  // the report's line before its last
  } cases[] = {
      {"edges and a corner that fit", {{0, 1, 1, 2}, {}, {3}}, {}, "crease items that do not fit the mesh: 0"},
      {"a pair that is no edge", {{0, 1, 0, 2}, {}, {}}, {{1, -1, "0 2 is no edge of the mesh"}},
       "crease items that do not fit the mesh: 1: pair 1 (0 2 is no edge of the mesh). The step refuses such "
       "creases."},
      {"a vertex to itself", {{4, 4}, {}, {}}, {{0, -1, "4 4 is no edge of the mesh"}}, nullptr},
      {"indices outside the vertices", {{9, 1, 0, -1}, {}, {}},
       {{0, -1, "vertex 9 is outside the 8 vertices"}, {1, -1, "vertex -1 is outside the 8 vertices"}}, nullptr},
      {"a corner that is no vertex", {{0, 1}, {}, {2, 8}},
       {{-1, 1, "vertex 8 is outside the 8 vertices"}},
       "crease items that do not fit the mesh: 1: corner 1 (vertex 8 is outside the 8 vertices). The step refuses "
       "such creases."},
  };
  const sqrt2::Mesh mesh = cube();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sqrt2::Check found = sqrt2::check(mesh, nullptr, &c.creases);
    Misfits misfits;
    for (const sqrt2::CreaseMisfit& m : found.crease_misfits.first) misfits.emplace_back(m.edge, m.corner, m.cause);
    EXPECT_EQ(misfits, c.misfits);
    EXPECT_EQ(found.crease_misfits.count, static_cast<long long>(c.misfits.size()));
    EXPECT_EQ(found.has_findings, !c.misfits.empty());
    const std::string last = c.misfits.empty() ? "findings: none\n" : "findings: creases\n";
    ASSERT_GE(found.report.size(), last.size());
    EXPECT_EQ(found.report.substr(found.report.size() - last.size()), last);
    if (c.line) {
      EXPECT_NE(found.report.find(std::string("\n") + c.line + "\n" + last), std::string::npos);
    }
    // the findings are what refine refuses
    sqrt2::RefineOptions options;
    options.crease_edges = c.creases.edges;
    options.corner_vertices = c.creases.corners;
    if (c.misfits.empty())
      EXPECT_NO_THROW(sqrt2::refine(mesh, options));
    else
      EXPECT_THROW(sqrt2::refine(mesh, options), sqrt2::mesh_error);
  }
  // without creases, no crease line; half a pair throws
  EXPECT_EQ(sqrt2::check(mesh).report.find("crease"), std::string::npos);
  const sqrt2::Creases half{{0, 1, 2}, {}, {}};
  EXPECT_THROW(sqrt2::check(mesh, nullptr, &half), sqrt2::mesh_error);
}

TEST(LibraryWrite, AFileThatCannotBeWrittenThrowsAWriteErrorWithItsErrno) {
  TempDir folder;
  // The parent folder does not exist, so the file cannot be created and the system reports ENOENT.
  const std::string path = (folder.path() / "no-such-folder" / "out.off").string();
  try {
    sqrt2::write_off(path, cube());
    FAIL() << "no exception";
  } catch (const sqrt2::write_error& e) {
    EXPECT_EQ(e.path, path);
    EXPECT_EQ(e.error_number, ENOENT);
  }
  const std::string written = (folder.path() / "cube.off").string();
  sqrt2::write_off(written, cube());
  EXPECT_EQ(file_text(written), sqrt2::format_off(cube()));
}

// A torus of 200 x 100 quads, enough that the loops split.
sqrt2::Mesh big_torus() { return sqrt2::parse_off(torus_off(200, 100)); }

// A call that cannot end yet, writing into a pipe nobody reads, does not hold
// up a call from another thread, on two threads each: the second ends while
// the first waits inside the library, its text filling the pipe.
TEST(LibraryThreads, CallsFromSeveralThreadsRunAtOnce) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const sqrt2::Mesh torus = big_torus();
  const std::string expected = sqrt2::format_off(torus);
  ASSERT_GT(expected.size(), 1u << 18);  // more than a pipe holds
  auto writing = std::async(std::launch::async, [&] {
    sqrt2::write_off("/dev/fd/" + std::to_string(ends[1]), torus, {sqrt2::Digits::six, 2});
  });
  // the pipe full: the writer is inside the call, and stays there
  for (int waited = 0, held = 0; held < 65536 && waited < 6000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::ioctl(ends[0], FIONREAD, &held), 0);
  }
  auto refining = std::async(std::launch::async, [&] {
    sqrt2::RefineOptions options;
    options.threads = 2;
    return sqrt2::refine(torus, options);
  });
  const bool refined_meanwhile = refining.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(refined_meanwhile) << "the second call waited for the first to end";
  EXPECT_NE(writing.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  // the pipe read to the text's end lets the first call end
  std::string read;
  char chunk[65536];
  for (ssize_t got; read.size() < expected.size() && (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
    read.append(chunk, static_cast<std::size_t>(got));
  writing.get();
  ::close(ends[1]);
  ::close(ends[0]);
  EXPECT_TRUE(read == expected);
  EXPECT_EQ(sqrt2::face_count(refining.get()), 2 * 20000);
}

TEST(LibraryThreads, ThreadCountsAbove1024AreRefusedAsTheToolRefusesThem) {
  sqrt2::RefineOptions refine_options;
  refine_options.threads = 1025;
  EXPECT_THROW(sqrt2::refine(cube(), refine_options), sqrt2::mesh_error);
  EXPECT_THROW(sqrt2::parse_off("OFF\n0 0 0\n", {false, 4096}), sqrt2::mesh_error);
  EXPECT_THROW(sqrt2::format_off(cube(), {sqrt2::Digits::six, 1 << 30}), sqrt2::mesh_error);
  try {
    sqrt2::format_off(cube(), {sqrt2::Digits::six, 4096});
  } catch (const sqrt2::mesh_error& e) {
    EXPECT_EQ(std::string(e.what()), "threads must be at most 1024, not 4096");
  }
  refine_options.threads = 1024;
  EXPECT_EQ(sqrt2::face_count(sqrt2::refine(cube(), refine_options)), 12);
}

// In a child, which has no threads of its parent: a small mesh read, refined,
// checked and written with the default count (every core) runs on the calling
// thread alone, and so does the largest count; the big torus starts threads
// by default where the process may use more than one core, with the bytes of
// one thread.
TEST(LibraryThreads, TheDefaultRunsASmallMeshOnTheCallingThreadAlone) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not start threads in a child of a process with threads";
#else
  const std::string one_thread = sqrt2::format_off(sqrt2::refine(big_torus(), steps_on(1, 1)), {sqrt2::Digits::exact, 1});
  const ChildResult child = run_in_child([&]() -> std::string {
    if (running_threads() != 1) return "the child runs threads before any call";
    for (int threads : {0, 1024}) {
      const sqrt2::Mesh small = sqrt2::read_off(samples + "/cube.off", {false, threads});
      sqrt2::check(small);
      const sqrt2::Mesh refined = sqrt2::refine(small, steps_on(3, threads));
      sqrt2::format_off(refined, {sqrt2::Digits::six, threads});
      if (running_threads() != 1)
        return "the cube on " + std::to_string(threads) + " threads started " + std::to_string(running_threads() - 1);
    }
    const std::string by_default = sqrt2::format_off(sqrt2::refine(big_torus(), steps_on(1, 0)), {sqrt2::Digits::exact, 0});
    if (by_default != one_thread) return std::string("the default gave other bytes than one thread");
    if (parallel::usable_cores() > 1 && running_threads() == 1) return std::string("the big torus ran on one thread by default");
    return "";
  });
  EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
#endif
}

// A call in a child made by fork() after the parent's calls ran on threads,
// and while another thread of the parent calls the library, gives the
// parent's result, on one thread and on several.
TEST(LibraryThreads, ACallInAChildAfterForkWorks) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // ThreadSanitizer starts no threads in a child of a process with threads;
  // AddressSanitizer's allocator can be held by another thread at the fork
  GTEST_SKIP() << "the sanitizer's runtime does not fork while other threads allocate";
#else
  const sqrt2::Mesh torus = big_torus();
  const std::string expected = sqrt2::format_off(sqrt2::refine(torus, steps_on(2, 4)), {sqrt2::Digits::exact, 4});
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop) sqrt2::refine(torus, steps_on(1, 3));
  });
  for (int parent_threads : {2, 8}) {
    sqrt2::refine(torus, steps_on(1, parent_threads));
    const ChildResult child = run_in_child(
        [&]() -> std::string {
          for (int threads : {1, 2, 8, 0})
            if (sqrt2::format_off(sqrt2::refine(torus, steps_on(2, threads)), {sqrt2::Digits::exact, threads}) != expected)
              return "the child's result on " + std::to_string(threads) + " threads differs";
          return "";
        },
        120);
    EXPECT_TRUE(child.exited && child.exit_status == 0) << parent_threads << " threads: " << describe(child);
  }
  stop = true;
  busy.join();
#endif
}

}  // namespace

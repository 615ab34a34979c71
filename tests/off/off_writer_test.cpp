#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "model/neighbour_lists.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "reliability/allocation_faults.h"
#include "support/files.h"
#include "support/small_models.h"
#include "support/arrays_from_model.h"
#include "support/float_bits.h"
#include "support/temp_folder.h"
#include "support/thread_count.h"
#include "support/torus.h"

namespace {

TEST(OffWriter, WritesTheReadersExampleByteForByte) {
  EXPECT_EQ(format_off(*parse_off(two_quads)),
            "OFF\n6 2 666\n0 0 0\n1 0 0\n2 0 0\n0 1 0\n1 1 0\n2 1 0\n4 0 1 4 3 \n4 1 2 5 4 \n");
}

// The flat arrays are written with the record's formatter: the same bytes for
// the same mesh, whatever the lines look like.
TEST(OffWriter, FlatArraysGiveTheRecordsText) {
  Model odd;
  odd.vertices = {{1, 0.5f, -2}, {-0.0f, 1e-5f, 123456.5f}, {3.4028235e38f, 1e-40f, 0.1f}};
  odd.faces = {{3, 0, 1, 2}, {5, 2, 1, 0, 2, 1}, {4, 1, 1, 2, 0}};
  const std::string texts[] = {two_quads, "OFF\n0 0 0\n",
                               "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n20 0 1 2 3 0 1 2 3 0 1 2 3 0 1 2 3 0 1 2 3\n"};
  std::vector<Model> models{odd};
  for (const std::string& text : texts) models.push_back(*parse_off(text));
  for (const Model& model : models) {
    sqrt2::Mesh arrays;
    NeighbourLists lists;
    ASSERT_TRUE(arrays_from_model(model, arrays, lists));
    EXPECT_EQ(format_off(view_of(arrays)), format_off(model));
  }
}

// A text of hundreds of thousands of lines is formatted in pieces on several
// threads: still the text a default-formatted stream writes, line for line,
// also where a piece ends amid the vertex or the face lines.
TEST(OffWriter, BigMeshesAreWrittenAsTheStreamWritesThem) {
  std::optional<Model> torus = parse_off(torus_off(400, 410));
  ASSERT_TRUE(torus);
  for (std::size_t v = 0; v < torus->vertices.size(); v += 7) torus->vertices[v][1] *= 1e-5f;
  torus->faces[1234] = {6, 1, 2, 3, 4, 5, 6};
  std::ostringstream stream;
  stream << "OFF\n" << torus->vertices.size() << ' ' << torus->faces.size() << " 666\n";
  for (const std::vector<float>& p : torus->vertices) stream << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  for (const std::vector<int>& face : torus->faces) {
    for (int value : face) stream << value << ' ';
    stream << '\n';
  }
  sqrt2::Mesh arrays;
  NeighbourLists lists;
  ASSERT_TRUE(arrays_from_model(*torus, arrays, lists));
  for (int threads : {1, 7}) {
    const ThreadCount on(threads);
    EXPECT_TRUE(format_off(*torus) == stream.str()) << threads << " threads";
    EXPECT_TRUE(format_off(view_of(arrays)) == stream.str()) << threads << " threads";
  }
}

TEST(OffWriter, EmptyModelIsTwoLines) { EXPECT_EQ(format_off(Model{}), "OFF\n0 0 666\n"); }

TEST(OffWriter, FaceLinesEndWithABlankAndVerticesDoNot) {
  Model model;
  model.vertices = {{1, 0.5f, -2}};
  model.faces = {{3, 7, 8, 9}};
  EXPECT_EQ(format_off(model), "OFF\n1 1 666\n1 0.5 -2\n3 7 8 9 \n");
}

TEST(OffWriter, CoordinatesAreWrittenAsTheStreamWritesThem) {
  const float values[] = {0.5f, 2.0f, 1.0f / 3, 0.1234567f, 0.00001f, 0.0001f, 123456.0f, 1234567.0f,
                          -0.0f, 1e-40f, 3.4028235e38f, -1.75f, 0.1f, 100000.0f, 999999.5f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          // ties at the sixth digit round to even, as printf does
                          100000.5f, 100001.5f, 123456.5f, 999999.5f, 999999.4f, 9.999995e-5f, 0.00999999f};
  for (float value : values) {
    Model model;
    model.vertices = {{value, value, value}};
    std::ostringstream stream;
    stream << "OFF\n1 0 666\n" << value << ' ' << value << ' ' << value << '\n';
    EXPECT_EQ(format_off(model), stream.str()) << value;
  }
}

TEST(OffWriter, SixDigitsMatchPrintfAcrossTheFloats) {
  // Every 9973rd bit pattern: all magnitudes, signs, subnormals, NaNs.
  std::string expected = "OFF\n";
  Model model;
  for (std::uint64_t bits = 0; bits < (1ull << 32); bits += 9973) {
    const float value = from_bits(static_cast<std::uint32_t>(bits));
    model.vertices.push_back({value, -value, value / 3});
  }
  expected += std::to_string(model.vertices.size()) + " 0 666\n";
  char line[128];
  for (const std::vector<float>& v : model.vertices) {
    std::snprintf(line, sizeof line, "%g %g %g\n", static_cast<double>(v[0]), static_cast<double>(v[1]),
                  static_cast<double>(v[2]));
    expected += line;
  }
  EXPECT_EQ(format_off(model), expected);
}

TEST(OffWriter, ReadingBackGivesTheFacesAndSixDigitPositions) {
  std::optional<Model> original = parse_off(
      "OFF\n5 2\n0.1234567 -1e-05 3\n1.5 2.25 -7\n0 1 0\n1 1 1\n1e+07 2 3\n4 0 1 2 3\n3 3 2 4\n");
  ASSERT_TRUE(original);
  std::optional<Model> back = parse_off(format_off(*original));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->faces, original->faces);
  EXPECT_EQ(back->vertices[0], (std::vector<float>{0.123457f, -1e-05f, 3}));
  EXPECT_EQ(back->vertices[4], original->vertices[4]);
  EXPECT_EQ(back->direct_neighbours_for_vertex, original->direct_neighbours_for_vertex);
  EXPECT_EQ(back->non_direct_neighbours_for_vertex, original->non_direct_neighbours_for_vertex);
}

// write_off_file writes into the working directory, here a fresh one.
using WriteOffFile = InTempDirTest;

TEST_F(WriteOffFile, ReportsFailures) {
  EXPECT_TRUE(write_off_file(Model{}, "out.off"));
  EXPECT_FALSE(write_off_file(Model{}, "no/such/folder/out.off"));
  const std::optional<sqrt2::Mesh> arrays = parse_off_arrays(two_quads);
  ASSERT_TRUE(arrays);
  EXPECT_TRUE(write_off_file(view_of(*arrays), "out.off"));
  EXPECT_EQ(file_text("out.off"), format_off(*parse_off(two_quads)));
  EXPECT_FALSE(write_off_file(view_of(*arrays), "no/such/folder/out.off"));
  EXPECT_EQ(folder_entries("."), std::vector<std::string>{"out.off"});
  // A text written in several rounds of pieces.
  const std::optional<sqrt2::Mesh> torus = parse_off_arrays(torus_off(400, 410));
  ASSERT_TRUE(torus);
  EXPECT_TRUE(write_off_file(view_of(*torus), "out.off"));
  EXPECT_TRUE(file_text("out.off") == format_off(view_of(*torus)));
}

// A name of one of our own descriptors is written there from where it
// stands: a pipe no name could open again, and an appended file, which is
// not replaced. The names lie in /proc, where no file can be made, so a
// fault here cannot replace a file of the system.
TEST_F(WriteOffFile, NamesOfOurOwnDescriptorsAreWrittenThere) {
  const std::optional<sqrt2::Mesh> arrays = parse_off_arrays(two_quads);
  ASSERT_TRUE(arrays);
  const std::string text = format_off(view_of(*arrays));
  for (const bool output : {false, true}) {
    SCOPED_TRACE(output ? "write_off_output" : "write_off_file");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const std::string name = "/proc/self/fd/" + std::to_string(ends[1]);
    EXPECT_TRUE(output ? write_off_output(view_of(*arrays), name) : write_off_file(view_of(*arrays), name)) << std::strerror(errno);
    close(ends[1]);
    std::string got(text.size() + 1, '\0');
    EXPECT_EQ(read(ends[0], &got[0], got.size()), static_cast<ssize_t>(text.size()));
    got.resize(text.size());
    EXPECT_EQ(got, text);
    close(ends[0]);

    ASSERT_TRUE(put_file("log", "a\n"));
    const int log = open("log", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(log, 0);
    const std::string log_name = "/proc/self/fd/" + std::to_string(log);
    EXPECT_TRUE(output ? write_off_output(view_of(*arrays), log_name) : write_off_file(view_of(*arrays), log_name));
    EXPECT_EQ(write(log, "b\n", 2), 2);
    close(log);
    EXPECT_EQ(file_text("log"), "a\n" + text + "b\n");
    EXPECT_EQ(folder_entries("."), std::vector<std::string>{"log"});
  }
}

// Records the reader never makes. What the flat arrays can hold is written as
// they write it: the first three coordinates, the count and that many
// corners. Vertices too short and face records shorter than their count (or
// without one) have no text; the file saved before stays.
TEST_F(WriteOffFile, RecordsTheFlatArraysCannotHoldAreRefused) {
  const Model quads = *parse_off(two_quads);
  ASSERT_TRUE(write_off_file(quads, "tmp_cube.off"));
  Model longer;
  longer.vertices = {{1, 2, 3, 4}, {5, 6, 7}};
  longer.faces = {{2, 1, 0, 9, 9}, {0, 4}};
  EXPECT_EQ(format_off(longer), "OFF\n2 2 666\n1 2 3\n5 6 7\n2 1 0 \n0 \n");
  struct Odd {
    const char* name;
    std::vector<std::vector<float>> vertices;
    std::vector<std::vector<int>> faces;
  };
  const Odd odd[] = {
      {"two coordinates", {{0, 0, 0}, {1, 2}}, {}},
      {"no coordinates", {{}}, {}},
      {"empty face record", {{0, 0, 0}}, {{3, 0, 0, 0}, {}}},
      {"negative count", {{0, 0, 0}}, {{-1}}},
      {"count beyond the record", {{0, 0, 0}}, {{3, 0, 0}}},
  };
  for (const Odd& c : odd) {
    Model model;
    model.vertices = c.vertices;
    model.faces = c.faces;
    EXPECT_EQ(format_off(model), "") << c.name;
    errno = 0;
    EXPECT_FALSE(write_off_file(model, "tmp_cube.off")) << c.name;
    EXPECT_EQ(errno, EINVAL) << c.name;
    EXPECT_EQ(file_text("tmp_cube.off"), format_off(quads)) << c.name;
  }
  // Met in the last round of pieces, after others were handed on.
  Model torus = *parse_off(torus_off(400, 410));
  torus.faces.back().pop_back();
  for (int threads : {1, 7}) {
    const ThreadCount on(threads);
    EXPECT_EQ(format_off(torus), "") << threads << " threads";
    errno = 0;
    EXPECT_FALSE(write_off_file(torus, "tmp_cube.off")) << threads << " threads";
    EXPECT_EQ(errno, EINVAL) << threads << " threads";
  }
  EXPECT_EQ(file_text("tmp_cube.off"), format_off(quads));
  EXPECT_EQ(folder_entries("."), std::vector<std::string>{"tmp_cube.off"});
}

// Each allocation of a save failing in turn, over a file saved before: the
// call fails (or throws std::bad_alloc) and the old text stays, or the new
// text is there whole. A small mesh on one thread, a big one in rounds of
// pieces on seven.
TEST_F(WriteOffFile, ALackOfMemoryLeavesTheOldTextOrTheWholeNewOne) {
  const std::string old_text = format_off(Model{});
  const std::pair<Model, int> cases[] = {{*parse_off(two_quads), 1}, {*parse_off(torus_off(400, 410)), 7}};
  for (const auto& [model, threads] : cases) {
    const std::string new_text = format_off(model);
    const ThreadCount on(threads);
    ASSERT_TRUE(write_off_file(Model{}, "tmp_cube.off"));
    for (long long allowed = 0;; ++allowed) {
      const std::string at = std::to_string(threads) + " threads, allocation " + std::to_string(allowed + 1);
      errno = 0;  // nothing the save itself does before would set it
      fail_allocations_after(allowed);
      bool written = false;
      try {
        written = write_off_file(model, "tmp_cube.off");
      } catch (const std::bad_alloc&) {
      }
      const long long asked = allow_allocations();
      EXPECT_TRUE(file_text("tmp_cube.off") == (written ? new_text : old_text)) << at;
      EXPECT_EQ(folder_entries("."), std::vector<std::string>{"tmp_cube.off"}) << at;
      if (asked <= allowed) {
        EXPECT_TRUE(written) << at;
        break;
      }
      ASSERT_TRUE(write_off_file(Model{}, "tmp_cube.off"));
    }
  }
}

// Exact coordinates read back to the very floats written, in one piece and in
// rounds of pieces.
TEST_F(WriteOffFile, ExactCoordinatesReadBackBitForBit) {
  sqrt2::Mesh awkward;
  awkward.positions = {0.1f, -0.0f, 16777217.0f, 1e-45f, 3.4028235e38f, -1.17549435e-38f,
                       1.0f / 3.0f, 123456.789f, 9.99999e-5f, 2.0f / 3.0f, 1e10f, 7.0e-10f};
  awkward.face_offsets = {0, 4};
  awkward.corners = {0, 1, 2, 3};
  std::optional<sqrt2::Mesh> torus = parse_off_arrays(torus_off(400, 410));
  ASSERT_TRUE(torus);
  for (float& x : torus->positions) x = std::nextafter(x / 3.0f, 1.0f);  // all digits of a float
  for (const sqrt2::Mesh* mesh : {&awkward, &*torus}) {
    const std::string text = format_off(view_of(*mesh), {sqrt2::Digits::exact});
    const std::optional<sqrt2::Mesh> back = parse_off_arrays(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->positions.size(), mesh->positions.size());
    for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
      ASSERT_EQ(to_bits(back->positions[i]), to_bits(mesh->positions[i])) << "coordinate " << i << " in " << text.substr(0, 200);
    }
    EXPECT_EQ(back->corners, mesh->corners);
    EXPECT_EQ(back->face_offsets, mesh->face_offsets);
    EXPECT_TRUE(write_off_file(view_of(*mesh), "out.off", {sqrt2::Digits::exact}));
    EXPECT_TRUE(file_text("out.off") == text);
  }
  EXPECT_NE(format_off(view_of(awkward), {sqrt2::Digits::exact}), format_off(view_of(awkward)));
}

}  // namespace

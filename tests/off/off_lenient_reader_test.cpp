// The lenient reader: every quirk of tests/data/lenient/ reads as exactly
// the mesh, maps and neighbour order that the viewer's reader gives for the
// same square pyramid in its own dialect; what it refuses, it refuses with
// the line and the cause.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include <sys/resource.h>

#include "off/off_lenient_reader.h"
#include "off/off_reader.h"
#include "support/binary_off.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/float_bits.h"
#include "support/same_mesh.h"

namespace {

std::string fixture(const std::string& name) {
  const std::optional<std::string> text =
      read_text_file(std::string(TEST_DATA_DIR) + "/lenient/" + name);
  EXPECT_TRUE(text) << name;
  return text ? *text : std::string();
}

// The square pyramid, base 0-3-2-1, apex 4:
//   3-----2
//   | \ / |
//   |  4  |
//   | / \ |
//   0-----1
const sqrt2::Mesh& pyramid() {
  static const sqrt2::Mesh mesh = *parse_off_arrays(fixture("pyramid_in_the_viewers_dialect.off"));
  return mesh;
}

TEST(OffLenientReader, ThePyramidItselfIsWhatTheViewerReads) {
  ASSERT_EQ(vertex_count(pyramid()), 5);
  ASSERT_EQ(face_count(pyramid()), 5);
  EXPECT_EQ(pyramid().positions[14], 0.1f);
  EXPECT_EQ(build_neighbour_lists(view_of(pyramid())).direct_neighbours.values.size(), 16u);  // 8 edges, both ways
  const std::optional<sqrt2::Mesh> read = parse_off_lenient(fixture("pyramid_in_the_viewers_dialect.off"));
  ASSERT_TRUE(read);
  EXPECT_EQ(mesh_difference(*read, pyramid()), "");
}

struct QuirkCase {
  const char* fixture;
  bool viewer_reads_it;  // the viewer's own reader gives the pyramid too
};

std::ostream& operator<<(std::ostream& out, const QuirkCase& c) { return out << c.fixture; }

class Quirks : public testing::TestWithParam<QuirkCase> {};

TEST_P(Quirks, ReadAsThePyramidInTheViewersDialect) {
  const std::string text = fixture(GetParam().fixture);
  sqrt2::off_error error;
  const std::optional<sqrt2::Mesh> read = parse_off_lenient(text, &error);
  ASSERT_TRUE(read) << "line " << error.line << ": " << error.cause;
  EXPECT_EQ(mesh_difference(*read, pyramid()), "");
  // The fixture shows a quirk: the viewer's reader refuses it or reads
  // another mesh, but for those it reads by the letter of its dialect.
  const std::optional<sqrt2::Mesh> strict = parse_off_arrays(text);
  EXPECT_EQ(strict && same_mesh(*strict, pyramid()), GetParam().viewer_reads_it);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Quirks,
    testing::Values(QuirkCase{"blank_line_after_counts.off", false}, QuirkCase{"blank_line_between_blocks.off", false},
                    QuirkCase{"blank_line_inside_vertex_block.off", false},
                    QuirkCase{"leading_comment_block.off", false}, QuirkCase{"comment_line_before_counts.off", false},
                    QuirkCase{"comment_lines_inside_blocks.off", false}, QuirkCase{"comments_after_data.off", false},
                    QuirkCase{"comment_lines_at_the_end.off", true},
                    QuirkCase{"comments_and_crlf_line_ends.off", false}, QuirkCase{"counts_on_header_line.off", false},
                    QuirkCase{"counts_fused_to_keyword.off", false}, QuirkCase{"no_keyword.off", false},
                    QuirkCase{"no_keyword_after_a_comment.off", false}, QuirkCase{"no_edge_count.off", true},
                    QuirkCase{"no_edge_count_on_header_line.off", false}, QuirkCase{"coff_header.off", false},
                    QuirkCase{"noff_header.off", false}, QuirkCase{"ncoff_header.off", false},
                    QuirkCase{"cnoff_header.off", false}, QuirkCase{"stoff_header.off", false},
                    QuirkCase{"stcoff_header.off", false}, QuirkCase{"stnoff_header.off", false},
                    QuirkCase{"stcnoff_header_with_counts.off", false},
                    QuirkCase{"coff_header_without_vertex_colours.off", false},
                    QuirkCase{"braces_around_the_object.off", false}, QuirkCase{"braces_with_equals_sign.off", false},
                    QuirkCase{"braces_with_appearance_before_the_object.off", false},
                    QuirkCase{"braces_with_appearance_after_the_object.off", false},
                    QuirkCase{"appearance_block_before_the_object.off", false},
                    QuirkCase{"inst_without_a_transform.off", false}),
    [](const testing::TestParamInfo<QuirkCase>& info) {
      std::string name = info.param.fixture;
      return name.substr(0, name.size() - 4);
    });

// A comment line is never taken as data, even one that would read as a line
// of numbers; the viewer's reader takes "# 9 9 9" as the vertex (0, 9, 9).
TEST(OffLenientReader, CommentLinesAreNeverData) {
  const std::string text = "OFF\n# 3 1\n3 1\n# 9 9 9\n0 0 0\n1 0 0\n0 1 0\n# 3 2 1 0\n3 0 1 2\n";
  const std::optional<sqrt2::Mesh> read = parse_off_lenient(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(mesh_difference(*read, *parse_off_arrays("OFF\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")), "");
}

// Any text the viewer's reader reads, and that has no '#', reads the same.
TEST(OffLenientReader, TheViewersDialectReadsTheSame) {
  const std::string texts[] = {
      "OFF\n6 2 7\n0 0 0\n1 0 0\n2 0 0\n0 1 0\n1 1 0\n2 1 0\n4 0 1 4 3\n4 1 2 5 4\n",
      "OFF\n3 1\n1.5e0 abc 0x1p-3\n1 2 3 4 5\n-0 +0 .1\n3 0 1 2 7 7\nlines after the faces\n",
      "OFF\r\n3 1 0\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 2 1 0\r\n",
      "OFF\n0 0\n",
      "OFF\n4 0\n1 1 1\n2 2 2\n3 3 3\n4 4 4\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::optional<sqrt2::Mesh> strict = parse_off_arrays(text);
    ASSERT_TRUE(strict);
    const std::optional<sqrt2::Mesh> read = parse_off_lenient(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(mesh_difference(*read, *strict), "");
  }
}

// geomview's other forms of one OFF object read as the object itself.
TEST(OffLenientReader, InstancesWithoutATransformAndAppearanceBlocksAreTheObject) {
  const std::string object = "OFF\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  const std::string texts[] = {
      "INST geom {\n" + object + "}\n",
      "{ INST geom " + object + "}\n",
      "{ INST geom { = " + object + "} }\n",
      "{ appearance { +edge } INST\n# the one part\ngeom {\n" + object + "}\n}\n",
      "appearance { material { diffuse 1 0 0 } }\n= " + object,
  };
  const sqrt2::Mesh expected = *parse_off_arrays(object);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    sqrt2::off_error error;
    const std::optional<sqrt2::Mesh> read = parse_off_lenient(text, &error);
    ASSERT_TRUE(read) << "line " << error.line << ": " << error.cause;
    EXPECT_EQ(mesh_difference(*read, expected), "");
  }
}

struct RefusedCase {
  const char* name;
  std::string text;
  long long line;
  std::string reason;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) { return out << c.name; }

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WithTheLineAndTheCause) {
  sqrt2::off_error error;
  EXPECT_FALSE(parse_off_lenient(GetParam().text, &error));
  EXPECT_EQ(error.line, GetParam().line);
  EXPECT_EQ(error.cause, GetParam().reason);
}

const std::string triangle = "0 0 0\n1 0 0\n0 1 0\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, Refused,
    testing::Values(
        RefusedCase{"four_coordinates", fixture("four_coordinate_header.off"), 1,
                    "header 4OFF announces other than three coordinates per vertex"},
        RefusedCase{"n_dimensional", fixture("n_dimensional_header.off"), 1,
                    "header nOFF announces other than three coordinates per vertex"},
        RefusedCase{"four_n_dimensional_after_comments", "# 4nOFF\n\n4nOFF\n3\n", 3,
                    "header 4nOFF announces other than three coordinates per vertex"},
        RefusedCase{"four_coordinates_with_colours", "C4OFF 1 0\n1 2 3 4\n", 1,
                    "header C4OFF announces other than three coordinates per vertex"},
        RefusedCase{"lower_case", "off\n3 1\n" + triangle + "3 0 1 2\n", 1, "header off is not an OFF header"},
        RefusedCase{"repeated_prefix", "CCOFF\n0 0\n", 1, "header CCOFF is not an OFF header"},
        RefusedCase{"letters_after_OFF", "OFFSET\n0 0\n", 1, "header OFFSET is not an OFF header"},
        RefusedCase{"a_word", "PLY\n", 1, "header PLY is not an OFF header"},
        RefusedCase{"binary_garbage", std::string("\x7f\x01\x02OFF\n", 7), 1, "first line holds no OFF header"},
        RefusedCase{"empty", "", 1, "empty file"},
        RefusedCase{"only_comments", "# nothing\n\n   # here\n", 3, "nothing but blank and comment lines"},
        RefusedCase{"no_counts", "OFF\n# counts would be here\n", 2, "no counts line"},
        RefusedCase{"one_count", "OFF 3\n" + triangle, 1, "counts line has fewer than two numbers"},
        RefusedCase{"one_count_fused", "OFF3\n" + triangle, 1, "counts line has fewer than two numbers"},
        RefusedCase{"negative_count", "OFF\n\n-3 1\n", 3, "negative count"},
        RefusedCase{"counts_that_are_words", "OFF\n# counts:\nvertices faces\n" + triangle, 3,
                    "counts that are no numbers"},
        RefusedCase{"face_count_that_is_a_word", "OFF 3 faces\n" + triangle, 1, "counts that are no numbers"},
        RefusedCase{"count_beyond_int", "4294967299 0\n", 1, "count out of range"},
        RefusedCase{"hostile_counts", "OFF 2147483647 2147483647\n", 1, "fewer lines than the counts announce"},
        // Blank and comment lines make up the line count, not the data.
        RefusedCase{"vertex_lines_missing", "OFF\n3 1\n0 0 0\n\n# two lines short\n\n", 6,
                    "fewer vertex lines than the counts announce"},
        RefusedCase{"face_lines_missing", "OFF\n3 1\n" + triangle + "# no face\n", 6,
                    "fewer face lines than the counts announce"},
        // A comment cuts a line short.
        RefusedCase{"vertex_cut_by_comment", "OFF\n3 1\n0 0 # 0\n1 0 0\n0 1 0\n3 0 1 2\n", 3,
                    "vertex line has fewer than three numbers"},
        RefusedCase{"face_cut_by_comment", "OFF\n3 1\n" + triangle + "3 0 1 #2\n", 6,
                    "face line has fewer indices than its count"},
        RefusedCase{"face_of_two_corners", "OFF\n3 1\n\n" + triangle + "2 0 1\n", 7,
                    "face has fewer than three corners"},
        RefusedCase{"index_out_of_range", "COFF\n3 1\n" + triangle + "3 0 1 3\n", 6,
                    "corner index outside the vertex list"},
        RefusedCase{"huge_corner_count", "OFF\n3 1\n" + triangle + "2000000000 0 1 2\n", 6,
                    "face line has fewer indices than its count"},
        // geomview's braces hold one OFF object, appearance blocks closed.
        RefusedCase{"braces_alone", "{\n\n}\n", 3, "braces hold no OFF object"},
        RefusedCase{"braces_cut_short", "# x\n{ =\n", 2, "braces hold no OFF object"},
        RefusedCase{"appearance_without_block", "{ appearance\n= OFF\n3 1\n" + triangle + "3 0 1 2\n}\n", 1,
                    "appearance without its block { ... }"},
        RefusedCase{"appearance_not_closed", "{\nappearance { material { # }\n}\n= OFF\n3 1\n" + triangle + "3 0 1 2\n",
                    2, "appearance block without its closing }"},
        RefusedCase{"other_object_in_braces", "{\n  = QUAD\n0 0 0 1 0 0 1 1 0 0 1 0\n}\n", 2,
                    "header QUAD is not an OFF header"},
        RefusedCase{"braces_in_braces", "{ { = OFF\n3 1\n" + triangle + "3 0 1 2\n} }\n", 1,
                    "header { is not an OFF header"},
        RefusedCase{"appearance_without_object", "appearance { +edge }\n# nothing more\n", 2,
                    "no OFF object after the appearance block"},
        // An INST is its geom as it is: one with a transform, before or after the
        // geom, or with another part, is refused naming it.
        RefusedCase{"inst_with_a_transform_before",
                    "{ INST\n  transform { 2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1 }\n  geom { OFF\n3 1\n" + triangle +
                        "3 0 1 2\n} }\n",
                    2, "INST with a transform (transform); only an INST without one is read"},
        RefusedCase{"inst_with_a_transform_after",
                    "{ INST geom { OFF\n3 1\n" + triangle + "3 0 1 2\n# after the faces\n}\ntlist { 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 }\n}\n",
                    9, "INST with a transform (tlist); only an INST without one is read"},
        RefusedCase{"inst_with_a_location", "INST location local geom { OFF 3 1\n" + triangle + "3 0 1 2\n}\n", 1,
                    "INST part location is not read; only INST geom { OFF ... }"},
        RefusedCase{"inst_of_binary", "{ INST geom { OFF BINARY\n", 1, "binary OFF in an INST is not read"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// The vertex colours of a COFF file, as --keep-colours takes them: 3 or 4
// values per vertex, or none when only the faces have colours.
TEST(OffLenientReader, VertexColoursOfACoffFile) {
  sqrt2::Colours colours;
  bool face_colours = false;
  ASSERT_TRUE(parse_off_lenient(fixture("coff_header.off"), nullptr, nullptr, nullptr, &colours, &face_colours));
  EXPECT_EQ(colours.channels, 4);
  EXPECT_FALSE(colours.integers);
  ASSERT_EQ(colours.values.size(), 20u);
  EXPECT_EQ(colours.values[19], 0.5f);
  EXPECT_TRUE(face_colours);

  sqrt2::off_error error;
  const std::optional<sqrt2::Mesh> read = parse_off_lenient(fixture("coff_header_without_vertex_colours.off"), &error,
                                                           nullptr, nullptr, &colours, &face_colours);
  ASSERT_TRUE(read) << "line " << error.line << ": " << error.cause;
  EXPECT_EQ(mesh_difference(*read, pyramid()), "");
  EXPECT_EQ(colours.channels, 0);
  EXPECT_TRUE(colours.values.empty());
  EXPECT_TRUE(face_colours);

  // Every vertex has as many values as the first, none included.
  const std::string refused[] = {"COFF\n3 1\n0 0 0\n1 0 0 9 9 9\n0 1 0\n3 0 1 2\n",
                                 "COFF\n3 1\n0 0 0 9 9 9\n1 0 0\n0 1 0 9 9 9\n3 0 1 2\n"};
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_off_lenient(text, &error, nullptr, nullptr, &colours));
    EXPECT_EQ(error.line, 4);
    EXPECT_EQ(error.cause,
              "vertex colour of other than 3 or 4 values, or of another number than the first vertex's");
    EXPECT_TRUE(parse_off_lenient(text));
  }
}

// Binary OFF: the pyramid with the values each header announces per vertex
// (normals 3, texture coordinates 2) and colours after some faces.
struct BinaryCase {
  const char* header_line;
  int extras;
};

TEST(OffLenientBinary, ReadsAsThePyramidInBothByteOrders) {
  const BinaryCase cases[] = {{"OFF BINARY\n", 0},   {"NOFF BINARY\n", 3},  {"STOFF BINARY\n", 2},
                              {"STNOFF BINARY\n", 5}, {"OFF BINARY\r\n", 0}, {"# binary\nOFF BINARY # x\n", 0}};
  for (const BinaryCase& c : cases) {
    for (bool big_endian : {true, false}) {
      SCOPED_TRACE(std::string(c.header_line) + (big_endian ? " big-endian" : " little-endian"));
      const std::string data = binary_off::pyramid(c.header_line, big_endian, c.extras);
      sqrt2::off_error error;
      const std::optional<sqrt2::Mesh> read = parse_off_lenient(data, &error);
      ASSERT_TRUE(read) << error.cause;
      EXPECT_EQ(mesh_difference(*read, pyramid()), "");
      // Bytes after the last face are not read, as lines after it are not.
      const std::optional<sqrt2::Mesh> with_tail = parse_off_lenient(data + "\n\n\x01\x02", &error);
      ASSERT_TRUE(with_tail) << error.cause;
      EXPECT_EQ(mesh_difference(*with_tail, pyramid()), "");
    }
  }
}

// Faces of n and n corners alone, as OpenMesh writes them: read when they use
// the file exactly to its end, which they no longer do with bytes after them.
TEST(OffLenientBinary, FacesWithoutColourCountsReadAsThePyramid) {
  const BinaryCase cases[] = {{"OFF BINARY\n", 0}, {"NOFF BINARY\n", 3}, {"STOFF BINARY\n", 2}, {"STNOFF BINARY\n", 5}};
  for (const BinaryCase& c : cases) {
    for (bool big_endian : {true, false}) {
      SCOPED_TRACE(std::string(c.header_line) + (big_endian ? " big-endian" : " little-endian"));
      const std::string data = binary_off::pyramid(c.header_line, big_endian, c.extras, false);
      sqrt2::off_error error;
      const std::optional<sqrt2::Mesh> read = parse_off_lenient(data, &error);
      ASSERT_TRUE(read) << error.cause;
      EXPECT_EQ(mesh_difference(*read, pyramid()), "");
      for (const std::string& tail : {std::string("\n"), std::string(4, '\0')}) {
        EXPECT_FALSE(parse_off_lenient(data + tail, &error));
        EXPECT_EQ(error.cause, "binary OFF: the file is too short for its counts in either byte order");
      }
    }
  }
}

// Every float goes through as it is, without a trip through decimal text.
TEST(OffLenientBinary, CoordinatesAreTheFileFloatsBitForBit) {
  const std::vector<std::vector<float>> vertices = {
      {1e-45f, -0.0f, 3.4028235e38f}, {0.1f, 1.0f / 3.0f, -7.5f}, {16777217.0f, 1e-38f, 2.0f}};
  for (bool big_endian : {true, false}) {
    const std::optional<sqrt2::Mesh> read =
        parse_off_lenient(binary_off::text("OFF BINARY\n", vertices, {{{0, 1, 2}, {}}}, big_endian));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->positions.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i)
      EXPECT_EQ(to_bits(read->positions[i]), to_bits(vertices[i / 3][i % 3])) << i;
  }
}

TEST(OffLenientBinary, RefusedWithTheCause) {
  using binary_off::put_int;
  struct Case {
    const char* name;
    std::string data;
    std::string reason;
  };
  // Counts 1000 1000 0 big-endian in a file of a few bytes; little-endian
  // they read as negative.
  std::string neither = "OFF BINARY\n";
  for (int count : {1000, 1000, 0}) put_int(neither, count, true);
  neither += std::string(64, '\0');
  std::string hostile = "OFF BINARY\n";
  for (int count : {INT_MAX, INT_MAX, 0}) put_int(hostile, count, true);
  // A face of two corners, and one whose corner names no vertex.
  const std::vector<std::vector<float>> three = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Case cases[] = {
      {"colours", binary_off::pyramid("COFF BINARY\n", true, 4),
       "header COFF BINARY: binary files with vertex colours are not read"},
      {"colours_and_normals", binary_off::pyramid("STNCOFF BINARY\n", false, 9),
       "header STNCOFF BINARY: binary files with vertex colours are not read"},
      {"counts_fit_neither_order", neither, "binary OFF: the file is too short for its counts in either byte order"},
      {"hostile_counts", hostile, "binary OFF: the file is too short for its counts in either byte order"},
      {"no_counts", std::string("OFF BINARY\n\0\0\0\0\0\0\0", 18), "binary OFF: the file ends before its counts"},
      // (padded to the 20 bytes that the counts check takes for a face)
      {"two_corners", binary_off::text("OFF BINARY\n", three, {{{0, 1}, {}}}, true) + std::string(4, '\0'),
       "binary OFF, face 0: fewer than three corners"},
      {"index_out_of_range", binary_off::text("OFF BINARY\n", three, {{{0, 1, 2}, {}}, {{0, 1, 3}, {}}}, false),
       "binary OFF, face 1: corner index outside the vertex list"},
      {"negative_colour_count", binary_off::text("OFF BINARY\n", three, {{{0, 1, 2}, {}}}, true).substr(0, 75) +
                                    std::string("\xff\xff\xff\xff", 4),
       "binary OFF, face 0: negative colour count"},
      // Faces without colour counts that use the file exactly name their own fault.
      {"corner_index_without_colour_counts",
       binary_off::text("OFF BINARY\n", three, {{{0, 1, 2}, {}}, {{2, 1, 3}, {}}}, true, 0, false),
       "binary OFF, face 1: corner index outside the vertex list"},
      {"two_corners_without_colour_counts",
       binary_off::text("OFF BINARY\n", three, {{{0, 1, 2, 0}, {}}, {{2, 1}, {}}}, false, 0, false),
       "binary OFF, face 1: fewer than three corners"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqrt2::off_error error;
    EXPECT_FALSE(parse_off_lenient(c.data, &error));
    EXPECT_EQ(error.cause, c.reason);
    EXPECT_EQ(error.line, c.reason.rfind("header", 0) == 0 ? 1 : 0);
  }
}

// Cut anywhere, the binary pyramid is refused: never a shorter mesh.
TEST(OffLenientBinary, TruncatedFilesAreRefused) {
  for (bool colour_counts : {true, false}) {
    for (bool big_endian : {true, false}) {
      const std::string data = binary_off::pyramid("OFF BINARY\n", big_endian, 0, colour_counts);
      for (std::size_t size = 0; size < data.size(); ++size) {
        SCOPED_TRACE(std::to_string(size) + (big_endian ? " bytes, big-endian" : " bytes, little-endian") +
                     (colour_counts ? "" : ", no colour counts"));
        sqrt2::off_error error;
        EXPECT_FALSE(parse_off_lenient(data.substr(0, size), &error));
        EXPECT_FALSE(error.cause.empty());
      }
    }
  }
}

// Counts that claim far more than the file holds reserve nothing: a child
// with 4 GiB of address space reads them (room for the 8.6 GB they claim
// would throw).
TEST(OffLenientReader, HostileCountsTakeNoMemory) {
  std::string binary = "OFF BINARY\n";
  for (int count : {INT_MAX / 3, INT_MAX / 20, 0}) binary_off::put_int(binary, count, false);
  binary += std::string(1000, '\0');
  const std::string texts[] = {"OFF\n2147483647 2147483647\n" + std::string(1000, '\n'),
                               "OFF\n715827882 0\n" + std::string(100000, '\n'), binary};
  for (const std::string& text : texts) {
    const ChildResult result = run_in_child([&text] {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer reserves more address space than that
      const rlimit limit{rlim_t(4) << 30, rlim_t(4) << 30};
      if (setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit failed");
#endif
      sqrt2::off_error error;
      return parse_off_lenient(text, &error) ? std::string("read") : std::string();
    });
    EXPECT_TRUE(result.exited && result.exit_status == 0) << describe(result);
    EXPECT_GE(result.peak_growth_kb, 0) << describe(result);
    EXPECT_LT(result.peak_growth_kb, 64 * 1024) << describe(result);
  }
}

}  // namespace

/*
 * Checks how OFF text becomes a Model: vertices, faces and three maps from each vertex to its
 * faces, direct neighbours and non-direct neighbours. Texts that should be read mostly go through
 * parsed() and are compared with lists written by hand or built by a plain version of the linking
 * rule; texts that should be refused go to parse_off with an OffReadError, which names the line
 * and the reason. The last tests read real files in a temporary folder and watch the global
 * current_model, which load_model replaces only when a file is read. Because that model and the
 * locale belong to the whole process, the tests that change them also put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "model/off_reader.h"
#include "tests/temp_dir.h"

namespace {

using Lists = std::map<int, std::vector<int>>;
using Positions = std::vector<std::vector<float>>;
using Faces = std::vector<std::vector<int>>;

// The expectation is not fatal, so a refused text is reported with its content and the caller goes
// on with an empty model instead of an empty optional.
Model parsed(const std::string& text) {
  std::optional<Model> model = parse_off(text);
  EXPECT_TRUE(model) << text;
  return model ? *model : Model{};
}

// Two quads sharing the edge 1-4:
//   3---4---5
//   |   |   |
//   0---1---2
const char* two_quads =
    "OFF\n6 2 7\n0 0 0\n1 0 0\n2 0 0\n0 1 0\n1 1 0\n2 1 0\n4 0 1 4 3\n4 1 2 5 4\n";

TEST(OffReader, TwoQuadsGiveTheMapsInFirstMetOrder) {
  const Model model = parsed(two_quads);
  EXPECT_EQ(model.vertices, (Positions{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}));
  // Each face row begins with its corner count, followed by the vertex indices.
  EXPECT_EQ(model.faces, (Faces{{4, 0, 1, 4, 3}, {4, 1, 2, 5, 4}}));
  EXPECT_EQ(model.faces_for_vertex, (Lists{{0, {0}}, {1, {0, 1}}, {2, {1}}, {3, {0}}, {4, {0, 1}}, {5, {1}}}));
  // Edges are linked in both directions as the faces are walked. Vertex 1 meets 0 and 4 in the
  // first face and 2 in the second; the shared edge 1-4 comes up again there but adds nothing,
  // which leaves {0, 4, 2}.
  EXPECT_EQ(model.direct_neighbours_for_vertex,
            (Lists{{0, {1, 3}}, {1, {0, 4, 2}}, {2, {1, 5}}, {3, {4, 0}}, {4, {1, 3, 5}}, {5, {2, 4}}}));
  EXPECT_EQ(model.non_direct_neighbours_for_vertex,
            (Lists{{0, {4}}, {1, {3, 5}}, {2, {4}}, {3, {1}}, {4, {0, 2}}, {5, {1}}}));
}

// Neighbour lists of small meshes, every list in the order the pairs are met.
struct ListsCase {
  const char* name;
  std::string faces;  // face lines over vertices 0 .. 10
  // Goes into the counts line, so it must equal the number of lines in faces.
  int face_count;
  // Only the vertices named as keys are compared; a case need not list the others.
  Lists direct;
  Lists non_direct;
};

// GoogleTest prints a failing parameter through this operator; without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const ListsCase& c) { return out << c.name; }

// The positions are placeholders, since neighbour lists depend on indices alone. Eleven vertices
// are enough for the highest index used, 10.
std::string over_eleven_vertices(const ListsCase& c) {
  std::string text = "OFF\n11 " + std::to_string(c.face_count) + "\n";
  for (int i = 0; i < 11; ++i) text += std::to_string(i) + " 0 0\n";
  return text + c.faces;
}

class NeighbourLists : public testing::TestWithParam<ListsCase> {};

TEST_P(NeighbourLists, FollowTheOrderOfFirstMeeting) {
  const Model model = parsed(over_eleven_vertices(GetParam()));
  // at() throws for a vertex without an entry, so a missing list fails the test instead of passing
  // as an empty one.
  for (const auto& [vertex, list] : GetParam().direct)
    EXPECT_EQ(model.direct_neighbours_for_vertex.at(vertex), list) << "direct, vertex " << vertex;
  for (const auto& [vertex, list] : GetParam().non_direct)
    EXPECT_EQ(model.non_direct_neighbours_for_vertex.at(vertex), list) << "non-direct, vertex " << vertex;
}

// Non-direct neighbours are the corners two ahead and two behind. In the hexagon, vertex 5 gets 7
// and 9; in the pentagon, vertex 0 gets 2 and 3. The two maps are kept apart, so in
// quad_and_triangle vertex 2 stands in both lists of vertex 0. The lambda's names become part of
// the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faces, NeighbourLists,
    testing::Values(
        // In a triangle the corner two ahead is the corner one behind.
        ListsCase{"triangle", "3 0 1 2\n", 1, {{0, {1, 2}}, {1, {0, 2}}, {2, {1, 0}}},
                  {{0, {2, 1}}, {1, {0, 2}}, {2, {0, 1}}}},
        // Vertex 2 is a diagonal of the quad and an edge neighbour in the triangle.
        ListsCase{"quad_and_triangle", "4 0 1 2 3\n3 0 2 4\n", 2, {{0, {1, 3, 2, 4}}}, {{0, {2, 4}}}},
        ListsCase{"pentagon", "5 0 1 2 3 4\n", 1, {{0, {1, 4}}}, {{0, {2, 3}}}},
        // The opposite corner 8 of a hexagon is not recorded.
        ListsCase{"hexagon", "6 5 6 7 8 9 10\n", 1, {{5, {6, 10}}}, {{5, {7, 9}}}}),
    [](const testing::TestParamInfo<ListsCase>& info) { return info.param.name; });

// The linking rule written out plainly, for meshes too big to list by hand.
void link_plainly(Lists& lists, int a, int b) {
  std::vector<int>& list = lists[a];
  // Looking in one list is enough: links are added to both sides together, so if b is in a's list,
  // a is already in b's.
  if (std::find(list.begin(), list.end(), b) != list.end()) return;
  list.push_back(b);
  lists[b].push_back(a);
}

TEST(OffReader, VerticesOfHugeValenceKeepTheOrderOfFirstMeeting) {
  // A closed double cone over a ring of 300 vertices: both apexes have 300
  // neighbours, and every edge is met twice.
  const int ring = 300;
  // Vertices 0 to 299 form the ring, and 300 and 301 are the apexes; each apex has one triangle
  // per ring edge, 600 in all.
  std::string text = "OFF\n" + std::to_string(ring + 2) + " " + std::to_string(2 * ring) + "\n";
  for (int i = 0; i < ring + 2; ++i) text += std::to_string(i) + " " + std::to_string(i % 7) + " 1\n";
  std::vector<std::vector<int>> faces;
  for (int i = 0; i < ring; ++i) {
    faces.push_back({ring, i, (i + 1) % ring});
    // 7 and 300 share no factor, so i * 7 modulo 300 reaches every ring edge exactly once, in
    // jumps: 0-1, 7-8, 14-15 and so on. The second apex therefore meets its neighbours in an order
    // that sorting by index would not give.
    faces.push_back({ring + 1, (i * 7 + 1) % ring, (i * 7) % ring});  // visited out of ring order
  }
  Lists direct, non_direct;
  for (const std::vector<int>& face : faces) {
    text += "3 " + std::to_string(face[0]) + " " + std::to_string(face[1]) + " " + std::to_string(face[2]) + "\n";
    // The links must be made in file order, face by face and corner by corner, because the
    // comparison below includes the order within each list. In a triangle both rules link the same
    // pairs, but in a different order.
    for (int k = 0; k < 3; ++k) {
      link_plainly(direct, face[k], face[(k + 1) % 3]);
      link_plainly(non_direct, face[k], face[(k + 2) % 3]);
    }
  }
  const Model model = parsed(text);
  EXPECT_EQ(model.direct_neighbours_for_vertex, direct);
  EXPECT_EQ(model.non_direct_neighbours_for_vertex, non_direct);
  EXPECT_EQ(model.direct_neighbours_for_vertex.at(ring).size(), static_cast<std::size_t>(ring));
}

TEST(OffReader, VertexNamedByNoFaceHasNoMapEntries) {
  const Model model = parsed("OFF\n4 1\n0 0 0\n1 0 0\n0 1 0\n5 5 5\n3 0 1 2\n");
  EXPECT_EQ(model.vertices.size(), 4u);
  // An unused vertex keeps its position but gets no key at all, not a key with an empty list, so
  // code that looks it up has to allow for a missing entry.
  EXPECT_EQ(model.faces_for_vertex.count(3), 0u);
  EXPECT_EQ(model.direct_neighbours_for_vertex.count(3), 0u);
  EXPECT_EQ(model.non_direct_neighbours_for_vertex.count(3), 0u);
  EXPECT_EQ(model.faces_for_vertex.size(), 3u);
}

TEST(OffReader, FacesForVertexListsEveryCornerUseInFaceOrder) {
  // Vertex 0 is named by faces 0, 1 and 2; twice by face 2.
  const Model model = parsed("OFF\n4 3\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 0 2 3\n4 0 1 0 3\n");
  // One entry per corner use, with repeats kept: face 2 names vertex 0 at two corners and so
  // appears twice. The neighbour lists, by contrast, hold each vertex once.
  EXPECT_EQ(model.faces_for_vertex.at(0), (std::vector<int>{0, 1, 2, 2}));
  EXPECT_EQ(model.faces_for_vertex.at(3), (std::vector<int>{1, 2}));
}

TEST(OffReader, ExtraTokensAndLinesAreIgnored) {
  const std::string plain = "OFF\n3 1\n1 2 3\n4 5 6\n7 8 9\n3 0 1 2\n";
  // Only the leading numbers of a line count: two on the counts line, three for a vertex, and a
  // face's corner count with that many indices. The 7 after the face would be out of range as an
  // index, yet does no harm because it is never read.
  const std::string noisy =
      "OFF\n3 1 12 and more\n1 2 3 255 0 0\n4 5 6\n7\t8   9 \n  3 0 1 2 7\nnot read\n# nor this\n";
  EXPECT_EQ(parsed(noisy), parsed(plain));
  EXPECT_EQ(parsed(plain).faces, (Faces{{3, 0, 1, 2}}));
}

TEST(OffReader, CrLfReadsAsLf) {
  std::string crlf;
  for (const char* p = two_quads; *p; ++p) {
    // The header becomes OFF followed by a carriage return, which is accepted, although a blank in
    // the same place is refused (see blank_after_OFF).
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  EXPECT_EQ(parsed(crlf), parsed(two_quads));
  // The last line may lack its line end.
  std::string unterminated = two_quads;
  unterminated.pop_back();
  EXPECT_EQ(parsed(unterminated), parsed(two_quads));
}

TEST(OffReader, NumbersFollowAtoiAndAtof) {
  // Integers stop at the first character that does not fit: 3.9 counts as 3, 1.5 as 1, 3x as 3 and
  // 2abc as 2. A coordinate without any number, such as abc, reads as 0.
  const Model model = parsed("OFF\n3.9 1.5\n0.1 abc -2.5e1\n1 2 3\n4 5 6\n3x 0 1.7 2abc\n");
  EXPECT_EQ(model.vertices.size(), 3u);
  EXPECT_EQ(model.vertices[0], (std::vector<float>{0.1f, 0.0f, -25.0f}));
  EXPECT_EQ(model.faces, (Faces{{3, 0, 1, 2}}));
}

// Bits of a float, so that NaN and negative zero compare exactly.
unsigned bits(float value) {
  unsigned b;
  // Copying the bytes is the well-defined way to see a float's bits; a plain == would call NaN
  // unequal to itself and -0 equal to 0.
  std::memcpy(&b, &value, sizeof b);
  return b;
}

TEST(OffReader, CoordinatesMatchStrtodNarrowedToFloat) {
  // The tokens sit at the edges of float: 1e-46 underflows to 0, 1e-40 is subnormal, and
  // 3.4028236e38 is just large enough to become infinity. The long 1.0000000596... values lie at
  // or just above the midpoint between 1 and the next float; rounded to double first they land on
  // the midpoint and then go to 1, whereas reading the longer one straight into a float would
  // round up.
  const char* tokens[] = {
      "0.1", "-0", "1e-46", "1e-40", "3.4028235e38", "3.4028236e38", "1e39", "-1e400", "0x1p-3", "0X1A",
      "+5", ".5", "5.", "-.5e-3", "1e", "1e+", "1.5e+3x", "nan", "-nan", "inf", "-INF", "infinity",
      "1.0000000596046448", "1.00000005960464477539062500001", "123456789012345678901234567890",
      "1,5", "--1", "-", "e5", "0.000000000000000000000000000000000000000000001401298464324817"};
  // strtod follows the process locale, so the expected values need the C locale for the dot to be
  // the decimal point.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  for (const char* token : tokens) {
    const Model model = parsed(std::string("OFF\n1 0\n") + token + " 0 0\n");
    const float expected = static_cast<float>(std::strtod(token, nullptr));
    EXPECT_EQ(bits(model.vertices[0][0]), bits(expected)) << token;
  }
  // 400 digits before the point exceed even a double, so the first value is infinity and the third
  // minus infinity; the same digits after the point give an ordinary fraction.
  std::string long_number(400, '7');
  const Model model = parsed("OFF\n1 0\n" + long_number + " 0." + long_number + " -" + long_number + "\n");
  EXPECT_EQ(model.vertices[0],
            (std::vector<float>{static_cast<float>(std::strtod(long_number.c_str(), nullptr)),
                                static_cast<float>(std::strtod(("0." + long_number).c_str(), nullptr)),
                                -static_cast<float>(std::strtod(long_number.c_str(), nullptr))}));
}

TEST(OffReader, DecimalPointIsDotInAnyLocale) {
  // A comma-decimal locale made for the test build (see tests/CMakeLists.txt).
  ASSERT_EQ(setenv("LOCPATH", LOCALE_DIR, 1), 0);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "no de_DE.UTF-8 under " LOCALE_DIR;
  // Makes sure the locale really took effect; with a dot locale the test would pass without
  // showing anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  const std::optional<Model> model = parse_off("OFF\n1 0\n0.5 1,5 -2.25e-1\n");
  // The locale is put back before the result is asserted, because a failing ASSERT leaves the test
  // at once and later tests would then run with a decimal comma.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  ASSERT_TRUE(model);
  // The comma ends the number even where the locale uses it as decimal point, so 1,5 reads as 1.
  EXPECT_EQ(model->vertices[0], (std::vector<float>{0.5f, 1.0f, -0.225f}));
}

// Texts that are not read, each with the line the reader names.
struct BadCase {
  const char* name;
  std::string text;
  long long line;
};

std::ostream& operator<<(std::ostream& out, const BadCase& c) { return out << c.name; }

class BadFiles : public testing::TestWithParam<BadCase> {};

TEST_P(BadFiles, AreRefusedWithTheLineAtFault) {
  OffReadError error;
  EXPECT_FALSE(parse_off(GetParam().text, &error));
  EXPECT_EQ(error.line, GetParam().line);
  // Only the presence of a reason is checked, so its wording may change without touching these
  // cases.
  EXPECT_FALSE(error.reason.empty());
}

const std::string triangle_vertices = "0 0 0\n1 0 0\n0 1 0\n";

// Counts that the text cannot fill are blamed on the counts line, 2, not on the place where the
// text ends. The values beyond int are chosen so that cutting them to 32 bits would hide the
// fault: 4294967299 would become 3, and index 4294967296 would become the valid index 0.
INSTANTIATE_TEST_SUITE_P(
    Dialect, BadFiles,
    testing::Values(
        BadCase{"empty", "", 1}, BadCase{"lower_case", "off\n0 0\n", 1},
        BadCase{"blank_after_OFF", "OFF \n0 0\n", 1}, BadCase{"COFF", "COFF\n0 0\n", 1},
        BadCase{"counts_on_header_line", "OFF 3 1 0\n" + triangle_vertices + "3 0 1 2\n", 1},
        BadCase{"no_counts_line", "OFF\n", 2}, BadCase{"one_count", "OFF\n3\n" + triangle_vertices, 2},
        BadCase{"negative_vertex_count", "OFF\n-1 0\n", 2}, BadCase{"negative_face_count", "OFF\n0 -1\n", 2},
        BadCase{"count_beyond_int", "OFF\n4294967299 0\n", 2},
        BadCase{"two_billion_faces", "OFF\n0 2000000000\n", 2},
        BadCase{"fewer_lines_than_counts", "OFF\n3 1\n" + triangle_vertices, 2},
        BadCase{"short_vertex_line", "OFF\n3 1\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n", 4},
        BadCase{"face_of_two_corners", "OFF\n3 1\n" + triangle_vertices + "2 0 1\n", 6},
        BadCase{"face_of_no_corners", "OFF\n3 1\n" + triangle_vertices + "0\n", 6},
        BadCase{"blank_face_line", "OFF\n3 1\n" + triangle_vertices + "\n", 6},
        BadCase{"face_short_of_indices", "OFF\n3 1\n" + triangle_vertices + "4 0 1 2\n", 6},
        BadCase{"huge_corner_count", "OFF\n3 1\n" + triangle_vertices + "2000000000 0 1 2\n", 6},
        BadCase{"index_equal_to_V", "OFF\n3 1\n" + triangle_vertices + "3 0 1 3\n", 6},
        BadCase{"negative_index", "OFF\n3 1\n" + triangle_vertices + "3 0 -1 2\n", 6},
        BadCase{"index_beyond_int", "OFF\n3 1\n" + triangle_vertices + "3 0 1 4294967296\n", 6}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST(OffReader, EmptyMeshIsAValidFile) {
  // Zero vertices and zero faces are allowed, so an empty model is a proper result, and only the
  // missing error tells it from a refusal.
  const Model model = parsed("OFF\n0 0 0\n");
  EXPECT_EQ(model, Model{});
}

// load_model reads from the working directory, here a fresh one.
class LoadModel : public InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    // current_model is global and outlives each test; it is cleared here and again in TearDown so
    // that no test starts from another's model.
    current_model = Model{};
  }
  void TearDown() override {
    InTempDirTest::TearDown();
    current_model = Model{};
  }
  void write(const std::string& name, const std::string& text) const { dir_.write(name, text); }
};

TEST_F(LoadModel, ReplacesCurrentModelAndReturnsACopy) {
  write("quads.off", two_quads);
  const Model result = load_model("quads.off");
  EXPECT_EQ(result, parsed(two_quads));
  EXPECT_EQ(current_model, result);
  // Loading again must replace the lists, not add to them.
  EXPECT_EQ(load_model("quads.off"), result);  // the same file twice: equal models
}

TEST_F(LoadModel, FileThatIsNotReadLeavesCurrentModelAsItWas) {
  write("quads.off", two_quads);
  load_model("quads.off");
  const Model before = current_model;
  // Index 9 is out of range with three vertices, and the fault comes on the last line, after the
  // vertices have been read; even so, nothing of the partly read file may reach current_model.
  write("bad.off", "OFF\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n");
  write("lower.off", "off\n0 0\n");
  ASSERT_EQ(mkdir("folder.off", 0755), 0);
  for (const char* name : {"bad.off", "lower.off", "missing.off", "folder.off", ""}) {
    // On failure load_model returns the model that was already current, not an empty one, so its
    // return value alone does not show that the file was refused.
    EXPECT_EQ(load_model(name), before) << name;
    EXPECT_EQ(current_model, before) << name;
  }
}

TEST_F(LoadModel, ReadFileNamesTheReason) {
  OffReadError error;
  EXPECT_FALSE(read_off_file("missing.off", &error));
  EXPECT_EQ(error.line, 0);
  EXPECT_EQ(error.reason, std::strerror(ENOENT));
  ASSERT_EQ(mkdir("folder.off", 0755), 0);
  EXPECT_FALSE(read_off_file("folder.off", &error));
  // The folder does exist, so there is no errno text to pass on and the reader gives a reason of
  // its own. The same error object is used again, so this also shows that the earlier reason is
  // overwritten.
  EXPECT_EQ(error.reason, "not a regular file");
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "off/off_reader.h"
#include "support/small_models.h"
#include "support/bad_off_files.h"
#include "support/files.h"
#include "support/float_bits.h"
#include "support/mesh_invariants.h"
#include "support/temp_folder.h"
#include "support/thread_count.h"

namespace {

using Lists = std::map<int, std::vector<int>>;
using Positions = std::vector<std::vector<float>>;
using Faces = std::vector<std::vector<int>>;

TEST(OffReader, TwoQuadsGiveTheMapsInFirstMetOrder) {
  const Model model = parsed(two_quads);
  EXPECT_EQ(model.vertices, (Positions{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}));
  EXPECT_EQ(model.faces, (Faces{{4, 0, 1, 4, 3}, {4, 1, 2, 5, 4}}));
  EXPECT_EQ(model.faces_for_vertex, (Lists{{0, {0}}, {1, {0, 1}}, {2, {1}}, {3, {0}}, {4, {0, 1}}, {5, {1}}}));
  EXPECT_EQ(model.direct_neighbours_for_vertex,
            (Lists{{0, {1, 3}}, {1, {0, 4, 2}}, {2, {1, 5}}, {3, {4, 0}}, {4, {1, 3, 5}}, {5, {2, 4}}}));
  EXPECT_EQ(model.non_direct_neighbours_for_vertex,
            (Lists{{0, {4}}, {1, {3, 5}}, {2, {4}}, {3, {1}}, {4, {0, 2}}, {5, {1}}}));
}

// Neighbour lists of small meshes, every list in the order the pairs are met.
struct ListsCase {
  const char* name;
  std::string faces;  // face lines over vertices 0 .. 10
  int face_count;
  Lists direct;
  Lists non_direct;
};

std::ostream& operator<<(std::ostream& out, const ListsCase& c) { return out << c.name; }

std::string over_eleven_vertices(const ListsCase& c) {
  std::string text = "OFF\n11 " + std::to_string(c.face_count) + "\n";
  for (int i = 0; i < 11; ++i) text += std::to_string(i) + " 0 0\n";
  return text + c.faces;
}

class NeighbourLists : public testing::TestWithParam<ListsCase> {};

TEST_P(NeighbourLists, FollowTheOrderOfFirstMeeting) {
  const Model model = parsed(over_eleven_vertices(GetParam()));
  for (const auto& [vertex, list] : GetParam().direct)
    EXPECT_EQ(model.direct_neighbours_for_vertex.at(vertex), list) << "direct, vertex " << vertex;
  for (const auto& [vertex, list] : GetParam().non_direct)
    EXPECT_EQ(model.non_direct_neighbours_for_vertex.at(vertex), list) << "non-direct, vertex " << vertex;
}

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

// For meshes too big to list by hand the lists are those of the linking rule
// written out plainly (mesh_invariants::reader_order_maps).

TEST(OffReader, VerticesOfHugeValenceKeepTheOrderOfFirstMeeting) {
  // A closed double cone over a ring of 300 vertices: both apexes have 300
  // neighbours, and every edge is met twice.
  const int ring = 300;
  std::string text = "OFF\n" + std::to_string(ring + 2) + " " + std::to_string(2 * ring) + "\n";
  for (int i = 0; i < ring + 2; ++i) text += std::to_string(i) + " " + std::to_string(i % 7) + " 1\n";
  Faces faces;
  for (int i = 0; i < ring; ++i) {
    faces.push_back({3, ring, i, (i + 1) % ring});
    faces.push_back({3, ring + 1, (i * 7 + 1) % ring, (i * 7) % ring});  // visited out of ring order
  }
  for (const std::vector<int>& face : faces)
    text += "3 " + std::to_string(face[1]) + " " + std::to_string(face[2]) + " " + std::to_string(face[3]) + "\n";
  Lists faces_for_vertex, direct, non_direct;
  mesh_invariants::reader_order_maps(faces, faces_for_vertex, direct, non_direct);
  const Model model = parsed(text);
  EXPECT_EQ(model.faces_for_vertex, faces_for_vertex);
  EXPECT_EQ(model.direct_neighbours_for_vertex, direct);
  EXPECT_EQ(model.non_direct_neighbours_for_vertex, non_direct);
  EXPECT_EQ(model.direct_neighbours_for_vertex.at(ring).size(), static_cast<std::size_t>(ring));
}

// Faces that name a vertex more than once, even side by side: every list is
// still the one the linking rule gives, taken face by face, corner by corner.
TEST(OffReader, FacesThatRepeatACornerKeepTheLinkingRule) {
  std::mt19937 rng(20240611);
  for (int mesh = 0; mesh < 300; ++mesh) {
    const int vertices = 3 + static_cast<int>(rng() % 6);
    const int faces = 1 + static_cast<int>(rng() % 6);
    std::string text = "OFF\n" + std::to_string(vertices) + " " + std::to_string(faces) + "\n";
    for (int i = 0; i < vertices; ++i) text += std::to_string(i) + " 0 0\n";
    Faces record_faces;
    for (int f = 0; f < faces; ++f) {
      const int n = 3 + static_cast<int>(rng() % 5);
      std::vector<int> face = {n};
      for (int k = 0; k < n; ++k) face.push_back(static_cast<int>(rng() % 3 == 0 ? rng() % 2 : rng() % vertices));
      for (int number : face) text += std::to_string(number) + " ";
      text += "\n";
      record_faces.push_back(face);
    }
    Lists faces_for_vertex, direct, non_direct;
    mesh_invariants::reader_order_maps(record_faces, faces_for_vertex, direct, non_direct);
    const Model model = parsed(text);
    ASSERT_EQ(model.faces_for_vertex, faces_for_vertex) << text;
    ASSERT_EQ(model.direct_neighbours_for_vertex, direct) << text;
    ASSERT_EQ(model.non_direct_neighbours_for_vertex, non_direct) << text;
  }
}

TEST(OffReader, VertexNamedByNoFaceHasNoMapEntries) {
  const Model model = parsed("OFF\n4 1\n0 0 0\n1 0 0\n0 1 0\n5 5 5\n3 0 1 2\n");
  EXPECT_EQ(model.vertices.size(), 4u);
  EXPECT_EQ(model.faces_for_vertex.count(3), 0u);
  EXPECT_EQ(model.direct_neighbours_for_vertex.count(3), 0u);
  EXPECT_EQ(model.non_direct_neighbours_for_vertex.count(3), 0u);
  EXPECT_EQ(model.faces_for_vertex.size(), 3u);
}

TEST(OffReader, FacesForVertexListsEveryCornerUseInFaceOrder) {
  // Vertex 0 is named by faces 0, 1 and 2; twice by face 2.
  const Model model = parsed("OFF\n4 3\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 0 2 3\n4 0 1 0 3\n");
  EXPECT_EQ(model.faces_for_vertex.at(0), (std::vector<int>{0, 1, 2, 2}));
  EXPECT_EQ(model.faces_for_vertex.at(3), (std::vector<int>{1, 2}));
}

TEST(OffReader, ExtraTokensAndLinesAreIgnored) {
  const std::string plain = "OFF\n3 1\n1 2 3\n4 5 6\n7 8 9\n3 0 1 2\n";
  const std::string noisy =
      "OFF\n3 1 12 and more\n1 2 3 255 0 0\n4 5 6\n7\t8   9 \n  3 0 1 2 7\nnot read\n# nor this\n";
  EXPECT_EQ(parsed(noisy), parsed(plain));
  EXPECT_EQ(parsed(plain).faces, (Faces{{3, 0, 1, 2}}));
}

TEST(OffReader, CrLfReadsAsLf) {
  std::string crlf;
  for (const char* p = two_quads; *p; ++p) {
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
  const Model model = parsed("OFF\n3.9 1.5\n0.1 abc -2.5e1\n1 2 3\n4 5 6\n3x 0 1.7 2abc\n");
  EXPECT_EQ(model.vertices.size(), 3u);
  EXPECT_EQ(model.vertices[0], (std::vector<float>{0.1f, 0.0f, -25.0f}));
  EXPECT_EQ(model.faces, (Faces{{3, 0, 1, 2}}));
}

TEST(OffReader, CoordinatesMatchStrtodNarrowedToFloat) {
  const char* tokens[] = {
      "0.1", "-0", "1e-46", "1e-40", "3.4028235e38", "3.4028236e38", "1e39", "-1e400", "0x1p-3", "0X1A",
      "+5", ".5", "5.", "-.5e-3", "1e", "1e+", "1.5e+3x", "nan", "-nan", "inf", "-INF", "infinity",
      "1.0000000596046448", "1.00000005960464477539062500001", "123456789012345678901234567890",
      "1,5", "--1", "-", "e5", "0.000000000000000000000000000000000000000000001401298464324817"};
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  for (const char* token : tokens) {
    const Model model = parsed(std::string("OFF\n1 0\n") + token + " 0 0\n");
    const float expected = static_cast<float>(std::strtod(token, nullptr));
    EXPECT_EQ(to_bits(model.vertices[0][0]), to_bits(expected)) << token;
  }
  std::string long_number(400, '7');
  const Model model = parsed("OFF\n1 0\n" + long_number + " 0." + long_number + " -" + long_number + "\n");
  EXPECT_EQ(model.vertices[0],
            (std::vector<float>{static_cast<float>(std::strtod(long_number.c_str(), nullptr)),
                                static_cast<float>(std::strtod(("0." + long_number).c_str(), nullptr)),
                                -static_cast<float>(std::strtod(long_number.c_str(), nullptr))}));
}

// A line reads the same wherever it stands. Short lines far from the end of
// the text are read whole from masks of their characters; long lines, and
// lines near the end, character by character. Each line is read in three
// places: far from the end, made long by trailing blanks, and as the last
// line of the text.
std::vector<std::string> in_three_places(const std::string& head, const std::string& line) {
  const std::string ignored_tail = std::string(120, '9') + "\n";  // after the last line read
  return {head + line + "\n" + ignored_tail, head + line + std::string(90, ' ') + "\n" + ignored_tail,
          head + line + "\n"};
}

// The reading of `text`: the model, or the line refused.
std::string outcome(const std::string& text) {
  sqrt2::off_error error;
  const std::optional<sqrt2::Mesh> mesh = parse_off_arrays(text, &error);
  if (!mesh) return "refused at line " + std::to_string(error.line);
  std::string out;
  for (float x : mesh->positions) out += std::to_string(to_bits(x)) + " ";
  out += "|";
  for (int c : mesh->corners) out += " " + std::to_string(c);
  out += " |";
  for (int o : mesh->face_offsets) out += " " + std::to_string(o);
  return out;
}

TEST(OffReader, VertexLinesReadTheSameFarFromTheEndAndNearIt) {
  const char* lines[] = {
      "-2.79829 0.0878883 0.0878883", "4 0 0", "0.00628314 -0.00628314 1.22465e-16", "1 2 3 4 5",
      "-0 -.5 5.", "+1.5 -+2 3", "1.5.3 1..2 .", "12345678.25 0.123456789012345 1234567.12345678",
      "9007199254740993 900719925474099.3 0.9007199254740993", "1e22 1e23 1e-22", "1E5 2e+3 4e-0",
      "0x1p-3 inf nan", "1,5 abc -", "\t1\t2\t3\t", "1 2 3\r", "  7   8   9  ", "1 2", "1 2 3e",
      "00000001.50000000 -0000000.0000001 99999999.99999999", "90071996.00000001 -9007199.254740993 0.1",
      "1\v2\f3"};
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  for (const char* line : lines) {
    const std::vector<std::string> texts = in_three_places("OFF\n1 0\n", line);
    const std::string expected = outcome(texts.back());
    for (const std::string& text : texts) EXPECT_EQ(outcome(text), expected) << "line \"" << line << "\"";
    // and what strtod gives, token by token
    std::istringstream tokens(line);
    std::string token;
    std::vector<float> by_strtod;
    while (by_strtod.size() < 3 && tokens >> token)
      by_strtod.push_back(static_cast<float>(std::strtod(token.c_str(), nullptr)));
    const std::optional<sqrt2::Mesh> mesh = parse_off_arrays(texts.front());
    if (by_strtod.size() < 3) {
      EXPECT_FALSE(mesh) << line;
      continue;
    }
    ASSERT_TRUE(mesh) << line;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(to_bits(mesh->positions[i]), to_bits(by_strtod[i])) << line << ", token " << i;
  }
}

TEST(OffReader, FaceLinesReadTheSameFarFromTheEndAndNearIt) {
  const char* lines[] = {
      "4 0 1 2 3", "3 0 1 2 7 8 9", "3 9 10 11", "3 0 1 12", "3 0 -1 2", "3 +0 1 2", "3 00000000001 2 3",
      "3 0000001 2 3", "3 0 1", "2 0 1", "0", "", "3x 0 1.7 2abc", "-3 0 1 2", "4 0 1 2 3\r",
      "\t3\t4\t5\t6", "33 0 1 2 3 4 5 6 7 8 9 10 11 0 1 2 3 4 5 6 7 8 9 10 11 0 1 2 3 4 5 6 7 8",
      "32 0 1 2 3 4 5 6 7 8 9 10 11 0 1 2 3 4 5 6 7 8 9 10 11 0 1 2 3 4 5 6 7",
      "3 0 1 2147483648", "2147483647 0 1 2", "5 0 0 1 1 0", "3 1 1 1"};
  std::string head = "OFF\n12 1\n";
  for (int i = 0; i < 12; ++i) head += std::to_string(i) + " 0 0\n";
  for (const char* line : lines) {
    const std::vector<std::string> texts = in_three_places(head, line);
    const std::string expected = outcome(texts.back());
    for (const std::string& text : texts) EXPECT_EQ(outcome(text), expected) << "line \"" << line << "\"";
  }
  // A few of them worked by hand.
  const std::optional<sqrt2::Mesh> extra_tokens = parse_off_arrays(in_three_places(head, "3 0 1 2 7 8 9")[0]);
  ASSERT_TRUE(extra_tokens);
  EXPECT_EQ(extra_tokens->corners, (std::vector<int>{0, 1, 2}));
  const std::optional<sqrt2::Mesh> leading_zeros = parse_off_arrays(in_three_places(head, "3 00000000001 2 3")[0]);
  ASSERT_TRUE(leading_zeros);
  EXPECT_EQ(leading_zeros->corners, (std::vector<int>{1, 2, 3}));
  for (const char* refused : {"3 0 1 12", "3 0 1", "3 0 -1 2", "3 0 1 2147483648", "33 0 1 2"})
    EXPECT_EQ(outcome(in_three_places(head, refused)[0]), "refused at line 15") << refused;
}

// A text of many lines is read in pieces on several threads, and when a line
// is at fault there, again on one, which names it: either way the arrays, or
// the line and the reason, are those of one thread. Each line of the tables
// stands among plain lines, once as a vertex line and once as a face line.
TEST(OffReader, LinesReadTheSameOnSeveralThreads) {
  const char* lines[] = {"-2.79829 0.0878883 0.0878883", "1.22465e-16 1 2", "1 2", "1 2 3e", "0x1p-3 inf nan",
                         "1 2 3\r", "3 0 1 2 7 8 9", "3 9 10 11", "3 0 1 12", "3 0 -1 2", "3 0 1",
                         "2 0 1", "", "3x 0 1.7 2abc", "3 0 1 2147483648", "2147483647 0 1 2",
                         "33 0 1 2 3 4 5 6 7 8 9 10 11 0 1 2 3 4 5 6 7 8 9 10 11 0 1 2 3 4 5 6 7 8"};
  auto read = [](const std::string& text) {
    sqrt2::off_error error;
    const std::optional<sqrt2::Mesh> mesh = parse_off_arrays(text, &error);
    if (!mesh) return "refused at line " + std::to_string(error.line) + ": " + error.cause;
    std::string out;
    for (float x : mesh->positions) out += std::to_string(to_bits(x)) + " ";
    for (int c : mesh->corners) out += " " + std::to_string(c);
    for (int o : mesh->face_offsets) out += " " + std::to_string(o);
    return out;
  };
  for (const char* line : lines) {
    for (bool as_vertex : {true, false}) {
      std::string text = "OFF\n12 24\n";
      for (int i = 0; i < 12; ++i) text += (as_vertex && i == 5 ? line : std::to_string(i) + " 0 0") + "\n";
      for (int f = 0; f < 24; ++f)
        text += (!as_vertex && f == 13 ? line : "4 " + std::to_string(f % 9) + " 9 10 11") + "\n";
      const std::string on_one = read(text);
      std::string on_seven;
      {
        const ThreadCount seven(7, 2);
        on_seven = read(text);
      }
      EXPECT_EQ(on_seven, on_one) << "line \"" << line << "\" as a " << (as_vertex ? "vertex" : "face") << " line";
    }
  }
}

// Plain decimals of every length near the limits of the exact paths, against
// strtod narrowed to float: random digits, and decimals within a few units of
// their last digit of the midpoint between two floats, where a double that is
// one unit off rounds to the other float.
TEST(OffReader, GeneratedCoordinatesMatchStrtodNarrowedToFloat) {
  std::mt19937_64 rng(77);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::string> tokens;
  for (int i = 0; i < 6000; ++i) {
    const float below = std::ldexp(static_cast<float>((1 << 23) + pick(1 << 23)), pick(60) - 50);
    const double midpoint = (static_cast<double>(below) + std::nextafter(below, 2 * below)) / 2;
    char digits[64];
    if (pick(2) == 0)
      std::snprintf(digits, sizeof digits, "%.*g", 6 + pick(12), midpoint);
    else
      std::snprintf(digits, sizeof digits, "%.*f", pick(16), midpoint);
    std::string token = digits;
    const std::size_t last_digit = token.find_last_of("0123456789");
    if (pick(2) == 0 && token.find('e') == std::string::npos && token[last_digit] > '0' && token[last_digit] < '9')
      token[last_digit] = static_cast<char>(token[last_digit] + (pick(2) == 0 ? 1 : -1));
    tokens.push_back(pick(2) == 0 ? token : "-" + token);
  }
  // Sixteen digits, just beyond what the exact paths take: 8 + 8 and 7 + 9
  // (whole lines of each, so that each line is read by one path).
  for (int i = 0; i < 3000; ++i) {
    const bool eight_whole = i < 1500;
    const float below = eight_whole ? static_cast<float>(67108864 + 8 * pick(4000000))
                                    : static_cast<float>(8388608 + pick(1600000));
    const double midpoint = (static_cast<double>(below) + std::nextafter(below, 2 * below)) / 2;
    char digits[64];
    std::snprintf(digits, sizeof digits, eight_whole ? "%.7f1" : "%.8f1", midpoint);
    tokens.push_back(digits);
  }
  for (int i = 0; i < 6000; ++i) {
    std::string token = pick(3) == 0 ? "-" : "";
    for (int k = pick(11); k > 0; --k) token += static_cast<char>('0' + pick(10));
    if (pick(4) != 0) {
      token += '.';
      for (int k = pick(19); k > 0; --k) token += static_cast<char>('0' + pick(10));
    }
    if (pick(8) == 0) token += "e" + std::to_string(pick(50) - 25);
    if (token.empty() || token == "-") token += "0";
    tokens.push_back(token);
  }
  std::string text = "OFF\n" + std::to_string(tokens.size() / 3) + " 0\n";
  for (std::size_t i = 0; i < tokens.size(); i += 3)
    text += tokens[i] + " " + tokens[i + 1] + " " + tokens[i + 2] + "\n";
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  const std::optional<sqrt2::Mesh> mesh = parse_off_arrays(text);
  ASSERT_TRUE(mesh);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    ASSERT_EQ(to_bits(mesh->positions[i]), to_bits(static_cast<float>(std::strtod(tokens[i].c_str(), nullptr))))
        << tokens[i];
  }
}

TEST(OffReader, DecimalPointIsDotInAnyLocale) {
  // A comma-decimal locale made for the test build (see tests/CMakeLists.txt).
  ASSERT_EQ(setenv("LOCPATH", LOCALE_DIR, 1), 0);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "no de_DE.UTF-8 under " LOCALE_DIR;
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  const std::optional<Model> model = parse_off("OFF\n1 0\n0.5 1,5 -2.25e-1\n");
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->vertices[0], (std::vector<float>{0.5f, 1.0f, -0.225f}));
}

// Files that are not read, each with the line the reader names.
class BadFiles : public testing::TestWithParam<BadOffFile> {};

TEST_P(BadFiles, AreRefusedWithTheLineAtFault) {
  const std::optional<std::string> text = read_text_file(bad_off_file_path(GetParam()));
  ASSERT_TRUE(text) << bad_off_file_path(GetParam());
  sqrt2::off_error error;
  EXPECT_FALSE(parse_off(*text, &error));
  EXPECT_EQ(error.line, GetParam().line);
  EXPECT_FALSE(error.cause.empty());
}

INSTANTIATE_TEST_SUITE_P(Dialect, BadFiles, testing::ValuesIn(bad_off_files()),
                         [](const testing::TestParamInfo<BadOffFile>& info) { return std::string(info.param.name); });

TEST(OffReader, EmptyMeshIsAValidFile) {
  const Model model = parsed("OFF\n0 0 0\n");
  EXPECT_EQ(model, Model{});
}

// read_off_file reads from the working directory, here a fresh one.
using ReadOffFile = InTempDirTest;

TEST_F(ReadOffFile, NamesTheReason) {
  sqrt2::off_error error;
  EXPECT_FALSE(read_off_file("missing.off", &error));
  EXPECT_EQ(error.line, 0);
  EXPECT_EQ(error.cause, std::strerror(ENOENT));
  ASSERT_EQ(mkdir("folder.off", 0755), 0);
  EXPECT_FALSE(read_off_file("folder.off", &error));
  EXPECT_EQ(error.cause, "not a regular file");
}

}  // namespace

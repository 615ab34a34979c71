#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "check/mesh_check.h"
#include "off/off_reader.h"
#include "support/generated_meshes.h"
#include "support/thread_count.h"

namespace {

const char* report_order[] = {"open edges",
                              "edges of more than two faces",
                              "non-manifold vertices",
                              "faces that repeat a corner",
                              "faces that repeat an earlier face",
                              "faces of zero area",
                              "vertices no face uses",
                              "vertices with a coordinate that is not finite",
                              "edges two faces run the same way"};

const std::string open_step =
    "The step gives each a quad whose fourth corner is a new vertex at the edge's middle, or the middle vertex of "
    "another face when one names both ends, so the refined mesh stays open there.";
const std::string crowded_step =
    "The step gives an edge of k faces k - 1 quads, each with the middle vertex of the edge's lowest face, so the "
    "refined mesh is no surface there either.";
const std::string pinched_step =
    "The step makes one moved copy of such a vertex for all its fans, so the refined mesh is pinched there too.";
const std::string repeat_step =
    "The step makes no quad for a side from a corner to itself, and the face's middle vertex counts a repeated "
    "corner as often as the face names it.";
const std::string flat_step =
    "The step refines such a face like any other, so the quads around its middle vertex are thin or folded.";
const std::string unused_step =
    "The step drops them: the refined mesh has no vertex for them and numbers its vertices densely.";
const std::string copy_step =
    "The step gives each copy a middle vertex of its own, both at the mean of the same corners, so the refined mesh "
    "is doubled there, its quads on top of each other or folded flat.";
const std::string not_finite_step =
    "The step mixes each into the middles of its faces and the moved copies of itself and its neighbours, so the "
    "refined mesh is not finite there either.";
const std::string same_way_step =
    "The step winds each quad after the face that makes it, so the refined mesh is wound inconsistently there too.";

// The five counts lines.
std::vector<std::string> counts(const std::string& vertices, const std::string& faces, int edges, int parts,
                                int euler) {
  return {"vertices: " + vertices, "faces: " + faces, "edges: " + std::to_string(edges),
          "parts: " + std::to_string(parts) + " (faces joined through shared edges)",
          "Euler characteristic: " + std::to_string(euler) + " (V - E + F, V counting the vertices faces use)"};
}

// A whole report: the counts, the given finding lines in their places, "KIND: 0"
// for the other kinds, and the closing line.
std::string report(const std::vector<std::string>& count_lines, const std::vector<std::string>& finding_lines) {
  std::string text, found;
  for (const std::string& line : count_lines) text += line + "\n";
  for (const char* kind : report_order) {
    std::string line = std::string(kind) + ": 0";
    for (const std::string& given : finding_lines) {
      if (given.rfind(std::string(kind) + ": ", 0) == 0) {
        line = given;
        found += (found.empty() ? "" : ", ") + std::string(kind);
      }
    }
    text += line + "\n";
  }
  return text + "findings: " + (found.empty() ? "none" : found) + "\n";
}

const std::string cube_vertices = "-3 -3 -3\n3 -3 -3\n3 3 -3\n-3 3 -3\n-3 -3 3\n3 -3 3\n3 3 3\n-3 3 3\n";
const std::string cube_faces = "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n";

struct ReportCase {
  const char* name;
  std::string off;
  std::vector<std::string> counts;
  std::vector<std::string> findings;
};

// One small mesh per kind of finding, with its whole report worked by hand.
// Lines: vertex v on line v + 3, face f on line V + f + 3.
const ReportCase report_cases[] = {
    // 3---2
    // |   |    one quad: four open edges, one loop
    // 0---1
    {"OneQuadIsOpenAllRound",
     "OFF\n4 1\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n",
     counts("4 (4 used by faces)", "1 (quads 1)", 4, 1, 1),
     {"open edges: 4 in 1 boundary loop (open edges followed around the faces at their ends): edge 0-1 of face 0 (line "
      "7); edge 1-2 of face 0 (line 7); edge 2-3 of face 0 (line 7); edge 3-0 of face 0 (line 7). " + open_step}},
    // A square tube without lids: two loops of four open edges each, listed
    // by face and side, the first five of eight.
    {"TubeHasTwoBoundaryLoops",
     "OFF\n8 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n"
     "4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n",
     counts("8 (8 used by faces)", "4 (quads 4)", 12, 1, 0),
     {"open edges: 8 in 2 boundary loops (open edges followed around the faces at their ends): edge 0-1 of face 0 "
      "(line 11); edge 5-4 of face 0 (line 11); edge 1-2 of face 1 (line 12); edge 6-5 of face 1 (line 12); edge 2-3 "
      "of face 2 (line 13); and 3 more. " + open_step}},
    // Three triangles on the edge 0-1 (a book of three pages): each page's
    // two open edges a loop of their own, ended at the edge of three faces.
    {"EdgeOfThreeFaces",
     "OFF\n5 3\n0 0 0\n1 0 0\n0 1 0\n0 -1 0\n0 0 1\n3 0 1 2\n3 1 0 3\n3 0 1 4\n",
     counts("5 (5 used by faces)", "3 (triangles 3)", 7, 1, 1),
     {"open edges: 6 in 3 boundary loops (open edges followed around the faces at their ends): edge 1-2 of face 0 "
      "(line 8); edge 2-0 of face 0 (line 8); edge 0-3 of face 1 (line 9); edge 3-1 of face 1 (line 9); edge 1-4 of "
      "face 2 (line 10); and 1 more. " + open_step,
      "edges of more than two faces: 1: edge 0-1 of faces 0 (line 8), 1 (line 9), 2 (line 10). " + crowded_step}},
    // Two closed tetrahedra touching at vertex 0: no open edge, but vertex 0
    // has two fans.
    {"TwoTetrahedraSharingAVertex",
     "OFF\n7 8\n2 2 2\n2 -2 -2\n-2 2 -2\n-2 -2 2\n6 6 2\n6 2 -2\n2 6 -2\n"
     "3 0 1 2\n3 3 1 0\n3 0 2 3\n3 3 2 1\n3 4 5 6\n3 0 5 4\n3 4 6 0\n3 0 6 5\n",
     counts("7 (7 used by faces)", "8 (triangles 8)", 12, 2, 3),
     {"non-manifold vertices: 1: vertex 0 (line 3) in 2 fans, first faces 0 (line 10), 5 (line 15). " +
      pinched_step}},
    // Four triangles meeting only at vertex 0: four fans, four parts, and
    // four loops, each walk at vertex 0 turning within its own triangle.
    {"FourTrianglesMeetingAtACorner",
     "OFF\n9 4\n0 0 0\n1 0 0\n1 1 0\n-1 0 0\n-1 1 0\n0 1 1\n0 0 1\n0 -1 1\n0 -1 0\n"
     "3 0 1 2\n3 0 3 4\n3 0 5 6\n3 0 7 8\n",
     counts("9 (9 used by faces)", "4 (triangles 4)", 12, 4, 1),
     {"open edges: 12 in 4 boundary loops (open edges followed around the faces at their ends): edge 0-1 of face 0 "
      "(line 12); edge 1-2 of face 0 (line 12); edge 2-0 of face 0 (line 12); edge 0-3 of face 1 (line 13); edge 3-4 "
      "of face 1 (line 13); and 7 more. " + open_step,
      "non-manifold vertices: 1: vertex 0 (line 3) in 4 fans, first faces 0 (line 12), 1 (line 13), 2 (line 14) "
      "and 1 more. " + pinched_step}},
    // A quad 0 1 1 2 closed by the triangle 0 2 1: only the repeated corner.
    {"FaceThatRepeatsACorner",
     "OFF\n3 2\n0 0 0\n1 0 0\n0 1 0\n4 0 1 1 2\n3 0 2 1\n",
     counts("3 (3 used by faces)", "2 (triangles 1, quads 1)", 3, 1, 2),
     {"faces that repeat a corner: 1: face 0 (line 6). " + repeat_step}},
    // A face that passes vertex 0 twice, as a figure eight: its two corners
    // there are one fan, being in one face.
    {"FigureEightFace",
     "OFF\n5 1\n0 0 0\n1 0 0\n1 1 0\n-1 0 0\n-1 -1 0\n6 0 1 2 0 3 4\n",
     counts("5 (5 used by faces)", "1 (6-gons 1)", 6, 1, 0),
     {"open edges: 6 in 1 boundary loop (open edges followed around the faces at their ends): edge 0-1 of face 0 (line "
      "8); edge 1-2 of face 0 (line 8); edge 2-0 of face 0 (line 8); edge 0-3 of face 0 (line 8); edge 3-4 of face 0 "
      "(line 8); and 1 more. " + open_step,
      "faces that repeat a corner: 1: face 0 (line 8). " + repeat_step}},
    // Both sides of a triangle whose corners lie on a line: both flat, the
    // second the first turned over.
    {"FlatDoubleSidedTriangle",
     "OFF\n3 2\n0 0 0\n1 0 0\n2 0 0\n3 0 1 2\n3 0 2 1\n",
     counts("3 (3 used by faces)", "2 (triangles 2)", 3, 1, 2),
     {"faces that repeat an earlier face: 1: face 1 (line 7), a copy of face 0 (line 6) wound the other way. " +
      copy_step,
      "faces of zero area: 2: face 0 (line 6); face 1 (line 7). " + flat_step}},
    // The cube with two vertices after its eight that no face names.
    {"CubeWithTwoLooseVertices",
     "OFF\n10 6\n" + cube_vertices + "5 5 5\n6 6 6\n" + cube_faces,
     counts("10 (8 used by faces)", "6 (quads 6)", 12, 1, 2),
     {"vertices no face uses: 2: vertex 8 (line 11); vertex 9 (line 12). " + unused_step}},
    // Two triangles on the same corners, back to back: a closed surface of
    // edges of two faces each run both ways, but the second face is the first
    // turned over.
    {"TriangleTwiceBackToBack",
     "OFF\n3 2\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 1 0 2\n",
     counts("3 (3 used by faces)", "2 (triangles 2)", 3, 1, 2),
     {"faces that repeat an earlier face: 1: face 1 (line 7), a copy of face 0 (line 6) wound the other way. " +
      copy_step}},
    // The tetrahedron with three vertices beyond float: nan, 1e400 and 1e39
    // (in double's range, not in float's).
    {"TetrahedronWithCoordinatesNotFinite",
     "OFF\n4 4\n2 2 nan\n2 -2 -2\n1e400 2 -2\n-2 1e39 2\n3 0 1 2\n3 3 1 0\n3 0 2 3\n3 3 2 1\n",
     counts("4 (4 used by faces)", "4 (triangles 4)", 6, 1, 2),
     {"vertices with a coordinate that is not finite: 3: vertex 0 (line 3); vertex 2 (line 5); vertex 3 (line 6). " +
      not_finite_step}},
    // The cube with its first face turned over: each of its edges is run the
    // same way by the face beside it.
    {"CubeWithOneFaceTurned",
     "OFF\n8 6\n" + cube_vertices + "4 1 2 3 0\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n",
     counts("8 (8 used by faces)", "6 (quads 6)", 12, 1, 2),
     {"edges two faces run the same way: 4: edge 1-2 in faces 0 (line 11) and 3 (line 14), both from 1 to 2; edge "
      "2-3 in faces 0 (line 11) and 4 (line 15), both from 2 to 3; edge 3-0 in faces 0 (line 11) and 5 (line 16), "
      "both from 3 to 0; edge 0-1 in faces 0 (line 11) and 2 (line 13), both from 0 to 1. " + same_way_step}},
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class MeshCheckReport : public testing::TestWithParam<ReportCase> {};

TEST_P(MeshCheckReport, GivesTheReportWorkedByHand) {
  const ReportCase& c = GetParam();
  const sqrt2::Check check = check_mesh(parsed_arrays(c.off));
  EXPECT_EQ(check.report, report(c.counts, c.findings));
  EXPECT_TRUE(check.has_findings);
}

// Cut into pieces of a corner or two on four threads, the check gives the
// same report: the sides of each edge are grouped in corner order all the same.
TEST_P(MeshCheckReport, IsTheSameCutIntoPieces) {
  const ReportCase& c = GetParam();
  const sqrt2::Mesh mesh = parsed_arrays(c.off);
  const sqrt2::Check check = [&] {
    const ThreadCount four(4, 1);
    return check_mesh(mesh);
  }();
  EXPECT_EQ(check.report, report(c.counts, c.findings));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MeshCheckReport, testing::ValuesIn(report_cases),
                         [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

// The sample models are closed, consistently wound surfaces.
struct SampleCase {
  const char* file;
  std::vector<std::string> counts;
};

void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.file; }

class CleanSample : public testing::TestWithParam<SampleCase> {};

TEST_P(CleanSample, HasNoFinding) {
  std::optional<sqrt2::Mesh> mesh = read_off_arrays(std::string(SAMPLES_DIR) + "/" + GetParam().file);
  ASSERT_TRUE(mesh);
  const sqrt2::Check check = check_mesh(*mesh);
  EXPECT_EQ(check.report, report(GetParam().counts, {}));
  EXPECT_FALSE(check.has_findings);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, CleanSample,
    testing::Values(SampleCase{"cube.off", counts("8 (8 used by faces)", "6 (quads 6)", 12, 1, 2)},
                    SampleCase{"tetrahedron.off", counts("4 (4 used by faces)", "4 (triangles 4)", 6, 1, 2)},
                    SampleCase{"octahedron.off", counts("6 (6 used by faces)", "8 (triangles 8)", 12, 1, 2)},
                    SampleCase{"house.off",
                               counts("11 (11 used by faces)", "11 (triangles 5, quads 5, 5-gons 1)", 20, 1, 2)},
                    SampleCase{"torus.off", counts("96 (96 used by faces)", "96 (quads 96)", 192, 1, 0)}),
    [](const testing::TestParamInfo<SampleCase>& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// Zero area is flat to float precision: a height below 2^-24 of the longest
// side, coincident corners, or parts that cancel; thin is not flat.
struct AreaCase {
  const char* name;
  std::string face_corners;  // the three or four positions, one per line
  int corners;
  bool zero;
};

void PrintTo(const AreaCase& c, std::ostream* out) { *out << c.name; }

class ZeroArea : public testing::TestWithParam<AreaCase> {};

TEST_P(ZeroArea, FollowsTheTolerance) {
  const AreaCase& c = GetParam();
  const std::string forward = c.corners == 3 ? "3 0 1 2\n" : "4 0 1 2 3\n";
  const std::string backward = c.corners == 3 ? "3 0 2 1\n" : "4 0 3 2 1\n";
  const sqrt2::Check check =
      check_mesh(parsed_arrays("OFF\n" + std::to_string(c.corners) + " 2\n" + c.face_corners + forward + backward));
  EXPECT_EQ(check.zero_area_faces.count, c.zero ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, ZeroArea,
    testing::Values(AreaCase{"HeightOneBillionth", "0 0 0\n1 0 0\n0.5 1e-9 0\n", 3, true},
                    AreaCase{"HeightOneMillionth", "0 0 0\n1 0 0\n0.5 1e-6 0\n", 3, false},
                    AreaCase{"AllCornersAtOnePoint", "1 1 1\n1 1 1\n1 1 1\n", 3, true},
                    AreaCase{"SmallButRound", "0 0 0\n1e-20 0 0\n0 1e-20 0\n", 3, false},
                    AreaCase{"QuadFoldedOntoItself", "0 0 0\n1 1 0\n1 0 0\n0 1 0\n", 4, true},
                    AreaCase{"NotAFiniteFace", "0 0 0\n1 0 0\ninf 0 0\n", 3, false}),
    [](const testing::TestParamInfo<AreaCase>& info) { return info.param.name; });

// Boundary loops follow each open edge around the faces at its ends, so a
// pinched vertex splits them, a walk that meets an edge of more than two
// faces ends there, and sides are walked whichever way their faces run them.
struct LoopCase {
  const char* file;  // in tests/data/check
  long long open_edges;
  long long loops;
};

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.file; }

class BoundaryLoops : public testing::TestWithParam<LoopCase> {};

TEST_P(BoundaryLoops, FollowTheFacesAroundEachEnd) {
  const std::string path = std::string(TEST_DATA_DIR) + "/check/" + GetParam().file;
  const std::optional<sqrt2::Mesh> mesh = read_off_arrays(path);
  ASSERT_TRUE(mesh) << path;
  const sqrt2::Check check = check_mesh(*mesh);
  EXPECT_EQ(check.open_edges.count, GetParam().open_edges);
  EXPECT_EQ(check.boundary_loops, GetParam().loops);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BoundaryLoops,
    testing::Values(LoopCase{"single_triangle.off", 3, 1},
                    // two triangles touching at one corner: the walk at the
                    // corner turns within each triangle
                    LoopCase{"bowtie.off", 6, 2},
                    // the outer twelve edges and the four around the hole
                    LoopCase{"square_with_a_hole.off", 16, 2}, LoopCase{"closed_cube.off", 0, 0},
                    // each page ends at the edge of three faces: a loop each
                    LoopCase{"book_of_three_pages.off", 6, 3},
                    // a triangle hung on a cube's edge: its two open edges
                    LoopCase{"cube_with_a_fin.off", 2, 1},
                    // the shared edge run the same way by both quads
                    LoopCase{"strip_with_a_turned_quad.off", 6, 1},
                    // the loop passes the apex of triangles around it
                    LoopCase{"open_fan.off", 5, 1},
                    // the side from corner 1 to itself leads on to the next
                    LoopCase{"quad_with_a_repeated_corner.off", 3, 1}),
    [](const testing::TestParamInfo<LoopCase>& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// A face repeats an earlier one when it reads the same corners in the same
// cyclic order, either way round; the same corners in another order are
// another polygon.
struct RepeatCase {
  const char* name;
  std::string faces;  // over vertices 0 .. 7
  std::vector<std::vector<int>> repeats;  // face, the face it copies, 1 when wound the other way
};

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class RepeatedFaces : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedFaces, AreTheSameCyclicOrderEitherWay) {
  const RepeatCase& c = GetParam();
  const int faces = static_cast<int>(std::count(c.faces.begin(), c.faces.end(), '\n'));
  const sqrt2::Check check = check_mesh(parsed_arrays("OFF\n8 " + std::to_string(faces) +
                                            "\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n" +
                                            c.faces));
  EXPECT_EQ(check.repeated_faces.count, static_cast<long long>(c.repeats.size()));
  std::vector<std::vector<int>> found;
  for (const sqrt2::Offender& o : check.repeated_faces.first) {
    ASSERT_EQ(o.faces.size(), 2u);
    EXPECT_EQ(o.faces[0].line, 8 + 3 + o.faces[0].face);
    EXPECT_EQ(o.faces[1].line, 8 + 3 + o.faces[1].face);
    found.push_back({o.faces[0].face, o.faces[1].face, o.reversed ? 1 : 0});
  }
  EXPECT_EQ(found, c.repeats);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, RepeatedFaces,
    testing::Values(RepeatCase{"Rotated", "4 0 1 2 3\n4 2 3 0 1\n", {{1, 0, 0}}},
                    RepeatCase{"TurnedOver", "4 0 1 2 3\n4 3 2 1 0\n", {{1, 0, 1}}},
                    RepeatCase{"TurnedOverAndRotated", "4 0 1 2 3\n4 1 0 3 2\n", {{1, 0, 1}}},
                    RepeatCase{"SameCornersInAnotherOrder", "4 0 1 2 3\n4 0 2 1 3\n4 1 0 2 3\n", {}},
                    RepeatCase{"SameCornersOneOfThemTwice", "3 0 1 2\n4 0 1 1 2\n4 0 1 2 2\n", {}},
                    RepeatCase{"NeighboursAreNoCopies", "4 0 1 2 3\n4 0 1 5 4\n4 1 2 6 5\n", {}},
                    // copies name the lowest face they copy, in face order
                    RepeatCase{"ThreeCopies", "3 4 5 6\n3 0 1 2\n3 7 6 5\n3 1 2 0\n3 2 1 0\n",
                               {{3, 1, 0}, {4, 1, 1}}},
                    // the least corner twice: the least rotation decides
                    RepeatCase{"FigureEightRotated", "6 0 1 2 0 3 4\n6 0 3 4 0 1 2\n", {{1, 0, 0}}},
                    RepeatCase{"FigureEightTurnedOver", "6 0 1 2 0 3 4\n6 4 3 0 2 1 0\n", {{1, 0, 1}}},
                    // one loop turned is another polygon; both turned, the same turned over
                    RepeatCase{"FigureEightOtherLoops", "6 0 1 2 0 3 4\n6 0 1 2 0 4 3\n6 0 1 3 0 2 4\n6 0 2 1 0 4 3\n",
                               {{3, 0, 1}}},
                    RepeatCase{"LeastCornerTwiceInARow", "4 0 0 1 2\n4 1 2 0 0\n4 0 0 2 1\n4 0 1 0 2\n",
                               {{1, 0, 0}, {2, 0, 1}}},
                    // a face that reads the same both ways is no turned copy
                    RepeatCase{"SameBothWays", "4 0 1 0 2\n4 0 2 0 1\n4 2 0 1 0\n", {{1, 0, 0}, {2, 0, 0}}}),
    [](const testing::TestParamInfo<RepeatCase>& info) { return info.param.name; });

// Many copies of one face among other faces: each copy names the first, and
// the count takes in those beyond the first five.
TEST(MeshCheck, ManyCopiesOfOneFace) {
  const int copies = 1000;
  std::string text = "OFF\n" + std::to_string(copies + 3) + " " + std::to_string(2 * copies) + "\n";
  for (int v = 0; v < copies + 3; ++v) text += std::to_string(v) + " " + std::to_string(v * v % 7) + " 1\n";
  for (int k = 0; k < copies; ++k) {
    text += k % 2 ? "3 1 0 2\n" : "3 0 1 2\n";
    text += "3 " + std::to_string(k + 1) + " " + std::to_string(k + 2) + " " + std::to_string(k + 3) + "\n";
  }
  const sqrt2::Check check = check_mesh(parsed_arrays(text));
  // face 1 (1 2 3) and face 3 (2 3 4) are no copies; face 2 copies face 0 turned over
  EXPECT_EQ(check.repeated_faces.count, copies - 1);
  ASSERT_EQ(check.repeated_faces.first.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const sqrt2::Offender& o = check.repeated_faces.first[i];
    EXPECT_EQ(o.faces[0].face, 2 * static_cast<int>(i) + 2);
    EXPECT_EQ(o.faces[1].face, 0);
    EXPECT_EQ(o.reversed, i % 2 == 0);
  }
  EXPECT_NE(check.report.find("faces that repeat an earlier face: 999: face 2 (line " +
                                            std::to_string(copies + 3 + 2 + 3) + "), a copy of face 0 (line " +
                                            std::to_string(copies + 3 + 3) + ") wound the other way; face 4"),
            std::string::npos);
}

// Every vertex with a coordinate that is not finite, as the reader reads it:
// nan, infinities, numbers beyond float's range; the largest floats are finite.
struct CoordinateCase {
  const char* name;
  const char* vertex;  // vertex 3 of the tetrahedron
  bool finite;
};

void PrintTo(const CoordinateCase& c, std::ostream* out) { *out << c.name; }

class Coordinates : public testing::TestWithParam<CoordinateCase> {};

TEST_P(Coordinates, AreFoundWhenNotFinite) {
  const sqrt2::Check check = check_mesh(parsed_arrays(std::string("OFF\n4 4\n2 2 2\n2 -2 -2\n-2 2 -2\n") +
                                            GetParam().vertex + "\n3 0 1 2\n3 3 1 0\n3 0 2 3\n3 3 2 1\n"));
  EXPECT_EQ(check.non_finite_vertices.count, GetParam().finite ? 0 : 1) << check.report;
  if (GetParam().finite) return;
  EXPECT_TRUE(check.has_findings);
  ASSERT_EQ(check.non_finite_vertices.first.size(), 1u);
  EXPECT_EQ(check.non_finite_vertices.first[0].vertex, 3);
  EXPECT_EQ(check.non_finite_vertices.first[0].vertex_line, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Vertices, Coordinates,
    testing::Values(CoordinateCase{"Nan", "nan 0 0", false}, CoordinateCase{"NegativeNan", "0 -nan 0", false},
                    CoordinateCase{"Infinity", "0 0 inf", false},
                    CoordinateCase{"NegativeInfinity", "-infinity 0 0", false},
                    CoordinateCase{"BeyondDouble", "0 1e400 0", false},
                    CoordinateCase{"BeyondFloat", "0 0 -1e39", false},
                    CoordinateCase{"HexBeyondFloat", "0x1p128 0 0", false},
                    CoordinateCase{"LargestFloat", "3.4028234e38 -3.4028234e38 0", true},
                    CoordinateCase{"Tiny", "1e-45 1e-400 0", true}),
    [](const testing::TestParamInfo<CoordinateCase>& info) { return info.param.name; });

TEST(MeshCheck, ReportsTheLinesItIsGiven) {
  // A file with comments in it: the caller knows where each face and vertex stood.
  const sqrt2::Mesh mesh = parsed_arrays("OFF\n5 1\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n9 inf 9\n4 0 1 2 3\n");
  const std::vector<long long> face_lines = {42};
  const std::vector<long long> vertex_lines = {10, 11, 12, 13, 20};
  const sqrt2::Check check = check_mesh(mesh, &face_lines, &vertex_lines);
  ASSERT_EQ(check.open_edges.first.size(), 4u);
  EXPECT_EQ(check.open_edges.first[0].faces[0].line, 42);
  ASSERT_EQ(check.unused_vertices.first.size(), 1u);
  EXPECT_EQ(check.unused_vertices.first[0].vertex_line, 20);
  ASSERT_EQ(check.non_finite_vertices.first.size(), 1u);
  EXPECT_EQ(check.non_finite_vertices.first[0].vertex_line, 20);

  // Lists of the wrong length are not used: the strict dialect's lines.
  const std::vector<long long> too_few = {10};
  const sqrt2::Check strict = check_mesh(mesh, &face_lines, &too_few);
  EXPECT_EQ(strict.unused_vertices.first[0].vertex_line, 7);
  const std::vector<long long> too_many = {42, 43};
  EXPECT_EQ(check_mesh(mesh, &too_many).open_edges.first[0].faces[0].line, 8);
}

TEST(MeshCheck, ArraysThatAreNoMeshAreAFindingOfTheirOwn) {
  sqrt2::Mesh mesh;
  mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  mesh.face_offsets = {0, 3};
  mesh.corners = {0, 1, 3};
  const sqrt2::Check check = check_mesh(mesh);
  EXPECT_TRUE(check.has_findings);
  EXPECT_EQ(check.report, "not a mesh: a corner names no vertex\nfindings: not a mesh\n");

  mesh.corners = {0, 1, 2};
  mesh.face_offsets = {0, 4};
  EXPECT_EQ(check_mesh(mesh).report,
            "not a mesh: the face offsets do not end at the corner count\nfindings: not a mesh\n");
  mesh.face_offsets = {0, 3};
  mesh.positions.pop_back();
  EXPECT_EQ(check_mesh(mesh).report, "not a mesh: the positions are not triples\nfindings: not a mesh\n");
}

// The reader refuses faces of fewer than three corners, but the step's
// callers may hand any arrays: a face of no corners is flat and a part alone.
TEST(MeshCheck, FaceOfNoCornersIsFlat) {
  sqrt2::Mesh mesh;
  mesh.positions = {1, 2, 3};
  mesh.face_offsets = {0, 0};
  const sqrt2::Check check = check_mesh(mesh);
  EXPECT_EQ(check.zero_area_faces.count, 1);
  EXPECT_EQ(check.unused_vertices.count, 1);
  EXPECT_EQ(check.parts, 1);
  EXPECT_EQ(check.faces_by_size, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST(MeshCheck, EmptyMeshHasNoFinding) {
  const sqrt2::Check check = check_mesh(parsed_arrays("OFF\n0 0\n"));
  EXPECT_FALSE(check.has_findings);
  EXPECT_EQ(check.report, report(counts("0 (0 used by faces)", "0", 0, 0, 0), {}));
}

// A cone of many triangles around one apex, closed by a fan around a second
// apex: one fan at each apex however many faces meet there.
TEST(MeshCheck, VertexOfHugeValenceIsOneFan) {
  const int rim = 100000;
  std::string text = "OFF\n" + std::to_string(rim + 2) + " " + std::to_string(2 * rim) + "\n0 0 1\n0 0 -1\n";
  for (int i = 0; i < rim; ++i) text += std::to_string(i) + " " + std::to_string(i % 7) + " 0\n";
  for (int i = 0; i < rim; ++i) {
    const std::string a = std::to_string(2 + i), b = std::to_string(2 + (i + 1) % rim);
    text += "3 0 " + a + " " + b + "\n3 1 " + b + " " + a + "\n";
  }
  const sqrt2::Check check = check_mesh(parsed_arrays(text));
  EXPECT_EQ(check.edges, 3 * rim);
  EXPECT_EQ(check.euler_characteristic, 2);
  EXPECT_FALSE(check.has_findings) << check.report;

  // Two such double cones sharing the first apex: two fans there.
  const int half = rim / 2;
  std::string pinched = "OFF\n" + std::to_string(2 * half + 3) + " " + std::to_string(4 * half) + "\n0 0 0\n0 0 -1\n0 0 1\n";
  for (int i = 0; i < 2 * half; ++i) pinched += std::to_string(i) + " " + std::to_string(i % 7) + " " + (i < half ? "-0.5\n" : "0.5\n");
  for (int cone = 0; cone < 2; ++cone) {
    const std::string apex = std::to_string(1 + cone);
    for (int i = 0; i < half; ++i) {
      const std::string a = std::to_string(3 + cone * half + i), b = std::to_string(3 + cone * half + (i + 1) % half);
      pinched += "3 0 " + a + " " + b + "\n3 " + apex + " " + b + " " + a + "\n";
    }
  }
  const sqrt2::Check two_tips = check_mesh(parsed_arrays(pinched));
  EXPECT_EQ(two_tips.non_manifold_vertices.count, 1);
  ASSERT_EQ(two_tips.non_manifold_vertices.first.size(), 1u);
  EXPECT_EQ(two_tips.non_manifold_vertices.first[0].vertex, 0);
  EXPECT_EQ(two_tips.non_manifold_vertices.first[0].size, 2);
}

}  // namespace

// Why the viewer's reader refused a file, as the batch tool says it: the
// line and the cause, and whether --lenient reads it.

#include "off/off_diagnosis.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "off/off_reader.h"
#include "support/binary_off.h"
#include "support/files.h"

namespace {

// A file that cannot be read is reported by name, but the caller goes on. ASSERT_TRUE cannot be
// used here, as it needs a function that returns void. The folder macro is wrapped in a
// std::string because two literals cannot be joined with a plus.
std::string fixture(const std::string& name) {
  const std::string path = std::string(TEST_DATA_DIR) + "/lenient/" + name;
  std::string text;
  EXPECT_TRUE(read_whole_file(path, text)) << name;
  return text;
}

const std::string triangle = "0 0 0\n1 0 0\n0 1 0\n";

// Why the viewer's reader refuses, as the batch tool says it.
struct CauseCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within the list.
  const char* name;
  std::string text;
  // Not compared when the reason is empty; such rows leave it 0.
  long long line;
  std::string reason;  // empty: the viewer's reader's own
};

// Lets gtest print a failing parameter by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const CauseCase& c) { return out << c.name; }

class StrictRefusalCauses : public testing::TestWithParam<CauseCase> {};

TEST_P(StrictRefusalCauses, NameTheLineAndTheCause) {
  sqrt2::off_error refusal;
  // The refusal is an input of the next call, so the test stops here if the reader accepts the
  // text and leaves nothing to explain.
  ASSERT_FALSE(parse_off_arrays(GetParam().text, &refusal));
  const sqrt2::off_error cause = strict_refusal_cause(GetParam().text, refusal);
  // With an empty reason both the line and the cause must come back just as the reader gave them;
  // otherwise both are replaced by those of the row.
  EXPECT_EQ(cause.line, GetParam().reason.empty() ? refusal.line : GetParam().line);
  EXPECT_EQ(cause.cause, GetParam().reason.empty() ? refusal.cause : GetParam().reason);
}

// Five vertices, then the square base and four triangles that meet in vertex 4. Header and counts
// are left out so that each row can put its own faulty start before the same ten lines.
const std::string pyramid_data =
    "0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 0.5 0.1\n4 0 3 2 1\n3 0 1 4\n3 1 2 4\n3 2 3 4\n3 3 0 4\n";
// Ends a cause only where the lenient reader takes the whole file, not merely where it accepts the
// quirk that is named. The row with a blank line and a bad index goes without it: past the blank
// line, corner 3 still names no vertex among 0 to 2.
const std::string lenient_reads = " (--lenient reads it)";

INSTANTIATE_TEST_SUITE_P(
    Texts, StrictRefusalCauses,
    testing::Values(
        CauseCase{"empty", "", 1, "empty file"},
        CauseCase{"blank_first_line", "\nOFF\n5 5 8\n" + pyramid_data, 1,
                  "blank line; the viewer's dialect has none" + lenient_reads},
        CauseCase{"leading_comment", fixture("leading_comment_block.off"), 1,
                  "comment line; the viewer's dialect has none" + lenient_reads},
        CauseCase{"coff", fixture("coff_header.off"), 1, "header COFF; the viewer reads only OFF" + lenient_reads},
        CauseCase{"stcnoff", fixture("stcnoff_header_with_counts.off"), 1,
                  "header STCNOFF; the viewer reads only OFF" + lenient_reads},
        CauseCase{"counts_on_header_line", fixture("counts_on_header_line.off"), 1,
                  "counts on the header line; the viewer's dialect has \"OFF\" alone on line 1" + lenient_reads},
        CauseCase{"fused_counts", fixture("counts_fused_to_keyword.off"), 1,
                  "counts on the header line; the viewer's dialect has \"OFF\" alone on line 1" + lenient_reads},
        CauseCase{"no_keyword", fixture("no_keyword.off"), 1,
                  "no header, the file starts with its counts; the viewer's dialect starts with a line \"OFF\"" +
                      lenient_reads},
        CauseCase{"comment_on_header_line", "OFF # pyramid\n5 5 8\n" + pyramid_data, 1,
                  "comment on the header line; the viewer's dialect has \"OFF\" alone on line 1" + lenient_reads},
        CauseCase{"blank_after_OFF", "OFF \n5 5 8\n" + pyramid_data, 1,
                  "white space around OFF; the viewer's dialect has \"OFF\" alone on line 1" + lenient_reads},
        CauseCase{"binary", binary_off::pyramid("OFF BINARY\n", true), 1,
                  "binary OFF (header OFF BINARY); the viewer reads only text" + lenient_reads},
        CauseCase{"binary_without_colour_counts", binary_off::pyramid("OFF BINARY\n", false, 0, false), 1,
                  "binary OFF (header OFF BINARY); the viewer reads only text" + lenient_reads},
        CauseCase{"braces", fixture("braces_with_appearance_before_the_object.off"), 1,
                  "an object in braces ({ ... }); the viewer's dialect starts with a line \"OFF\"" + lenient_reads},
        CauseCase{"appearance_block", fixture("appearance_block_before_the_object.off"), 1,
                  "an appearance block (appearance { ... }); the viewer's dialect starts with a line \"OFF\"" +
                      lenient_reads},
        CauseCase{"inst", "INST geom { OFF\n3 1\n" + triangle + "3 0 1 2\n}\n", 1,
                  "an INST object; the viewer's dialect starts with a line \"OFF\"" + lenient_reads},
        CauseCase{"binary_with_colours", binary_off::pyramid("COFF BINARY\n", true, 4), 1,
                  "binary OFF (header COFF BINARY); the viewer reads only text"},
        CauseCase{"four_coordinates", fixture("four_coordinate_header.off"), 1,
                  "header 4OFF announces other than three coordinates per vertex; the viewer reads only OFF"},
        CauseCase{"lower_case", "off\n5 5 8\n" + pyramid_data, 1, "header off; the viewer reads only OFF"},
        CauseCase{"blank_after_counts", fixture("blank_line_after_counts.off"), 3,
                  "blank line; the viewer's dialect has none" + lenient_reads},
        CauseCase{"blank_inside_vertices", fixture("blank_line_inside_vertex_block.off"), 5,
                  "blank line; the viewer's dialect has none" + lenient_reads},
        CauseCase{"blank_between_blocks", fixture("blank_line_between_blocks.off"), 8,
                  "blank line; the viewer's dialect has none" + lenient_reads},
        // The viewer's reader takes "# the faces" as a vertex line and stops
        // later; the cause is named all the same.
        CauseCase{"comment_inside_blocks", fixture("comment_lines_inside_blocks.off"), 8,
                  "comment line; the viewer's dialect has none" + lenient_reads},
        CauseCase{"blank_line_and_a_bad_index", "OFF\n3 1\n\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", 3,
                  "blank line; the viewer's dialect has none"},
        // Causes that are none of these are the reader's own.
        CauseCase{"index_out_of_range", "OFF\n3 1\n" + triangle + "3 0 1 3\n", 0, ""},
        CauseCase{"too_few_lines", "OFF\n30 1\n" + triangle, 0, ""},
        CauseCase{"garbage", std::string("\x01\x02\x03\n", 4), 0, ""}),
    [](const testing::TestParamInfo<CauseCase>& info) { return info.param.name; });

// Counts from a line that holds none: the viewer reads them as 0, an empty
// mesh without a word; the tool and the library refuse them, naming line 2.
struct CountsCase {
  const char* name;
  std::string text;
  std::string reason;
};

std::ostream& operator<<(std::ostream& out, const CountsCase& c) { return out << c.name; }

class CountsThatAreNone : public testing::TestWithParam<CountsCase> {};

// The same text goes through both readers: parse_off_arrays must accept it and parse_off_strict
// must refuse it. If the first began to refuse it too, the row would no longer show a difference
// between them.
TEST_P(CountsThatAreNone, AreRefusedWhereTheViewerReadsAnEmptyMesh) {
  const std::optional<sqrt2::Mesh> viewer = parse_off_arrays(GetParam().text);
  ASSERT_TRUE(viewer);
  // The face count is what all rows share. In "3 # 1" the first count is a number and only the
  // second is none, so the vertex count would not do as the check.
  EXPECT_EQ(face_count(*viewer), 0);
  sqrt2::off_error error;
  EXPECT_FALSE(parse_off_strict(GetParam().text, &error));
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.cause, GetParam().reason);
}

// Only a comment line before good counts earns the lenient ending, because the lenient reader
// skips it and finds 3 1 0 below. A line of words is not skipped, and in "3 # 1" the comment
// leaves just one count.
INSTANTIATE_TEST_SUITE_P(
    Texts, CountsThatAreNone,
    testing::Values(
        CountsCase{"comment_line", fixture("comment_line_before_counts.off"),
                   "comment line where the counts stand, which the viewer reads as counts of 0" + lenient_reads},
        CountsCase{"comment_of_words", "OFF\n# Created by another program\n3 1 0\n" + triangle + "3 0 1 2\n",
                   "comment line where the counts stand, which the viewer reads as counts of 0" + lenient_reads},
        CountsCase{"words", "OFF\nvertices faces\n3 1 0\n" + triangle + "3 0 1 2\n",
                   "counts that are no numbers, which the viewer reads as 0"},
        CountsCase{"comment_for_the_face_count", "OFF\n3 # 1\n" + triangle + "3 0 1 2\n",
                   "counts that are no numbers, which the viewer reads as 0"}),
    [](const testing::TestParamInfo<CountsCase>& info) { return info.param.name; });

// What the viewer's reader reads with counts that are numbers, parse_off_strict reads the same.
TEST(ParseOffStrict, CountsThatAreNumbersReadAsTheViewerReadsThem) {
  // Three forms that must not be mistaken for missing counts: a comment after the numbers, a true
  // 0 0, which is a valid empty mesh, and a plus sign. The middle text is made a std::string
  // because a braced list in a range-for needs elements of one type.
  for (const std::string& text : {"OFF\n3 1 0 # counts\n" + triangle + "3 0 1 2\n", std::string("OFF\n0 0\n"),
                                 "OFF\n+3 1\n" + triangle + "3 0 1 2\n"}) {
    SCOPED_TRACE(text);
    const std::optional<sqrt2::Mesh> strict = parse_off_strict(text);
    ASSERT_TRUE(strict);
    EXPECT_EQ(strict->positions, parse_off_arrays(text)->positions);
    EXPECT_EQ(strict->corners, parse_off_arrays(text)->corners);
  }
  sqrt2::off_error error;
  EXPECT_FALSE(parse_off_strict("OFF\n3 1\n" + triangle + "3 0 1 3\n", &error));
  EXPECT_EQ(error.line, 6);
  EXPECT_EQ(error.cause, "corner index outside the vertex list");
}

TEST(StrictRefusalCause, AFileThatIsNotOpenedIsGivenBack) {
  const sqrt2::off_error refusal{0, "No such file or directory"};
  const sqrt2::off_error cause = strict_refusal_cause("", refusal);
  EXPECT_EQ(cause.line, 0);
  EXPECT_EQ(cause.cause, refusal.cause);
}

}  // namespace

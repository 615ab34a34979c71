// Reading as the tool and the library read: the file lines of the viewer's
// dialect are its layout's, the lenient reader's the file's own, and colours
// come only from a lenient reading.

#include <gtest/gtest.h>

#include <string>

#include "pipeline/read.h"

namespace {

TEST(PipelineRead, LinesAndColoursOfEitherDialect) {
  const std::string strict = "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n";
  sqrt2::FileLines lines;
  sqrt2::Colours colours{3, true, {1, 2, 3}};
  bool face_colours = true;
  ASSERT_TRUE(read_mesh(strict, {false, &lines, &colours, &face_colours}));
  EXPECT_EQ(lines.vertices, std::vector<long long>({3, 4, 5, 6}));
  EXPECT_EQ(lines.faces, std::vector<long long>({7, 8}));
  EXPECT_EQ(colours.channels, 0);
  EXPECT_TRUE(colours.values.empty());
  EXPECT_FALSE(face_colours);

  const std::string lenient = "COFF # coloured\n3 1 0\n\n0 0 0 255 0 0\n1 0 0 0 255 0\n# the last\n0 1 0 0 0 255\n"
                              "3 0 1 2 9 9 9\n";
  ASSERT_TRUE(read_mesh(lenient, {true, &lines, &colours, &face_colours}));
  EXPECT_EQ(lines.vertices, std::vector<long long>({4, 5, 7}));
  EXPECT_EQ(lines.faces, std::vector<long long>({8}));
  EXPECT_EQ(colours.channels, 3);
  EXPECT_TRUE(colours.integers);
  EXPECT_EQ(colours.values.size(), 9u);
  EXPECT_TRUE(face_colours);

  // refused as the tool refuses it, naming the line
  sqrt2::off_error error;
  EXPECT_FALSE(read_mesh(lenient, {false, &lines, &colours, &face_colours}, &error));
  EXPECT_EQ(error.line, 1);
  EXPECT_NE(error.cause.find("--lenient"), std::string::npos) << error.cause;
}

}  // namespace

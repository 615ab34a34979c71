// The side file of creases: its items, comments and blank lines; each kind of
// line that is no item refused with its line; a round trip of the writer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "off/crease_file.h"
#include "support/files.h"
#include "support/float_bits.h"
#include "support/temp_folder.h"

namespace {

TEST(CreaseFile, ItemsCommentsAndBlankLines) {
  std::vector<long long> lines;
  const std::optional<Features> features =
      parse_creases("# creases\r\n0 1\r\n\n  2\t3 1.5 # half\ncorner 7\n4 5 inf\n5 6 0\n6 7 2e-1", nullptr, &lines);
  ASSERT_TRUE(features);
  ASSERT_EQ(features->edges.size(), 5u);
  EXPECT_EQ(features->edges[0].a, 0);
  EXPECT_EQ(features->edges[0].b, 1);
  // An edge written without a sharpness is infinitely sharp, the same as one that says inf. A
  // written 0 stays 0.
  EXPECT_TRUE(std::isinf(features->edges[0].sharpness));
  EXPECT_EQ(features->edges[1].a, 2);
  EXPECT_EQ(features->edges[1].sharpness, 1.5f);
  EXPECT_TRUE(std::isinf(features->edges[2].sharpness));
  EXPECT_EQ(features->edges[3].sharpness, 0.0f);
  EXPECT_EQ(features->edges[4].sharpness, 0.2f);
  EXPECT_EQ(features->corners, std::vector<int>{7});
  // the edges' lines, then the corners'
  EXPECT_EQ(lines, (std::vector<long long>{2, 4, 6, 7, 8, 5}));
  EXPECT_TRUE(parse_creases("")->edges.empty());
}

TEST(CreaseFile, ALineThatIsNoItemIsRefusedWithItsLine) {
  const std::string no_item = "not an item: an edge is 'i j' or 'i j s' of vertex indices, a corner 'corner v'";
  // Some rows sit just past a limit: 2147483648 is one more than the largest int, and 1e99 is a
  // well-formed number too large for a float. The row with two lines shows that the line counted
  // is the faulty one, not the first.
  const struct {
    const char* text;
    long long line;
    std::string reason;
  } cases[] = {
      {"0 1\n7\n", 2, no_item},
      {"0 1 2 3\n", 1, no_item},
      {"0 -1\n", 1, no_item},
      {"0 2147483648\n", 1, no_item},
      {"0x1 2\n", 1, no_item},
      {"a b\n", 1, no_item},
      {"0 1 -1\n", 1, "the sharpness '-1' is no number 0 or more, nor inf"},
      {"0 1 nan\n", 1, "the sharpness 'nan' is no number 0 or more, nor inf"},
      {"0 1 1e99\n", 1, "the sharpness '1e99' is no number 0 or more, nor inf"},
      {"0 1 2x\n", 1, "the sharpness '2x' is no number 0 or more, nor inf"},
      {"corner\n", 1, "'corner' takes one vertex index"},
      {"corner 1 2\n", 1, "'corner' takes one vertex index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CreaseFileError error;
    EXPECT_FALSE(parse_creases(c.text, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.reason, c.reason);
  }
  // a NUL inside a line is no blank
  CreaseFileError error;
  EXPECT_FALSE(parse_creases(std::string("0 1\n0\0 1\n", 9), &error));
  EXPECT_EQ(error.line, 2);
}

TEST(CreaseFile, WrittenTextReadsBackToTheSameFeatures) {
  Features features;
  // The sharpnesses test the writer's digits: 0.1f has no exact binary value, and 0x3f800001 is
  // the float just above 1, which too few digits would turn into 1. The first edge leaves its
  // sharpness at the default, which is written as the two indices alone.
  features.edges = {{0, 1}, {5, 2, 0.1f}, {3, 4, 2.5f}, {1, 7, from_bits(0x3f800001u)}};
  features.corners = {9, 0};
  const std::string text = format_creases(features);
  EXPECT_EQ(text.substr(0, 4), "0 1\n");
  const std::optional<Features> back = parse_creases(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->edges.size(), features.edges.size());
  for (std::size_t k = 0; k < features.edges.size(); ++k) {
    EXPECT_EQ(back->edges[k].a, features.edges[k].a);
    EXPECT_EQ(back->edges[k].b, features.edges[k].b);
    EXPECT_EQ(to_bits(back->edges[k].sharpness), to_bits(features.edges[k].sharpness));
  }
  EXPECT_EQ(back->corners, features.corners);
}

// A side file written over an older one replaces it whole and keeps its
// permission bits, as the mesh's own output does.
TEST(CreaseFile, WrittenOverAFileItKeepsItsPermissions) {
  TempDir folder;
  const std::filesystem::path path = folder.path() / "creases.txt";
  ASSERT_TRUE(put_file(path, "0 1\n"));
  // A new file usually gets 0644 under a umask of 022, so 0640 afterwards points to the bits of
  // the old file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Features features;
  features.edges = {{2, 3}};
  ASSERT_TRUE(write_creases_file(features, path.string()));
  EXPECT_EQ(read_text_file(path), std::optional<std::string>("2 3\n"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace

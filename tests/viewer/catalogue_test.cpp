/*
 * Runs scan_model_files on temporary directories and checks the globals it fills: model_files,
 * next_model_id and current_file_name. Listing order depends on the platform, so the expected map
 * comes from reading the same directory again: listed_among gives the wanted names in order and
 * numbered_from_11 gives them ids. The failure test fills the globals beforehand, so that an
 * untouched catalogue can be told from a cleared one.
 */
#include "viewer/catalogue.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/model.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/viewer_state.h"

namespace {

// The names of `directory` that are in `wanted`, in the order the platform
// lists them: the order the catalogue must keep.
std::vector<std::string> listed_among(const std::filesystem::path& directory,
                                      const std::set<std::string>& wanted) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  EXPECT_NE(listing, nullptr);
  // EXPECT_NE records the failure but does not leave the function, and readdir needs a valid
  // stream.
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    if (wanted.count(entry->d_name) != 0) names.push_back(entry->d_name);
  }
  closedir(listing);
  return names;
}

// Ids follow vector order, so {"b.off", "a.off"} becomes {11: "b.off", 12: "a.off"}; comparing
// maps therefore checks the order as well as the names.
std::map<int, std::string> numbered_from_11(const std::vector<std::string>& names) {
  std::map<int, std::string> numbered;
  int id = 11;
  for (const std::string& name : names) numbered[id++] = name;
  return numbered;
}

using CatalogueTest = ViewerTest;

TEST_F(CatalogueTest, ModelFilesGetIdsFrom11InListingOrder) {
  TempDir dir;
  dir.write("a.off", "OFF\n");
  dir.write("notes.txt", "not a model\n");
  dir.write("b.off", "OFF\n");

  ASSERT_TRUE(scan_model_files(dir.path().c_str()));

  const std::vector<std::string> order = listed_among(dir.path(), {"a.off", "b.off"});
  // Fatal, because order[0] is read below.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(model_files, numbered_from_11(order));
  EXPECT_EQ(next_model_id, 13);
  EXPECT_EQ(current_file_name, order[0]);
}

// The unescaped "." before "off" matches any character, the match covers the
// whole name and is case-sensitive, and the scan looks at names only.
TEST_F(CatalogueTest, WholeNameMatchOfTheModelPattern) {
  TempDir dir;
  const std::set<std::string> catalogued = {"cube.off", "x_off", "xoff", "tmp_cube.off", "parts.off"};
  for (const char* name : {"cube.off", "x_off", "xoff", "tmp_cube.off"}) dir.write(name, "");
  std::filesystem::create_directory(dir.path() / "parts.off");
  // Near misses: "off" has no character left for the "." and the line break in "a\noff" must not
  // count as one.
  for (const char* name : {"mesh.OFF", "off", "cube.off.bak", "cube.offx", "cube.of", "a\noff"}) {
    dir.write(name, "");
  }

  ASSERT_TRUE(scan_model_files(dir.path().c_str()));

  EXPECT_EQ(model_files, numbered_from_11(listed_among(dir.path(), catalogued)));
  EXPECT_EQ(next_model_id, 11 + static_cast<int>(catalogued.size()));
}

TEST_F(CatalogueTest, DirectoryWithoutModelsGivesAnEmptyCatalogue) {
  TempDir dir;
  dir.write("readme.txt", "");

  ASSERT_TRUE(scan_model_files(dir.path().c_str()));

  EXPECT_TRUE(model_files.empty());
  EXPECT_EQ(next_model_id, first_model_id);
  EXPECT_EQ(current_file_name, "");
}

TEST_F(CatalogueTest, UnlistableDirectoryFailsWithErrnoAndChangesNothing) {
  TempDir dir;
  dir.write("plain_file", "");
  model_files = {{11, "kept.off"}};
  next_model_id = 12;
  current_file_name = "kept.off";

  const struct {
    std::filesystem::path directory;
    int error;
  } cases[] = {
      {dir.path() / "missing", ENOENT},
      {dir.path() / "plain_file", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    // Cleared so that the value checked below comes from this scan and not from an earlier call.
    errno = 0;
    EXPECT_FALSE(scan_model_files(c.directory.c_str()));
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(model_files, (std::map<int, std::string>{{11, "kept.off"}}));
    EXPECT_EQ(next_model_id, 12);
    EXPECT_EQ(current_file_name, "kept.off");
  }
}

}  // namespace

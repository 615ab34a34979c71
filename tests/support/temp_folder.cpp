/*
 * Makes uniquely named folders and deletes them in two walks, one setting folder modes, the next
 * removing entries.
 */
#include "support/temp_folder.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {

int open_up_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
  return 0;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

}  // namespace

std::string make_temp_folder(const std::string& tag) {
  std::string pattern = "/tmp/" + tag + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

void remove_temp_folder(const std::string& folder) {
  if (folder.empty()) return;
  // Each folder is opened up before it is read, so the walk reaches inside.
  chmod(folder.c_str(), 0700);
  nftw(folder.c_str(), open_up_entry, 16, FTW_PHYS);
  // Contents come before their folder, since std::remove fails on one that is not empty.
  nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

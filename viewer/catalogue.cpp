#include "viewer/catalogue.h"

#include <dirent.h>

#include <regex>
#include <string>

#include "viewer/viewer_state.h"

bool scan_model_files(const char* directory) {
  DIR* listing = opendir(directory);
  if (listing == nullptr) return false;

  // The "." before "off" is not escaped: any name of four or more characters
  // ending in "off" is a model file, "cube.off" as well as "cube_off".
  const std::regex model_file_pattern("(.*)(.off)", std::regex::ECMAScript);
  model_files.clear();
  int f = first_model_id;
  while (const dirent* entry = readdir(listing)) {
    const std::string f_name = entry->d_name;
    if (!std::regex_match(f_name, model_file_pattern)) continue;
    model_files[f] = f_name;
    ++f;
  }
  next_model_id = f;

  const auto first = model_files.find(first_model_id);
  current_file_name = first != model_files.end() ? first->second : std::string();
  closedir(listing);
  return true;
}

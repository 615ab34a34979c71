#pragma once

// Whole files for tests: read at once, written at once, in binary; and the
// names in a folder.

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// The whole content of a file; false (and `content` untouched) when it cannot
// be opened.
inline bool read_whole_file(const std::filesystem::path& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The whole content of a file, nothing when it cannot be opened.
inline std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::string content;
  if (!read_whole_file(path, content)) return std::nullopt;
  return content;
}

// The whole content of a file, empty when it cannot be read.
inline std::string file_text(const std::filesystem::path& path) {
  std::string content;
  read_whole_file(path, content);
  return content;
}

// Makes or replaces a file with `text`; false when it was not all written.
inline bool put_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// The names in a folder but "." and "..", sorted; none when it cannot be listed.
inline std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

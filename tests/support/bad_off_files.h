#pragma once

// The files the viewer's reader refuses: one fixture per quirk in
// tests/data, named after it, each with the line its refusal names
// (sqrt2::off_error::line, the line the batch tool prints). The reader's unit
// test and the hostile-file test both go through this one table; the
// fuzzers take the same files as seeds.

#include <ostream>
#include <string>
#include <vector>

struct BadOffFile {
  const char* name;  // tests/data/<name>.off
  long long line;    // the line the refusal names
};

inline std::ostream& operator<<(std::ostream& out, const BadOffFile& file) { return out << file.name; }

const std::vector<BadOffFile>& bad_off_files();

// tests/data/<name>.off
std::string bad_off_file_path(const BadOffFile& file);

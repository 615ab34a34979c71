#include "support/bad_off_files.h"

const std::vector<BadOffFile>& bad_off_files() {
  static const std::vector<BadOffFile> files = {
      // not OFF at all
      {"empty_file", 1},
      {"lower_case_header", 1},
      {"header_with_trailing_blank", 1},  // "OFF "
      {"coff_header", 1},
      {"counts_on_header_line", 1},
      {"nul_byte_in_header", 1},
      {"binary_garbage", 1},
      {"binary_garbage_after_header", 2},
      // the counts line
      {"header_only", 2},
      {"counts_line_with_one_number", 2},
      {"negative_vertex_count", 2},
      {"negative_face_count", 2},
      {"count_beyond_int", 2},  // 2^32 + 3 would wrap to 3
      {"count_with_400_digits", 2},
      {"huge_vertex_count", 2},
      {"huge_face_count", 2},
      {"huge_both_counts", 2},
      {"counts_larger_than_file", 2},
      {"truncated_in_vertex_line", 2},  // the last vertex line is cut short, and no face follows
      // vertex lines
      {"vertex_line_with_two_numbers", 4},
      // face lines
      {"blank_face_line", 6},
      {"face_of_zero_corners", 6},
      {"face_of_one_corner", 6},
      {"face_of_two_corners", 6},
      {"face_line_shorter_than_its_count", 7},
      {"truncated_in_face_line", 6},
      {"huge_corner_count", 6},  // two billion corners announced, three given
      {"index_equal_to_vertex_count", 6},
      {"negative_index", 6},
      {"index_beyond_int", 6},  // 2^32 would wrap to 0
      {"index_with_400_digits", 6},
  };
  return files;
}

std::string bad_off_file_path(const BadOffFile& file) { return std::string(TEST_DATA_DIR) + "/" + file.name + ".off"; }

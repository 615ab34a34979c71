#pragma once

// Small meshes as records, shared by the tests of the reader, the writer, the
// step and the viewer's forms.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/model.h"
#include "off/off_reader.h"

// The record of `text`, which the viewer's reader must read; an empty record
// (and a failure naming the text) when it does not.
inline Model parsed(const std::string& text) {
  std::optional<Model> model = parse_off(text);
  EXPECT_TRUE(model) << text;
  return model ? *model : Model{};
}

// Two quads sharing the edge 1-4:
//   3---4---5
//   |   |   |
//   0---1---2
inline const char* const two_quads =
    "OFF\n6 2 7\n0 0 0\n1 0 0\n2 0 0\n0 1 0\n1 1 0\n2 1 0\n4 0 1 4 3\n4 1 2 5 4\n";

// The cube of side 6 about the origin, every face wound outward:
//        7-------6
//       /|      /|       faces: 0 bottom (z = -3), 1 top, 2 front (y = -3),
//      4-------5 |       3 right (x = 3), 4 back, 5 left; all wound
//      | 3-----|-2       counter-clockwise seen from outside
//      |/      |/
//      0-------1
inline const char* const cube_text =
    "OFF\n8 6 0\n-3 -3 -3\n3 -3 -3\n3 3 -3\n-3 3 -3\n-3 -3 3\n3 -3 3\n3 3 3\n-3 3 3\n"
    "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n";

// Records of `cube` whose faces the step refuses: a corner beyond the
// vertices, a negative corner, a record shorter than its count, a negative
// count, a record without its count.
inline std::vector<Model> records_the_step_refuses(const Model& cube) {
  std::vector<Model> records(5, cube);
  records[0].faces[2][3] = 8;
  records[1].faces[0][1] = -1;
  records[2].faces[5][0] = 5;
  records[3].faces[1][0] = -4;
  records[4].faces[3].clear();
  return records;
}

#pragma once

// The colours of a mesh's vertices, as a COFF file gives them: 3 or 4 values
// per vertex (red, green, blue and perhaps alpha), integers 0 to 255 or
// floats 0 to 1 as the file writes them.

#include <vector>

struct VertexColours {
  int channels = 0;       // 0 (no colours), 3 or 4
  bool integers = false;  // the file's values are integers (0 .. 255), otherwise floats
  std::vector<float> values;  // `channels` values per vertex, vertex after vertex
  bool face_colours = false;  // the file gave faces colours too (they are not kept)
};

#include "subdivision/face_winding.h"

#include <algorithm>

#include "parallel/parallel.h"

void reverse_faces(const sqrt2::array<int>& face_offsets, sqrt2::array<int>& corners) {
  const long long faces = static_cast<long long>(face_offsets.size()) - 1;
  if (faces <= 0) return;
  // each face's corners lie in its own range, so the faces are independent
  parallel::for_ranges(faces, [&](long long first, long long last) {
    for (long long f = first; f < last; ++f) {
      const int begin = face_offsets[f], end = face_offsets[f + 1];
      if (end - begin > 2) std::reverse(corners.begin() + begin + 1, corners.begin() + end);
    }
  });
}

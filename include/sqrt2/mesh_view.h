#pragma once

// A mesh over arrays the caller holds: the same flat arrays as a Mesh, given
// as start and length, so that arrays made elsewhere (numpy's, a program's
// own) are read where they are instead of copied into a Mesh first. The
// functions that take a MeshView read it during the call only and keep
// nothing of it; its arrays must stay unchanged until they return.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "sqrt2/mesh.h"

namespace sqrt2 {

// `size` values of T from `first` onwards, held by someone else.
template <class T>
struct view {
  const T* first = nullptr;
  std::size_t size_ = 0;

  view() = default;
  view(const T* first, std::size_t size) : first(first), size_(size) {}
  // The elements of a vector (or another array of T with data() and size()).
  template <class Vector, class = std::enable_if_t<std::is_convertible_v<
                              decltype(std::declval<const Vector&>().data()), const T*>>>
  view(const Vector& values) : first(values.data()), size_(values.size()) {}  // NOLINT: a vector's view

  const T* data() const { return first; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return first[i]; }
  const T* begin() const { return first; }
  const T* end() const { return first + size_; }
  const T& front() const { return first[0]; }
  const T& back() const { return first[size_ - 1]; }
};

// The arrays of a Mesh, with its meaning (sqrt2/mesh.h): positions x, y, z
// per vertex; face f's corners are corners[face_offsets[f] ..
// face_offsets[f + 1]). The functions accept the same arrays as for a Mesh.
struct MeshView {
  view<float> positions;
  view<int> face_offsets;
  view<int> corners;
};

// Vertex colours the caller holds, meant as a Colours (sqrt2/mesh.h):
// `channels` values per vertex, vertex after vertex, integers or floats.
struct ColoursView {
  int channels = 0;
  bool integers = false;
  view<float> values;
};

inline MeshView view_of(const Mesh& mesh) { return {mesh.positions, mesh.face_offsets, mesh.corners}; }
inline ColoursView view_of(const Colours& colours) { return {colours.channels, colours.integers, colours.values}; }

inline int vertex_count(const MeshView& mesh) { return static_cast<int>(mesh.positions.size() / 3); }
inline int face_count(const MeshView& mesh) {
  return mesh.face_offsets.empty() ? 0 : static_cast<int>(mesh.face_offsets.size() - 1);
}

}  // namespace sqrt2

// The Python module sqrt2: the library over numpy arrays.
//
//   V, F = sqrt2.read_off(path)                  # V: (n, 3) float32, F: faces
//   V2, F2 = sqrt2.subdivide(V, F, steps=2)      # F2: (m', 4) int32 quads
//   sqrt2.write_off(out, V2, F2)
//
// Faces are an (m, k) integer array when every face has k corners, a tuple
// (counts, corners) of two 1-D integer arrays, or the padded 1-D form
// [n, i0, ..., n, j0, ...]; what the module gives is the first when every
// face has the same number of corners, else the second. Vertices are float32
// or float64 (narrowed to float as the reader narrows a parsed double), or
// integers taken as float64; arrays in the other byte order are read as they are.
// Paths are str, bytes or os.PathLike, as open() takes them.
// Float32 positions and int32 corners in C order are read where numpy holds
// them, during the call and without the GIL (so another thread must not
// change them meanwhile); other arrays are converted once.
// Results are numpy arrays over the library's own arrays, which they keep
// alive: nothing is copied after the work but integer colours (rounded as
// the writer rounds them). The work runs without the GIL. Parameters are
// taken as objects and checked here, so that a wrong one is a TypeError that
// names it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/stat.h>

#include <system_error>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sqrt2/check.h"
#include "sqrt2/creases.h"
#include "sqrt2/error.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"
#include "sqrt2/read_off.h"
#include "sqrt2/refine.h"
#include "sqrt2/write_off.h"

namespace py = pybind11;

namespace {

// ---- parameters: taken as the objects they are and checked by the
// functions, so that a wrong one is a TypeError naming it (not pybind11's
// list of every argument given), with the types help() shows

struct ArrayArg {
  py::object object;
};
struct FacesArg {
  py::object object;
};
struct OptionalArrayArg {
  py::object object;
};
struct PathArg {
  py::object object;
};
struct TextArg {
  py::object object;
};
struct IntArg {
  py::object object;
};
struct FloatArg {
  py::object object;
};
struct BoolArg {
  py::object object;
};
struct TextChoiceArg {
  py::object object;
};
struct OptionalTextChoiceArg {
  py::object object;
};
struct OptionalFloatArg {
  py::object object;
};

}  // namespace

namespace pybind11::detail {

#define SQRT2_PARAMETER(Type, shown)                                                             \
  template <>                                                                                    \
  struct type_caster<Type> {                                                                     \
    PYBIND11_TYPE_CASTER(Type, const_name(shown));                                               \
    bool load(handle source, bool) {                                                             \
      value.object = reinterpret_borrow<object>(source);                                         \
      return true;                                                                               \
    }                                                                                            \
    static handle cast(const Type& given, return_value_policy, handle) {                         \
      return given.object.inc_ref();                                                             \
    }                                                                                            \
  }

SQRT2_PARAMETER(ArrayArg, "numpy.typing.ArrayLike");
SQRT2_PARAMETER(FacesArg, "numpy.typing.ArrayLike | tuple[numpy.typing.ArrayLike, numpy.typing.ArrayLike]");
SQRT2_PARAMETER(OptionalArrayArg, "numpy.typing.ArrayLike | None");
SQRT2_PARAMETER(PathArg, "str | bytes | os.PathLike[str] | os.PathLike[bytes]");
SQRT2_PARAMETER(TextArg, "str | bytes | bytearray | memoryview");
SQRT2_PARAMETER(IntArg, "int");
SQRT2_PARAMETER(FloatArg, "float");
SQRT2_PARAMETER(BoolArg, "bool");
SQRT2_PARAMETER(TextChoiceArg, "str");
SQRT2_PARAMETER(OptionalTextChoiceArg, "str | None");
SQRT2_PARAMETER(OptionalFloatArg, "float | None");

#undef SQRT2_PARAMETER

}  // namespace pybind11::detail

namespace {

std::string type_name(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

// An integer parameter: an int or what has __index__ (not a float), within int.
int int_of(const IntArg& given, const char* name) {
  PyObject* object = given.object.ptr();
  if (PyFloat_Check(object) || !PyIndex_Check(object))
    throw py::type_error(std::string(name) + " must be an int, not " + type_name(object));
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(object));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || value < INT_MIN || value > INT_MAX)
    throw py::value_error(std::string(name) + " " + py::str(index).cast<std::string>() + " is beyond int");
  return static_cast<int>(value);
}

// A float parameter: what float() takes of a number (an int, __float__, __index__).
double float_of(const FloatArg& given, const char* name) {
  PyObject* object = given.object.ptr();
  if (!PyFloat_Check(object) && !PyIndex_Check(object) &&
      !(Py_TYPE(object)->tp_as_number && Py_TYPE(object)->tp_as_number->nb_float))
    throw py::type_error(std::string(name) + " must be a float, not " + type_name(object));
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

// A bool parameter: True or False, None for False, or what has a truth value
// of its own (numpy.bool_, a number); not a container, whose truth is its
// length.
bool bool_of(const BoolArg& given, const char* name) {
  PyObject* object = given.object.ptr();
  if (object == Py_True) return true;
  if (object == Py_False || object == Py_None) return false;
  if (Py_TYPE(object)->tp_as_number && Py_TYPE(object)->tp_as_number->nb_bool) {
    const int truth = Py_TYPE(object)->tp_as_number->nb_bool(object);
    if (truth < 0) throw py::error_already_set();
    return truth == 1;
  }
  throw py::type_error(std::string(name) + " must be a bool, not " + type_name(object));
}

// A str parameter (a choice among names).
std::string text_of(const py::object& object, const char* name) {
  if (!py::isinstance<py::str>(object))
    throw py::type_error(std::string(name) + " must be a str, not " + type_name(object));
  return object.cast<std::string>();
}

// ---- results: numpy arrays that own the library's arrays

// `values` as a numpy array of `shape`, its buffer the vector's own, which
// the array keeps (moved into a capsule) until it is freed.
template <class Vector>
py::array owning_array(Vector&& values, std::vector<py::ssize_t> shape) {
  using T = typename std::decay_t<Vector>::value_type;
  // A vector without elements may have a null data pointer, so an empty result gets an array that
  // numpy allocates itself, still with the asked shape such as (0, 3), and no capsule is made.
  if (values.empty()) return py::array_t<T>(shape);
  // The vector object itself goes to the heap, because it has to outlive this call for as long as
  // Python holds the array. The unique_ptr frees it if making the capsule throws.
  auto held = std::make_unique<std::decay_t<Vector>>(std::move(values));
  T* data = held->data();
  py::capsule owner(held.get(), [](void* p) { delete static_cast<std::decay_t<Vector>*>(p); });
  // Given up only once the capsule exists: from here its deleter is the one owner. Released
  // earlier, a failed capsule would leak the vector; not released at all, the vector would be
  // deleted twice.
  held.release();
  // Passing `owner` as the base makes numpy point at `data` and hold a reference to the capsule;
  // without a base pybind11 would copy the elements.
  return py::array_t<T>(shape, data, owner);
}

// The origins as an (n, 3) int32 array over the library's own vector: an
// Origin is its kind, index and other as three int32 in a row.
py::array origins_array(std::vector<sqrt2::Origin>&& origins) {
  static_assert(sizeof(sqrt2::Origin) == 3 * sizeof(std::int32_t) &&
                    sizeof(sqrt2::Origin::Kind) == sizeof(std::int32_t) && offsetof(sqrt2::Origin, index) == 4 &&
                    offsetof(sqrt2::Origin, other) == 8,
                "an Origin is three int32");
  const py::ssize_t n = static_cast<py::ssize_t>(origins.size());
  if (n == 0) return py::array_t<std::int32_t>(std::vector<py::ssize_t>{0, 3});
  auto held = std::make_unique<std::vector<sqrt2::Origin>>(std::move(origins));
  const auto* data = reinterpret_cast<const std::int32_t*>(held->data());
  py::capsule owner(held.get(), [](void* p) { delete static_cast<std::vector<sqrt2::Origin>*>(p); });
  held.release();
  return py::array_t<std::int32_t>(std::vector<py::ssize_t>{n, 3}, data, owner);
}

// Takes the positions out of `mesh`, which keeps its faces, so faces_object can still be called on
// the same mesh afterwards. Positions lie as x, y, z in a row: 12 floats give the shape (4, 3).
py::array vertices_array(sqrt2::Mesh& mesh) {
  const py::ssize_t n = static_cast<py::ssize_t>(mesh.positions.size() / 3);
  return owning_array(std::move(mesh.positions), {n, 3});
}

// The faces of `mesh` as (m, k) when every face has k corners (an empty mesh
// gives (0, `empty_width`)), else as (counts, corners).
py::object faces_object(sqrt2::Mesh& mesh, py::ssize_t empty_width) {
  const int faces = sqrt2::face_count(mesh);
  // Without faces there is no first face to take a width from, and face_offsets[1] below would not
  // exist. The caller names the width instead: 3 for a mesh that was read, 4 for the quads of
  // subdivide.
  if (faces == 0) return py::array_t<int>(std::vector<py::ssize_t>{0, empty_width});
  const int size = mesh.face_offsets[1] - mesh.face_offsets[0];
  bool uniform = true;
  // Compares each face with the first and stops at the first that differs. Offsets 0, 4, 8, 12
  // give sizes 4, 4, 4 and the shape (3, 4); offsets 0, 4, 8, 11 end with a size of 3, so the
  // faces go out as counts (4, 4, 3) and 11 corners.
  for (int f = 1; f < faces && uniform; ++f) uniform = mesh.face_offsets[f + 1] - mesh.face_offsets[f] == size;
  if (uniform) return owning_array(std::move(mesh.corners), {faces, size});
  std::vector<int> counts(static_cast<std::size_t>(faces));
  for (int f = 0; f < faces; ++f) counts[static_cast<std::size_t>(f)] = mesh.face_offsets[f + 1] - mesh.face_offsets[f];
  const py::ssize_t corners = static_cast<py::ssize_t>(mesh.corners.size());
  return py::make_tuple(owning_array(std::move(counts), {faces}), owning_array(std::move(mesh.corners), {corners}));
}

// ---- arguments: numpy arrays read without the GIL

// An array's memory as the GIL-free part reads it: its start, element kind
// and size, shape and strides in bytes, whether its bytes run the other way
// round, and whether the library can read it in place (C order, aligned, this
// machine's byte order). `array` keeps it alive (a list given for an array is
// converted into one that nothing else holds); a view is made, copied and
// dropped only with the GIL held.
struct ArrayView {
  py::object array;
  const char* data = nullptr;
  char kind = 0;  // 'i', 'u', 'f'
  int item_size = 0;
  bool swapped = false;
  bool in_place = false;
  // Strides are signed: a reversed numpy view has negative ones and a broadcast one has zeros,
  // with `data` still at element 0. Readers therefore compute each address from index times stride
  // and don't assume that the elements follow each other. A plain float32 (n, 3) array has strides
  // 12 and 4.
  std::vector<py::ssize_t> shape, strides;
};

// `object` as a numpy array. An object that numpy cannot convert is a
// TypeError, but memory running out in the conversion (also in an object's
// own __array__) stays a MemoryError, and what is no Exception (such as
// KeyboardInterrupt) passes as it is. An array is taken as it is, whatever its
// layout and byte order.
py::array as_array(py::handle object, const char* what) {
  if (py::isinstance<py::array>(object)) return py::reinterpret_borrow<py::array>(object);
  try {
    return py::module_::import("numpy").attr("asarray")(object);
  } catch (py::error_already_set& e) {
    if (e.matches(PyExc_MemoryError) || !e.matches(PyExc_Exception)) throw;
    py::raise_from(e, PyExc_TypeError, (std::string(what) + " must be a numpy array or convertible to one").c_str());
    throw py::error_already_set();
  }
}

ArrayView view_of(const py::array& array) {
  constexpr int aligned = 0x0100;  // NPY_ARRAY_ALIGNED
  ArrayView view;
  view.array = array;
  view.data = static_cast<const char*>(array.data());
  view.kind = array.dtype().kind();
  view.item_size = static_cast<int>(array.itemsize());
  view.swapped = view.item_size > 1 && !array.dtype().attr("isnative").cast<bool>();
  view.in_place = !view.swapped && (array.flags() & py::array::c_style) && (array.flags() & aligned);
  for (py::ssize_t d = 0; d < array.ndim(); ++d) {
    view.shape.push_back(array.shape(d));
    view.strides.push_back(array.strides(d));
  }
  return view;
}

// Writes a shape the way Python prints a tuple, for the error messages: {5, 3} gives "(5, 3)", and
// a single dimension {5} gets the trailing comma, "(5,)".
std::string shape_text(const ArrayView& view) {
  std::string text = "(";
  for (std::size_t d = 0; d < view.shape.size(); ++d)
    text += (d ? ", " : "") + std::to_string(view.shape[d]) + (view.shape.size() == 1 ? "," : "");
  return text + ")";
}

// Bool arrays have the kind 'b' and so do not count as integers here.
bool integer_kind(const ArrayView& view) { return view.kind == 'i' || view.kind == 'u'; }

// Vertices as float32 or float64, or integers (taken as float64, as numpy
// converts them, and then narrowed as float64 is).
ArrayView vertices_view(py::handle object) {
  const ArrayView view = view_of(as_array(object, "vertices"));
  if (view.shape.size() != 2 || view.shape[1] != 3)
    throw py::type_error("vertices must be an (n, 3) array, not of shape " + shape_text(view));
  if (!integer_kind(view) && (view.kind != 'f' || (view.item_size != 4 && view.item_size != 8)))
    throw py::type_error("vertices must be float32 or float64");
  return view;
}

// The kind is tested before the shape, so an empty Python list is refused as well: numpy turns it
// into a float64 array. An empty array has to come with an integer dtype.
ArrayView integer_view(py::handle object, const char* what, std::size_t dimensions) {
  const ArrayView view = view_of(as_array(object, what));
  if (!integer_kind(view)) throw py::type_error(std::string(what) + " must be an integer array");
  if (view.shape.size() != dimensions)
    throw py::type_error(std::string(what) + " must be a " + std::to_string(dimensions) + "-D array, not of shape " +
                         shape_text(view));
  return view;
}

// The value of type T at `p`, its bytes turned round when `swapped`.
template <class T>
T value_at(const char* p, bool swapped) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, p, sizeof bytes);
  if (swapped) std::reverse(bytes, bytes + sizeof bytes);
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The element at `offset` bytes of a view of integers, as a long long (an
// unsigned value beyond it reads as LLONG_MAX, which no face takes).
long long integer_at(const ArrayView& view, py::ssize_t offset) {
  const char* p = view.data + offset;
  const bool s = view.swapped;
  if (view.kind == 'i') {
    switch (view.item_size) {
      case 1: return value_at<std::int8_t>(p, s);
      case 2: return value_at<std::int16_t>(p, s);
      case 4: return value_at<std::int32_t>(p, s);
      default: return value_at<std::int64_t>(p, s);
    }
  }
  switch (view.item_size) {
    case 1: return value_at<std::uint8_t>(p, s);
    case 2: return value_at<std::uint16_t>(p, s);
    case 4: return value_at<std::uint32_t>(p, s);
    default: {
      const std::uint64_t value = value_at<std::uint64_t>(p, s);
      return value > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(value);
    }
  }
}

// The element at `offset` bytes as a float: float32 as it is, float64
// narrowed as the reader narrows a parsed double, an integer first taken as
// float64 as numpy takes it.
float float_at(const ArrayView& view, py::ssize_t offset) {
  const char* p = view.data + offset;
  const bool s = view.swapped;
  if (view.kind == 'f') return view.item_size == 4 ? value_at<float>(p, s) : static_cast<float>(value_at<double>(p, s));
  if (view.kind == 'u' && view.item_size == 8)
    return static_cast<float>(static_cast<double>(value_at<std::uint64_t>(p, s)));
  return static_cast<float>(static_cast<double>(integer_at(view, offset)));
}

// Only the range of int is checked, so a negative corner such as -1 passes through. A value
// outside it, such as 3000000000 from an int64 array, throws a mesh_error, which Python sees as a
// ValueError, instead of wrapping round to another vertex number.
int as_int(long long value, const char* what) {
  if (value < INT_MIN || value > INT_MAX)
    throw sqrt2::mesh_error(std::string(what) + " " + std::to_string(value) + " is beyond int");
  return static_cast<int>(value);
}

// The integers of a 1-D view, in order.
std::vector<long long> integers_of(const ArrayView& view) {
  std::vector<long long> values(static_cast<std::size_t>(view.shape[0]));
  for (py::ssize_t i = 0; i < view.shape[0]; ++i) values[static_cast<std::size_t>(i)] = integer_at(view, i * view.strides[0]);
  return values;
}

// Faces in one of the three forms, read with the GIL held only as far as
// Python objects are concerned.
struct FacesView {
  enum Form { rows, counts_and_corners, padded } form = rows;
  ArrayView first;   // the (m, k) array, the counts, or the padded array
  // Set only for counts_and_corners; in the other two forms it stays empty, with a null `data`,
  // and fill_faces does not touch it.
  ArrayView second;  // the corners
};

// Tells the form from the Python type first and the number of dimensions second. Only a tuple is
// taken as (counts, corners), so two faces given as a tuple of two rows are read as that pair,
// while a list of two rows becomes a (2, k) array. Whether the counts fit the corners is left to
// fill_faces, which reads the elements without the GIL.
FacesView faces_view(py::handle object) {
  FacesView faces;
  if (py::isinstance<py::tuple>(object)) {
    const py::tuple pair = py::reinterpret_borrow<py::tuple>(object);
    if (pair.size() != 2) throw py::type_error("faces as a tuple must be (counts, corners)");
    faces.form = FacesView::counts_and_corners;
    faces.first = integer_view(pair[0], "face counts", 1);
    faces.second = integer_view(pair[1], "face corners", 1);
    return faces;
  }
  const ArrayView view = view_of(as_array(object, "faces"));
  if (!integer_kind(view)) throw py::type_error("faces must be an integer array");
  if (view.shape.size() == 2) {
    faces.form = FacesView::rows;
  } else if (view.shape.size() == 1) {
    faces.form = FacesView::padded;
  } else {
    throw py::type_error("faces must be an (m, k) array, a padded 1-D array or a tuple (counts, corners), not of shape " +
                         shape_text(view));
  }
  faces.first = view;
  return faces;
}

// int32 in C order, read in place.
bool int32_in_place(const ArrayView& view) { return view.kind == 'i' && view.item_size == 4 && view.in_place; }

// The mesh of V and F as the library reads it: positions and corners where
// numpy holds them when they are float32 and int32 in C order, otherwise
// converted once into `owned`; the face offsets are made for (m, k) faces and
// for (counts, corners).
struct MeshInput {
  sqrt2::Mesh owned;
  sqrt2::MeshView view;
};

void positions_of(const ArrayView& view, MeshInput& input) {
  const py::ssize_t n = view.shape[0];
  if (view.kind == 'f' && view.item_size == 4 && view.in_place) {
    input.view.positions = {reinterpret_cast<const float*>(view.data), static_cast<std::size_t>(3 * n)};
    return;
  }
  sqrt2::array<float>& positions = input.owned.positions;
  positions.resize(static_cast<std::size_t>(3 * n));
  float* out = positions.data();
  for (py::ssize_t i = 0; i < n; ++i)
    for (py::ssize_t k = 0; k < 3; ++k) out[3 * i + k] = float_at(view, i * view.strides[0] + k * view.strides[1]);
  input.view.positions = positions;
}

// The corners of a 1-D view, in place or converted.
void corners_of(const ArrayView& view, std::size_t total, MeshInput& input) {
  if (int32_in_place(view)) {
    input.view.corners = {reinterpret_cast<const int*>(view.data), total};
    return;
  }
  sqrt2::array<int>& corners = input.owned.corners;
  corners.resize(total);
  for (std::size_t i = 0; i < total; ++i)
    corners[i] = as_int(integer_at(view, static_cast<py::ssize_t>(i) * view.strides[0]), "corner");
  input.view.corners = corners;
}

void faces_of(const FacesView& faces, MeshInput& input) {
  auto& offsets = input.owned.face_offsets;
  offsets.assign(1, 0);
  if (faces.form == FacesView::rows) {
    const ArrayView& view = faces.first;
    const py::ssize_t m = view.shape[0], k = view.shape[1];
    if (m > INT_MAX || m * k > INT_MAX) throw sqrt2::mesh_error("more faces or corners than an int counts");
    offsets.resize(static_cast<std::size_t>(m + 1));
    for (py::ssize_t f = 0; f <= m; ++f) offsets[static_cast<std::size_t>(f)] = static_cast<int>(f * k);
    input.view.face_offsets = offsets;
    if (int32_in_place(view)) {
      input.view.corners = {reinterpret_cast<const int*>(view.data), static_cast<std::size_t>(m * k)};
      return;
    }
      sqrt2::array<int>& corners = input.owned.corners;
    corners.resize(static_cast<std::size_t>(m * k));
    for (py::ssize_t f = 0; f < m; ++f)
      for (py::ssize_t c = 0; c < k; ++c)
        corners[static_cast<std::size_t>(f * k + c)] =
            as_int(integer_at(view, f * view.strides[0] + c * view.strides[1]), "corner");
    input.view.corners = corners;
    return;
  }
  if (faces.form == FacesView::counts_and_corners) {
    const ArrayView& counts = faces.first;
    const ArrayView& view = faces.second;
    long long total = 0;
    offsets.resize(static_cast<std::size_t>(counts.shape[0]) + 1);
    for (py::ssize_t f = 0; f < counts.shape[0]; ++f) {
      const long long count = integer_at(counts, f * counts.strides[0]);
      if (count < 0) throw sqrt2::mesh_error("a face count is negative: " + std::to_string(count));
      total += count;
      if (total > INT_MAX) throw sqrt2::mesh_error("more corners than an int counts");
      offsets[static_cast<std::size_t>(f) + 1] = static_cast<int>(total);
    }
    if (total != view.shape[0])
      throw sqrt2::mesh_error("the face counts add up to " + std::to_string(total) + " corners, not the " +
                              std::to_string(view.shape[0]) + " given");
    input.view.face_offsets = offsets;
    corners_of(view, static_cast<std::size_t>(total), input);
    return;
  }
  // padded: [n, i0, ..., n, j0, ...], converted as it is read
  const ArrayView& view = faces.first;
  auto& corners = input.owned.corners;
  const std::size_t size = static_cast<std::size_t>(view.shape[0]);
  for (std::size_t at = 0; at < size;) {
    const long long count = integer_at(view, static_cast<py::ssize_t>(at) * view.strides[0]);
    if (count < 0 || static_cast<unsigned long long>(count) > size - at - 1)
      throw sqrt2::mesh_error("padded faces: the count " + std::to_string(count) + " at " + std::to_string(at) +
                              (count < 0 ? " is negative" : " runs past the end of the array"));
    for (long long c = 0; c < count; ++c)
      corners.push_back(as_int(integer_at(view, static_cast<py::ssize_t>(at + 1 + c) * view.strides[0]), "corner"));
    if (corners.size() > static_cast<std::size_t>(INT_MAX)) throw sqrt2::mesh_error("more corners than an int counts");
    offsets.push_back(static_cast<int>(corners.size()));
    at += 1 + static_cast<std::size_t>(count);
  }
  input.view.face_offsets = offsets;
  input.view.corners = corners;
}

// The mesh of V and F, read or converted without the GIL. `input` is filled
// in place: its view may point into its own arrays.
void mesh_of(const ArrayView& vertices, const FacesView& faces, MeshInput& input) {
  positions_of(vertices, input);
  faces_of(faces, input);
}

// A path as open() takes it: str, bytes or os.PathLike, as the bytes
// os.fsencode gives (so a str of a name that is no UTF-8, as os.listdir
// gives it, names that file); a NUL byte, which would end the name early, is
// a ValueError.
std::string path_text(py::handle path) {
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  std::string bytes = encoded;
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return bytes;
}

// Text that may hold a path, as Python's str of it (os.fsdecode: a byte that
// is no UTF-8 comes back as os.listdir gives it).
py::str fs_text(const std::string& text) {
  PyObject* decoded = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (!decoded) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// Memory running out in `work` as an out_of_memory that says what could not be
// held (what()); a refusal of the steps before any step (too_big_error) says
// it itself.
struct out_of_memory : std::bad_alloc {
  explicit out_of_memory(std::string reason) : reason(std::move(reason)) {}
  const char* what() const noexcept override { return reason.c_str(); }
  std::string reason;
};

template <class Work>
auto holding(const std::string& what, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const sqrt2::too_big_error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw out_of_memory(what);
  }
}

std::string mesh_size(const ArrayView& vertices, const FacesView& faces) {
  const py::ssize_t face_count = faces.form == FacesView::padded ? -1 : faces.first.shape[0];
  return std::to_string(vertices.shape[0]) + " vertices and " +
         (face_count < 0 ? std::to_string(faces.first.shape[0]) + " padded face values"
                         : std::to_string(face_count) + " faces");
}

// ---- colours: (n, 3 or 4) arrays, of integers for a file's integers (0 ..
// 255 when in range), of float32 or float64 for its floats (0 .. 1)

// Colours as Python gets them: None without channels; a file's integers as
// int32, rounded to nearest as the writer rounds them, so that writing them
// gives the tool's bytes, and held to 0 .. 255 as the writer holds them when
// `as_written` (the colours of a step's result; a file's own integers are
// given as it holds them); floats as float32, unrounded.
py::object colours_object(sqrt2::Colours& colours, bool as_written) {
  if (colours.channels == 0) return py::none();
  const py::ssize_t channels = colours.channels;
  const py::ssize_t vertices = static_cast<py::ssize_t>(colours.values.size()) / channels;
  if (!colours.integers) return owning_array(std::move(colours.values), {vertices, channels});
  const double top = as_written ? 255 : INT_MAX, bottom = as_written ? 0 : INT_MIN;
  std::vector<std::int32_t> integers(colours.values.size());
  for (std::size_t i = 0; i < integers.size(); ++i) {
    const double rounded = std::floor(static_cast<double>(colours.values[i]) + 0.5);
    std::int32_t value = 0;  // a nan, which the writer writes as 0
    if (rounded >= top) {
      value = static_cast<std::int32_t>(top);
    } else if (rounded <= bottom) {
      value = static_cast<std::int32_t>(bottom);
    } else if (rounded == rounded) {
      value = static_cast<std::int32_t>(rounded);
    }
    integers[i] = value;
  }
  return owning_array(std::move(integers), {vertices, channels});
}

struct ColoursView {
  // Keeps "no colours" apart from a colour array with no rows, which is given and still has its 3
  // or 4 channels.
  bool given = false;
  ArrayView view;
};

// None is the Python default for colours and gives the view that is not given; the view itself is
// then left empty and must not be read.
ColoursView colours_view(py::handle object) {
  ColoursView colours;
  if (object.is_none()) return colours;
  colours.given = true;
  colours.view = view_of(as_array(object, "colours"));
  const ArrayView& view = colours.view;
  if (view.shape.size() != 2 || (view.shape[1] != 3 && view.shape[1] != 4))
    throw py::type_error("colours must be an (n, 3) or (n, 4) array, not of shape " + shape_text(view));
  if (!integer_kind(view) && !(view.kind == 'f' && (view.item_size == 4 || view.item_size == 8)))
    throw py::type_error("colours must be integers (0 .. 255) or float32 or float64 (0 .. 1)");
  return colours;
}

sqrt2::Colours colours_of(const ColoursView& colours) {
  sqrt2::Colours result;
  if (!colours.given) return result;
  const ArrayView& view = colours.view;
  result.channels = static_cast<int>(view.shape[1]);
  result.integers = integer_kind(view);
  result.values.resize(static_cast<std::size_t>(view.shape[0] * view.shape[1]));
  for (py::ssize_t i = 0; i < view.shape[0]; ++i)
    for (py::ssize_t k = 0; k < view.shape[1]; ++k) {
      const py::ssize_t offset = i * view.strides[0] + k * view.strides[1];
      float& value = result.values[static_cast<std::size_t>(i * view.shape[1] + k)];
      if (result.integers) {
        value = static_cast<float>(integer_at(view, offset));
      } else {
        value = float_at(view, offset);
      }
    }
  return result;
}

// Colours as the steps read them: float32 in C order where numpy holds
// them, others converted once into `owned`.
struct ColoursInput {
  sqrt2::Colours owned;
  sqrt2::ColoursView view;
};

void colours_input(const ColoursView& colours, ColoursInput& input) {
  const ArrayView& view = colours.view;
  if (colours.given && view.kind == 'f' && view.item_size == 4 && view.in_place) {
    input.view = {static_cast<int>(view.shape[1]), false,
                  {reinterpret_cast<const float*>(view.data), static_cast<std::size_t>(view.shape[0] * view.shape[1])}};
    return;
  }
  input.owned = colours_of(colours);
  input.view = sqrt2::view_of(input.owned);
}

// A read mesh as Python gives it: (V, F), then the colours when asked, then
// face_lines and vertex_lines when asked.
py::tuple read_result(sqrt2::Mesh& mesh, sqrt2::Colours* colours, sqrt2::FileLines* lines) {
  py::list items;
  items.append(vertices_array(mesh));
  items.append(faces_object(mesh, 3));
  if (colours) items.append(colours_object(*colours, false));
  if (lines) {
    const py::ssize_t face_lines = static_cast<py::ssize_t>(lines->faces.size());
    const py::ssize_t vertex_lines = static_cast<py::ssize_t>(lines->vertices.size());
    items.append(owning_array(std::move(lines->faces), {face_lines}));
    items.append(owning_array(std::move(lines->vertices), {vertex_lines}));
  }
  return py::tuple(items);
}

// The MemoryError's message of a file that could not be held, with its size.
std::string reading_what(const std::string& file) {
  struct stat status;
  const std::string size =
      ::stat(file.c_str(), &status) == 0 ? " of its " + std::to_string(status.st_size) + " bytes" : "";
  return "cannot read " + file + ": out of memory holding the text and mesh" + size;
}

// A refusal of the strict reader in the module's words: the hint names
// lenient=True, not the tool's --lenient.
sqrt2::off_error in_module_words(const sqrt2::off_error& refusal) {
  static const std::string tool_hint = " (--lenient reads it)";
  std::string cause = refusal.cause;
  if (cause.size() >= tool_hint.size() && cause.compare(cause.size() - tool_hint.size(), tool_hint.size(), tool_hint) == 0)
    cause.replace(cause.size() - tool_hint.size(), tool_hint.size(), " (lenient=True reads it)");
  return sqrt2::off_error(refusal.line, cause);
}

py::tuple read_off(const PathArg& path, const BoolArg& lenient_arg, const BoolArg& colours_arg,
                   const BoolArg& lines_arg, const IntArg& jobs_arg) {
  const bool lenient = bool_of(lenient_arg, "lenient"), colours = bool_of(colours_arg, "colours"),
             lines = bool_of(lines_arg, "lines");
  const int jobs = int_of(jobs_arg, "jobs");
  const std::string file = path_text(path.object);
  sqrt2::Mesh mesh;
  sqrt2::Colours file_colours;
  sqrt2::FileLines file_lines;
  try {
    py::gil_scoped_release release;
    holding(reading_what(file), [&] {
      mesh = sqrt2::read_off(file, {lenient, jobs}, lines ? &file_lines : nullptr, colours ? &file_colours : nullptr);
    });
  } catch (const sqrt2::file_error&) {
    throw;
  } catch (const sqrt2::off_error& refusal) {
    throw in_module_words(refusal);
  }
  return read_result(mesh, colours ? &file_colours : nullptr, lines ? &file_lines : nullptr);
}

py::tuple parse_off(const TextArg& text_arg, const BoolArg& lenient_arg, const BoolArg& colours_arg,
                    const BoolArg& lines_arg, const IntArg& jobs_arg) {
  const bool lenient = bool_of(lenient_arg, "lenient"), colours = bool_of(colours_arg, "colours"),
             lines = bool_of(lines_arg, "lines");
  const int jobs = int_of(jobs_arg, "jobs");
  const py::handle text = text_arg.object;
  py::bytes bytes;
  if (py::isinstance<py::str>(text)) {
    bytes = py::reinterpret_steal<py::bytes>(PyUnicode_AsUTF8String(text.ptr()));
    if (!bytes) throw py::error_already_set();
  } else if (py::isinstance<py::bytes>(text)) {
    bytes = py::reinterpret_borrow<py::bytes>(text);
  } else if (PyObject_CheckBuffer(text.ptr())) {
    bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(text.ptr()));
    if (!bytes) throw py::error_already_set();
  } else {
    throw py::type_error("the text must be str, bytes or a buffer of bytes");
  }
  char* data = nullptr;
  Py_ssize_t size = 0;
  PyBytes_AsStringAndSize(bytes.ptr(), &data, &size);
  sqrt2::Mesh mesh;
  sqrt2::Colours file_colours;
  sqrt2::FileLines file_lines;
  try {
    py::gil_scoped_release release;
    holding("out of memory: the mesh of " + std::to_string(size) + " bytes of OFF text could not be held", [&] {
      mesh = sqrt2::parse_off(std::string_view(data, static_cast<std::size_t>(size)), {lenient, jobs},
                              lines ? &file_lines : nullptr, colours ? &file_colours : nullptr);
    });
  } catch (const sqrt2::off_error& refusal) {
    throw in_module_words(refusal);
  }
  return read_result(mesh, colours ? &file_colours : nullptr, lines ? &file_lines : nullptr);
}

// The integers of `values` (an integer array of `columns` columns, or a 1-D
// one for 1), each within int; `what` names the argument in the errors.
std::vector<int> int_values(py::handle values, int columns, const char* what) {
  py::array array = py::array::ensure(values);
  if (!array || (array.dtype().kind() != 'i' && array.dtype().kind() != 'u'))
    throw py::type_error(std::string(what) + " must be an array of integers");
  const bool shaped = columns == 1 ? array.ndim() == 1 : array.ndim() == 2 && array.shape(1) == columns;
  if (!shaped && !(array.size() == 0))
    throw py::type_error(std::string(what) + (columns == 1 ? " must be 1-D" : " must be (k, 2)"));
  const auto wide = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(array);
  std::vector<int> result;
  result.reserve(static_cast<std::size_t>(wide.size()));
  for (py::ssize_t k = 0; k < wide.size(); ++k) {
    const long long value = wide.data()[k];
    if (value < INT_MIN || value > INT_MAX) throw py::value_error(std::string(what) + " holds an index beyond int");
    result.push_back(static_cast<int>(value));
  }
  return result;
}

// The sharp features of subdivide's keywords into `options`.
void feature_options(sqrt2::RefineOptions& options, const std::string& boundary, py::handle corners,
                     py::handle creases, py::handle sharpness, py::handle corner_vertices, py::handle crease_angle) {
  if (!corners.is_none() && !py::isinstance<py::str>(corners))
    throw py::type_error("corners must be a str or None, not " + type_name(corners));
  using Options = sqrt2::RefineOptions;
  if (boundary == "legacy")
    options.boundary = Options::Boundary::legacy;
  else if (boundary == "smooth")
    options.boundary = Options::Boundary::smooth;
  else if (boundary == "fixed")
    options.boundary = Options::Boundary::fixed;
  else
    throw py::value_error("boundary must be 'legacy', 'smooth' or 'fixed', not '" + boundary + "'");
  if (!corners.is_none()) {
    const std::string which = py::str(corners);
    if (which == "none") {
      options.corners = Options::Corners::none;
    } else if (which == "valence2") {
      options.corners = Options::Corners::valence2;
    } else if (which.rfind("angle=", 0) == 0) {
      char* end = nullptr;
      const std::string degrees = which.substr(6);
      options.corner_angle = std::strtof(degrees.c_str(), &end);
      if (degrees.empty() || *end != '\0' || !std::isfinite(options.corner_angle))
        throw py::value_error("corners must be 'none', 'valence2' or 'angle=DEG', not '" + which + "'");
      options.corners = Options::Corners::angle;
    } else {
      throw py::value_error("corners must be 'none', 'valence2' or 'angle=DEG', not '" + which + "'");
    }
  }
  if (!creases.is_none()) options.crease_edges = int_values(creases, 2, "creases");
  if (!sharpness.is_none()) {
    if (creases.is_none()) throw py::value_error("sharpness needs creases");
    const auto values = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(sharpness);
    if (!values || values.ndim() != 1) throw py::type_error("sharpness must be a 1-D array of numbers");
    options.crease_sharpness.assign(values.data(), values.data() + values.size());
  }
  if (!corner_vertices.is_none()) options.corner_vertices = int_values(corner_vertices, 1, "corner_vertices");
  if (!crease_angle.is_none())
    options.crease_angle = static_cast<float>(float_of(FloatArg{py::reinterpret_borrow<py::object>(crease_angle)}, "crease_angle"));
}

py::tuple subdivide(const ArrayArg& vertices, const FacesArg& faces, const IntArg& steps_arg, const FloatArg& alpha_arg,
                    const IntArg& jobs_arg, const OptionalArrayArg& colours, const BoolArg& origins_arg,
                    const BoolArg& viewer_order_arg, const TextChoiceArg& boundary_arg,
                    const OptionalTextChoiceArg& corners, const OptionalArrayArg& creases,
                    const OptionalArrayArg& sharpness, const OptionalArrayArg& corner_vertices,
                    const OptionalFloatArg& crease_angle, const BoolArg& with_creases_arg) {
  const int steps = int_of(steps_arg, "steps"), jobs = int_of(jobs_arg, "jobs");
  const double alpha = float_of(alpha_arg, "alpha");
  const bool origins = bool_of(origins_arg, "origins"), viewer_order = bool_of(viewer_order_arg, "viewer_order");
  const bool with_creases = bool_of(with_creases_arg, "with_creases");
  const ArrayView vertex_view = vertices_view(vertices.object);
  const FacesView face_view = faces_view(faces.object);
  const ColoursView colour_view = colours_view(colours.object);
  sqrt2::RefineOptions options;
  options.steps = steps;
  options.alpha = static_cast<float>(alpha);
  options.threads = jobs;
  options.viewer_order = viewer_order;
  feature_options(options, text_of(boundary_arg.object, "boundary"), corners.object, creases.object, sharpness.object,
                  corner_vertices.object, crease_angle.object);
  const std::string what = "out of memory: " + std::to_string(steps) + (steps == 1 ? " step" : " steps") + " of " +
                           mesh_size(vertex_view, face_view) + " could not be held";
  if (!colour_view.given && !origins && !with_creases) {
    sqrt2::Mesh result;
    {
      py::gil_scoped_release release;
      result = holding(what, [&] {
        MeshInput input;
        mesh_of(vertex_view, face_view, input);
        return sqrt2::refine(input.view, options);
      });
    }
    py::array new_vertices = vertices_array(result);
    py::object new_faces = faces_object(result, 4);
    return py::make_tuple(new_vertices, new_faces);
  }
  // with the extras: (V2, F2), then the colours when given, then the origins when asked
  sqrt2::Refined refined;
  {
    py::gil_scoped_release release;
    refined = holding(what, [&] {
      MeshInput input;
      mesh_of(vertex_view, face_view, input);
      ColoursInput colours_read;
      colours_input(colour_view, colours_read);
      return sqrt2::refine_with_colours(input.view, colours_read.view, options);
    });
  }
  py::list items;
  items.append(vertices_array(refined.mesh));
  items.append(faces_object(refined.mesh, 4));
  if (colour_view.given) items.append(colours_object(refined.colours, true));
  if (origins) items.append(origins_array(std::move(refined.origins)));
  if (with_creases) {
    const py::ssize_t edges = static_cast<py::ssize_t>(refined.crease_sharpness.size());
    const py::ssize_t corner_count = static_cast<py::ssize_t>(refined.corner_vertices.size());
    items.append(owning_array(std::move(refined.crease_edges), {edges, 2}));
    items.append(owning_array(std::move(refined.crease_sharpness), {edges}));
    items.append(owning_array(std::move(refined.corner_vertices), {corner_count}));
  }
  return py::tuple(items);
}

py::tuple read_creases(const PathArg& path) {
  sqrt2::Creases creases = sqrt2::read_creases(path_text(path.object));
  const py::ssize_t edges = static_cast<py::ssize_t>(creases.sharpness.size());
  const py::ssize_t corners = static_cast<py::ssize_t>(creases.corners.size());
  return py::make_tuple(owning_array(std::move(creases.edges), {edges, 2}),
                        owning_array(std::move(creases.sharpness), {edges}),
                        owning_array(std::move(creases.corners), {corners}));
}

void write_creases(const PathArg& path, const ArrayArg& edges_arg, const OptionalArrayArg& sharpness_arg,
                   const OptionalArrayArg& corners_arg) {
  const py::handle edges = edges_arg.object, sharpness = sharpness_arg.object, corners = corners_arg.object;
  sqrt2::Creases creases;
  creases.edges = int_values(edges, 2, "creases");
  if (!sharpness.is_none()) {
    const auto values = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(sharpness);
    if (!values || values.ndim() != 1) throw py::type_error("sharpness must be a 1-D array of numbers");
    creases.sharpness.assign(values.data(), values.data() + values.size());
  }
  if (!corners.is_none()) creases.corners = int_values(corners, 1, "corners");
  sqrt2::write_creases(path_text(path.object), creases);
}

sqrt2::WriteOptions write_options(bool exact, int jobs) {
  return {exact ? sqrt2::Digits::exact : sqrt2::Digits::six, jobs};
}

void write_off(const PathArg& path, const ArrayArg& vertices, const FacesArg& faces, const BoolArg& exact_arg,
               const IntArg& jobs_arg, const OptionalArrayArg& colours) {
  const bool exact = bool_of(exact_arg, "exact");
  const int jobs = int_of(jobs_arg, "jobs");
  const std::string file = path_text(path.object);
  const ArrayView vertex_view = vertices_view(vertices.object);
  const FacesView face_view = faces_view(faces.object);
  const ColoursView colour_view = colours_view(colours.object);
  const std::string what =
      "cannot write " + file + ": out of memory holding the text of " + mesh_size(vertex_view, face_view);
  py::gil_scoped_release release;
  holding(what, [&] {
    MeshInput input;
    mesh_of(vertex_view, face_view, input);
    const sqrt2::Colours written_colours = colours_of(colour_view);
    sqrt2::write_off(file, input.view, write_options(exact, jobs), &written_colours);
  });
}

py::bytes format_off(const ArrayArg& vertices, const FacesArg& faces, const BoolArg& exact_arg, const IntArg& jobs_arg,
                     const OptionalArrayArg& colours) {
  const bool exact = bool_of(exact_arg, "exact");
  const int jobs = int_of(jobs_arg, "jobs");
  const ArrayView vertex_view = vertices_view(vertices.object);
  const FacesView face_view = faces_view(faces.object);
  const ColoursView colour_view = colours_view(colours.object);
  const std::string what = "out of memory: the text of " + mesh_size(vertex_view, face_view) + " could not be held";
  std::string text;
  {
    py::gil_scoped_release release;
    text = holding(what, [&] {
      MeshInput input;
      mesh_of(vertex_view, face_view, input);
      const sqrt2::Colours written_colours = colours_of(colour_view);
      return sqrt2::format_off(input.view, write_options(exact, jobs), &written_colours);
    });
  }
  return py::bytes(text);
}

sqrt2::Check check(const ArrayArg& vertices, const FacesArg& faces, const OptionalArrayArg& face_lines_arg,
                   const OptionalArrayArg& vertex_lines_arg, const OptionalArrayArg& creases_arg,
                   const OptionalArrayArg& corner_vertices_arg) {
  const py::object& face_lines = face_lines_arg.object;
  const py::object& vertex_lines = vertex_lines_arg.object;
  const ArrayView vertex_view = vertices_view(vertices.object);
  const FacesView face_view = faces_view(faces.object);
  if (face_lines.is_none() != vertex_lines.is_none())
    throw py::type_error("face_lines and vertex_lines come together");
  const bool lines = !face_lines.is_none();
  ArrayView face_line_view, vertex_line_view;
  if (lines) {
    face_line_view = integer_view(face_lines, "face_lines", 1);
    vertex_line_view = integer_view(vertex_lines, "vertex_lines", 1);
  }
  const bool with_creases = !creases_arg.object.is_none() || !corner_vertices_arg.object.is_none();
  sqrt2::Creases creases;
  if (!creases_arg.object.is_none()) creases.edges = int_values(creases_arg.object, 2, "creases");
  if (!corner_vertices_arg.object.is_none())
    creases.corners = int_values(corner_vertices_arg.object, 1, "corner_vertices");
  const std::string what = "out of memory: the check of " + mesh_size(vertex_view, face_view) + " could not be held";
  py::gil_scoped_release release;
  return holding(what, [&] {
    sqrt2::FileLines file_lines;
    if (lines) {
      const std::vector<long long> faces_at = integers_of(face_line_view), vertices_at = integers_of(vertex_line_view);
      file_lines.faces.assign(faces_at.begin(), faces_at.end());
      file_lines.vertices.assign(vertices_at.begin(), vertices_at.end());
    }
    MeshInput input;
    mesh_of(vertex_view, face_view, input);
    return sqrt2::check(input.view, lines ? &file_lines : nullptr, with_creases ? &creases : nullptr);
  });
}

// ---- the library's exceptions as Python's

// An OSError of `error_number` (FileNotFoundError and the like, naming the
// file), or of `what` alone when the system gave no number.
void set_os_error(int error_number, const std::string& message, const std::string& path, const char* what) {
  const py::object os_error = py::module_::import("builtins").attr("OSError");
  const py::object error = error_number != 0 ? os_error(error_number, message, fs_text(path)) : os_error(fs_text(what));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

void translate_exceptions(py::module_& m) {
  static py::exception<sqrt2::off_error> off_error(m, "OffError", PyExc_ValueError);
  off_error.attr("__doc__") =
      "OFF text or a file that is not read (a ValueError): str() is \"line L: cause\" or the cause alone;\n"
      ".line is the 1-based line at fault (0 when the fault is no one line), .cause says why.";
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const sqrt2::file_error& e) {
      set_os_error(e.error_number, e.cause, e.path, e.what());
    } catch (const sqrt2::off_error& e) {
      py::object error = py::handle(off_error.ptr())(e.what());
      error.attr("line") = e.line;
      error.attr("cause") = e.cause;
      PyErr_SetObject(off_error.ptr(), error.ptr());
    } catch (const sqrt2::mesh_error& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const sqrt2::too_big_error& e) {
      PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const out_of_memory& e) {
      PyErr_SetObject(PyExc_MemoryError, fs_text(e.reason).ptr());
    } catch (const sqrt2::write_error& e) {
      set_os_error(e.error_number, std::system_category().message(e.error_number), e.path, e.what());
    }
  });
}

void bind_check(py::module_& m) {
  py::class_<sqrt2::FaceAt>(m, "FaceAt", "A face the check names: its number (from 0) and its file line.")
      .def_readonly("face", &sqrt2::FaceAt::face, "The face's number, from 0.")
      .def_readonly("line", &sqrt2::FaceAt::line, "The face's line in the file (1-based).")
      .def("__repr__", [](const sqrt2::FaceAt& f) {
        return "FaceAt(face=" + std::to_string(f.face) + ", line=" + std::to_string(f.line) + ")";
      });
  py::class_<sqrt2::Offender>(m, "Offender",
                              "A face (vertex -1), a vertex, or the edge from vertex to other_vertex.")
      .def_readonly("vertex", &sqrt2::Offender::vertex, "The vertex, or an end of the edge; -1 for a face.")
      .def_readonly("other_vertex", &sqrt2::Offender::other_vertex, "The edge's other end; -1 unless an edge.")
      .def_readonly("vertex_line", &sqrt2::Offender::vertex_line,
                    "The file line of vertex when the offender is a vertex, else 0.")
      .def_readonly("size", &sqrt2::Offender::size, "The sides of the edge, or the fans of the vertex.")
      .def_readonly("faces", &sqrt2::Offender::faces,
                    "The face (and the earlier face a repeat copies); the edge's first faces; the first face of\n"
                    "each of the vertex's first fans.")
      .def_readonly("reversed", &sqrt2::Offender::reversed,
                    "A repeated face that runs its corners the other way round.");
  py::class_<sqrt2::Finding>(m, "Finding", "How many offenders a finding has, and the first five.")
      .def_readonly("count", &sqrt2::Finding::count, "How many offenders there are.")
      .def_readonly("first", &sqrt2::Finding::first, "The first five offenders, in order.");
  py::class_<sqrt2::CreaseMisfit>(m, "CreaseMisfit",
                                  "A crease item that does not fit the mesh: row edge of creases, or corner of\n"
                                  "corner_vertices (the other -1), and why.")
      .def_readonly("edge", &sqrt2::CreaseMisfit::edge, "The row of creases; -1 for a corner.")
      .def_readonly("corner", &sqrt2::CreaseMisfit::corner, "The index in corner_vertices; -1 for a pair.")
      .def_readonly("cause", &sqrt2::CreaseMisfit::cause, "Why it does not fit.")
      .def("__repr__", [](const sqrt2::CreaseMisfit& c) {
        return "CreaseMisfit(edge=" + std::to_string(c.edge) + ", corner=" + std::to_string(c.corner) + ", cause='" +
               c.cause + "')";
      });
  py::class_<sqrt2::CreaseFinding>(m, "CreaseFinding", "How many crease items do not fit, and the first five.")
      .def_readonly("count", &sqrt2::CreaseFinding::count, "How many items do not fit.")
      .def_readonly("first", &sqrt2::CreaseFinding::first, "The first five, pairs before corners.");
  py::class_<sqrt2::Check>(m, "Check", "The check of a mesh: counts, findings and the batch tool's report.")
      .def_readonly("vertices", &sqrt2::Check::vertices, "The vertices, used or not.")
      .def_readonly("used_vertices", &sqrt2::Check::used_vertices, "The vertices some face names.")
      .def_readonly("faces", &sqrt2::Check::faces, "The faces.")
      .def_readonly("faces_by_size", &sqrt2::Check::faces_by_size,
                    "(corners, how many faces) pairs, ascending by corners.")
      .def_readonly("edges", &sqrt2::Check::edges, "The edges: pairs of vertices next to each other on a face.")
      .def_readonly("parts", &sqrt2::Check::parts, "Groups of faces joined through shared edges.")
      .def_readonly("euler_characteristic", &sqrt2::Check::euler_characteristic,
                    "V - E + F, V counting the vertices faces use.")
      .def_readonly("open_edges", &sqrt2::Check::open_edges, "Edges of one side.")
      .def_readonly("boundary_loops", &sqrt2::Check::boundary_loops, "Loops the open edges make.")
      .def_readonly("crowded_edges", &sqrt2::Check::crowded_edges, "Edges of more than two sides.")
      .def_readonly("non_manifold_vertices", &sqrt2::Check::non_manifold_vertices, "Vertices of more than one fan.")
      .def_readonly("repeated_corner_faces", &sqrt2::Check::repeated_corner_faces,
                    "Faces that name a vertex more than once.")
      .def_readonly("repeated_faces", &sqrt2::Check::repeated_faces,
                    "Faces that repeat an earlier face, in either winding.")
      .def_readonly("zero_area_faces", &sqrt2::Check::zero_area_faces, "Faces of no area.")
      .def_readonly("unused_vertices", &sqrt2::Check::unused_vertices, "Vertices no face names.")
      .def_readonly("non_finite_vertices", &sqrt2::Check::non_finite_vertices,
                    "Vertices with a coordinate that is not finite.")
      .def_readonly("same_way_edges", &sqrt2::Check::same_way_edges, "Edges of two sides that run it the same way.")
      .def_readonly("crease_misfits", &sqrt2::Check::crease_misfits,
                    "With creases or corner_vertices given: pairs that are no edge, indices outside the vertices.")
      .def_readonly("has_findings", &sqrt2::Check::has_findings,
                    "Whether there is any finding (parts and the Euler characteristic are counts).")
      .def_readonly("report", &sqrt2::Check::report, "The batch tool's --check text, a line each.")
      .def("__str__", [](const sqrt2::Check& c) { return c.report; });
}

}  // namespace

PYBIND11_MODULE(sqrt2, m) {
  m.doc() =
      "sqrt(2) subdivision of polygon meshes over numpy arrays, with the batch tool's bytes.\n"
      "float32 positions and int32 faces in C order are read where they are, without a copy, while the call runs\n"
      "without the GIL (another thread must not change them meanwhile); other arrays are converted once.";
  m.attr("__version__") = SQRT2_VERSION;
  translate_exceptions(m);
  bind_check(m);
  m.def("read_off", &read_off, py::arg("path"), py::kw_only(), py::arg("lenient") = true,
        py::arg("colours") = false, py::arg("lines") = false, py::arg("jobs") = 0,
        "V, F = read_off(path): the mesh of an OFF file, V (n, 3) float32, F (m, k) int32 when every face has\n"
        "k corners, else (counts, corners). lenient (the default) reads comments, blank lines, C/N/ST headers,\n"
        "braces and binary OFF, and every file of the viewer's dialect as lenient=False reads it; lenient=False\n"
        "reads the viewer's dialect only, as the batch tool does without --lenient.\n"
        "colours=True (with lenient) adds a COFF file's vertex colours (int32 for integers, float32 for floats,\n"
        "None without); lines=True adds the file line of each face and vertex. Raises OffError (a ValueError)\n"
        "with .line and .cause for what is not read, OSError for a file that cannot be, MemoryError naming\n"
        "the file for one that cannot be held. path: str, bytes or os.PathLike, as open() takes it.");
  m.def("parse_off", &parse_off, py::arg("text"), py::kw_only(), py::arg("lenient") = true,
        py::arg("colours") = false, py::arg("lines") = false, py::arg("jobs") = 0,
        "read_off of OFF text in memory (str or bytes).");
  m.def("subdivide", &subdivide, py::arg("V"), py::arg("F"), py::kw_only(), py::arg("steps") = 1,
        py::arg("alpha") = 0.5, py::arg("jobs") = 0, py::arg("colours") = py::none(), py::arg("origins") = false,
        py::arg("viewer_order") = false, py::arg("boundary") = "legacy", py::arg("corners") = py::none(),
        py::arg("creases") = py::none(), py::arg("sharpness") = py::none(), py::arg("corner_vertices") = py::none(),
        py::arg("crease_angle") = py::none(), py::arg("with_creases") = false,
        "V2, F2 = subdivide(V, F, steps=1, alpha=0.5, jobs=0): steps of sqrt(2) subdivision with the weights\n"
        "alpha and beta = 0.5 - alpha, on jobs threads (0: every core); the batch tool's result. V is (n, 3)\n"
        "float32 or float64, or integers (taken as float64), in either byte order. V2 is (n', 3) float32, F2\n"
        "(m', 4) int32 quads. A step numbers its vertices anew, in the order its walk over the faces first\n"
        "needs them: a vertex that no face uses has no copy, so it is dropped and the others renumbered.\n"
        "steps=0 gives the mesh as it is, every vertex kept and F2 in the form read_off gives (m, k) or\n"
        "(counts, corners). ValueError for faces that name no vertex, TypeError for wrong shapes or types,\n"
        "MemoryError for steps whose result would not fit. colours (n, 3 or 4) are carried through the steps\n"
        "and given back after F2 (integers rounded and held to 0 .. 255 as the writer writes them);\n"
        "origins=True adds an (n', 3) int32 array: kind (0 face middle, 1 moved vertex, 2 open edge middle),\n"
        "index, other, of the last step. The faces of F2 go round as those of F; viewer_order=True gives the\n"
        "step's own corner order, the viewer's, which turns every face over after an odd number of steps.\n"
        "Sharp features (the tool's --boundary, --corners, --creases, --crease-angle): boundary='legacy'|'smooth'|\n"
        "'fixed'; corners=None (valence2 with smooth), 'none', 'valence2' or 'angle=DEG'; creases, a (k, 2)\n"
        "integer array of vertex pairs that are edges, with sharpness (k,) (default: infinite); corner_vertices\n"
        "pinned; crease_angle in degrees. with_creases=True adds the last level's creases E2 (k', 2) int32,\n"
        "S2 (k',) float32 and its pinned vertices C2 (c',) int32, so a later call goes on with them.");
  m.def("read_creases", &read_creases, py::arg("path"),
        "E, S, C = read_creases(path): the side file of sharp features (the tool's --creases): the edges E\n"
        "(k, 2) int32, their sharpness S (k,) float32 (inf: infinitely sharp), the pinned vertices C (c,) int32.\n"
        "OSError for a file that cannot be read, the module's read error with the line for a line that is no item.");
  m.def("write_creases", &write_creases, py::arg("path"), py::arg("E"), py::kw_only(), py::arg("sharpness") = py::none(),
        py::arg("corners") = py::none(),
        "Writes the side file that read_creases reads, replacing path only once it is complete.");
  m.def("write_off", &write_off, py::arg("path"), py::arg("V"), py::arg("F"), py::kw_only(),
        py::arg("exact") = false, py::arg("jobs") = 0, py::arg("colours") = py::none(),
        "Writes V, F as OFF in the viewer's dialect, the batch tool's bytes (exact: the fewest digits that read\n"
        "back to the same floats), replacing path only once the file is complete; with colours COFF.");
  m.def("format_off", &format_off, py::arg("V"), py::arg("F"), py::kw_only(), py::arg("exact") = false,
        py::arg("jobs") = 0, py::arg("colours") = py::none(), "The bytes write_off writes.");
  m.def("check", &check, py::arg("V"), py::arg("F"), py::kw_only(), py::arg("face_lines") = py::none(),
        py::arg("vertex_lines") = py::none(), py::arg("creases") = py::none(), py::arg("corner_vertices") = py::none(),
        "The check of a mesh (the batch tool's --check): counts, findings with offenders by number and file\n"
        "line (the lines of read_off(..., lines=True), else those of the viewer's dialect), and .report.\n"
        "creases (k, 2) and corner_vertices (c,), as subdivide takes them, are checked too: each pair that is\n"
        "no edge and each index outside the vertices is in .crease_misfits, by its row.");
}

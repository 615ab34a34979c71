// libFuzzer target: any bytes as OFF, read by the viewer's reader and by the
// lenient one. Every mesh either accepts is checked (check/mesh_check.h): the
// check must not crash, its counts must agree with the mesh and with each
// other, its report must close with the kinds it found, its repeated faces
// and non-finite vertices must be those a plain search finds, and the lenient
// reader's face and vertex lines must be one per element and rising. The
// mesh written with exact coordinates must read back bit for bit. A COFF
// text's vertex colours, kept through one step as --keep-colours does, must
// come out one per new vertex and read back from the COFF written.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check/mesh_check.h"
#include "off/off_lenient_reader.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "subdivision/colours.h"
#include "subdivision/subdivide.h"
#include "support/float_bits.h"

namespace {

void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz_check: %s %s\n", what, detail.c_str());
  std::abort();
}

void check_lines(const std::vector<long long>& lines, std::size_t count, const char* what) {
  if (lines.size() != count) fail(what, "not one line each");
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] < 0 || (i > 0 && lines[i] != 0 && lines[i] <= lines[i - 1])) fail(what, "lines not rising");
}

// Whether face g read from its corner `start`, forwards or backwards, is face f.
bool reads_as(const sqrt2::Mesh& mesh, int f, int g, int start, bool backwards) {
  const int n = mesh.face_offsets[f + 1] - mesh.face_offsets[f];
  for (int k = 0; k < n; ++k) {
    const int at = ((backwards ? start - k : start + k) % n + n) % n;
    if (mesh.corners[mesh.face_offsets[f] + k] != mesh.corners[mesh.face_offsets[g] + at]) return false;
  }
  return true;
}

// The repeated faces of a small mesh by trying every earlier face at every
// start both ways: (face, first face it copies, 1 when wound the other way).
std::vector<std::vector<int>> plain_copies(const sqrt2::Mesh& mesh) {
  std::vector<std::vector<int>> copies;
  for (int f = 1; f < face_count(mesh); ++f) {
    const int n = mesh.face_offsets[f + 1] - mesh.face_offsets[f];
    for (int g = 0; g < f; ++g) {
      if (mesh.face_offsets[g + 1] - mesh.face_offsets[g] != n) continue;
      bool forwards = n == 0, backwards = false;
      for (int start = 0; start < n && !forwards; ++start) forwards = reads_as(mesh, f, g, start, false);
      for (int start = 0; start < n && !forwards && !backwards; ++start) backwards = reads_as(mesh, f, g, start, true);
      if (forwards || backwards) {
        copies.push_back({f, g, forwards ? 0 : 1});
        break;
      }
    }
  }
  return copies;
}

void check_reading(const sqrt2::Mesh& mesh, const std::vector<long long>* face_lines,
                   const std::vector<long long>* vertex_lines) {
  const sqrt2::Check result = check_mesh(mesh, face_lines, vertex_lines);
  if (result.report.rfind("not a mesh: ", 0) == 0) fail("a mesh the reader accepted is malformed:", result.report);
  if (result.vertices != vertex_count(mesh) || result.faces != face_count(mesh)) fail("counts differ from the mesh");
  if (result.used_vertices > result.vertices) fail("more used vertices than vertices");
  if (result.euler_characteristic != result.used_vertices - result.edges + result.faces)
    fail("Euler characteristic is not V - E + F");
  long long by_size = 0;
  for (const auto& [corners, faces] : result.faces_by_size) by_size += faces;
  if (by_size != result.faces) fail("faces by size do not add up");
  if (result.unused_vertices.count != result.vertices - result.used_vertices) fail("unused vertices miscounted");
  if (result.boundary_loops > result.open_edges.count || (result.boundary_loops > 0) != (result.open_edges.count > 0))
    fail("boundary loops do not fit the open edges");
  long long non_finite = 0;
  for (int v = 0; v < result.vertices; ++v)
    non_finite += !std::isfinite(mesh.positions[3 * v]) || !std::isfinite(mesh.positions[3 * v + 1]) ||
                  !std::isfinite(mesh.positions[3 * v + 2]);
  if (result.non_finite_vertices.count != non_finite) fail("vertices not finite miscounted");
  if (mesh.corners.size() <= 4000 && face_count(mesh) <= 2000) {
    const std::vector<std::vector<int>> copies = plain_copies(mesh);
    if (result.repeated_faces.count != static_cast<long long>(copies.size())) fail("repeated faces miscounted");
    for (std::size_t i = 0; i < result.repeated_faces.first.size(); ++i) {
      const sqrt2::Offender& o = result.repeated_faces.first[i];
      if (o.faces.size() != 2 || o.faces[0].face != copies[i][0] || o.faces[1].face != copies[i][1] ||
          o.reversed != (copies[i][2] == 1))
        fail("a repeated face is not the one a plain search finds");
    }
  }
  const std::string& report = result.report;
  const std::string_view last_line = "\nfindings: none\n";
  const bool none = report.size() >= last_line.size() &&
                    report.compare(report.size() - last_line.size(), last_line.size(), last_line) == 0;
  if (none == result.has_findings) fail("the report's last line and has_findings disagree");

  const std::string exact = format_off(view_of(mesh), {sqrt2::Digits::exact});
  const std::optional<sqrt2::Mesh> back = parse_off_arrays(exact);
  if (!back) fail("the exact text is not read back");
  if (back->corners != mesh.corners || back->face_offsets != mesh.face_offsets) fail("exact text: other faces");
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const std::uint32_t written = to_bits(mesh.positions[i]), read = to_bits(back->positions[i]);
    // A nan reads back as the quiet nan of its sign.
    const bool nan = mesh.positions[i] != mesh.positions[i];
    if (nan ? (read & 0x7fffffffu) != 0x7fc00000u || (read >> 31) != (written >> 31) : read != written)
      fail("exact text: a coordinate reads back as another float");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<sqrt2::Mesh> strict = parse_off_arrays(text)) check_reading(*strict, nullptr, nullptr);
  std::vector<long long> face_lines, vertex_lines;
  if (const std::optional<sqrt2::Mesh> lenient = parse_off_lenient(text, nullptr, &face_lines, &vertex_lines)) {
    check_lines(face_lines, static_cast<std::size_t>(face_count(*lenient)), "face");
    check_lines(vertex_lines, static_cast<std::size_t>(vertex_count(*lenient)), "vertex");
    check_reading(*lenient, &face_lines, &vertex_lines);
  }
  sqrt2::Colours colours;
  const std::optional<sqrt2::Mesh> coloured = parse_off_lenient(text, nullptr, nullptr, nullptr, &colours);
  if (coloured && colours.channels > 0) {
    if (colours.values.size() != static_cast<std::size_t>(colours.channels) * vertex_count(*coloured))
      fail("not one colour per vertex");
    std::vector<sqrt2::Origin> origins;
    const NeighbourLists lists = build_neighbour_lists(view_of(*coloured));
    const std::optional<sqrt2::Mesh> next = refine(view_of(*coloured), lists, 0.3f, 0.2f, nullptr, &origins);
    if (next) {
      const sqrt2::Colours kept = refined_colours(view_of(*coloured), lists, view_of(colours), origins, 0.3f, 0.2f);
      if (origins.size() != static_cast<std::size_t>(vertex_count(*next)) ||
          kept.values.size() != static_cast<std::size_t>(kept.channels) * origins.size())
        fail("kept colours: not one per new vertex");
      sqrt2::Colours back;
      const std::optional<sqrt2::Mesh> read = parse_off_lenient(format_off(view_of(*next), {}, &kept), nullptr, nullptr, nullptr, &back);
      // (Without vertices no colour tells the channels.)
      if (!read || (vertex_count(*next) > 0 && back.channels != kept.channels) ||
          back.values.size() != kept.values.size())
        fail("kept colours: the COFF written is not read back");
    }
  }
  return 0;
}

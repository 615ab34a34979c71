// Files a user may try to open that are not OFF, or are OFF only by the
// letter of the dialect. One fixture per quirk in tests/data (named after
// it; those refused are the reader's table, support/bad_off_files.h); the
// few that cannot live in git (a 10 MB line, a directory, a pipe, a
// device) are made in a scratch folder. Each is loaded twice: once in a
// forked child that bounds time and memory and survives a crash or a hang,
// and then, when the child came back well, here, where the exact reaction is
// checked: either current_model stays exactly as it was, or the file reads
// as the dialect says.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "off/off_reader.h"
#include "support/bad_off_files.h"
#include "support/child_process.h"
#include "support/float_bits.h"
#include "support/same_mesh.h"
#include "support/temp_folder.h"
#include "viewer/load_model.h"
#include "viewer/viewer_state.h"

namespace {

// Where a case's file comes from.
enum class Source {
  fixture,            // tests/data/<name>.off
  ten_mb_face_line,   // a triangle whose face line carries 10 MB of extra tokens
  ten_mb_first_line,  // "OFF" followed by 10 MB on the first line
  high_valence_fan,   // 100000 triangles around one apex
  directory,          // a directory named <name>.off
  fifo,               // a named pipe with no writer
  device,             // a symbolic link to /dev/zero
  missing,            // no such file
};

// Checks a mesh that was read; nullptr for a case that must be refused.
using ReadCheck = void (*)(const Model&);

struct HostileCase {
  const char* name;
  Source source;
  ReadCheck read_check;
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.name; }

// The triangle (0,0,0), (1,0,0), (0,1,0) that several fixtures hold.
void is_the_unit_triangle(const Model& model) {
  std::optional<Model> expected = parse_off("OFF\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  ASSERT_TRUE(expected);
  EXPECT_TRUE(model == *expected);
}

// "1\0" followed by "9": atof stops at the NUL, so the coordinate is 1.
void nul_ends_the_number(const Model& model) {
  ASSERT_EQ(model.vertices.size(), 3u);
  EXPECT_EQ(model.vertices[1], (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(model.faces, (std::vector<std::vector<int>>{{3, 0, 1, 2}}));
}

// nan inf -inf / 0x1p3 0X10 infinity / -nan 0x.8 1e999, all by the atof rule.
void special_numbers_read_by_atof(const Model& model) {
  ASSERT_EQ(model.vertices.size(), 3u);
  const std::vector<float>& a = model.vertices[0];
  const std::vector<float>& b = model.vertices[1];
  const std::vector<float>& c = model.vertices[2];
  EXPECT_TRUE(std::isnan(a[0]) && !std::signbit(a[0]));
  EXPECT_EQ(a[1], INFINITY);
  EXPECT_EQ(a[2], -INFINITY);
  EXPECT_EQ(b, (std::vector<float>{8, 16, INFINITY}));
  EXPECT_TRUE(std::isnan(c[0]) && std::signbit(c[0]));
  EXPECT_EQ(c[1], 0.5f);
  EXPECT_EQ(c[2], INFINITY);
  EXPECT_EQ(model.faces, (std::vector<std::vector<int>>{{3, 0, 1, 2}}));
}

// 400 nines overflow to inf; 0. and 400 threes round to the float nearest 1/3.
void long_numbers_read_by_atof(const Model& model) {
  ASSERT_EQ(model.vertices.size(), 3u);
  EXPECT_EQ(model.vertices[0], (std::vector<float>{INFINITY, -INFINITY, 1.0f / 3.0f}));
  EXPECT_EQ(model.faces, (std::vector<std::vector<int>>{{3, 0, 1, 2}}));
}

constexpr int fan_triangles = 100000;

// Triangles 0 i i+1 around the apex 0: the apex has fan_triangles + 1
// neighbours, which a reader that searches a list per pair pays for squared.
void is_the_whole_fan(const Model& model) {
  ASSERT_EQ(model.faces.size(), static_cast<std::size_t>(fan_triangles));
  EXPECT_EQ(model.faces.back(), (std::vector<int>{3, 0, fan_triangles, fan_triangles + 1}));
  const std::vector<int>& apex = model.direct_neighbours_for_vertex.at(0);
  ASSERT_EQ(apex.size(), static_cast<std::size_t>(fan_triangles) + 1);
  for (int i = 0; i <= fan_triangles; ++i) ASSERT_EQ(apex[static_cast<std::size_t>(i)], i + 1);
  EXPECT_EQ(model.non_direct_neighbours_for_vertex.at(0).size(), static_cast<std::size_t>(fan_triangles) + 1);
}

// Every file of the reader's table of refusals, and the few made here.
std::vector<HostileCase> hostile_cases() {
  std::vector<HostileCase> cases;
  // broken structure, or not OFF at all: refused
  for (const BadOffFile& file : bad_off_files()) cases.push_back({file.name, Source::fixture, nullptr});
  const HostileCase made_here[] = {
      {"ten_mb_first_line", Source::ten_mb_first_line, nullptr},
      // not a regular file: refused, without blocking or reading forever
      {"directory_named_like_a_model", Source::directory, nullptr},
      {"fifo_named_like_a_model", Source::fifo, nullptr},
      {"device_named_like_a_model", Source::device, nullptr},
      {"missing_file", Source::missing, nullptr},
      // odd but valid by the dialect: read
      {"crlf_line_ends", Source::fixture, is_the_unit_triangle},
      {"nul_byte_in_vertex_line", Source::fixture, nul_ends_the_number},
      {"nan_inf_hex_coordinates", Source::fixture, special_numbers_read_by_atof},
      {"numbers_with_400_digits", Source::fixture, long_numbers_read_by_atof},
      {"ten_mb_face_line", Source::ten_mb_face_line, is_the_unit_triangle},
      {"high_valence_fan", Source::high_valence_fan, is_the_whole_fan},
  };
  cases.insert(cases.end(), std::begin(made_here), std::end(made_here));
  return cases;
}

constexpr std::size_t ten_mb = 10u << 20;

// Time and memory one load may take, generous for the sanitizer build. The
// memory bound grows with the file (a mesh in memory is some ten times its
// text, more under the sanitizer) and stays far below what a reader that
// believes a huge count would reserve (2147483647 faces are gigabytes).
constexpr double seconds_allowed = 10;
long long growth_allowed_kb(const std::string& path) {
  struct stat info {};
  const long long file_kb = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size / 1024 : 0;
  return 128 * 1024 + 32 * file_kb;
}

class HostileFile : public testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    scratch_ = make_temp_folder("sqrt2-hostile");
    ASSERT_FALSE(scratch_.empty());
    const HostileCase& c = GetParam();
    const std::string made = scratch_ + "/" + c.name + ".off";
    switch (c.source) {
      case Source::fixture:
        path_ = std::string(TEST_DATA_DIR) + "/" + c.name + ".off";
        ASSERT_EQ(::access(path_.c_str(), R_OK), 0) << "no fixture " << path_;
        return;
      case Source::ten_mb_face_line: {
        std::string text = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2";
        text.reserve(text.size() + ten_mb + 1);
        while (text.size() < ten_mb) text += " 7";
        text += '\n';
        ASSERT_TRUE(put_file(made, text));
        break;
      }
      case Source::ten_mb_first_line: {
        std::string text = "OFF";
        text.append(ten_mb, 'F');
        text += "\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
        ASSERT_TRUE(put_file(made, text));
        break;
      }
      case Source::high_valence_fan: {
        std::string text = "OFF\n" + std::to_string(fan_triangles + 2) + " " + std::to_string(fan_triangles) + " 0\n0 0 1\n";
        for (int i = 1; i <= fan_triangles + 1; ++i) text += std::to_string(i) + " 1 0\n";
        for (int i = 1; i <= fan_triangles; ++i)
          text += "3 0 " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
        ASSERT_TRUE(put_file(made, text));
        break;
      }
      case Source::directory:
        ASSERT_EQ(::mkdir(made.c_str(), 0755), 0);
        break;
      case Source::fifo:
        ASSERT_EQ(::mkfifo(made.c_str(), 0644), 0);
        break;
      case Source::device:
        ASSERT_EQ(::symlink("/dev/zero", made.c_str()), 0);
        break;
      case Source::missing:
        break;
    }
    path_ = made;
  }
  void TearDown() override { remove_temp_folder(scratch_); }

  std::string scratch_;
  std::string path_;
};

// A known mesh that none of the files holds.
Model known_mesh() {
  std::optional<Model> cube = read_off_file(std::string(SAMPLES_DIR) + "/cube.off");
  return cube ? *cube : Model();
}

TEST_P(HostileFile, GetsItsOneReactionWithinBoundedTimeAndMemory) {
  const HostileCase& c = GetParam();
  const Model before = known_mesh();
  ASSERT_FALSE(before.faces.empty());
  const std::string path = path_;

  // Bounded: the child has a hard time limit, a crash or a hang only ends it.
  const ChildResult child = run_in_child([&] {
    current_model = before;
    load_model(path);
    return std::string();
  });
  ASSERT_TRUE(child.exited && child.exit_status == 0) << describe(child);
  EXPECT_LT(child.seconds, seconds_allowed) << describe(child);
  EXPECT_GE(child.peak_growth_kb, 0) << describe(child);
  EXPECT_LT(child.peak_growth_kb, growth_allowed_kb(path)) << describe(child);
  EXPECT_EQ(child.output, "") << "the reader reports nothing";

  // Exact: the same load here.
  current_model = before;
  const Model returned = load_model(path);
  if (c.read_check == nullptr) {
    EXPECT_TRUE(current_model == before) << "current_model changed";
  } else {
    EXPECT_FALSE(current_model.faces == before.faces) << "the file was not read";
    c.read_check(current_model);
  }
  // The result is a copy of current_model in both cases (compared through
  // the faces and the coordinate bits, since nan != nan).
  EXPECT_EQ(returned.faces, current_model.faces);
  ASSERT_EQ(returned.vertices.size(), current_model.vertices.size());
  for (std::size_t i = 0; i < returned.vertices.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_EQ(to_bits(returned.vertices[i][k]), to_bits(current_model.vertices[i][k]));
  current_model = Model();
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFile, testing::ValuesIn(hostile_cases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

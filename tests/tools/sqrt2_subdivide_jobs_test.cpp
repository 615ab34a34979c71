// The batch tool on several threads: the same bytes as on one, for every
// number of threads, on meshes big enough that the loops really split.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/torus.h"
#include "model/mesh_arrays.h"
#include "check/mesh_check.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "parallel/parallel.h"
#include "subdivision/subdivide.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// A deterministic sequence for the generated meshes.
struct Sequence {
  unsigned state;
  unsigned next(unsigned limit) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % limit;
  }
};

std::string header(long long vertices, long long faces) {
  return "OFF\n" + std::to_string(vertices) + " " + std::to_string(faces) + " 0\n";
}

// rows x columns vertices of a flat grid, with coordinates of several digits.
std::string grid_vertices(int rows, int columns) {
  std::string text;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      text += std::to_string(c * 0.37) + " " + std::to_string(r * 0.29) + " " + std::to_string((r * c) % 7 * 0.1) +
              "\n";
  return text;
}

// An open grid of quads: a border all round.
std::string open_grid(int rows, int columns) {
  std::string text = header(static_cast<long long>(rows) * columns, static_cast<long long>(rows - 1) * (columns - 1));
  text += grid_vertices(rows, columns);
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      const int a = r * columns + c;
      text += "4 " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + columns + 1) + " " +
              std::to_string(a + columns) + "\n";
    }
  return text;
}

// The grid's quads, each with one corner given twice in a row.
std::string repeated_corners_grid(int rows, int columns) {
  std::string text = header(static_cast<long long>(rows) * columns, static_cast<long long>(rows - 1) * (columns - 1));
  text += grid_vertices(rows, columns);
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      const int a = r * columns + c;
      text += "5 " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 1) + " " +
              std::to_string(a + columns + 1) + " " + std::to_string(a + columns) + "\n";
    }
  return text;
}

// Random polygons over few vertices: edges shared by many faces, open
// edges, corners repeated and vertices used by no face, all at once.
std::string non_manifold_mesh(int vertex_count, int face_count, unsigned seed) {
  Sequence random{seed};
  std::string text = header(vertex_count, face_count);
  for (int v = 0; v < vertex_count; ++v)
    text += std::to_string(static_cast<int>(random.next(2000)) - 1000) + ".125 " +
            std::to_string(random.next(500)) + ".7 -" + std::to_string(random.next(90)) + ".3\n";
  for (int f = 0; f < face_count; ++f) {
    const unsigned n = 3 + random.next(4);
    text += std::to_string(n);
    for (unsigned k = 0; k < n; ++k) text += " " + std::to_string(random.next(static_cast<unsigned>(vertex_count)));
    text += "\n";
  }
  return text;
}

// One polygon through all `corners` vertices of a circle.
std::string single_face(int corners) {
  std::string text = header(corners, 1);
  for (int k = 0; k < corners; ++k) {
    const double angle = 6.283185307179586 * k / corners;
    text += std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " 0.5\n";
  }
  text += std::to_string(corners);
  for (int k = 0; k < corners; ++k) text += " " + std::to_string(k);
  return text + "\n";
}

// Vertices and no faces.
std::string no_faces(int vertices) { return header(vertices, 0) + grid_vertices(1, vertices); }

#ifdef TOOL_PATH

struct ToolRun {
  int status = -1;
  std::string err;
};

// Each test works in its own folder; the tool runs there as a real process.
class Sqrt2SubdivideJobs : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sqrt2-jobs-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  ToolRun run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    const std::string tool = TOOL_PATH;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string err_path = (root / "stderr").string();
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_RDWR);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (null < 0 || err < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0 ||
          chdir(root.c_str()) != 0)
        _exit(127);
      if (address_space_limit > 0) {
        const rlimit limit{address_space_limit, address_space_limit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
      }
      if (user != 0 && (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
                        setresuid(user, user, user) != 0))
        _exit(127);
      if (process_limit > 0) {
        // after the change of user, which checks the limit too
        const rlimit limit{process_limit, process_limit};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(127);
      }
      unsetenv("SQRT2_SUBDIVIDE_TIMES");
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    ToolRun result;
    if (waitpid(child, &status, 0) == child) result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = file_text(err_path);
    return result;
  }

  // The tool's output and messages with `-j 1`, then with 2, 3 and 7 threads
  // and with the default (every core this process may use): the same.
  void expect_same_for_every_thread_count(const std::string& name, const std::string& text, int steps) {
    put_file(root / name, text);
    const std::string n = std::to_string(steps);
    const ToolRun one = run({"-j", "1", "-n", n, name, "one.off"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string expected = file_text(root / "one.off");
    ASSERT_EQ(expected.rfind("OFF\n", 0), 0u);
    for (const char* threads : {"2", "3", "7", ""}) {
      SCOPED_TRACE(name + ", -j " + (*threads ? threads : "(all cores)"));
      std::vector<std::string> args{"-n", n, name, "many.off"};
      if (*threads) args.insert(args.begin(), {"-j", threads});
      const ToolRun many = run(args);
      EXPECT_EQ(many.status, 0);
      EXPECT_EQ(many.err, one.err);
      EXPECT_TRUE(file_text(root / "many.off") == expected) << "the file differs from the one of -j 1";
    }
  }

  fs::path root;
  rlim_t address_space_limit = 0;  // for the child, when not 0
  rlim_t process_limit = 0;        // the child's RLIMIT_NPROC, when not 0
  uid_t user = 0;                  // the child's user and group, when not 0
};

// The threads of every process of `user` now, from /proc.
int tasks_of_user(uid_t user) {
  int tasks = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    int threads = 0;
    bool of_user = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) == 0) of_user = std::stoul(line.substr(4)) == user;
      if (line.rfind("Threads:", 0) == 0) threads = std::stoi(line.substr(8));
    }
    if (of_user) tasks += threads;
  }
  return tasks;
}

TEST_F(Sqrt2SubdivideJobs, EverySampleGivesTheSameBytesOnEveryThreadCount) {
  for (const auto& entry : fs::directory_iterator(SAMPLES_DIR)) {
    if (entry.path().extension() != ".off") continue;
    SCOPED_TRACE(entry.path().filename().string());
    expect_same_for_every_thread_count(entry.path().filename().string(), file_text(entry.path()), 3);
  }
}

// About 100 000 faces or vertices each, so that every loop splits; the
// small ones run on the calling thread whatever -j says.
TEST_F(Sqrt2SubdivideJobs, GeneratedMeshesGiveTheSameBytesOnEveryThreadCount) {
  const std::pair<const char*, std::string> meshes[] = {
      {"torus.off", torus_off(400, 250)},
      {"triangles.off", torus_off(250, 200, true)},
      {"open.off", open_grid(320, 320)},
      {"non_manifold.off", non_manifold_mesh(30000, 100000, 7)},
      {"repeated_corners.off", repeated_corners_grid(320, 320)},
      {"single_face.off", single_face(100000)},
      {"no_faces.off", no_faces(100000)},
      {"empty.off", "OFF\n0 0 0\n"},
      {"small_open.off", open_grid(4, 5)},
      {"small_non_manifold.off", non_manifold_mesh(9, 12, 3)},
  };
  for (const auto& [name, text] : meshes) expect_same_for_every_thread_count(name, text, 2);
}

TEST_F(Sqrt2SubdivideJobs, ThreadCountsOutsideOneTo1024OrNotANumberAreRefused) {
  put_file(root / "cube.off", file_text(fs::path(SAMPLES_DIR) / "cube.off"));
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-j", "0"}, "-j takes a whole number of threads, 1 or more, not '0'"},
      {{"--jobs", "0"}, "--jobs takes a whole number of threads, 1 or more, not '0'"},
      {{"--jobs=0"}, "--jobs takes a whole number of threads, 1 or more, not '0'"},
      {{"-j0"}, "-j takes a whole number of threads, 1 or more, not '0'"},
      {{"-j", "-2"}, "-j takes a whole number of threads, 1 or more, not '-2'"},
      {{"-j", "many"}, "-j takes a whole number of threads, 1 or more, not 'many'"},
      {{"-j", "4x"}, "-j takes a whole number of threads, 1 or more, not '4x'"},
      {{"-j", ""}, "-j takes a whole number of threads, 1 or more, not ''"},
      {{"-j", "1025"}, "-j takes at most 1024 threads, not '1025'"},
      {{"-j", "100000"}, "-j takes at most 1024 threads, not '100000'"},
      {{"--jobs=99999999999999999999"}, "--jobs takes at most 1024 threads, not '99999999999999999999'"},
      {{"--jo", "2048"}, "--jobs takes at most 1024 threads, not '2048'"},
  };
  for (const auto& [options, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"cube.off", "out.off"});
    const ToolRun result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("sqrt2-subdivide: " + message + "\n", 0), 0u) << result.err;
    EXPECT_FALSE(fs::exists(root / "out.off"));
  }
  const ToolRun missing = run({"cube.off", "out.off", "-j"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("sqrt2-subdivide: -j needs a number of threads\n", 0), 0u) << missing.err;
}

// The tool under a limit on processes, as a user the limit holds for (root is
// exempt): it runs on the threads the system starts, with the bytes of -j 1,
// on a mesh too small to split and on one that every loop splits. The
// limit leaves room for a few threads beside the tasks the user has already.
// As root, the largest -j starts its threads and gives the same bytes too.
TEST_F(Sqrt2SubdivideJobs, ALimitOnProcessesLeavesFewerThreadsAndTheSameBytes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  // A user of no account and of this test alone: the limit counts every
  // process of the user, and other tests run their programs as nobody at the
  // same time, whose processes would come and go inside the limit.
  constexpr uid_t limited_user = 3999917;
  put_file(root / "cube.off", file_text(fs::path(SAMPLES_DIR) / "cube.off"));
  put_file(root / "torus.off", torus_off(400, 250));
  ASSERT_EQ(chown(root.c_str(), limited_user, limited_user), 0) << std::strerror(errno);
  for (const char* mesh : {"cube.off", "torus.off"}) {
    SCOPED_TRACE(mesh);
    const ToolRun one = run({"-j", "1", "-n", "2", mesh, "one.off"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string expected = file_text(root / "one.off");
    for (int extra_threads : {0, 1, 3, 6}) {
      for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("room for " + std::to_string(extra_threads) + " more threads, run " + std::to_string(attempt));
        fs::remove(root / "many.off");
        user = limited_user;
        process_limit = static_cast<rlim_t>(tasks_of_user(limited_user) + 1 + extra_threads);
        const ToolRun limited = run({"-j", "15", "-n", "2", mesh, "many.off"});
        user = 0;
        process_limit = 0;
        EXPECT_EQ(limited.status, 0) << limited.err;
        EXPECT_EQ(limited.err, one.err);
        EXPECT_TRUE(file_text(root / "many.off") == expected) << "the file differs from the one of -j 1";
      }
    }
    fs::remove(root / "many.off");
    const ToolRun most = run({"-j", "1024", "-n", "2", mesh, "many.off"});
    EXPECT_EQ(most.status, 0) << most.err;
    EXPECT_TRUE(file_text(root / "many.off") == expected) << "the file of -j 1024 differs from the one of -j 1";
  }
}

// Memory that runs out on a worker thread ends the run as it does on the
// calling thread: one message, status 1, no output file. Under a range of
// address-space limits each run either succeeds with the bytes of -j 1 or
// fails that way; the smallest limit makes both fail, some only the seven
// threads, which need more. Under the smallest ones the system cannot even
// start the seven threads' stacks, and the run goes on with fewer.
TEST_F(Sqrt2SubdivideJobs, RunningOutOfMemoryOnAWorkerEndsAsOnOneThread) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than any small limit allows";
#else
  put_file(root / "torus.off", torus_off(300, 300));
  const ToolRun full = run({"-j", "1", "-n", "4", "torus.off", "expected.off"});
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string expected = file_text(root / "expected.off");
  int failures_on_one = 0, failures_on_many = 0;
  for (rlim_t megabytes : {40, 60, 100, 150, 200, 300, 500}) {
    address_space_limit = megabytes << 20;
    for (const char* threads : {"1", "7"}) {
      SCOPED_TRACE(std::to_string(megabytes) + " MiB, -j " + threads);
      fs::remove(root / "out.off");
      const ToolRun result = run({"-j", threads, "-n", "4", "torus.off", "out.off"});
      if (result.status == 0) {
        EXPECT_TRUE(file_text(root / "out.off") == expected);
        continue;
      }
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "sqrt2-subdivide: out of memory\n");
      EXPECT_FALSE(fs::exists(root / "out.off"));
      ++(std::string(threads) == "7" ? failures_on_many : failures_on_one);
    }
  }
  address_space_limit = 0;
  EXPECT_GT(failures_on_one, 0) << "no limit was small enough to fail on one thread";
  EXPECT_GT(failures_on_many, failures_on_one) << "no limit failed on seven threads alone";
#endif
}

#endif  // TOOL_PATH

MeshArrays parsed_arrays(const std::string& text) {
  std::optional<MeshArrays> mesh = parse_off_arrays(text);
  EXPECT_TRUE(mesh);
  return mesh ? std::move(*mesh) : MeshArrays{};
}

void expect_same_lists(const GroupedLists& a, const GroupedLists& b) {
  EXPECT_EQ(a.offsets, b.offsets);
  EXPECT_EQ(a.values, b.values);
}

void expect_same_arrays(const MeshArrays& one, const MeshArrays& seven) {
  ASSERT_EQ(one.positions.size(), seven.positions.size());
  EXPECT_EQ(std::memcmp(one.positions.data(), seven.positions.data(), one.positions.size() * sizeof(float)), 0);
  EXPECT_EQ(one.face_offsets, seven.face_offsets);
  EXPECT_EQ(one.corners, seven.corners);
  expect_same_lists(one.faces_for_vertex, seven.faces_for_vertex);
  expect_same_lists(one.direct_neighbours, seven.direct_neighbours);
  expect_same_lists(one.non_direct_neighbours, seven.non_direct_neighbours);
}

// The line starting after the `n`th LF of `text`, replaced by `line`.
std::string with_line(std::string text, long long n, const std::string& line) {
  std::size_t at = 0;
  for (long long k = 0; k < n; ++k) at = text.find('\n', at) + 1;
  return text.replace(at, text.find('\n', at) - at, line);
}

// The reader on seven threads: the same arrays as on one, and for a text it
// refuses the same line and reason, the first faulty line in file order
// wherever the pieces are cut.
TEST(ParallelRead, SevenThreadsReadWhatOneReadsAndRefuseTheSameLine) {
  const std::string torus = torus_off(400, 250);  // lines 3 .. 100002 vertices, then 100000 faces
  const std::string texts[] = {
      torus,
      torus_off(250, 200, true),
      open_grid(320, 320),
      non_manifold_mesh(30000, 100000, 5),
      repeated_corners_grid(320, 320),
      single_face(100000),
      no_faces(100000),
      torus.substr(0, torus.size() - 1),  // no LF after the last line
      torus + "3 1 2 3\nanything\n",      // lines beyond the counts
      with_line(torus, 50000, "1.5 2.5"),
      with_line(torus, 150000, "4 1 2 3 100000"),
      with_line(torus, 199000, "4 1 2"),
      with_line(torus, 100002, "2 1 2"),
      with_line(with_line(torus, 180000, "4 1 2 x"), 120000, "4 1 2 -3 4"),
      with_line(with_line(torus, 90000, "1 2"), 160000, "x"),
      with_line(torus, 70000, "1e3 -0x1p3 .5e-2   junk"),
      with_line(torus, 120000, "  4\t1 2 3 4 5 6 # more"),
      torus.substr(0, torus.size() / 2),  // fewer lines than the counts
      torus.substr(0, torus.size() - 200),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 24) + "... of " + std::to_string(text.size()) + " characters");
    OffReadError one_error, seven_error;
    parallel::set_thread_count(1);
    const std::optional<MeshArrays> one = parse_off_arrays(text, &one_error);
    parallel::set_thread_count(7);
    const std::optional<MeshArrays> seven = parse_off_arrays(text, &seven_error);
    parallel::set_thread_count(1);
    ASSERT_EQ(one.has_value(), seven.has_value());
    EXPECT_EQ(one_error.line, seven_error.line);
    EXPECT_EQ(one_error.reason, seven_error.reason);
    if (one) expect_same_arrays(*one, *seven);
  }
}

// In one process: the step and the writer give the same arrays, bit for bit,
// and the same text with one thread and with seven.
TEST(ParallelStep, OneThreadAndSevenGiveTheSameArraysAndText) {
  const std::string texts[] = {torus_off(400, 250), open_grid(320, 320), non_manifold_mesh(30000, 100000, 11),
                               single_face(100000)};
  for (const std::string& text : texts) {
    const MeshArrays mesh = parsed_arrays(text);
    parallel::set_thread_count(1);
    const std::optional<MeshArrays> one = refine(mesh, 0.3f, 0.199999988f);
    const std::string one_text = one ? format_off(*one) : "";
    parallel::set_thread_count(7);
    const std::optional<MeshArrays> seven = refine(mesh, 0.3f, 0.199999988f);
    const std::string seven_text = seven ? format_off(*seven) : "";
    parallel::set_thread_count(1);
    ASSERT_TRUE(one && seven);
    expect_same_arrays(*one, *seven);
    EXPECT_TRUE(one_text == seven_text);
  }
}

// Flat triangles along a line, every one of zero area, in a strip that also
// has open edges.
std::string flat_strip(int triangles) {
  std::string text = header(triangles + 2, triangles);
  for (int v = 0; v < triangles + 2; ++v) text += std::to_string(v) + " 0 0\n";
  for (int t = 0; t < triangles; ++t)
    text += "3 " + std::to_string(t) + " " + std::to_string(t + 1) + " " + std::to_string(t + 2) + "\n";
  return text;
}

// The open grid's quads, then every third of them again, turned over and
// rotated in turn, and the first one `extra` times more.
std::string copied_faces_grid(int rows, int columns, int extra) {
  std::string faces;
  long long count = 0;
  auto quad = [&](int a, int b, int c, int d) {
    faces += "4 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) +
             "\n";
    ++count;
  };
  for (int pass = 0; pass < 2; ++pass)
    for (int r = 0; r + 1 < rows; ++r)
      for (int c = 0; c + 1 < columns; ++c) {
        const int a = r * columns + c, k = r * (columns - 1) + c;
        if (pass == 0)
          quad(a, a + 1, a + columns + 1, a + columns);
        else if (k % 6 == 0)
          quad(a + columns, a + columns + 1, a + 1, a);
        else if (k % 3 == 0)
          quad(a + columns + 1, a + columns, a, a + 1);
      }
  for (int e = 0; e < extra; ++e) quad(1, columns + 1, columns, 0);
  return header(static_cast<long long>(rows) * columns, count) + grid_vertices(rows, columns) + faces;
}

// The check's report is the same with one thread and with seven, on meshes
// with findings of every kind the face pass sees.
TEST(ParallelCheck, OneThreadAndSevenGiveTheSameReport) {
  const std::string texts[] = {flat_strip(100000), repeated_corners_grid(320, 320),
                               non_manifold_mesh(30000, 100000, 5), open_grid(320, 320),
                               copied_faces_grid(320, 320, 50)};
  for (const std::string& text : texts) {
    const MeshArrays mesh = parsed_arrays(text);
    parallel::set_thread_count(1);
    const std::string one = format_check_report(check_mesh(mesh));
    parallel::set_thread_count(7);
    const std::string seven = format_check_report(check_mesh(mesh));
    parallel::set_thread_count(1);
    EXPECT_EQ(one, seven);
  }
  parallel::set_thread_count(7);
  const std::string flat = format_check_report(check_mesh(parsed_arrays(flat_strip(100000))));
  parallel::set_thread_count(1);
  EXPECT_NE(flat.find("faces of zero area: 100000"), std::string::npos) << flat;
  parallel::set_thread_count(7);
  const MeshCheck copied = check_mesh(parsed_arrays(copied_faces_grid(320, 320, 50)));
  parallel::set_thread_count(1);
  EXPECT_EQ(copied.repeated_faces.count, (319 * 319 + 2) / 3 + 50);
}

}  // namespace

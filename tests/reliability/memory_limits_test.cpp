// The viewer's commands when memory runs out, each run in a forked child:
// with any one allocation made to fail, and under an address-space limit as
// prlimit or ulimit -v sets it. A step or a load that cannot be made leaves
// current_model whole (as it was, or the complete new mesh), nothing half
// written in the folder, and the viewer answering the next command.

#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "model/model.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "reliability/allocation_faults.h"
#include "subdivision/subdivide.h"
#include "support/child_process.h"
#include "support/float_bits.h"
#include "support/process_status.h"
#include "support/refined.h"
#include "support/same_mesh.h"
#include "support/temp_folder.h"
#include "support/torus.h"
#include "viewer/commands.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_state.h"

namespace {

// Under the sanitizer: whether any block was lost, by a leak check now (the
// child ends with _exit, which checks nothing).
bool blocks_lost() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}
const char* const limit_under_sanitizer =
    "the sanitizer maps terabytes of shadow memory up front, so an address-space limit does not bound the heap";

const std::string cube_text = file_text(SAMPLES_DIR "/cube.off");
const std::string tetrahedron_text = file_text(SAMPLES_DIR "/tetrahedron.off");

// FNV-1a over everything a Model holds, positions by their bits.
struct Digest {
  std::uint64_t value = 14695981039346656037ull;
  void add(std::uint64_t word) {
    for (int i = 0; i < 8; ++i) value = (value ^ ((word >> (8 * i)) & 0xff)) * 1099511628211ull;
  }
};

std::uint64_t digest(const Model& model) {
  Digest d;
  d.add(model.vertices.size());
  for (const std::vector<float>& v : model.vertices) {
    d.add(v.size());
    for (float x : v) d.add(to_bits(x));
  }
  auto add_list = [&d](const std::vector<int>& list) {
    d.add(list.size());
    for (int i : list) d.add(static_cast<std::uint32_t>(i));
  };
  d.add(model.faces.size());
  for (const std::vector<int>& face : model.faces) add_list(face);
  for (const auto* map : {&model.faces_for_vertex, &model.direct_neighbours_for_vertex,
                          &model.non_direct_neighbours_for_vertex}) {
    d.add(map->size());
    for (const auto& [key, list] : *map) {
      d.add(static_cast<std::uint32_t>(key));
      add_list(list);
    }
  }
  return d.value;
}

// Limits the address space to `bytes` more than the process holds now. The
// free blocks of the heap (left by the tests before, in the runner this child
// was forked from) would be reused beyond any limit, so they are taken first.
std::string limit_address_space(double bytes) {
  malloc_trim(0);  // merges the free blocks, so that small requests split them
  const std::size_t free_bytes = mallinfo2().fordblks;
  for (std::size_t taken = 0; taken < free_bytes; taken += 32)
    if (std::malloc(16) == nullptr) return "malloc failed";
  const double size = status_bytes("VmSize");
  if (size < 0) return "no VmSize";
  const rlimit limit{static_cast<rlim_t>(size + bytes), static_cast<rlim_t>(size + bytes)};
  return ::setrlimit(RLIMIT_AS, &limit) == 0 ? "" : "setrlimit failed";
}

// The viewer as after start-up in `folder`, which holds cube.off (id 11) and
// tetrahedron.off (id 12), showing the cube.
std::string start_viewer_in(const std::string& folder) {
  reset_viewer_state();
  if (::chdir(folder.c_str()) != 0) return "chdir failed";
  if (!put_file("cube.off", cube_text) || !put_file("tetrahedron.off", tetrahedron_text))
    return "cannot write the models";
  model_files = {{11, "cube.off"}, {12, "tetrahedron.off"}};
  next_model_id = 13;
  current_file_name = "cube.off";
  load_current_file();
  return current_model.vertices.size() == 8 ? "" : "the cube was not loaded";
}

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = make_temp_folder("sqrt2-memory");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { remove_temp_folder(folder_); }
  std::string folder_;
};

// Every allocation of a step, by key and by menu, with and without the save,
// fails once in turn: current_model is then the cube or the refined cube,
// never anything between, and the saved file the whole refined cube or none.
// Failing late in the step (the copy it returns) leaves the refined cube.
TEST_F(MemoryTest, AStepFailingAtAnyAllocationLeavesAWholeMesh) {
  struct Command {
    const char* name;
    bool (*run)();
    bool saves;
  };
  const Command commands[] = {
      {"key a", [] { return keyboard_command('a'); }, false},
      {"key f", [] { return keyboard_command('f'); }, true},
      {"menu 0", [] { return menu_command(menu_subdivide); }, false},
      {"menu 1", [] { return menu_command(menu_subdivide_and_save); }, true},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    const ChildResult child = run_in_child([&] {
      if (std::string problem = start_viewer_in(folder_); !problem.empty()) return problem;
      const Model cube = current_model;
      const Model once = refined(cube);
      const std::string once_text = format_off(once);
      const std::set<std::string> models = {"cube.off", "tetrahedron.off"};
      std::set<std::string> with_save = models;
      with_save.insert("tmp_cube.off");
      int left_cube = 0, left_refined = 0;
      for (long long allowed = 0;; ++allowed) {
        current_model = cube;
        std::remove("tmp_cube.off");
        fail_allocations_after(allowed);
        command.run();
        const long long asked = allow_allocations();
        const std::string at = " when allocation " + std::to_string(allowed + 1) + " failed";
        const bool is_cube = current_model == cube, is_once = current_model == once;
        if (!is_cube && !is_once) return "current_model is neither the cube nor the refined cube" + at;
        (is_cube ? left_cube : left_refined) += 1;
        const std::vector<std::string> listed = folder_entries(".");
        const std::set<std::string> entries(listed.begin(), listed.end());
        std::string saved;
        if (entries == with_save) {
          if (!command.saves || !is_once) return "a file was saved without the step" + at;
          if (!read_whole_file("tmp_cube.off", saved) || saved != once_text) return "a half-written file" + at;
        } else if (entries != models) {
          return "the folder holds something else" + at;
        }
        if (asked <= allowed) {  // nothing failed: the whole command ran
          if (!is_once || (command.saves && entries != with_save)) return std::string("the command did not complete");
          break;
        }
      }
      // Faults came before the refined mesh was in place and, for a save,
      // after it too.
      if (left_cube == 0 || left_refined < (command.saves ? 2 : 1))
        return std::string("no fault landed late in the step");
      return std::string(blocks_lost() ? "a step given up lost blocks" : "");
    });
    EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
  }
}

// Choosing the tetrahedron, with each allocation failing once in turn: the
// name and the mesh change only together.
TEST_F(MemoryTest, ALoadFailingAtAnyAllocationKeepsTheShownMesh) {
  const ChildResult child = run_in_child([&] {
    if (std::string problem = start_viewer_in(folder_); !problem.empty()) return problem;
    const Model cube = current_model;
    std::optional<Model> tetrahedron = parse_off(tetrahedron_text);
    if (!tetrahedron) return std::string("the tetrahedron is not read");
    int kept = 0;
    for (long long allowed = 0;; ++allowed) {
      current_model = cube;
      current_file_name = "cube.off";
      fail_allocations_after(allowed);
      menu_command(12);
      const long long asked = allow_allocations();
      const std::string at = " when allocation " + std::to_string(allowed + 1) + " failed";
      const bool shows_cube = current_model == cube, shows_tetrahedron = current_model == *tetrahedron;
      const bool named_cube = current_file_name == "cube.off";
      const bool named_tetrahedron = current_file_name == "tetrahedron.off";
      if (!(shows_cube && named_cube) && !(shows_tetrahedron && named_tetrahedron))
        return "the name and the mesh do not go together" + at;
      kept += shows_cube;
      if (asked <= allowed) {
        if (!shows_tetrahedron) return std::string("the load did not complete");
        break;
      }
    }
    if (kept < 10) return std::string("too few faults inside the reader");
    if (blocks_lost()) return std::string("a load given up lost blocks");
    // It goes on: a step of the tetrahedron.
    keyboard_command('a');
    return current_model.vertices.size() == 4 + 4 ? "" : std::string("no step after the faults");
  });
  EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
}

// Holding 'a' on a small torus under an address-space limit: the steps stop
// at the last mesh that fits, the ones beyond are not begun, and the viewer
// goes on (zoom, reload, a step of the reloaded mesh). The steps made give
// the same bits as the same number of steps without a limit. The limit is
// 96 MiB for the steps beyond the most the viewer keeps free for drawing
// (256 MiB and 3 GiB for the renderer, commands.cpp), reached from 20,000
// quads on.
TEST_F(MemoryTest, HoldingAUnderAnAddressSpaceLimitStopsAtTheLastMeshThatFits) {
  if (sanitized) GTEST_SKIP() << limit_under_sanitizer;
  const std::string torus_text = torus_off(50, 50);  // 2,500 quads; a step doubles them
  constexpr int presses = 12;                        // 10 million quads at the end, if all were made
  const ChildResult child = run_in_child([&] {
    if (std::string problem = start_viewer_in(folder_); !problem.empty()) return problem;
    if (!put_file("torus.off", torus_text)) return std::string("cannot write the torus");
    current_file_name = "torus.off";
    load_current_file();
    if (current_model.faces.size() != 2500) return std::string("the torus was not loaded");
    if (std::string problem = limit_address_space((256.0 + 3072 + 96) * 1024 * 1024); !problem.empty())
      return problem;
    int steps = 0;
    for (int press = 0; press < presses; ++press) {
      const std::size_t faces = current_model.faces.size();
      press % 2 == 0 ? keyboard_command('a') : menu_command(menu_subdivide);
      if (current_model.faces.size() == 2 * faces) {
        if (steps < press) return std::string("a step was made after one was not");
        ++steps;
      } else if (current_model.faces.size() != faces) {
        return "a step left " + std::to_string(current_model.faces.size()) + " faces";
      }
    }
    // The next step is refused before it begins: it asks for no more than
    // reading the available memory does.
    fail_allocations_after(1000000000);
    keyboard_command('a');
    if (const long long asked = allow_allocations(); asked > 100)
      return "a step beyond the limit was begun: " + std::to_string(asked) + " allocations";
    std::printf("%d %llu\n", steps, static_cast<unsigned long long>(digest(current_model)));
    std::fflush(stdout);
    keyboard_command('z');
    if (zoom != 0.9f) return std::string("no zoom after the steps");
    keyboard_command('r');
    if (current_model.faces.size() != 2500) return std::string("no reload after the steps");
    keyboard_command('a');
    if (current_model.faces.size() != 5000) return std::string("no step after the reload");
    return std::string();
  });
  ASSERT_TRUE(child.exited && child.exit_status == 0) << describe(child);
  int steps = 0;
  unsigned long long child_digest = 0;
  ASSERT_EQ(std::sscanf(child.output.c_str(), "%d %llu", &steps, &child_digest), 2) << child.output;
  EXPECT_GE(steps, 3) << "the limit stopped steps that fit";
  EXPECT_LT(steps, presses) << "the limit stopped nothing";
  std::optional<Model> torus = parse_off(torus_text);
  ASSERT_TRUE(torus);
  EXPECT_EQ(child_digest, digest(refined_steps(*torus, steps))) << "not the torus refined " << steps << " times";
}

// Choosing a model whose mesh does not fit under the limit keeps the cube on
// the screen and its name, as for any file that is not read; a reload then
// reads the cube. Then the cube is chosen again, and the viewer zooms.
TEST_F(MemoryTest, AModelTooBigForTheLimitLeavesTheShownMesh) {
  if (sanitized) GTEST_SKIP() << limit_under_sanitizer;
  const std::string big_text = torus_off(800, 800);  // 35 MB of text, some 300 MB while read
  const ChildResult child = run_in_child([&] {
    if (std::string problem = start_viewer_in(folder_); !problem.empty()) return problem;
    if (!put_file("big.off", big_text)) return std::string("cannot write the big model");
    model_files[13] = "big.off";
    next_model_id = 14;
    const Model cube = current_model;
    if (std::string problem = limit_address_space(96.0 * 1024 * 1024); !problem.empty()) return problem;
    menu_command(13);
    if (current_model != cube) return std::string("choosing the big model changed the mesh");
    if (current_file_name != "cube.off") return std::string("the big model took the name of the cube");
    keyboard_command('r');
    if (current_model != cube || current_file_name != "cube.off")
      return std::string("the reload did not read the cube");
    menu_command(11);
    if (current_model != cube || current_file_name != "cube.off")
      return std::string("the cube was not chosen after the big model");
    keyboard_command('x');
    return zoom == 1.1f ? std::string() : std::string("no zoom after the big model");
  });
  EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
}

}  // namespace

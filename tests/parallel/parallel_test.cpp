// The loops' threads: each thread's loops run on the threads it asks for, at
// once with the loops of other threads; a child made by fork() runs loops on
// threads of its own; where the system starts no more threads a loop runs on
// fewer, with the same result.

#include "parallel/parallel.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/process_status.h"
#include "support/thread_count.h"

namespace {

// Pieces that wait for one another: each waits until `expected` pieces have
// arrived, or a minute has passed, which means they did not all run at once.
struct Rendezvous {
  explicit Rendezvous(int expected) : expected(expected) {}
  bool arrive() {
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    all_here.notify_all();
    return all_here.wait_for(lock, std::chrono::seconds(60), [&] { return arrived >= expected; });
  }
  std::mutex mutex;
  std::condition_variable all_here;
  int arrived = 0;
  const int expected;
};

// Whether every one of `pieces` pieces, on the calling thread's count, met
// the others of `meeting` at once.
bool pieces_meet(int pieces, Rendezvous& meeting) {
  std::vector<char> met(static_cast<std::size_t>(pieces), 0);
  parallel::for_pieces(pieces, [&](int piece) { met[static_cast<std::size_t>(piece)] = meeting.arrive(); });
  for (char m : met)
    if (!m) return false;
  return true;
}

// Three threads, each with its own count, their loops at once: the loop of
// three pieces on three threads and the one of two on two meet, all five
// pieces running together, while the loop of the thread that asked for one
// runs every piece on that thread. The counts are set one after the other
// before any loop starts, so that a count shared by the threads would be the
// last one set. (ThreadCount is not used here: it also sets the range size,
// which is the whole process's.)
TEST(ParallelLoops, EachThreadsLoopsRunOnTheThreadsItAsksForAtOnceWithOthers) {
  Rendezvous five(5);
  std::promise<void> three_set, two_set, one_set;
  std::shared_future<void> all_set = one_set.get_future().share();
  auto on_three = std::async(std::launch::async, [&] {
    parallel::set_thread_count(3);  // this thread's alone, which ends with the test
    three_set.set_value();
    all_set.wait();
    return pieces_meet(3, five);
  });
  three_set.get_future().wait();
  auto on_two = std::async(std::launch::async, [&] {
    parallel::set_thread_count(2);  // this thread's alone, which ends with the test
    two_set.set_value();
    all_set.wait();
    return pieces_meet(2, five);
  });
  two_set.get_future().wait();
  auto on_one = std::async(std::launch::async, [&] {
    parallel::set_thread_count(1);  // this thread's alone, which ends with the test
    one_set.set_value();
    std::set<std::thread::id> ran_on;
    parallel::for_pieces(6, [&](int) { ran_on.insert(std::this_thread::get_id()); });
    return ran_on == std::set<std::thread::id>{std::this_thread::get_id()};
  });
  EXPECT_TRUE(on_three.get()) << "the loop of three did not run on three threads at once with the loop of two";
  EXPECT_TRUE(on_two.get()) << "the loop of two did not run on two threads at once with the loop of three";
  EXPECT_TRUE(on_one.get()) << "the loop of the thread that asked for one ran on other threads";
  EXPECT_EQ(parallel::thread_count(), 1) << "another thread's count reached this one";
}

// The loop that sums each piece's squares, for the results compared below.
std::vector<long long> squares(int pieces) {
  std::vector<long long> sums(static_cast<std::size_t>(pieces));
  parallel::for_pieces(pieces, [&](int piece) {
    long long sum = 0;
    for (long long i = 0; i < 1000; ++i) sum += (piece * 1000 + i) * (piece * 1000 + i);
    sums[static_cast<std::size_t>(piece)] = sum;
  });
  return sums;
}

// After a fork() from a process whose loops have run on 2, 4 or 8 threads,
// and while another thread of the parent runs loops, the child's loops run on
// the threads they ask for (their pieces meet) and give the parent's result.
TEST(ParallelLoops, ALoopInAChildAfterForkRunsOnThreadsOfItsOwn) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // ThreadSanitizer starts no threads in a child of a process with threads;
  // AddressSanitizer's allocator can be held by another thread at the fork
  GTEST_SKIP() << "the sanitizer's runtime does not fork while other threads allocate";
#else
  const std::vector<long long> expected = squares(40);
  for (int parent_threads : {2, 4, 8}) {
    SCOPED_TRACE(std::to_string(parent_threads) + " threads in the parent");
    std::atomic<bool> stop{false};
    std::thread busy([&] {
      const ThreadCount threads(parent_threads);
      while (!stop) squares(parent_threads * 3);
    });
    const ThreadCount threads(parent_threads);
    squares(parent_threads);
    const ChildResult child = run_in_child(
        [&]() -> std::string {
          for (int child_threads : {1, 3, 8}) {
            const ThreadCount in_child(child_threads);
            Rendezvous all(child_threads);
            if (!pieces_meet(child_threads, all))
              return "the pieces of a loop on " + std::to_string(child_threads) + " threads did not meet";
            if (squares(40) != expected) return "a loop on " + std::to_string(child_threads) + " threads differs";
          }
          return "";
        },
        120);
    stop = true;
    busy.join();
    EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
  }
#endif
}

// In a child whose address space leaves room for a few threads' stacks
// beyond the 32 MiB the loops keep free for a new thread's runtime blocks, a
// loop that asks for 64 threads runs on those that start, with the result of
// one thread. (How many start depends on the stacks the child holds from its
// parent's threads, which glibc reuses.)
TEST(ParallelLoops, WhereNoMoreThreadsStartALoopRunsOnFewerWithTheSameResult) {
  if (sanitized) GTEST_SKIP() << "the sanitizer reserves more address space than any small limit allows";
  const std::vector<long long> expected = squares(640);
  const ChildResult child = run_in_child([&]() -> std::string {
    const int before = running_threads();
    if (before != 1) return "the child runs " + std::to_string(before) + " threads before its loops";
    const double size = status_bytes("VmSize");
    const rlim_t room = (32u + 8u) << 20;
    const rlimit limit{static_cast<rlim_t>(size) + room, static_cast<rlim_t>(size) + room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return "setrlimit failed";
    const ThreadCount threads(64);
    for (int loop = 0; loop < 3; ++loop)
      if (squares(640) != expected) return "the loop on fewer threads differs";
    if (running_threads() <= 1) return std::string("the loops started no thread");
    return "";
  });
  EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
}

}  // namespace

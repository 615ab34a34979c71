#pragma once

// The one place where the reader, the neighbour lists, the check, the step
// and the writer may use more than one core: loops over independent pieces
// of work, run by OpenMP. Every loop runs on the calling thread alone unless
// the program asks for more threads with set_thread_count; the viewer never
// does, so it stays single-threaded. The batch tool (its -j option) and the
// library do. A body only ever writes the elements of its
// own range, so the result is the same bytes for every number of threads;
// lists whose order is data are built by counting, a prefix sum and a fill,
// never by threads appending as they finish.
//
// ThreadSanitizer does not see inside the OpenMP runtime, which is not built
// with it, and would take its barriers for races; a ThreadSanitizer build
// therefore hands the same pieces out to threads of its own, in the same way.

#include <algorithm>
#include <exception>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <atomic>
#include <thread>
#endif

namespace parallel {

// Below this many elements a loop is not worth a thread. A test may set it
// lower, so that small meshes are cut into many pieces.
inline long long& elements_per_thread() {
  static long long elements = 20000;
  return elements;
}

// Threads a loop may use; 1 until set_thread_count says otherwise.
inline int& thread_limit() {
  static int limit = 1;
  return limit;
}

inline int thread_count() { return thread_limit(); }

// The cores this process may run on, from its CPU affinity (at least 1).
int usable_cores();

// Lets the loops use up to `threads` threads (at least 1), as many as the
// system lets the process run at once now (under a limit on processes or on
// address space, fewer). The threads are started here, and every loop then runs on all
// of them, so none is started later, when memory may have run short: the
// runtime would end the process where a loop on fewer threads just goes on.
void set_thread_count(int threads);

// How the runtime's threads wait for the next loop is read from the
// environment once, as the program is loaded. Unless told otherwise they spin
// for a while first, and on a machine whose cores are busy the spinning takes
// the time that the threads still at work need: 15 threads were slower than 8
// there, and three times slower than 15 that wait passively (bench/README.md).
// Passive waiting cost up to a tenth at 8 threads where the machine was least
// busy. So when the environment does not choose (OMP_WAIT_POLICY or
// GOMP_SPINCOUNT), this sets OMP_WAIT_POLICY=passive and runs the program
// again from its start with the same `argv`, for the runtime to read it; it
// returns when that is not needed (the environment chooses, or `threads` is
// 1) or cannot be done. Called in main before any input is read.
void wait_passively_by_default(int threads, char** argv);

// Calls body(piece) for piece = 0 .. pieces - 1, on up to thread_count()
// threads, pieces handed out as threads become free, and returns when every
// piece is done. An exception of a body (running out of memory) is thrown
// again here once every piece has ended, the first piece's first.
template <class Body>
void for_pieces(int pieces, const Body& body) {
  const int threads = thread_count();
  if (threads == 1 || pieces <= 1) {
    for (int piece = 0; piece < pieces; ++piece) body(piece);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(pieces));
  auto run = [&](int piece) {
    try {
      body(piece);
    } catch (...) {
      failures[static_cast<std::size_t>(piece)] = std::current_exception();
    }
  };
#if defined(__SANITIZE_THREAD__)
  std::atomic<int> next_piece{0};
  auto work = [&] {
    for (int piece; (piece = next_piece.fetch_add(1)) < pieces;) run(piece);
  };
  std::vector<std::thread> helpers;
  try {
    for (int t = 1; t < std::min(pieces, threads); ++t) helpers.emplace_back(work);
  } catch (...) {
    // fewer helpers: the pieces are handed out all the same
  }
  work();
  for (std::thread& helper : helpers) helper.join();
#else
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int piece = 0; piece < pieces; ++piece) run(piece);
#endif
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// The number of ranges for_ranges cuts `count` elements into: 1 on one
// thread, else eight per thread, each of at least elements_per_thread().
inline int range_count(long long count) {
  const long long threads = thread_count();
  const long long wanted = std::min<long long>(8 * threads, count / elements_per_thread());
  return static_cast<int>(std::max<long long>(threads == 1 ? 1 : wanted, 1));
}

// Calls body(begin, end) for consecutive ranges that together cover
// [0, count), as for_pieces does: several ranges per thread, so that a thread
// that is slowed down holds the others up less.
template <class Body>
void for_ranges(long long count, const Body& body) {
  const int ranges = range_count(count);
  for_pieces(ranges, [&](int r) { body(count * r / ranges, count * (r + 1) / ranges); });
}

// `array` (a vector) sized to `count` elements, each `value`, set on the
// threads the loops may use.
template <class Array, class Value>
void fill(Array& array, long long count, const Value& value) {
  array.resize(static_cast<std::size_t>(count));
  for_ranges(count, [&](long long first, long long last) {
    std::fill(array.begin() + first, array.begin() + last, value);
  });
}

}  // namespace parallel

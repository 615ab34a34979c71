#pragma once

// The one place where the reader, the neighbour lists, the check, the step
// and the writer may use more than one core: loops over independent pieces
// of work, run on threads of our own. Every loop runs on the calling thread
// alone unless that thread asks for more with set_thread_count; the viewer
// never does, so it stays single-threaded. The batch tool (its -j option) and
// the library (each call's thread count) do. The count belongs to the calling
// thread, so calls made at once from several threads each run on their own
// threads, and none waits for another. A body only ever writes the elements
// of its own range, so the result is the same bytes for every number of
// threads; lists whose order is data are built by counting, a prefix sum and
// a fill, never by threads appending as they finish.
//
// The helpers are started as a loop first needs them, kept for the loops
// after it, and wait for the next loop asleep, never spinning: on cores that
// other work keeps busy a spinning thread takes the time that the threads
// still at work need (bench/README.md). A helper that cannot be started (a
// limit on processes or on address space) means a loop on fewer threads, the
// same bytes; a child made by fork() starts its own.

#include <algorithm>
#include <exception>
#include <vector>

namespace parallel {

// More threads than this are refused by the tool, the library and the
// module: no machine this runs on has as many cores.
constexpr int most_threads = 1024;

// Below this many elements a loop is not worth a thread. A test may set it
// lower, so that small meshes are cut into many pieces.
inline long long& elements_per_thread() {
  static long long elements = 20000;
  return elements;
}

// Threads the loops of the calling thread may use; 1 until set_thread_count
// says otherwise (and inside a loop's body, whose loops run on its thread).
int thread_count();

// Lets the loops of the calling thread use up to `threads` threads (1 to
// most_threads; below 1 means 1, above means most_threads). Starts none: a
// loop starts what it needs of them, and goes on with fewer when the system
// starts no more. Returns the count before.
int set_thread_count(int threads);

// The cores this process may run on, from its CPU affinity (at least 1).
int usable_cores();

namespace detail {

// Runs run(body, piece) for piece = 0 .. pieces - 1 on the calling thread
// and up to threads - 1 helpers, pieces handed out as threads become free;
// returns when every piece is done. `run` does not throw.
void share_pieces(int pieces, int threads, void (*run)(const void* body, int piece), const void* body);

}  // namespace detail

// Calls body(piece) for piece = 0 .. pieces - 1, on up to thread_count()
// threads (never more than there are pieces), pieces handed out as threads
// become free, and returns when every piece is done. An exception of a body
// (running out of memory) is thrown again here once every piece has ended,
// the first piece's first.
template <class Body>
void for_pieces(int pieces, const Body& body) {
  const int threads = std::min(thread_count(), pieces);
  if (threads <= 1) {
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
  using Run = decltype(run);
  detail::share_pieces(
      pieces, threads, [](const void* each, int piece) { (*static_cast<const Run*>(each))(piece); }, &run);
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

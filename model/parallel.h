#pragma once

// The one place where the step and the writer use more than one core: loops
// over independent pieces of work. Small loops run on the calling thread
// alone. A body only ever writes the elements of its own range, so the
// result is the same bytes for every number of threads; lists whose order is
// data are built by counting, a prefix sum and a fill, never by threads
// appending as they finish.

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace parallel {

// Below this many elements a loop is not worth a thread.
constexpr long long elements_per_thread = 20000;

// Threads a loop may use: the machine's cores, at most eight.
inline int thread_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 8u));
}

// Calls body(piece) for piece = 0 .. pieces - 1, on up to thread_count()
// threads, and returns when every piece is done. An exception of a body
// (running out of memory) is thrown again here once all threads have ended;
// when no thread can be started, the calling thread does every piece.
template <class Body>
void for_pieces(int pieces, const Body& body) {
  const int threads = std::max(1, std::min(pieces, thread_count()));
  if (threads == 1) {
    for (int piece = 0; piece < pieces; ++piece) body(piece);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(pieces));
  // Thread t does the pieces t, t + threads, t + 2 threads, ...
  auto run = [&](int t) {
    for (int piece = t; piece < pieces; piece += threads) {
      try {
        body(piece);
      } catch (...) {
        failures[static_cast<std::size_t>(piece)] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> workers;
  int started = 1;
  try {
    workers.reserve(static_cast<std::size_t>(threads - 1));
    for (; started < threads; ++started) workers.emplace_back(run, started);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  run(0);
  for (int t = started; t < threads; ++t) run(t);
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// Calls body(begin, end) for consecutive ranges that together cover
// [0, count), one range per thread, as for_pieces does.
template <class Body>
void for_ranges(long long count, const Body& body) {
  const long long wanted = std::min<long long>(thread_count(), count / elements_per_thread);
  const int threads = static_cast<int>(std::max<long long>(wanted, 1));
  for_pieces(threads, [&](int t) { body(count * t / threads, count * (t + 1) / threads); });
}

}  // namespace parallel

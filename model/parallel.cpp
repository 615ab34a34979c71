#include "model/parallel.h"

#include <pthread.h>

namespace parallel {

namespace {

void* do_nothing(void*) { return nullptr; }

// How many threads, up to `wanted`, the process can run at once now: the
// calling one and as many more as the system starts.
int threads_that_start(int wanted) {
  std::vector<pthread_t> started;
  started.reserve(static_cast<std::size_t>(wanted));
  for (int t = 1; t < wanted; ++t) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, do_nothing, nullptr) != 0) break;
    started.push_back(thread);
  }
  for (pthread_t thread : started) pthread_join(thread, nullptr);
  return static_cast<int>(started.size()) + 1;
}

}  // namespace

void set_thread_count(int threads) {
  threads = std::max(1, threads);
  if (threads > 1) threads = threads_that_start(threads);
#if !defined(__SANITIZE_THREAD__)
  // the runtime starts its threads once, here, and keeps them for the loops
  if (threads > 1) {
#pragma omp parallel num_threads(threads)
    {
#pragma omp barrier
    }
  }
#endif
  thread_limit() = threads;
}

}  // namespace parallel

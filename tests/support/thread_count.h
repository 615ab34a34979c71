#pragma once

// The calling thread's loops on `threads` threads for one scope of a test,
// the count before put back at its end, so that an assertion that returns
// early leaves no later test on threads. When `elements` is given the loops'
// range size (parallel::elements_per_thread) is that for the scope too, and
// the one before is put back at its end.

#include "parallel/parallel.h"

struct ThreadCount {
  explicit ThreadCount(int threads, long long elements = 0)
      : saved_threads(parallel::set_thread_count(threads)), saved_elements(parallel::elements_per_thread()) {
    if (elements > 0) parallel::elements_per_thread() = elements;
  }
  ~ThreadCount() {
    parallel::elements_per_thread() = saved_elements;
    parallel::set_thread_count(saved_threads);
  }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

  int saved_threads;
  long long saved_elements;
};

#include "parallel/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace parallel {

namespace {

// The probe's threads wait here until every one of them is started, so that
// they all run at once, as the loops' threads will.
struct Gate {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t opened = PTHREAD_COND_INITIALIZER;
  bool open = false;
};

void* wait_at_gate(void* argument) {
  Gate& gate = *static_cast<Gate*>(argument);
  pthread_mutex_lock(&gate.mutex);
  while (!gate.open) pthread_cond_wait(&gate.opened, &gate.mutex);
  pthread_mutex_unlock(&gate.mutex);
  return nullptr;
}

// The threads of this process now, from /proc/self/status; 0 when unknown.
int running_threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

// How many threads, up to `wanted`, the process can run at once now: the
// calling one and as many more as the system starts while all of them run.
// A thread that has been joined still counts against the limit on processes
// until the kernel has released it, a moment later; the runtime, which ends
// the process when it cannot start a thread, starts its own only after that.
int threads_that_start(int wanted) {
  const int before = running_threads();
  Gate gate;
  std::vector<pthread_t> started;
  started.reserve(static_cast<std::size_t>(wanted));
  for (int t = 1; t < wanted; ++t) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, wait_at_gate, &gate) != 0) break;
    started.push_back(thread);
  }
  pthread_mutex_lock(&gate.mutex);
  gate.open = true;
  pthread_cond_broadcast(&gate.opened);
  pthread_mutex_unlock(&gate.mutex);
  for (pthread_t thread : started) pthread_join(thread, nullptr);
#if !defined(__SANITIZE_THREAD__)
  // at most a second, in steps of 0.1 ms
  for (int wait = 0; before > 0 && running_threads() > before && wait < 10000; ++wait) {
    const timespec pause{0, 100000};
    nanosleep(&pause, nullptr);
  }
#else
  // No runtime starts threads after this (the loops start their own and go
  // on with fewer), and the sanitizer's own thread, started with the first
  // of the probe's, would hold the count above `before` for the whole second.
  (void)before;
#endif
  return static_cast<int>(started.size()) + 1;
}

}  // namespace

int usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

void wait_passively_by_default(int threads, char** argv) {
#if !defined(__SANITIZE_THREAD__)
  if (threads <= 1 || std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
  execv("/proc/self/exe", argv);
  unsetenv("OMP_WAIT_POLICY");  // not run again: the runtime waits as it read at the start
#else
  (void)threads;
  (void)argv;
#endif
}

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

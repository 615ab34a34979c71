#include "parallel/parallel.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

namespace parallel {

namespace {

// The calling thread's count. Initial-exec: the library may be loaded by
// dlopen (the Python module), where a thread's first use of other
// thread-local storage allocates it, and ends the process when that fails.
__attribute__((tls_model("initial-exec"))) thread_local int calling_thread_limit = 1;

// The stack of a helper. The bodies hold small frames (no recursion deeper
// than a sort's, no big arrays; 64 KiB were enough for every test), so a
// small stack lets a limit on address space hold many threads: 1,024 of
// them reserve 256 MiB where the system's default (8 MiB) would reserve 8 GiB.
// The sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t helper_stack_bytes = std::size_t(4) << 20;
#else
constexpr std::size_t helper_stack_bytes = std::size_t(256) << 10;
#endif

// What a limit on address space must leave free for one more helper: its
// stack, and the blocks the C runtime allocates on a new thread's first use
// of thread-local storage (the C++ runtime's exception record among them),
// which it cannot fail gracefully: it ends the process. Near the limit a
// loop runs on the threads it has.
constexpr unsigned long long helper_room_bytes = 32ull << 20;

// Whether the process's limit on address space, if any, leaves room for one
// more helper. No allocation: /proc/self/statm read into a small buffer.
bool room_for_helper() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char text[64];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return true;
  text[got] = '\0';
  const unsigned long long pages = std::strtoull(text, nullptr, 10);
  const unsigned long long used = pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
  return used + helper_room_bytes <= limit.rlim_cur;
}

// One loop's pieces as its threads share them. The thread that runs the loop
// waits for its pieces, not for its helpers: one woken late, when the pieces
// are all taken, finds none and goes back. So the loop is shared, and ends
// with the last of them that holds it.
struct Loop {
  int pieces = 0;
  void (*run)(const void*, int) = nullptr;
  const void* body = nullptr;  // read only for a piece taken
  std::atomic<int> next_piece{0};
  std::atomic<int> pieces_done{0};
  std::mutex mutex;
  std::condition_variable done;
  // under the pool's mutex: its helpers not yet back among the idle ones,
  // and whether the loop has ended
  int helpers_out = 0;
  bool ended = false;
};

void run_pieces(Loop& loop) {
  for (int piece; (piece = loop.next_piece.fetch_add(1, std::memory_order_relaxed)) < loop.pieces;) {
    loop.run(loop.body, piece);
    if (loop.pieces_done.fetch_add(1, std::memory_order_acq_rel) + 1 == loop.pieces) {
      std::lock_guard<std::mutex> lock(loop.mutex);
      loop.done.notify_one();
    }
  }
}

// A helper: asleep until it is given a loop, then back among the idle ones.
struct Helper {
  std::mutex mutex;
  std::condition_variable woken;
  std::shared_ptr<Loop> loop;  // under mutex
};

// The helpers of this process that wait for a loop. A child made by fork()
// has none of its parent's threads: it forgets them (their records are left
// as they are, as another thread of the parent may have been changing them)
// and starts its own. No more are started than the loops running at once ask
// for together, beside the helpers of loops that have ended that are not back
// yet (woken late, they find no piece and come back at once).
struct Pool {
  std::mutex mutex;
  std::vector<Helper*> idle;  // under mutex, with room for every helper started
  int started = 0;            // under mutex
  long long asked = 0;        // under mutex: the helpers the loops running now ask for
  int lagging = 0;            // under mutex: helpers of ended loops not back yet
};

alignas(Pool) unsigned char pool_storage[sizeof(Pool)];
Pool* pool = nullptr;

void forget_pool_in_child() { pool = new (pool_storage) Pool; }

Pool& the_pool() {
  static Pool* const made = [] {
    pool = new (pool_storage) Pool;
    pthread_atfork(nullptr, nullptr, forget_pool_in_child);
    return pool;
  }();
  (void)made;
  return *pool;
}

// Makes the C++ runtime's record of the calling thread's exceptions, which a
// thread of a process that loaded the runtime by dlopen (the Python module)
// gets on its first use, and which ends the process when it cannot be had.
// Made as a thread starts, or as a call starts on it, it is there when a body
// throws because memory ran out.
void make_exception_record() {
  // volatile: the call is declared pure, and its result unused would drop it
  volatile int uncaught = std::uncaught_exceptions();
  (void)uncaught;
}

void* serve(void* argument) {
  make_exception_record();
  Helper& helper = *static_cast<Helper*>(argument);
  for (;;) {
    std::shared_ptr<Loop> loop;
    {
      std::unique_lock<std::mutex> lock(helper.mutex);
      helper.woken.wait(lock, [&] { return helper.loop != nullptr; });
      loop = std::move(helper.loop);
    }
    run_pieces(*loop);
    Pool& pool = the_pool();
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      if (loop->ended)
        --pool.lagging;
      else
        --loop->helpers_out;
      pool.idle.push_back(&helper);
    }
    loop.reset();
  }
  return nullptr;
}

// A new helper, or none when the system starts no more threads (a limit on
// processes or on address space) or memory has run out. Room for it among
// the idle ones is made first, so that going back there cannot fail.
// Called with the pool's mutex held.
Helper* started_helper(Pool& pool) {
  try {
    pool.idle.reserve(static_cast<std::size_t>(pool.started) + 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!room_for_helper()) return nullptr;
  Helper* helper = new (std::nothrow) Helper;
  if (!helper) return nullptr;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete helper;
    return nullptr;
  }
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, helper_stack_bytes);
  // A helper takes no signal sent to the process: those are the program's,
  // to handle on its own threads (the batch tool removes its temporary file
  // there). Faults stay the faulting thread's.
  sigset_t helper_signals, signals_before;
  sigfillset(&helper_signals);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&helper_signals, fault);
  pthread_sigmask(SIG_BLOCK, &helper_signals, &signals_before);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, serve, helper) == 0;
  pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);
  pthread_attr_destroy(&attributes);
  if (!started) {
    delete helper;
    return nullptr;
  }
  ++pool.started;
  return helper;
}

// Up to `wanted` helpers: idle ones first, then new ones as far as they start
// and the loops running now ask for them.
std::vector<Helper*> helpers_for_loop(int wanted, Loop& loop) {
  std::vector<Helper*> helpers;
  Pool& pool = the_pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.asked += wanted;  // loop_ended takes it back
  try {
    helpers.reserve(static_cast<std::size_t>(wanted));
  } catch (const std::bad_alloc&) {
    return helpers;
  }
  while (static_cast<int>(helpers.size()) < wanted && !pool.idle.empty()) {
    helpers.push_back(pool.idle.back());
    pool.idle.pop_back();
  }
  while (static_cast<int>(helpers.size()) < wanted && pool.started - pool.lagging < pool.asked) {
    Helper* helper = started_helper(pool);
    if (!helper) break;
    helpers.push_back(helper);
  }
  loop.helpers_out = static_cast<int>(helpers.size());
  return helpers;
}

void loop_ended(int wanted, Loop& loop) {
  Pool& pool = the_pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.asked -= wanted;
  pool.lagging += loop.helpers_out;
  loop.ended = true;
}

}  // namespace

int thread_count() { return calling_thread_limit; }

int set_thread_count(int threads) {
  make_exception_record();
  const int before = calling_thread_limit;
  calling_thread_limit = std::min(std::max(1, threads), most_threads);
  return before;
}

int usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

namespace detail {

void share_pieces(int pieces, int threads, void (*run)(const void* body, int piece), const void* body) {
  const std::shared_ptr<Loop> loop = std::make_shared<Loop>();
  loop->pieces = pieces;
  loop->run = run;
  loop->body = body;
  for (Helper* helper : helpers_for_loop(threads - 1, *loop)) {
    std::lock_guard<std::mutex> lock(helper->mutex);
    helper->loop = loop;
    helper->woken.notify_one();
  }
  // the loops inside a body run on the thread of the body
  const int limit = set_thread_count(1);
  run_pieces(*loop);
  set_thread_count(limit);
  {
    std::unique_lock<std::mutex> lock(loop->mutex);
    loop->done.wait(lock, [&] { return loop->pieces_done.load(std::memory_order_acquire) == pieces; });
  }
  loop_ended(threads - 1, *loop);
}

}  // namespace detail

}  // namespace parallel

#include "common/threads.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <new>
#include <stdexcept>
#include <thread>

#include "common/console.h"
#include "common/report.h"
#include "common/settings.h"

namespace {

constexpr size_t kWorkerStackBytes = 4 * 1024 * 1024;

using threads_internal::WorkQueue;

void RunGuarded(void (*worker)(void*, WorkQueue&), void* job, WorkQueue& queue) {
  // A failed allocation on a worker ends the stage with the same error as on the main thread,
  // not with an abort.
  try {
    worker(job, queue);
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory: an allocation failed");
  } catch (const std::length_error& e) {
    FatalError("Out of memory: %s", e.what());
  }
}

struct WorkerStart {
  void (*worker)(void*, WorkQueue&);
  void* job;
  WorkQueue* queue;
};

void* WorkerEntry(void* p) {
  const WorkerStart* start = static_cast<const WorkerStart*>(p);
  RunGuarded(start->worker, start->job, *start->queue);
  return nullptr;
}

// The worker threads, started by the first run that needs them and kept waiting for the next
// runs: starting a thread (and its stack) takes about as long as a short run's items, and a
// stage runs many short jobs.
//
// A run is announced by one atomic word, its number times kRunStep plus its thread count, so a
// waiting thread learns from one read whether it takes part; those that do read the job, which
// stays put until the last of them is done. No lock or condition is kept, so a child process
// forked at any moment finds nothing held: it only forgets the threads it does not have.
constexpr long long kRunStep = 256;
static_assert(kRunStep > MAX_THREADS);

struct WorkerPool {
  std::atomic<long long> run{0};
  std::atomic<int> finished{0};  // threads done with the current run
  void (*worker)(void*, WorkQueue&) = nullptr;
  void* job = nullptr;
  WorkQueue* queue = nullptr;
  int started = 0;                // threads waiting or working; only the caller of a run changes it
  std::atomic<bool> busy{false};  // a run is going on (a second caller starts its own threads)
};

WorkerPool& g_pool = *new WorkerPool;  // never destroyed: its threads wait while the process ends

// Set on the pool's threads: a run started from an item starts its own threads.
thread_local bool t_inPool = false;

struct PoolThreadStart {
  int index;
  long long seen;  // the run word when the thread was started
};

void* PoolThread(void* p) {
  const PoolThreadStart start = *static_cast<PoolThreadStart*>(p);
  delete static_cast<PoolThreadStart*>(p);
  t_inPool = true;
  long long seen = start.seen;
  for (;;) {
    g_pool.run.wait(seen, std::memory_order_acquire);
    seen = g_pool.run.load(std::memory_order_acquire);
    if (start.index >= seen % kRunStep) continue;
    RunGuarded(g_pool.worker, g_pool.job, *g_pool.queue);
    if (g_pool.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == seen % kRunStep) g_pool.finished.notify_one();
  }
  return nullptr;
}

void ForgetPoolThreads() {
  g_pool.started = 0;
  g_pool.busy.store(false, std::memory_order_relaxed);
}

// Runs worker on count threads of the pool; false (nothing run) when the pool is taken by another
// run or this is one of its threads.
bool RunOnPool(int count, void (*worker)(void*, WorkQueue&), void* job, WorkQueue& queue) {
  bool idle = false;
  if (t_inPool || !g_pool.busy.compare_exchange_strong(idle, true, std::memory_order_acquire)) return false;
  static const int forkHandler = pthread_atfork(nullptr, nullptr, ForgetPoolThreads);
  (void)forkHandler;
  if (g_pool.started < count) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kWorkerStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    for (; g_pool.started < count; g_pool.started++) {
      pthread_t thread;
      auto* start = new PoolThreadStart{g_pool.started, g_pool.run.load(std::memory_order_relaxed)};
      if (pthread_create(&thread, &attr, PoolThread, start) != 0)
        FatalError("RunWorkItems: cannot start worker thread %i", g_pool.started);
    }
    pthread_attr_destroy(&attr);
  }
  g_pool.worker = worker;
  g_pool.job = job;
  g_pool.queue = &queue;
  g_pool.finished.store(0, std::memory_order_relaxed);
  const long long run = (g_pool.run.load(std::memory_order_relaxed) / kRunStep + 1) * kRunStep + count;
  g_pool.run.store(run, std::memory_order_release);
  g_pool.run.notify_all();
  for (int done = g_pool.finished.load(std::memory_order_acquire); done != count;
       done = g_pool.finished.load(std::memory_order_acquire))
    g_pool.finished.wait(done, std::memory_order_acquire);
  g_pool.busy.store(false, std::memory_order_release);
  return true;
}

// A hand-out order that skipped or repeated an item would lose a result without a word.
void CheckHandOut(int count, const std::vector<int>& handOut) {
  if (static_cast<int>(handOut.size()) != count)
    FatalError("WorkQueue: %i items but a hand-out order of %i", count, static_cast<int>(handOut.size()));
  std::vector<bool> seen(handOut.size(), false);
  for (int item : handOut) {
    if (item < 0 || item >= count || seen[static_cast<size_t>(item)])
      FatalError("WorkQueue: item %i is out of range or handed out twice", item);
    seen[static_cast<size_t>(item)] = true;
  }
}

}  // namespace

int ClampThreadCount(int requested) {
  if (requested == -1) {
    // The library may return 0 when the processor count is unknown; the next test turns that into
    // 1.
    requested = static_cast<int>(std::thread::hardware_concurrency());
  }
  if (requested < 1) return 1;
  if (requested > MAX_THREADS) return MAX_THREADS;
  return requested;
}

void SetDefaultThreadCount() {
  settings.numthreads = ClampThreadCount(settings.numthreads);
  Print("%i threads\n", settings.numthreads);
}

std::string TimeLeftText(double elapsed, long long done, long long count) {
  if (done <= 0 || count <= done || !(elapsed >= 0)) return "";
  const double left = elapsed * static_cast<double>(count - done) / static_cast<double>(done);
  if (left < 1) return "";
  auto plural = [](long long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
  std::string text;
  if (left < 90) {
    text = plural(std::llround(left), "second");
  } else if (left < 5400) {
    text = plural(std::llround(left / 60), "minute");
  } else {
    const long long minutes = std::llround(left / 60);
    text = plural(minutes / 60, "hour");
    if (minutes % 60) text += " " + plural(minutes % 60, "minute");
  }
  return "about " + text + " left";
}

std::string RunSecondsText(int seconds) {
  return " (" + std::to_string(seconds) + (seconds == 1 ? " second)" : " seconds)");
}

namespace threads_internal {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

WorkQueue::WorkQueue(int count, Progress progress, const std::vector<int>* handOut, int workers, double (*clock)())
    : count_(count < 0 ? 0 : count),
      progress_(progress.show),
      handOut_(handOut),
      workers_(workers < 1 ? 1 : workers),
      clock_(clock) {
  if (handOut_) CheckHandOut(count_, *handOut_);
  if (progress_) start_ = lastEstimate_ = clock_();
}

// Called with the lock held, as the item at position is handed out: the worker asking has
// finished its last item, the others may still be busy with theirs.
void WorkQueue::PrintTimeLeft(bool newStep, int position) {
  const double now = clock_();
  const double elapsed = now - start_;
  if (elapsed < kEstimateAfterSeconds) return;
  if (!newStep && now - lastEstimate_.load(std::memory_order_relaxed) < kEstimateEverySeconds) return;
  const long long done = static_cast<long long>(position) - (workers_ - 1);
  const std::string left = TimeLeftText(elapsed, done, count_);
  if (left.empty()) return;
  lastEstimate_.store(now, std::memory_order_relaxed);
  Print(" (%s) ", left.c_str());
}

int WorkQueue::Next() {
  const int position = next_.fetch_add(1, std::memory_order_relaxed);
  if (position >= count_) {
    next_.store(count_, std::memory_order_relaxed);  // far from overflowing, however often asked
    return -1;
  }
  if (progress_) ShowProgress(position);
  return handOut_ ? (*handOut_)[static_cast<size_t>(position)] : position;
}

// The steps up to the one position falls in, each printed once and in order whichever worker
// gets there first, and the time left when it is due; the lock only when something may be.
void WorkQueue::ShowProgress(int position) {
  const int step = static_cast<int>(static_cast<long long>(position) * 10 / count_);
  if (step <= printedStep_.load(std::memory_order_acquire)) {
    if (position == 0) return;
    const double now = clock_();
    if (now - start_ < kEstimateAfterSeconds) return;
    if (now - lastEstimate_.load(std::memory_order_relaxed) < kEstimateEverySeconds) return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  bool newStep = false;
  for (int s = printedStep_.load(std::memory_order_relaxed) + 1; s <= step; s++) {
    // A step is printed when a position falls in it: the first that may is ceil(s x count / 10).
    const long long first = (static_cast<long long>(s) * count_ + 9) / 10;
    if (first <= position && first * 10 / count_ == s) {
      Print("%i...", s);
      newStep = true;
    }
  }
  if (step > printedStep_.load(std::memory_order_relaxed)) printedStep_.store(step, std::memory_order_release);
  if (position > 0) PrintTimeLeft(newStep, position);
}

void RunWorkers(int count, Progress progress, const std::vector<int>* handOut, void (*worker)(void*, WorkQueue&),
                void* job) {
  if (settings.numthreads == -1) SetDefaultThreadCount();
  int start = static_cast<int>(WallClockSeconds());
  settings.numthreads = ClampThreadCount(settings.numthreads);
  if (progress.pass) ReportPassBegin(progress.pass);
  if (progress.show && progress.pass) Print("%s: ", progress.pass);
  WorkQueue queue(count, progress, handOut, settings.numthreads);

  if (settings.numthreads == 1) {
    worker(job, queue);
  } else if (!RunOnPool(settings.numthreads, worker, job, queue)) {
    pthread_t threads[MAX_THREADS];
    WorkerStart starts[MAX_THREADS];
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kWorkerStackBytes);
    for (int i = 0; i < settings.numthreads; i++) {
      starts[i] = {worker, job, &queue};
      if (pthread_create(&threads[i], &attr, WorkerEntry, &starts[i]) != 0)
        FatalError("RunWorkItems: cannot start worker thread %i", i);
    }
    pthread_attr_destroy(&attr);
    for (int i = 0; i < settings.numthreads; i++) pthread_join(threads[i], nullptr);
  }

  if (progress.show) Print("%s\n", RunSecondsText(static_cast<int>(WallClockSeconds()) - start).c_str());
  if (progress.pass) ReportPassWork(progress.pass, count, settings.numthreads);
}

}  // namespace threads_internal

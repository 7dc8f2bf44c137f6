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

struct WorkerStart {
  void (*worker)(void*, WorkQueue&);
  void* job;
  WorkQueue* queue;
};

void* WorkerEntry(void* p) {
  const WorkerStart* start = static_cast<const WorkerStart*>(p);
  // A failed allocation on a worker ends the stage with the same error as on the main thread,
  // not with an abort.
  try {
    start->worker(start->job, *start->queue);
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory: an allocation failed");
  } catch (const std::length_error& e) {
    FatalError("Out of memory: %s", e.what());
  }
  return nullptr;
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
  } else {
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

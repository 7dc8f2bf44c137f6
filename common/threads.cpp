#include "common/threads.h"

#include <pthread.h>

#include <new>
#include <stdexcept>
#include <thread>

#include "common/console.h"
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

namespace threads_internal {

WorkQueue::WorkQueue(int count, bool showProgress, const std::vector<int>* handOut)
    : count_(count < 0 ? 0 : count), progress_(showProgress), handOut_(handOut) {
  if (handOut_) CheckHandOut(count_, *handOut_);
}

int WorkQueue::Next() {
  std::lock_guard<std::mutex> guard(lock_);
  if (next_ == count_) return -1;
  int step = static_cast<int>(static_cast<long long>(next_) * 10 / count_);
  if (step != lastStep_) {
    lastStep_ = step;
    if (progress_) Print("%i...", step);
  }
  const int position = next_++;
  return handOut_ ? (*handOut_)[static_cast<size_t>(position)] : position;
}

void RunWorkers(int count, bool showProgress, const std::vector<int>* handOut, void (*worker)(void*, WorkQueue&),
                void* job) {
  if (settings.numthreads == -1) SetDefaultThreadCount();
  int start = static_cast<int>(WallClockSeconds());
  settings.numthreads = ClampThreadCount(settings.numthreads);
  WorkQueue queue(count, showProgress, handOut);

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

  if (showProgress) Print(" (%i)\n", static_cast<int>(WallClockSeconds()) - start);
}

}  // namespace threads_internal

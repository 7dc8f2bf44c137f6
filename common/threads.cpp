#include "common/threads.h"

#include <pthread.h>

#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "common/console.h"
#include "common/settings.h"

struct SectionLock {
  std::mutex mutex;
};

namespace {

constexpr size_t kWorkerStackBytes = 4 * 1024 * 1024;

struct DispatchState {
  int next = 0;
  int count = 0;
  int lastStep = -1;
  bool progress = false;
  bool threaded = false;
  bool held = false;
  std::recursive_mutex* lock = nullptr;  // recursive, so that misuse is reported instead of hanging
};
DispatchState g_dispatch;

void (*g_itemFunction)(int) = nullptr;

void WorkerLoop(int) {
  for (;;) {
    int item = NextWorkItem();
    if (item == -1) break;
    g_itemFunction(item);
  }
}

struct ThreadStart {
  void (*function)(int);
  int argument;
};

void* ThreadEntry(void* p) {
  ThreadStart* start = static_cast<ThreadStart*>(p);
  // A failed allocation on a worker ends the stage with the same error as on the main thread,
  // not with an abort.
  try {
    start->function(start->argument);
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory: an allocation failed");
  } catch (const std::length_error& e) {
    FatalError("Out of memory: %s", e.what());
  }
  return nullptr;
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

void RunThreads(int count, bool showProgress, void (*threadFunction)(int)) {
  int start = static_cast<int>(WallClockSeconds());
  settings.numthreads = ClampThreadCount(settings.numthreads);
  g_dispatch.next = 0;
  g_dispatch.count = count < 0 ? 0 : count;
  g_dispatch.lastStep = -1;
  g_dispatch.progress = showProgress;
  g_dispatch.held = false;
  g_dispatch.lock = new std::recursive_mutex;
  g_dispatch.threaded = true;

  if (settings.numthreads == 1) {
    threadFunction(0);
  } else {
    pthread_t threads[MAX_THREADS];
    ThreadStart starts[MAX_THREADS];
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kWorkerStackBytes);
    for (int i = 0; i < settings.numthreads; i++) {
      starts[i] = {threadFunction, i};
      if (pthread_create(&threads[i], &attr, ThreadEntry, &starts[i]) != 0)
        FatalError("RunThreads: cannot start worker thread %i", i);
    }
    pthread_attr_destroy(&attr);
    for (int i = 0; i < settings.numthreads; i++) pthread_join(threads[i], nullptr);
  }

  g_dispatch.threaded = false;
  delete g_dispatch.lock;
  g_dispatch.lock = nullptr;
  if (showProgress) Print(" (%i)\n", static_cast<int>(WallClockSeconds()) - start);
}

void RunWorkItems(int count, bool showProgress, void (*item)(int)) {
  if (settings.numthreads == -1) SetDefaultThreadCount();
  g_itemFunction = item;
  RunThreads(count, showProgress, WorkerLoop);
  g_itemFunction = nullptr;
}

int NextWorkItem() {
  ThreadLock();
  int result = -1;
  if (g_dispatch.next != g_dispatch.count) {
    int step = static_cast<int>(static_cast<long long>(g_dispatch.next) * 10 / g_dispatch.count);
    if (step != g_dispatch.lastStep) {
      g_dispatch.lastStep = step;
      if (g_dispatch.progress) Print("%i...", step);
    }
    result = g_dispatch.next++;
  }
  ThreadUnlock();
  return result;
}

void ThreadLock() {
  if (!g_dispatch.threaded) return;
  g_dispatch.lock->lock();
  if (g_dispatch.held) FatalError("Recursive ThreadLock\n");
  g_dispatch.held = true;
}

void ThreadUnlock() {
  if (!g_dispatch.threaded) return;
  if (!g_dispatch.held) FatalError("ThreadUnlock without lock\n");
  g_dispatch.held = false;
  g_dispatch.lock->unlock();
}

SectionLock* CreateSectionLock() {
  if (ClampThreadCount(settings.numthreads) == 1) return nullptr;
  return new SectionLock;
}

void EnterSectionLock(SectionLock* lock) {
  if (lock) lock->mutex.lock();
}

void LeaveSectionLock(SectionLock* lock) {
  if (lock) lock->mutex.unlock();
}

void DestroySectionLock(SectionLock* lock) { delete lock; }

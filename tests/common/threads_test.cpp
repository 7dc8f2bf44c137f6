#include "common/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/settings.h"
#include "tests/support/testsupport.h"

namespace {

// Restores the automatic thread count when a test ends.
struct ThreadCount {
  explicit ThreadCount(int n) { settings.numthreads = n; }
  ~ThreadCount() { settings.numthreads = -1; }
};

TEST(Threads, EveryItemRunsExactlyOnce) {
  CaptureOutput out;
  for (int threads : {1, 2, 7, 64}) {
    for (int count : {0, 1, 3, 10, 25, 100000}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " items");
      ThreadCount t(threads);
      std::vector<std::atomic<int>> hits(count);
      RunWorkItems(count, false, [&hits](int item) { hits[item]++; });
      for (int i = 0; i < count; i++) ASSERT_EQ(hits[i].load(), 1) << i;
    }
  }
}

// A worker's scratch, which records where it was made and is marked while an item uses it.
struct TracedScratch {
  std::thread::id madeOn = std::this_thread::get_id();
  std::atomic<bool>* inUse = nullptr;
  int id = 0;
};

TEST(Threads, EveryWorkerBuildsItsOwnScratchOnce) {
  CaptureOutput out;
  for (int threads : {1, 4, 16}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ThreadCount t(threads);
    constexpr int kItems = 2000;
    std::atomic<int> built{0};
    std::vector<std::atomic<bool>> inUse(threads);
    std::mutex lock;
    std::map<int, std::set<std::thread::id>> usedOn;  // scratch id -> threads that used it
    std::atomic<int> shared{0}, foreign{0}, hits{0};
    auto make = [&] {
      TracedScratch s;
      s.id = built++;
      s.inUse = &inUse[static_cast<size_t>(s.id % threads)];
      return s;
    };
    RunWorkItems(kItems, false, make, [&](int item, TracedScratch& s) {
      if (s.inUse->exchange(true)) shared++;
      if (s.madeOn != std::this_thread::get_id()) foreign++;
      if (item % 100 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      {
        std::lock_guard<std::mutex> guard(lock);
        usedOn[s.id].insert(std::this_thread::get_id());
      }
      hits++;
      s.inUse->store(false);
    });
    EXPECT_EQ(built.load(), threads);
    EXPECT_EQ(hits.load(), kItems);
    EXPECT_EQ(shared.load(), 0);
    EXPECT_EQ(foreign.load(), 0);
    for (const auto& [id, on] : usedOn) EXPECT_EQ(on.size(), 1u) << "scratch " << id;
  }
}

// The threads that ran a job's items.
std::set<std::thread::id> WorkerThreads(int count) {
  std::mutex lock;
  std::set<std::thread::id> ids;
  RunWorkItems(count, false, [&](int) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::lock_guard<std::mutex> guard(lock);
    ids.insert(std::this_thread::get_id());
  });
  return ids;
}

// The workers wait for the next job instead of ending: the next job at the same count runs on
// the same threads, and one at a smaller count on some of them.
TEST(Threads, WorkersAreKeptForTheNextJob) {
  CaptureOutput out;
  ThreadCount t(6);
  const std::set<std::thread::id> first = WorkerThreads(200);
  EXPECT_FALSE(first.count(std::this_thread::get_id()));
  EXPECT_LE(first.size(), 6u);
  const std::set<std::thread::id> again = WorkerThreads(200);
  for (std::thread::id id : again) EXPECT_TRUE(first.count(id));
  settings.numthreads = 3;
  const std::set<std::thread::id> fewer = WorkerThreads(200);
  EXPECT_LE(fewer.size(), 3u);
  for (std::thread::id id : fewer) EXPECT_TRUE(first.count(id));
}

// A job started from an item, or from another thread while a job runs, gets workers of its own
// and runs every item once.
TEST(Threads, JobsStartedWhileAJobRunsRunEveryItemOnce) {
  CaptureOutput out;
  ThreadCount t(4);
  constexpr int kOuter = 8, kInner = 50;
  std::vector<std::atomic<int>> hits(kOuter * kInner + kInner);
  std::thread other([&] {
    for (int repeat = 0; repeat < 20; repeat++)
      RunWorkItems(kInner, false, [&](int item) {
        if (repeat == 0) hits[kOuter * kInner + item]++;
      });
  });
  RunWorkItems(kOuter, false,
               [&](int outer) { RunWorkItems(kInner, false, [&](int inner) { hits[outer * kInner + inner]++; }); });
  other.join();
  for (size_t i = 0; i < hits.size(); i++) ASSERT_EQ(hits[i].load(), 1) << i;
}

// A child forked after jobs have run has none of the parent's workers: its jobs start their own.
TEST(Threads, AForkedChildRunsJobsOnWorkersOfItsOwn) {
  CaptureOutput out;
  ThreadCount t(4);
  WorkerThreads(100);
  RunResult r = RunInChild(
      [](void*) {
        settings.numthreads = 4;
        for (int repeat = 0; repeat < 3; repeat++) {
          std::atomic<int> hits{0};
          RunWorkItems(100, false, [&hits](int) { hits++; });
          printf("hits %d\n", hits.load());
        }
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "hits 100\nhits 100\nhits 100\n");
}

TEST(Threads, OneThreadRunsItemsInOrderOnTheCaller) {
  CaptureOutput out;
  ThreadCount t(1);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> order;
  bool onCaller = true;
  int built = 0;
  RunWorkItems(
      5, false,
      [&] {
        built++;
        return std::this_thread::get_id();
      },
      [&](int item, std::thread::id& madeOn) {
        order.push_back(item);
        onCaller = onCaller && std::this_thread::get_id() == caller && madeOn == caller;
      });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(onCaller);
}

// Items finish out of order (the low items take longest); consume still sees them in item
// order, one at a time, with the result its item produced.
TEST(Threads, InOrderMergeConsumesInItemOrder) {
  CaptureOutput out;
  constexpr int kItems = 60;
  std::vector<int> reversed;
  for (int i = kItems - 1; i >= 0; i--) reversed.push_back(i);
  const std::vector<int>* handOuts[] = {nullptr, &reversed};
  for (int threads : {1, 8}) {
    for (const std::vector<int>* handOut : handOuts) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << (handOut ? "reversed" : "increasing"));
      ThreadCount t(threads);
      std::mutex lock;
      std::vector<int> produced, consumed;
      std::atomic<bool> consuming{false};
      std::atomic<int> overlaps{0}, wrong{0};
      RunWorkItemsInOrder(
          kItems, false, [] { return 0; },
          [&](int item, int&) {
            {
              std::lock_guard<std::mutex> guard(lock);
              produced.push_back(item);
            }
            if (item < 8) std::this_thread::sleep_for(std::chrono::milliseconds(8 - item));
            return std::vector<int>(3, item * 7);
          },
          [&](int item, std::vector<int>&& result) {
            if (consuming.exchange(true)) overlaps++;
            if (result != std::vector<int>(3, item * 7)) wrong++;
            consumed.push_back(item);
            consuming.store(false);
          },
          handOut);
      std::vector<int> all(kItems);
      for (int i = 0; i < kItems; i++) all[i] = i;
      EXPECT_EQ(consumed, all);
      EXPECT_EQ(overlaps.load(), 0);
      EXPECT_EQ(wrong.load(), 0);
      std::multiset<int> once(produced.begin(), produced.end());
      EXPECT_EQ(once, std::multiset<int>(all.begin(), all.end()));
      // One thread takes the items exactly in the order they are handed out.
      if (threads == 1) {
        EXPECT_EQ(produced, handOut ? reversed : all);
      }
    }
  }
}

TEST(Threads, AHandOutOrderThatRepeatsAnItemIsFatal) {
  RunResult r = RunInChild(
      [](void*) {
        settings.numthreads = 2;
        std::vector<int> order = {0, 2, 2};
        RunWorkItemsInOrder(
            3, false, [] { return 0; }, [](int item, int&) { return item; }, [](int, int&&) {}, &order);
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("WorkQueue: item 2 is out of range or handed out twice"), std::string::npos) << r.output;
}

// The pass's name, the steps and the seconds with their unit, each a message of its own so that a
// reader of the "%i..." steps still finds them.
TEST(Threads, ProgressShowsThePassTenStepsAndTheSeconds) {
  struct Case {
    int count;
    Progress progress;
    const char* pattern;
  } cases[] = {
      {3, "TraceGrid", R"(TraceGrid: 0\.\.\.3\.\.\.6\.\.\. \((0 seconds|1 second)\)\n)"},
      {0, "Vertex Lighting", R"(Vertex Lighting:  \((0 seconds|1 second)\)\n)"},
      {1000, "RunPassageFlow",
       R"(RunPassageFlow: 0\.\.\.1\.\.\.2\.\.\.3\.\.\.4\.\.\.5\.\.\.6\.\.\.7\.\.\.8\.\.\.9\.\.\. \((0 seconds|1 second)\)\n)"},
      {10, true,
       R"(0\.\.\.1\.\.\.2\.\.\.3\.\.\.4\.\.\.5\.\.\.6\.\.\.7\.\.\.8\.\.\.9\.\.\. \((0 seconds|1 second)\)\n)"},
      {10, false, ""},
  };
  for (const Case& c : cases) {
    // Many workers race for the steps of short items; each is printed once, in order.
    for (int threads : {1, 4, 16}) {
      CaptureOutput out;
      ThreadCount t(threads);
      RunWorkItems(c.count, c.progress, [](int) {});
      EXPECT_TRUE(std::regex_match(out.text(), std::regex(c.pattern))) << c.count << ": " << out.text();
    }
  }
  // The steps stay messages of their own: the name, ten steps and the seconds.
  CaptureOutput out;
  ThreadCount t(2);
  RunWorkItems(100, "TraceLtm", [](int) {});
  EXPECT_EQ(out.levels().size(), 12u) << out.text();
}

TEST(Threads, TheTimeLeftIsWhatTheItemsDoneSoFarTook) {
  struct Case {
    double elapsed;
    long long done, count;
    const char* text;
  } cases[] = {
      {10, 10, 100, "about 2 minutes left"},  // 90 seconds
      {20, 20, 100, "about 80 seconds left"},
      {5, 50, 100, "about 5 seconds left"},
      {1, 1, 2, "about 1 second left"},
      {60, 1, 61, "about 60 minutes left"},
      {3600, 2, 5, "about 1 hour 30 minutes left"},
      {7200, 1, 2, "about 2 hours left"},
      {30, 1, 3, "about 60 seconds left"},
      {0.5, 99, 100, ""},  // under a second
      {10, 0, 100, ""},    // nothing done yet
      {10, 100, 100, ""},  // all done
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeLeftText(c.elapsed, c.done, c.count), c.text) << c.elapsed << " " << c.done << " " << c.count;
  }
  EXPECT_EQ(RunSecondsText(0), " (0 seconds)");
  EXPECT_EQ(RunSecondsText(1), " (1 second)");
  EXPECT_EQ(RunSecondsText(75), " (75 seconds)");
}

double g_fakeNow = 0;
double FakeClock() { return g_fakeNow; }

// Each item takes one second of the fake clock; every Next but the first comes as an item is done.
std::string HandOutAll(int count, int workers) {
  CaptureOutput out;
  g_fakeNow = 0;
  threads_internal::WorkQueue queue(count, "Pass", nullptr, workers, FakeClock);
  while (queue.Next() != -1) g_fakeNow += 1;
  return out.text();
}

// A run longer than a few seconds says how long it has left at every step, and between steps
// that are far apart; a short one never does.
TEST(Threads, LongRunsEstimateTheTimeLeftAsTheyGo) {
  EXPECT_EQ(HandOutAll(100, 1),
            "0...1... (about 2 minutes left) 2... (about 80 seconds left) 3... (about 70 seconds left) 4... (about 60 "
            "seconds left) 5... (about 50 seconds left) 6... (about 40 seconds left) 7... (about 30 seconds left) "
            "8... (about 20 seconds left) 9... (about 10 seconds left) ");
  // Items still running on the other workers are not counted as done.
  EXPECT_EQ(HandOutAll(20, 3).substr(0, 37), "0...1...2... (about 36 seconds left) ");
  // Steps 100 seconds apart: an estimate every 30 seconds between them.
  const std::string slow = HandOutAll(1000, 1);
  const std::string firstStep = slow.substr(0, slow.find("1..."));
  EXPECT_EQ(firstStep, "0... (about 16 minutes left)  (about 16 minutes left)  (about 15 minutes left) ");
  EXPECT_EQ(HandOutAll(2, 1), "0...5...");
}

TEST(Threads, TheCountIsDecidedAtTheFirstRun) {
  CaptureOutput out;
  settings.numthreads = -1;
  RunWorkItems(2, false, [](int) {});
  EXPECT_EQ(out.text(), std::to_string(ClampThreadCount(-1)) + " threads\n");
  EXPECT_EQ(settings.numthreads, ClampThreadCount(-1));
  settings.numthreads = -1;
}

TEST(Threads, CountsAreKeptWithinRange) {
  int processors = static_cast<int>(std::thread::hardware_concurrency());
  int automatic = processors < 1 ? 1 : (processors > MAX_THREADS ? MAX_THREADS : processors);
  EXPECT_EQ(ClampThreadCount(-1), automatic);
  EXPECT_EQ(ClampThreadCount(0), 1);
  EXPECT_EQ(ClampThreadCount(-5), 1);
  EXPECT_EQ(ClampThreadCount(7), 7);
  EXPECT_EQ(ClampThreadCount(999), MAX_THREADS);

  CaptureOutput out;
  settings.numthreads = -1;
  SetDefaultThreadCount();
  EXPECT_EQ(out.text(), std::to_string(automatic) + " threads\n");
  settings.numthreads = -1;
}

// Leaves about 3 MB of stack in use at its deepest point.
int DeepRecursion(int depth) {
  // Volatile, and read again after the recursive call, so that the compiler has to keep each frame
  // on the stack.
  volatile char frame[1024];
  memset(const_cast<char*>(frame), depth & 0xff, sizeof(frame));
  if (depth == 0) return frame[0];
  return DeepRecursion(depth - 1) + frame[depth % sizeof(frame)];
}

TEST(Threads, WorkersHaveLargeStacks) {
  CaptureOutput out;
  ThreadCount t(4);
  std::atomic<int> done{0};
  RunWorkItems(8, false, [&done](int) {
    DeepRecursion(2800);
    done++;
  });
  EXPECT_EQ(done.load(), 8);
}

TEST(Threads, AFatalErrorInAWorkerEndsTheProcessOnce) {
  RunResult r = RunInChild(
      [](void*) {
        settings.numthreads = 8;
        RunWorkItems(64, false, [](int item) {
          if (item % 3 == 0) FatalError("item %d failed", item);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.signal, 0);
  size_t first = r.output.find("************ ERROR ************");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(r.output.find("************ ERROR ************", first + 1), std::string::npos);
}

// A failed allocation in an item or in a worker's scratch ends the run with the out-of-memory
// error, not with an abort.
TEST(Threads, AFailedAllocationInAWorkerIsAnErrorNotAnAbort) {
  void (*runs[])(void*) = {
      [](void*) {
        settings.numthreads = 4;
        RunWorkItems(8, false, [](int item) {
          if (item == 5) throw std::bad_alloc();
        });
      },
      [](void*) {
        settings.numthreads = 4;
        std::atomic<int> built{0};
        RunWorkItems(
            8, false,
            [&built] {
              if (++built == 3) throw std::bad_alloc();
              return 0;
            },
            [](int, int&) {});
      },
  };
  for (auto run : runs) {
    RunResult r = RunInChild(run, nullptr);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_NE(r.output.find("Out of memory: an allocation failed"), std::string::npos) << r.output;
  }
}

}  // namespace

#include "common/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <regex>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/settings.h"
#include "tests/support/testsupport.h"

namespace {

std::vector<std::atomic<int>>* g_hits = nullptr;
std::vector<int> g_order;
std::thread::id g_caller;
bool g_onCaller = true;

TEST(Threads, EveryItemRunsExactlyOnce) {
  CaptureOutput out;
  for (int threads : {1, 2, 7, 64}) {
    for (int count : {0, 1, 3, 10, 25, 100000}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " items");
      std::vector<std::atomic<int>> hits(count);
      g_hits = &hits;
      settings.numthreads = threads;
      RunWorkItems(count, false, [](int item) { (*g_hits)[item]++; });
      for (int i = 0; i < count; i++) ASSERT_EQ(hits[i].load(), 1) << i;
    }
  }
  settings.numthreads = -1;
}

TEST(Threads, OneThreadRunsItemsInOrderOnTheCaller) {
  CaptureOutput out;
  settings.numthreads = 1;
  g_order.clear();
  g_caller = std::this_thread::get_id();
  g_onCaller = true;
  RunWorkItems(5, false, [](int item) {
    g_order.push_back(item);
    g_onCaller = g_onCaller && std::this_thread::get_id() == g_caller;
  });
  EXPECT_EQ(g_order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(g_onCaller);
  EXPECT_EQ(CreateSectionLock(), nullptr);
  EnterSectionLock(nullptr);
  LeaveSectionLock(nullptr);
  settings.numthreads = -1;
}

TEST(Threads, ProgressShowsTenStepsAndTheSeconds) {
  struct Case {
    int count;
    const char* pattern;
  } cases[] = {
      {3, R"(0\.\.\.3\.\.\.6\.\.\. \([01]\)\n)"},
      {0, R"( \([01]\)\n)"},
      {1000, R"(0\.\.\.1\.\.\.2\.\.\.3\.\.\.4\.\.\.5\.\.\.6\.\.\.7\.\.\.8\.\.\.9\.\.\. \([01]\)\n)"},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 4}) {
      CaptureOutput out;
      settings.numthreads = threads;
      RunWorkItems(c.count, true, [](int) {});
      EXPECT_TRUE(std::regex_match(out.text(), std::regex(c.pattern))) << c.count << ": " << out.text();
    }
  }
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
  volatile char frame[1024];
  memset(const_cast<char*>(frame), depth & 0xff, sizeof(frame));
  if (depth == 0) return frame[0];
  return DeepRecursion(depth - 1) + frame[depth % sizeof(frame)];
}

TEST(Threads, WorkersHaveLargeStacks) {
  CaptureOutput out;
  settings.numthreads = 4;
  static std::atomic<int> done;
  done = 0;
  RunWorkItems(8, false, [](int) {
    DeepRecursion(2800);
    done++;
  });
  EXPECT_EQ(done.load(), 8);
  settings.numthreads = -1;
}

TEST(Threads, LockMisuseIsFatal) {
  RunResult r = RunInChild(
      [](void*) {
        settings.numthreads = 2;
        RunWorkItems(1, false, [](int) {
          ThreadLock();
          ThreadLock();
        });
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Recursive ThreadLock\n"), std::string::npos) << r.output;

  r = RunInChild(
      [](void*) {
        settings.numthreads = 2;
        RunWorkItems(1, false, [](int) { ThreadUnlock(); });
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("ThreadUnlock without lock\n"), std::string::npos) << r.output;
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

TEST(Threads, AFailedAllocationInAWorkerIsAnErrorNotAnAbort) {
  RunResult r = RunInChild(
      [](void*) {
        settings.numthreads = 4;
        RunWorkItems(8, false, [](int item) {
          if (item == 5) throw std::bad_alloc();
        });
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.output.find("Out of memory: an allocation failed"), std::string::npos) << r.output;
}

}  // namespace

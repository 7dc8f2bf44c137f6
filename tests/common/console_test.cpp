#include "common/console.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "tests/support/testsupport.h"

namespace {

TEST(Console, VerboseMessagesNeedTheFlag) {
  CaptureOutput out;
  settings.verbose = false;
  PrintMessage(MSG_VERBOSE, "hidden %d\n", 1);
  Print("shown %d\n", 2);
  settings.verbose = true;
  PrintMessage(MSG_VERBOSE, "detail\n");
  settings.verbose = false;
  PrintMessage(MSG_WARNING, "WARNING: %s\n", "x");
  EXPECT_EQ(out.text(), "shown 2\ndetail\nWARNING: x\n");
  EXPECT_EQ(out.levels(), (std::vector<int>{MSG_STANDARD, MSG_VERBOSE, MSG_WARNING}));
}

TEST(Console, TextIsNeverFormattedTwice) {
  CaptureOutput out;
  // The argument is full of conversions. Formatting the finished text again would read arguments
  // that do not exist, and %n would even write through one.
  Print("%s", "100%s %d %n");
  EXPECT_EQ(out.text(), "100%s %d %n");
}

TEST(Console, LongMessagesAreCutToTheBuffer) {
  CaptureOutput out;
  std::string big(10000, 'x');
  Print("%s", big.c_str());
  EXPECT_EQ(out.text(), std::string(MAX_MESSAGE_CHARS, 'x'));
}

TEST(FatalError, FramesTheTextAndExitsWithStatusOne) {
  RunResult r = RunInChild([](void*) { FatalError("bad %s %d", "thing", 7); }, nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "************ ERROR ************\nbad thing 7\n");

  // A maximal text is cut, never overflowing the framing buffer.
  r = RunInChild([](void*) { FatalError("%s", std::string(9000, 'e').c_str()); }, nullptr);
  EXPECT_EQ(r.exitCode, 1);
  // The banner counts towards the limit, so the whole output, not just the text, has this length.
  EXPECT_EQ(r.output.size(), static_cast<size_t>(MAX_MESSAGE_CHARS));
}

// The pause before the connection closes is made only while the sink has an editor connected:
// the error first, then the pause, then the close; a run without an editor ends at once.
TEST(FatalError, PausesBeforeClosingOnlyWhileAnEditorIsConnected) {
  struct Case {
    bool (*connected)();
    const char* output;
  };
  const Case cases[] = {
      {nullptr, "************ ERROR ************\nbad 1\nclose\n"},
      {[] { return false; }, "************ ERROR ************\nbad 1\nclose\n"},
      {[] { return true; }, "************ ERROR ************\nbad 1\npause\nclose\n"},
  };
  for (const Case& c : cases) {
    RunResult r = RunInChild(
        [](void* context) {
          SetMessageSink({[](int, const char* text) { WriteConsole(text); }, [] { WriteConsole("close\n"); },
                          static_cast<const Case*>(context)->connected});
          SetFatalPause([] { WriteConsole("pause\n"); });
          FatalError("bad %d", 1);
        },
        const_cast<Case*>(&c));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, c.output);
  }
}

// The fuzz harnesses stop a fatal input with a hook, and the process goes on; without the hook
// the fatal path is the usual one.
TEST(FatalError, AHookTakesTheTextInsteadOfEndingTheProcess) {
  struct Stopped {
    std::string text;
  };
  SetFatalErrorHook([](const char* text) { throw Stopped{text}; });
  CaptureOutput out;
  std::string caught;
  try {
    FatalError("bad %s %d", "input", 3);
  } catch (const Stopped& s) {
    caught = s.text;
  }
  SetFatalErrorHook(nullptr);
  EXPECT_EQ(caught, "bad input 3");
  EXPECT_EQ(out.text(), "") << "the hook path prints nothing";
  EXPECT_FALSE(FatalErrorInProgress());
}

TEST(FatalError, ManyThreadsFailingTogetherReportOnce) {
  RunResult r = RunInChild(
      [](void*) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; i++) threads.emplace_back([i] { FatalError("worker %d failed", i); });
        for (auto& t : threads) t.join();
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  size_t first = r.output.find("************ ERROR ************");
  ASSERT_NE(first, std::string::npos);
  // Searching from first + 1 finds any second banner.
  EXPECT_EQ(r.output.find("************ ERROR ************", first + 1), std::string::npos) << r.output;
}

}  // namespace

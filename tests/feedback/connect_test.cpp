// The zcomp binary run against a listener that plays the editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/feedback/loopback.h"
#include "tests/support/testsupport.h"

namespace {

// A game tree whose path holds characters that XML must escape; the run prints that path.
struct AwkwardTree {
  TempDir root;
  // The name mixes a raw & and < with text that already looks like an entity. If the sender passed
  // &lt; through as it stands, the parser would turn it into < and the compared texts would
  // differ.
  std::string mapsDir() const { return root / "a&b<c&lt;d/vexon/maingame/maps"; }
  std::string level() const { return mapsDir() + "/example.bsp"; }
  // The directories come first because copy_file does not create the parents of its target.
  AwkwardTree() {
    std::filesystem::create_directories(mapsDir());
    std::filesystem::copy_file(SourcePath("examples/vexon/maingame/maps/example.bsp"), level());
  }
};

// What the editor must see: everything printed after the connection opened (the banner comes
// before -connect is acted on).
std::string AfterBanner(const std::string& output) {
  // The result is empty when the marker is missing, so a test that compares two such results needs
  // its own check that the text is there.
  size_t start = output.find("gamedir: ");
  return start == std::string::npos ? std::string() : output.substr(start);
}

TEST(ConnectTest, TheEditorSeesEveryConsoleMessageOfARun) {
  AwkwardTree tree;
  LoopbackListener listener;
  // The thread reads while the binary runs. Finish joins it later, normally once the run has
  // closed its end.
  listener.Start(ListenMode::ReadAll);
  RunResult run = RunZcomp({"-connect", listener.address(), "-info", tree.level()});
  ParsedStream stream = ParseFeedbackBytes(listener.Finish());

  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(stream.wellFormed);
  EXPECT_EQ(stream.header, kStreamHeader);
  std::string expected = AfterBanner(run.output);
  // This shows that the awkward path was printed unescaped, and it keeps the next check from
  // passing on two empty strings.
  ASSERT_NE(expected.find("a&b<c&lt;d"), std::string::npos) << run.output;
  // The parser has already undone the escaping, so equality covers order, completeness and
  // escaping at once.
  EXPECT_EQ(MessageTexts(stream), expected);
  for (const ParsedElement& e : stream.elements) EXPECT_EQ(e.level, "1") << e.text;
  ASSERT_FALSE(stream.elements.empty());
  EXPECT_EQ(stream.elements.back().text, "Disconnecting\n");
}

TEST(ConnectTest, AFailingRunSendsItsErrorBeforeExiting) {
  GameTree tree;
  LoopbackListener listener;
  listener.Start(ListenMode::ReadAll);
  RunResult run = RunZcomp({"-connect", listener.address(), "-info", tree.mapsDir() + "/missing.bsp"});
  ParsedStream stream = ParseFeedbackBytes(listener.Finish());

  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(stream.wellFormed);
  ASSERT_GE(stream.elements.size(), 2u);
  // The farewell is last, so the error sits one before it. The size check above keeps this index
  // from wrapping below zero.
  const ParsedElement& error = stream.elements[stream.elements.size() - 2];
  EXPECT_EQ(error.level, "3");
  // With position 0, rfind can match only at the start, which makes this a prefix test.
  EXPECT_EQ(error.text.rfind("************ ERROR ************\n", 0), 0u) << error.text;
  EXPECT_NE(error.text.find("missing.bsp"), std::string::npos) << error.text;
  EXPECT_EQ(stream.elements.back().text, "Disconnecting\n");
  EXPECT_EQ(MessageTexts(stream), AfterBanner(run.output));
}

TEST(ConnectTest, WithoutAnEditorTheConsoleShowsTheSameMessages) {
  AwkwardTree tree;
  LoopbackListener listener;
  listener.Start(ListenMode::ReadAll);
  RunResult connected = RunZcomp({"-connect", listener.address(), "-info", tree.level()});
  listener.Finish();
  RunResult alone = RunZcomp({"-info", tree.level()});
  ASSERT_EQ(alone.exitCode, 0);
  // The farewell is the one permitted difference, since only the connected run has a connection to
  // close.
  EXPECT_EQ(AfterBanner(connected.output), AfterBanner(alone.output) + "Disconnecting\n");
}

TEST(ConnectTest, TheModDirectoryWarningIsOneMessageOfTwoLines) {
  GameTree tree;
  std::filesystem::copy_file(SourcePath("examples/vexon/maingame/maps/example.bsp"), tree.mapsDir() + "/m.bsp");
  LoopbackListener listener;
  listener.Start(ListenMode::ReadAll);
  RunResult run = RunZcomp({"-connect", listener.address(), "-fs_game", "mymod", "-info", tree.mapsDir() + "/m.bsp"});
  ParsedStream stream = ParseFeedbackBytes(listener.Finish());
  ASSERT_TRUE(stream.wellFormed) << run.output;
  std::vector<const ParsedElement*> warnings;
  for (const ParsedElement& e : stream.elements) {
    // Either line is enough for a match, so a warning sent as two elements would be collected
    // twice and fail the count of one.
    if (e.text.find("-moddir") != std::string::npos || e.text.find("Check your setup") != std::string::npos)
      warnings.push_back(&e);
  }
  ASSERT_EQ(warnings.size(), 1u) << run.output;
  EXPECT_EQ(warnings[0]->level, "3");
  EXPECT_EQ(warnings[0]->text,
            "WARNING: usage of -moddir switch for a map that's not in \"addongame/\"\n"
            "Check your setup if things don't work right\n");
}

struct UnhelpfulEditor {
  const char* name;
  ListenMode mode;
};

// GoogleTest finds this overload through the namespace of the struct and prints the name instead
// of raw bytes.
void PrintTo(const UnhelpfulEditor& e, std::ostream* os) { *os << e.name; }

class UnhelpfulEditorTest : public testing::TestWithParam<UnhelpfulEditor> {};

// An editor that leaves at once or never reads must not stop or kill the run.
TEST_P(UnhelpfulEditorTest, TheRunStillFinishes) {
  AwkwardTree tree;
  // A small receive buffer makes unread data back up to the sender sooner.
  LoopbackListener listener(4096);
  listener.Start(GetParam().mode);
  std::vector<std::string> args = {"-connect", listener.address(), "-info"};
  for (int i = 0; i < 200; i++) args.push_back(tree.level());
  RunResult run = RunZcomp(args);
  // In HoldThenRead mode the listener starts reading only now, after the run has ended, unless its
  // own 30 second limit passed earlier.
  listener.Finish();
  // Writing to a socket whose peer has closed raises SIGPIPE, which ends a process by default; a
  // zero here shows that the run was not killed.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 0) << run.output.substr(0, 2000);
  size_t reports = 0;
  const std::string line = "example.bsp: " + std::to_string(ReadBinaryFile(tree.level()).size()) + "\n";
  for (size_t pos = run.output.find(line); pos != std::string::npos; pos = run.output.find(line, pos + 1)) reports++;
  EXPECT_EQ(reports, 200u) << "every file was reported";
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Editors, UnhelpfulEditorTest,
                         testing::Values(UnhelpfulEditor{"LeavesAfterTheHeader", ListenMode::CloseAfterFirst},
                                         UnhelpfulEditor{"NeverReads", ListenMode::HoldThenRead}),
                         [](const testing::TestParamInfo<UnhelpfulEditor>& info) { return info.param.name; });

}  // namespace

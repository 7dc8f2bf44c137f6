/*
 * Checks how script text, from memory or from mounted files, is split into tokens, how its lines
 * are counted and what the fatal errors say. A test opens a script, then calls NextToken, which
 * leaves its result in the global tokenizer: the text in token, the line in scriptLine. Its
 * argument says whether the read may go on to a later line; with false, a line that ends first is
 * a fatal error. Fatal cases run in a child process, because the error exits. The include tests
 * also write files into a temporary game folder, which has to be mounted before a script is opened
 * from it.
 */
#include "common/tokenizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/vfs.h"
#include "tests/common/fixtures.h"
#include "tests/support/testsupport.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

namespace {

// The tokenizer and the mounted folders are global state, so it is cleared before each test and
// again after it; a script left open would otherwise reach into the next test.
class TokenizerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllState(); }
  void TearDown() override { ResetAllState(); }
};

// Reads from the current position, so after some NextToken calls it gives the rest of the script.
// Each token is copied into a string, because the next read overwrites tokenizer.token.
std::vector<std::string> ReadAll() {
  std::vector<std::string> tokens;
  while (NextToken(true)) tokens.push_back(tokenizer.token);
  return tokens;
}

// The size is passed along, so a zero byte does not end the text: "a\0b" is read as three bytes
// and gives two tokens.
std::vector<std::string> TokensOf(const std::string& text) {
  OpenScriptMemory(text.data(), static_cast<int>(text.size()));
  return ReadAll();
}

TEST_F(TokenizerTest, SplitsTextIntoTokens) {
  using Tokens = std::vector<std::string>;
  // 1023 characters is the longest token accepted, quoted or not; one more is fatal, as
  // FatalErrorsReportTheLine checks.
  const std::string longest(1023, 'a');
  struct Case {
    std::string text;
    Tokens tokens;
  } cases[] = {
      {"alpha beta\ngamma", {"alpha", "beta", "gamma"}},
      {"abc;def\nx", {"abc", "x"}},
      {"\"a b ; c\nd\" \"\" e", {"a b ; c\nd", "", "e"}},
      {"/* a/b * c */ z", {"z"}},
      {"/* textures/*.tga */ z /**/ w", {"z", "w"}},
      {"// x\n y", {"y"}},
      {"# x\ny", {"y"}},
      {"a//b", {"a//b"}},
      {"a/b / c", {"a/b", "/", "c"}},
      {"one\xE9two", {"one", "two"}},
      {"a\"b\" c", {"a\"b\"", "c"}},
      {"x /* never closed\n y", {"x"}},
      {"x // no line feed at the end", {"x"}},
      {"\"open quote", {"open quote"}},
      {" \t\r\n\n", {}},
      {"", {}},
      {std::string("a\0b", 3), {"a", "b"}},
      {longest + " " + "\"" + longest + "\"", {longest, longest}},
      {"{\n\"classname\" \"worldspawn\"\n}\n", {"{", "classname", "worldspawn", "}"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TokensOf(c.text), c.tokens) << "text: " << c.text;
}

// TokenOnLine tells whether another token follows on the current line without reading it: true
// after alpha, false after beta, whose line ends, and false at the end of the text.
TEST_F(TokenizerTest, TokenOnLineAndPushBack) {
  const std::string text = "alpha beta\ngamma";
  OpenScriptMemory(text.data(), static_cast<int>(text.size()));
  ASSERT_TRUE(NextToken(true));
  EXPECT_TRUE(TokenOnLine());
  ASSERT_TRUE(NextToken(true));
  EXPECT_STREQ(tokenizer.token, "beta");
  EXPECT_FALSE(TokenOnLine());
  ASSERT_TRUE(NextToken(true));
  EXPECT_STREQ(tokenizer.token, "gamma");
  PushBackToken();
  // A pushed back token is returned again even when crossing lines is not allowed, since no new
  // text is read for it.
  ASSERT_TRUE(NextToken(false));
  EXPECT_STREQ(tokenizer.token, "gamma");
  EXPECT_FALSE(TokenOnLine());
  // Reading at the end returns false, and asking again is harmless and gives the same answer.
  EXPECT_FALSE(NextToken(true));
  EXPECT_FALSE(NextToken(true));
}

// The matrix is stored row by row, so the 4 that starts the second row is m[3]. The vector is read
// from the same script right after it, which works only if ParseMatrix2D has also consumed its
// outer closing parenthesis.
TEST_F(TokenizerTest, NumberLists) {
  const std::string text = "( ( 1 2 3 ) ( 4 5.5 -6 ) ) ( 7 8 )";
  OpenScriptMemory(text.data(), static_cast<int>(text.size()));
  float m[6];
  ParseMatrix2D(2, 3, m);
  EXPECT_THAT(m, ::testing::ElementsAre(1, 2, 3, 4, 5.5f, -6));
  float v[2];
  ParseVector1D(2, v);
  EXPECT_THAT(v, ::testing::ElementsAre(7, 8));
}

// A script opened after another counts from 1 again.
TEST_F(TokenizerTest, EveryOpenedScriptCountsItsLinesFromOne) {
  const std::string first = "a\nb\nc\nd\n";
  OpenScriptMemory(first.data(), static_cast<int>(first.size()));
  while (NextToken(true)) {
  }
  // Four line feeds were crossed, so the count is 1 + 4 = 5, one past the last line with text.
  EXPECT_EQ(tokenizer.scriptLine, 5);
  const std::string second = "x\ny";
  OpenScriptMemory(second.data(), static_cast<int>(second.size()));
  // The count is back at 1 as soon as the script is opened, before any token is read.
  EXPECT_EQ(tokenizer.scriptLine, 1);
  ASSERT_TRUE(NextToken(true));
  EXPECT_EQ(tokenizer.scriptLine, 1);
  ASSERT_TRUE(NextToken(true));
  EXPECT_EQ(tokenizer.scriptLine, 2);
}

// Fatal errors with the line numbers they report: the line being read, from 1 (line feeds inside
// quoted tokens do not count).
TEST_F(TokenizerTest, FatalErrorsReportTheLine) {
  // The steps run in the child after the text is opened; the message is what must directly follow
  // the error banner.
  struct Case {
    const char* what;
    std::string text;
    std::function<void()> steps;
    std::string message;
  };
  // Makes a step that reads n tokens across lines. The count n is captured by value, because the
  // returned function outlives the call. With cross(2) on an overlong second token, the second
  // read itself is the one that fails.
  auto cross = [](int n) {
    return [n] {
      for (int i = 0; i < n; i++) NextToken(true);
    };
  };
  const Case cases[] = {
      {"value on the next line", "x\ny\nkey\nvalue",
       [&] {
         cross(3)();
         NextToken(false);
       },
       "Line 3 is incomplete\n"},
      {"value missing at the end", "x\nkey",
       [&] {
         cross(2)();
         NextToken(false);
       },
       "Line 2 is incomplete\n"},
      {"comment where a value is due", "a\nkey // note\nv",
       [&] {
         cross(2)();
         NextToken(false);
       },
       "Line 2 is incomplete\n"},
      {"semicolon where a value is due", "a\nkey;v",
       [&] {
         cross(2)();
         NextToken(false);
       },
       "Line 2 is incomplete\n"},
      {"block comment where a value is due", "key /* v */ v",
       [&] {
         // The v after the comment is on the same line, yet the read fails: a block comment ends
         // the search for a value just as a line's end does.
         cross(1)();
         NextToken(false);
       },
       "Line 1 is incomplete\n"},
      {"quoted line feeds are not counted", "\"a\nb\nc\"\nkey\nv",
       [&] {
         cross(2)();
         NextToken(false);
       },
       "Line 2 is incomplete\n"},
      {"block comment line feeds are counted", "/*\n\n\n*/ key\nv",
       [&] {
         // Here the three line feeds do count: 1 + 3 = 4.
         cross(1)();
         NextToken(false);
       },
       "Line 4 is incomplete\n"},
      {"token of 1024 characters", "x\n\n" + std::string(1024, 'a'), cross(2), "Token too large on line 3\n"},
      {"quoted token of 1024 characters", "x\n\"" + std::string(1024, 'a') + "\"", cross(2),
       "Token too large on line 2\n"},
      {"vector across lines", "\n( 1 2\n3 )",
       [] {
         // The opening parenthesis may stand on a later line, but the numbers have to follow it on
         // that same line.
         float v[3];
         ParseVector1D(3, v);
       },
       "Line 2 is incomplete\n"},
      {"wrong token", "x\n(",
       [&] {
         cross(1)();
         MatchToken("{");
       },
       "MatchToken( \"{\" ) failed at line 2 in file memory buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The error text is matched on the child's stderr, so the messages are sent there before
    // anything can fail.
    EXPECT_EXIT(
        {
          FatalMessagesToStderr();
          OpenScriptMemory(c.text.data(), static_cast<int>(c.text.size()));
          c.steps();
        },
        ::testing::ExitedWithCode(1), HasSubstr("************ ERROR ************\n" + c.message));
  }
}

// Every tokenizer error names the script after its text (whatever line it counts).
TEST_F(TokenizerTest, FatalErrorsNameTheScript) {
  // One text serves both errors: a value due on key's line fails before the long token is reached,
  // while three reads across lines run into its 1100 characters.
  const std::string text = "key\nvalue " + std::string(1100, 'z');
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        OpenScriptMemory(text.data(), static_cast<int>(text.size()), "maps/m.bsp (entity text)");
        NextToken(true);
        NextToken(false);
      },
      ::testing::ExitedWithCode(1), ContainsRegex("Line [0-9]+ is incomplete\nin maps/m\\.bsp \\(entity text\\)\n"));
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        OpenScriptMemory(text.data(), static_cast<int>(text.size()));
        for (int i = 0; i < 3; i++) NextToken(true);
      },
      ::testing::ExitedWithCode(1), ContainsRegex("Token too large on line [0-9]+\nin memory buffer\n"));
}

// The game folder lies one level below the temporary root, so that a test can put a file beside
// it, outside what is mounted.
class IncludeTest : public TokenizerTest {
 protected:
  TempDir root;
  std::string gameDir() const { return root / "game"; }
  std::string inGame(const std::string& relative) const { return gameDir() + "/" + relative; }
  // Mounting prints a line of its own; it is captured here to keep it out of the output that the
  // tests compare.
  void Mount() {
    CapturedOutput quiet;
    MountDirectory(gameDir());
  }
};

TEST_F(IncludeTest, IncludedTokensComeInPlaceAndTheLineReturnsToTheIncludingFile) {
  WriteTextFile(inGame("main.txt"), "a\nb\nc $include inc.txt d x\n");
  WriteTextFile(inGame("inc.txt"), "i1\ni2\n\n\ni3\n");
  Mount();
  CapturedOutput out;
  OpenScript("main.txt", 0);
  std::vector<std::string> tokens;
  std::vector<int> lines;
  // Seven reads stop at d, the first token after the include, to show that the line returns to 3.
  // The word $include and the file name are not handed out as tokens.
  for (int i = 0; i < 7; i++) {
    ASSERT_TRUE(NextToken(true));
    tokens.push_back(tokenizer.token);
    lines.push_back(tokenizer.scriptLine);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c", "i1", "i2", "i3", "d"}));
  // The included file counts from 1; the including file's count goes on after it.
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 1, 2, 5, 3}));
  EXPECT_EQ(out.text(), "entering main.txt\nentering inc.txt\nreturning to main.txt\n");
  EXPECT_EQ(ReadAll(), std::vector<std::string>{"x"});
  EXPECT_FALSE(NextToken(true)) << "reading past the end stays at the end";
}

TEST_F(IncludeTest, MissingAndEscapingIncludesReadAsEmpty) {
  // The file does exist where ../secret.txt points from the game folder, so the message below
  // shows that the path is refused and not just missing.
  WriteTextFile(root / "secret.txt", "secret");
  WriteTextFile(inGame("main.txt"), "a $include nothere.txt b\n$include ../secret.txt c");
  Mount();
  CapturedOutput out;
  OpenScript("main.txt", 0);
  EXPECT_EQ(ReadAll(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_THAT(out.text(), HasSubstr("Script file nothere.txt was not found\nreturning to main.txt\n"));
  EXPECT_THAT(out.text(), HasSubstr("Script file ../secret.txt was not found\nreturning to main.txt\n"));
}

TEST_F(IncludeTest, OpeningTheSecondCopyAndAMissingScript) {
  TempDir mod;
  WriteTextFile(mod / "s.txt", "first");
  WriteTextFile(inGame("s.txt"), "second");
  {
    CapturedOutput quiet;
    MountDirectory(mod.path());
  }
  Mount();
  CapturedOutput out;
  // Copies are numbered from 0, and with mod mounted first, 1 means the game folder's file. The
  // message shows the number plus one, hence "(2)".
  OpenScript("s.txt", 1);
  EXPECT_EQ(ReadAll(), std::vector<std::string>{"second"});
  OpenScript("none.txt", 0);
  EXPECT_EQ(ReadAll(), std::vector<std::string>{});
  EXPECT_EQ(out.text(), "entering s.txt (2)\nScript file none.txt was not found\n");
}

TEST_F(IncludeTest, ASelfIncludeStopsAtTheSeventhNestedInclude) {
  WriteTextFile(inGame("self.txt"), "$include self.txt");
  std::string expected;
  // OpenScript enters the file once and six nested includes enter it again, which makes seven
  // lines; the seventh nested include is the fatal one. A single NextToken call goes through them
  // all, as no token lies between.
  for (int i = 0; i < 7; i++) expected += "entering self.txt\n";
  expected += "************ ERROR ************\nscript file exceeded MAX_INCLUDES";
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        MountDirectory(gameDir());
        OpenScript("self.txt", 0);
        NextToken(true);
      },
      ::testing::ExitedWithCode(1), HasSubstr("VFS Init: " + gameDir() + "\n" + expected));
}

}  // namespace

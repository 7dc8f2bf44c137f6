/*
 * Checks how the game directory is derived from a map's path and how the small path and name
 * helpers treat separators, dots and letter case. SetRootdirFromPath leaves its result in the
 * global settings and prints it, so the tests look at both; paths it refuses are tried in a child
 * process, because the error ends the process.
 */
#include "common/paths.h"

#include <gtest/gtest.h>

#include "common/console.h"
#include "common/settings.h"
#include "tests/support/testsupport.h"

namespace {

struct RootdirCase {
  const char* path;
  bool mod;
  const char* gamedir;  // null: fatal
  // Null when no warning is expected; a row with a null gamedir must have a text.
  const char* message;  // expected text (fatal message or warning)
};

// The result ends one directory below the last one whose name contains the word in any case, so
// the path with both VEXON and vexon2 gives ".../vexon2/two/".
const RootdirCase kRootdirCases[] = {
    {"D:/a/vexon3/maingame/maps/m.map", false, "D:/a/vexon3/maingame/", nullptr},
    {"D:\\a\\vexon3\\maingame\\maps\\m.map", false, "D:/a/vexon3/maingame/", nullptr},
    {"/x/myvexonfiles/base/maps/m.map", false, "/x/myvexonfiles/base/", nullptr},
    {"/x/VEXON/one/vexon2/two/m.map", false, "/x/VEXON/one/vexon2/two/", nullptr},
    {"/g/vexon3/addongame/maps/m.map", true, "/g/vexon3/maingame/", nullptr},
    {"/g/vexon3/maingame/maps/m.map", true, "/g/vexon3/maingame/",
     "WARNING: usage of -moddir switch for a map that's not in \"addongame/\"\n"
     "Check your setup if things don't work right\n"},
    {"D:/vexon/m.map", false, nullptr, "No gamedir in D:/vexon/m.map"},
    {"/x/y/m.map", false, nullptr, "SetRootdirFromPath: no 'vexon' in /x/y/m.map"},
    {"a/b.map", false, nullptr, "SetRootdirFromPath: no 'vexon' in /a/b.map"},  // relative: after the current directory
};

TEST(SetRootdirFromPath, FindsTheGameDirectoryOrFails) {
  for (const RootdirCase& c : kRootdirCases) {
    SCOPED_TRACE(c.path);
    if (c.gamedir) {
      CaptureOutput out;
      // Cleared so that the previous row's result cannot pass for this one.
      settings.gamedir.clear();
      SetRootdirFromPath(c.path, c.mod);
      EXPECT_EQ(settings.gamedir, c.gamedir);
      if (c.message) {
        EXPECT_EQ(out.text().find(c.message), 0u) << out.text();
        EXPECT_EQ(out.levels()[0], MSG_ERROR);
      }
      EXPECT_NE(out.text().find(std::string("gamedir: ") + c.gamedir + "\n"), std::string::npos);
      continue;
    }
    struct Context {
      const char* path;
    } context{c.path};
    RunResult r = RunInChild(
        [](void* p) {
          // A relative path is taken from the current directory, here one without the word.
          if (chdir("/") != 0) return;
          SetRootdirFromPath(static_cast<Context*>(p)->path, false);
        },
        &context);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("************ ERROR ************\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(std::string(c.message) + "\n"), std::string::npos) << r.output;
  }
}

TEST(PathNames, Helpers) {
  struct ExtensionCase {
    const char* in;
    const char* withDefault;
    const char* withoutExtension;
  } cases[] = {
      {"maps/test", "maps/test.map", "maps/test"},
      {"maps/test.reg", "maps/test.reg", "maps/test"},
      {"maps.d/test", "maps.d/test.map", "maps.d/test"},
      {"maps\\x.d\\test", "maps\\x.d\\test.map", "maps\\x"},
      {".hidden", ".hidden.map", ""},
      {"a/b.c.map", "a/b.c.map", "a/b.c"},
  };
  // RemoveExtension takes only '/' as a separator, so "maps\x.d\test" is cut at its dot, while
  // AddDefaultExtension also stops at a backslash.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    AddDefaultExtension(s, ".map");
    EXPECT_EQ(s, c.withDefault);
    s = c.in;
    RemoveExtension(s);
    EXPECT_EQ(s, c.withoutExtension);
  }
  EXPECT_EQ(GetFilePath("a/b\\c.map"), "a/b\\");
  EXPECT_EQ(GetFilePath("c.map"), "");
  EXPECT_EQ(GetFileExtension("a.d/b"), "d/b");
  EXPECT_EQ(GetFileExtension("noext"), "");
  EXPECT_EQ(ExpandArgument("/abs/x"), "/abs/x");
  EXPECT_EQ(ExpandArgument("C:x"), "C:x");
  EXPECT_EQ(ExpandArgument("rel/x"), GetCurrentDir() + "rel/x");
  EXPECT_EQ(GetCurrentDir().back(), '/');
  // Longer than usual path buffers, to show that nothing is cut off.
  std::string longName(3000, 'n');
  EXPECT_EQ(ExpandArgument(longName), GetCurrentDir() + longName);
}

// Unequal names give -1 in both orders, so the result cannot be used for sorting.
TEST(CompareNoCase, IsAnEqualityTest) {
  EXPECT_EQ(CompareNoCaseN("VEXON3", "vexon", 5), 0);
  EXPECT_EQ(CompareNoCase("abc", "abd"), -1);
  EXPECT_EQ(CompareNoCase("abd", "abc"), -1);
  EXPECT_EQ(CompareNoCase("MiXeD", "mixed"), 0);
  EXPECT_EQ(CompareNoCase("ab", "abc"), -1);
  // These two differ by 32, just as 'A' and 'a' do, so folding without a check for letters would
  // make them equal.
  EXPECT_EQ(CompareNoCase("[", "{"), -1);  // only letters fold
}

}  // namespace

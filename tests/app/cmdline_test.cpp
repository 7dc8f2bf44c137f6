// The command line through the real binary: general options, usage errors, the BSP stage's
// option table, map names and stale output files, and the information mode.
#include <gtest/gtest.h>

#include <cstring>

#include "common/levelfile.h"
#include "tests/compiler/map/mapfixtures.h"
#include "tests/support/testsupport.h"

namespace {

// One row of the tables below. RunCases turns args into one command, compares the exit status and
// looks for the expected texts in sequence. An empty args list is a valid row: it stands for a
// call with no arguments, which must print the usage text and end with status 1.
struct CommandCase {
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> expected;  // texts that appear in this order
};

// Searches for each text from the end of the one before, so the texts must follow each other
// without overlap, with any other output between them. A text listed twice needs two separate
// occurrences. An empty list passes.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    size_t found = output.find(t, at);
    // A failed ASSERT returns from this function alone, which is why it has to be void. The
    // remaining texts are skipped, as there is no position left to search from, and the caller
    // goes on with its next case.
    ASSERT_NE(found, std::string::npos) << "missing \"" << t << "\" in:\n" << output;
    // Steps past the whole match: a text of 5 characters found at 10 makes the next search start
    // at 15.
    at = found + t.size();
  }
}

// Runs every case side by side in dir: its exit status, its texts in order, and (when given) a text
// that must not appear.
void RunCases(const std::vector<CommandCase>& cases, const std::string& dir, const char* absent = nullptr) {
  // The commands are built in the order of the cases, and results[i] is read as the result of
  // cases[i]. As the runs share dir and time, no row may count on files that another row writes.
  std::vector<std::vector<std::string>> commands;
  for (const auto& c : cases) commands.push_back(c.args);
  std::vector<RunResult> results = RunZcompAll(commands, dir);
  for (size_t i = 0; i < cases.size(); i++) {
    // Adds the arguments of the row to every failure below, including those raised inside
    // ExpectInOrder, which doesn't know which case it is looking at.
    SCOPED_TRACE(testing::PrintToString(cases[i].args));
    EXPECT_EQ(results[i].exitCode, cases[i].exitCode) << results[i].output;
    ExpectInOrder(results[i].output, cases[i].expected);
    // Searched in the whole output, not just behind the last expected text. A null pointer
    // switches the check off.
    if (absent) {
      EXPECT_EQ(results[i].output.find(absent), std::string::npos) << results[i].output;
    }
  }
}

// Two usage texts are told apart. The one with "[general options]" comes when there are no
// arguments, a general option lacks its value or no map name is left; the shorter one comes from
// the BSP stage, as for "t -v", where the switch stands behind the map name. No map t is written,
// so even the last row, with nothing wrong in its options, ends with status 1.
TEST(CommandLine, UsageAndOptionErrors) {
  GameTree game;
  const std::string maps = game.mapsDir();
  const std::vector<CommandCase> cases = {
      {{}, 1, {"usage: zcomp [general options] [options] mapfile"}},
      {{"-connect", "127.0.0.1:1"}, 1, {"usage: zcomp [general options] [options] mapfile"}},
      {{"t", "-connect"}, 1, {"usage: zcomp [general options] [options] mapfile"}},
      {{"t", "-fs_game"}, 1, {"usage: zcomp [general options] [options] mapfile"}},
      {{"t", "-v"}, 1, {"---- zcomp ----", "usage: zcomp [options] mapfile"}},
      {{"-bogus", "t"}, 1, {"Unknown option \"-bogus\""}},
      {{"-v", "-light", "t"}, 1, {"verbose = true", "Unknown option \"-light\""}},
      {{"-threads"}, 1, {"usage: zcomp [options] mapfile"}},
      {{"-samplesize"}, 1, {"usage: zcomp [options] mapfile"}},
      {{"-onlytextures", "t"}, 1, {"onlytextures = true\n", "-onlytextures isn't working now..."}},
      {{"t", "-connect", "127.0.0.1:1"}, 1, {"---- zcomp ----"}},
  };
  RunCases(cases, maps);
}

// Help needs no game directory and writes nothing: it works from any directory.
TEST(CommandLine, HelpListsTheStagesAndEachStagesSwitches) {
  TempDir plain;
  const std::vector<CommandCase> cases = {
      {{"-help"},
       0,
       {"-vis [switches] maps/x", "-info [switches]", "-connect HOST:PORT", "-fs_basepath DIR", "-fs_game MOD",
        "zcomp -help bsp", "2 when -leaktest stops at a leak"}},
      {{"-h"}, 0, {"-vis [switches] maps/x", "-connect HOST:PORT"}},
      {{"-connect", "127.0.0.1:1", "--help"}, 0, {"-connect HOST:PORT"}},
      {{"-help", "bsp"},
       0,
       {"The BSP stage: ", "\n  -tempname FILE ", "\n  -threads N ", "\n  -leaktest ", "\n  -samplesize N ",
        "\n  -custinfoparms ", "\n  -meta ", "\n  -patchmeta ", "\n  -maxverts N ", "\n  -maxindexes N ",
        "\n  -help "}},
      {{"-v", "-help", "m.map"}, 0, {"The BSP stage: ", "\n  -nofog "}},
      {{"-help", "vis"}, 0, {"The visibility stage: ", "\n  -threads N ", "\n  -fast ", "\n  -saveprt "}},
      {{"-vis", "-fast", "-help"}, 0, {"The visibility stage: ", "\n  -nopassage "}},
      {{"-info", "-h"}, 0, {"The information mode: ", "\n  -lightmaps DIR ", "\n  -lightmapscale N "}},
      // The lighting stages: the shared switches first, then the stage's own.
      {{"-light", "-help"},
       0,
       {"The lighting stage: ", "\n  -v ", "\n  -threads N ", "\n  -area V ", "\n  -point W ", "\n  -samplesize N ",
        "\n  -novertex ", "\n  -nogrid ", "\n  -tempname FILE ", "\n  -notrace ", "\n  -patchshadows ", "\n  -extra ",
        "\n  -extrawide ", "\n  -border ", "\n  -nosurf ", "\n  -dump ", "\n  -help "}},
      {{"-help", "light"}, 0, {"The lighting stage: ", "\n  -extrawide "}},
      {{"-light", "-extra", "maps/x", "-h"}, 0, {"The lighting stage: ", "\n  -notrace "}},
      {{"-help", "-vlight"},
       0,
       {"The volume lighting stage: ", "\n  -samplesize N ", "\n  -nostitching ", "\n  -noalphashading ",
        "\n  -nocolorshading ", "\n  -nobackfaceculling ", "\n  -tracelight ", "\n  -help "}},
      {{"-vlight", "--help"}, 0, {"The volume lighting stage: "}},
      {{"-help", "nosuch"}, 1, {"zcomp -help: no stage named \"nosuch\""}},
      {{}, 1, {"usage: zcomp [general options] [options] mapfile\nzcomp -help lists"}},
  };
  // The absent text is checked for the two rows that end with status 1 as well, so neither an
  // unknown stage name nor an empty command line may get that far.
  RunCases(cases, plain.path(), "SetRootdirFromPath");
  // Looked at once after all the runs: a single file left behind by any row makes the list differ
  // from the empty one.
  EXPECT_EQ(ListDirectory(plain.path()), std::vector<std::string>{});
}

// Each stage names the switch it does not know, and the switch and value of a value that is no
// number, before it reads or writes anything.
TEST(CommandLine, UnknownSwitchesAndValuesThatDoNotParseAreNamed) {
  GameTree game;
  const std::string maps = game.mapsDir();
  // The bad values are more than plain words: "2x" and "2W" begin with a digit, "1.5" is a number
  // but not a whole one, "" holds nothing to read, and "nan" is text that the C number parsers
  // accept. Each must be refused as a whole instead of being read up to its first bad character.
  const std::vector<CommandCase> cases = {
      {{"-nofgo", "t"}, 1, {"Unknown option \"-nofgo\"\nzcomp -help bsp lists the switches of the BSP stage"}},
      {{"-v", "-vis", "t"}, 1, {"Unknown option \"-vis\"\nA stage switch stands first: zcomp -vis"}},
      {{"-vis", "-fats", "t"}, 1, {"Unknown option \"-fats\"\nzcomp -vis -help lists"}},
      {{"-info", "-pictures", "t.bsp"}, 1, {"Unknown option \"-pictures\"\nzcomp -info -help lists"}},
      {{"-info", "t.bsp", "-lightmaps", "d"}, 1, {"The switches come before the level files: -lightmaps"}},
      {{"-threads", "abc", "t"}, 1, {"-threads needs a whole number, not \"abc\""}},
      {{"-threads", "2x", "t"}, 1, {"-threads needs a whole number, not \"2x\""}},
      {{"-samplesize", "x", "t"}, 1, {"-samplesize needs a whole number, not \"x\""}},
      {{"-samplesize", "", "t"}, 1, {"-samplesize needs a whole number, not \"\""}},
      {{"-micro", "x", "t"}, 1, {"-micro needs a number, not \"x\""}},
      {{"-micro", "nan", "t"}, 1, {"-micro needs a number, not \"nan\""}},
      {{"-vis", "-threads", "abc", "t"}, 1, {"-threads needs a whole number, not \"abc\""}},
      {{"-vis", "-level", "1.5", "t"}, 1, {"-level needs a whole number, not \"1.5\""}},
      {{"-info", "-lightmapscale", "big", "t.bsp"}, 1, {"-lightmapscale needs a whole number, not \"big\""}},
      {{"-info", "-lightmaps"}, 1, {"usage: zcomp -info", "-lightmaps takes a value (DIR)"}},
      {{"-light", "-extrawdie", "t"}, 1, {"Unknown option \"-extrawdie\"\nzcomp -light -help lists"}},
      {{"-light", "-nostitching", "t"}, 1, {"Unknown option \"-nostitching\"\nzcomp -light -help lists"}},
      {{"-light", "-bogus"}, 1, {"Unknown option \"-bogus\""}},
      {{"-vlight", "-notrace", "t"}, 1, {"Unknown option \"-notrace\"\nzcomp -vlight -help lists"}},
      {{"-light", "-threads", "abc", "t"}, 1, {"-threads needs a whole number, not \"abc\""}},
      {{"-light", "-samplesize", "x", "t"}, 1, {"-samplesize needs a whole number, not \"x\""}},
      {{"-light", "-area", "bright", "t"}, 1, {"-area needs a number, not \"bright\""}},
      {{"-vlight", "-point", "2W", "t"}, 1, {"-point needs a number, not \"2W\""}},
      {{"-vlight", "-threads"}, 1, {"usage: zcomp -vlight", "-threads takes a value (N)"}},
  };
  // Status 1 alone would prove little, since there is no map t and a run that accepted the bad
  // switch would fail as well. The named switch and the absence of "reading " tell the two apart.
  RunCases(cases, maps, "reading ");
}

// There is no map t to compile, so the exit status is left out and just the echoed settings are
// compared.
TEST(CommandLine, OptionsEchoInArgumentOrder) {
  GameTree game;
  std::vector<std::vector<std::string>> commands = {
      {"-draw",          "-nowater", "-noopt",    "-nofill",      "-nodetail", "-fulldetail",
       "-micro",         "2.5",      "-nofog",    "-nosubdivide", "-leaktest", "-verboseentities",
       "-nocurves",      "-notjunc", "-expand",   "-showseams",   "-tmpout",   "-fakemap",
       "-custinfoparms", "-glview",  "-tempname", "x.map",        "-v",        "t"},
      {"-samplesize", "0", "t"},
      {"-samplesize", "-4", "t"},
      {"-samplesize", "8", "t"},
      {"-threads", "0", "t"},
      {"-threads", "999", "t"},
      {"-threads", "3", "t"},
  };
  std::vector<RunResult> r = RunZcompAll(commands, game.mapsDir());
  // The texts stand in the order of the switches in the first command; -tmpout, -glview and
  // -tempname have no text here. The value 2.5 comes back as 2.500000, with the six decimals of
  // %f.
  ExpectInOrder(
      r[0].output,
      {"drawflag = true\n", "nowater = true\n", "noopt = true\n", "nofill = true\n", "nodetail = true\n",
       "fulldetail = true\n", "microvolume = 2.500000\n", "nofog = true\n", "nosubdivide = true\n", "leaktest = true\n",
       "verboseentities = true\n", "no curve brushes\n", "no tjunction fixing\n", "Writing expanded.map.\n",
       "Showing seams on terrain.\n", "will generate fakemap.map\n", "custinfoparms = true\n", "verbose = true\n"});
  // Runs 1 and 2 ask for 0 and -4, and both are raised to 1; the 8 of run 3 passes unchanged.
  for (int i = 1; i <= 2; i++) ExpectInOrder(r[i].output, {"lightmap sample size is 1x1 units\n"});
  ExpectInOrder(r[3].output, {"lightmap sample size is 8x8 units\n"});
  // The thread count is held between 1 and 64: 0 becomes 1, 999 becomes 64 and 3 stays. The line
  // break in front of the number keeps "1 threads" from matching the end of a larger count such as
  // 11.
  ExpectInOrder(r[4].output, {"\n1 threads\n"});
  ExpectInOrder(r[5].output, {"\n64 threads\n"});
  ExpectInOrder(r[6].output, {"\n3 threads\n"});
}

// Stale outputs of an earlier compile go when a compile completes; a failed compile leaves them.
TEST(CommandLine, StaleOutputsAreDeletedButNeverTheRegionMap) {
  GameTree game;
  const std::string maps = game.mapsDir();
  for (const char* ext : {".prt", ".lin", ".reg"}) WriteTextFile(maps + "/t" + ext, "stale");
  EXPECT_EQ(RunZcomp({"t"}, maps).exitCode, 1);  // no t.map
  for (const char* ext : {".prt", ".lin", ".reg"}) EXPECT_EQ(ReadTextFile(maps + "/t" + ext), "stale") << ext;

  // The same name now has a map, so this compile completes and the three stale files must go.
  WriteTextFile(maps + "/t.map", SealedRoom(""));
  EXPECT_EQ(RunZcomp({"t"}, maps).exitCode, 0);
  // rfind from position 0 can match only at the very start, so this tests for a prefix. The sealed
  // room brings a new portal file in place of the stale one, while .lin and .reg are simply gone.
  EXPECT_EQ(ReadTextFile(maps + "/t.prt").rfind("PRT1\n", 0), 0u);  // the new one
  EXPECT_FALSE(FileExists(maps + "/t.lin"));
  EXPECT_FALSE(FileExists(maps + "/t.reg"));

  // Here the region map is the input itself, so the cleanup that removed t.reg above must spare
  // it. The second name has its extension in capitals to show that this holds for either case.
  for (const char* name : {"r.prt", "r.lin", "u.prt"}) WriteTextFile(maps + "/" + name, "x");
  WriteTextFile(maps + "/r.reg", SealedRoom(""));
  WriteTextFile(maps + "/u.REG", SealedRoom(""));
  EXPECT_EQ(RunZcomp({"r.reg"}, maps).exitCode, 0);
  EXPECT_EQ(RunZcomp({"u.REG"}, maps).exitCode, 0);
  EXPECT_NE(ReadTextFile(maps + "/r.prt"), "x");
  EXPECT_FALSE(FileExists(maps + "/r.lin"));
  EXPECT_EQ(ReadTextFile(maps + "/r.reg"), SealedRoom(""));
  EXPECT_EQ(ReadTextFile(maps + "/u.REG"), SealedRoom(""));
}

TEST(CommandLine, GameAndModDirectories) {
  TempDir root;
  WriteTextFile(root / "vexon3/addongame/maps/m.map", "");
  WriteTextFile(root / "vexon3/maingame/maps/m.map", "");
  // The base path and the mod name each bring 1500 characters, so the directory made of both is
  // over 3000 long. The last check wants it printed whole, not cut short.
  std::string longBase = root.path() + "/" + std::string(1500, 'b');
  std::vector<RunResult> r = RunZcompAll({
      {"-fs_game", "mymod", root / "vexon3/addongame/maps/m.map"},
      {root / "vexon3/maingame/maps/m.map", "-fs_game", "mymod"},
      {"-fs_basepath", "/x", "-info"},
      {"-fs_basepath", longBase, "-fs_game", std::string(1500, 'm'), "-info"},
  });
  // The map lies in addongame, yet maingame is reported as the game directory. The mod's directory
  // is listed before it and is reached from maingame through "..".
  ExpectInOrder(r[0].output, {"gamedir: " + root.path() + "/vexon3/maingame/\n",
                              "VFS Init: " + root.path() + "/vexon3/maingame/../mymod/\n",
                              "VFS Init: " + root.path() + "/vexon3/maingame/\n"});
  // With -fs_game behind the map name the run prints a warning but still finds the same game
  // directory.
  ExpectInOrder(r[1].output, {"WARNING: usage of -moddir switch", "Check your setup if things don't work right\n",
                              "gamedir: " + root.path() + "/vexon3/maingame/\n"});
  // There is no map path to derive a directory from, so the base path alone must supply it. An
  // -info run without files is not an error and ends with 0.
  ExpectInOrder(r[2].output, {"VFS Init: /x/maingame/\n", "No files to dump info for.\n"});
  EXPECT_EQ(r[2].exitCode, 0);
  EXPECT_EQ(r[3].exitCode, 0) << r[3].output;
  ExpectInOrder(r[3].output, {"VFS Init: " + longBase + "/maingame/../" + std::string(1500, 'm') + "/\n"});
}

TEST(CommandLine, InfoReportsEachFile) {
  GameTree game;
  // The level is filled in this process, in the global data that WriteBSPFile saves; the binary
  // then reads it back from the file.
  FillSampleLevel();
  // A real-sized level: tens of thousands of vertices.
  for (int i = 0; i < 60000; i++) IncDrawVerts();
  WriteBSPFile(game.mapsDir() + "/big.bsp");
  // The first command names one file twice, without and with its extension, so its block must
  // appear twice. The second puts a missing file behind a good one, which must still be reported.
  std::vector<RunResult> r = RunZcompAll({
      {"-info", game.mapsDir() + "/big", game.mapsDir() + "/big.bsp"},
      {"-info", game.mapsDir() + "/big.bsp", game.mapsDir() + "/missing.bsp"},
  });
  EXPECT_EQ(r[0].exitCode, 0) << r[0].output;
  // The heading carries the size of the file in bytes, taken from the file on disk so that the
  // test needs no fixed number.
  std::string block = "---------------------\n" + game.mapsDir() +
                      "/big.bsp: " + std::to_string(ReadBinaryFile(game.mapsDir() + "/big.bsp").size()) + "\n";
  // The 60000 vertices added above and the 7 of the sample level make 60007; at 44 bytes each that
  // is 2640308.
  ExpectInOrder(r[0].output,
                {block, " 60007 drawverts    2640308\n", "       visibility        16\n", "---------------------\n",
                 block, " 60007 drawverts    2640308\n", "---------------------\n"});
  // The missing file gets its heading with size 0 before the error, and it alone turns the status
  // into 1.
  EXPECT_EQ(r[1].exitCode, 1);
  ExpectInOrder(r[1].output, {block, "---------------------\n", "missing.bsp: 0\n", "Error opening "});
}

TEST(CommandLine, InfoCountsTheEntitiesOfEachFile) {
  GameTree game;
  FillSampleLevel();  // two entities
  WriteBSPFile(game.mapsDir() + "/two.bsp");
  static const char kOne[] = "{\n\"classname\" \"worldspawn\"\n}\n";
  // sizeof counts the closing zero too, so the terminator is stored with the text, and entDataSize
  // must give that same length.
  level.entData.assign(kOne, kOne + sizeof(kOne));
  level.entDataSize = sizeof(kOne);
  WriteBSPFile(game.mapsDir() + "/one.bsp");
  // Both files go through one run, the one with two entities first. If entities of the first file
  // were kept, the second line would not read 1.
  RunResult r = RunZcomp({"-info", game.mapsDir() + "/two.bsp", game.mapsDir() + "/one.bsp"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectInOrder(r.output, {"     2 entdata      ", "     1 entdata      "});
}

}  // namespace

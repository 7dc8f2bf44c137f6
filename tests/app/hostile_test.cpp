// Hostile input and failing disks through the real binary: a failed stage leaves every earlier
// file as it was and no partial file behind, inputs that are no regular files are refused
// without blocking, and maps that would give levels the engine refuses are mended or refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/entities.h"
#include "common/levelfile.h"
#include "tests/compiler/map/mapfixtures.h"
#include "tests/support/levelcheck.h"
#include "tests/support/testsupport.h"

namespace {

// A run that would block for ever (on a named pipe) is ended here.
constexpr unsigned kSeconds = 60;
// Room for the portal files of the rooms below (under 2 KB), not for their levels (3.6 KB and more).
constexpr long long kFullDisk = 3072;

// The -onlyents test quotes these corners in its expected message, "64 64 0 to 96 128 96", so a
// change here has to be made there too.
const float kDoorMins[3] = {64, 64, 0}, kDoorMaxs[3] = {96, 128, 96};

std::string Door(const float mins[3] = kDoorMins, const float maxs[3] = kDoorMaxs) {
  return "{\n\"classname\" \"func_door\"\n" + ClassicBox(mins, maxs) + "}\n";
}

std::string Light(const char* origin) {
  return "{\n\"classname\" \"light\"\n\"origin\" \"" + std::string(origin) + "\"\n}\n";
}

class Hostile : public ::testing::Test {
 protected:
  GameTree game;
  std::string Path(const std::string& name) const { return game.mapsDir() + "/" + name; }
  // A file size of 0 sets no limit, as the runs that write whole levels show; the time limit
  // applies to every run. The maps directory is the working directory, so a bare name such as
  // "m.bsp" means the same file as Path("m.bsp").
  RunResult Run(const std::vector<std::string>& args, long long fileSizeBytes = 0) {
    return RunZcompLimited(args, game.mapsDir(), RunLimits{fileSizeBytes, kSeconds});
  }
  // Compiles the map text as name.map into name.bsp (and name.prt).
  void Compile(const std::string& name, const std::string& text) {
    WriteTextFile(Path(name + ".map"), text);
    RunResult r = Run({Path(name + ".map")});
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // its later checks fail as well.
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // Tests compare the whole listing, so a leftover partial file under any name shows up as a
  // difference.
  std::vector<std::string> Files() const { return ListDirectory(game.mapsDir()); }
};

// The signal is checked apart from the exit code, so that a crash or a run that had to be killed
// is not taken for an orderly refusal with exit code 1.
void ExpectFailedWith(const RunResult& r, const std::string& text) {
  EXPECT_EQ(r.signal, 0) << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find(text), std::string::npos) << "missing \"" << text << "\" in:\n" << r.output;
}

// Takes the contents and the directory listing after a good compile, then lets three stages fail
// on the file size limit. Every case is compared with the same first copy, so damage done by one
// case would also show in the ones after it.
TEST_F(Hostile, AFullDiskLeavesTheLevelAndItsPortalFileAsTheyWere) {
  Compile("m", SealedRoom(""));
  // This local hides the global level of the same name for the rest of the test, so level here
  // means the bytes of the file and not the loaded structure.
  const std::vector<unsigned char> level = ReadBinaryFile(Path("m.bsp"));
  const std::string portals = ReadTextFile(Path("m.prt"));
  const std::vector<std::string> files = Files();
  // A pillar changes the portal file as well as the level.
  const float pillarMins[3] = {100, 100, 0}, pillarMaxs[3] = {140, 140, 128};
  std::string pillarRoom = SealedRoom("");
  // The text searched for begins with the brace that closes worldspawn, so the pillar is inserted
  // before it and becomes a world brush. If the fixture's wording changed, find would return npos
  // and insert would throw instead of building a wrong map.
  pillarRoom.insert(pillarRoom.find("}\n{\n\"classname\" \"info_player_start\""), ClassicBox(pillarMins, pillarMaxs));

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string map;  // written as m.map first, unless empty
  };
  const Case cases[] = {
      {"-vis", {"-vis", Path("m")}, ""},
      {"-onlyents", {"-onlyents", Path("m.map")}, SealedRoom("") + Light("64 64 64")},
      // The new portal file fits, the new level does not: neither replaces the old one.
      {"the BSP stage", {Path("m.map")}, pillarRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The map file exists already, so overwriting it leaves the listing unchanged. The -vis case
    // reads no map and keeps the one from the first compile.
    if (!c.map.empty()) WriteTextFile(Path("m.map"), c.map);
    RunResult r = Run(c.args, kFullDisk);
    ExpectFailedWith(r, "File write failure: " + Path("m.bsp"));
    EXPECT_EQ(ReadBinaryFile(Path("m.bsp")), level);
    EXPECT_EQ(ReadTextFile(Path("m.prt")), portals);
    EXPECT_EQ(Files(), files);
  }
}

TEST_F(Hostile, AFailureAfterThePortalFileLeavesNoNewPortalFile) {
  // More entity text than the lump holds: found after the portal file has been written.
  std::string crowded = SealedRoom("");
  // 300 entities with a value of 1000 characters each make at least 300000 bytes of text, well
  // over the limit of 262144 that the message names.
  for (int i = 0; i < 300; i++)
    crowded += "{\n\"classname\" \"info_null\"\n\"note\" \"" + std::string(1000, 'a' + i % 26) + "\"\n}\n";
  WriteTextFile(Path("m.map"), crowded);
  // The message keeps its text and adds the size the text reached, the limit and what to do.
  RunResult tooLong = Run({Path("m.map")});
  // The line break right after the text pins the first line of the message; the size, the limit
  // and the advice have to follow on later lines.
  ExpectFailedWith(tooLong, "Entity text too long\n");
  for (const char* text : {" bytes of entity text reached, the limit is 262144 (the text of ",
                           " entities)\nWhat to do: fewer entities, or shorter key values"}) {
    EXPECT_NE(tooLong.output.find(text), std::string::npos) << text << "\n" << tooLong.output;
  }
  // First half: with no earlier compile, the failed run must leave only the map. The second half
  // repeats the failure over finished files, which must keep their old contents.
  EXPECT_EQ(Files(), std::vector<std::string>{"m.map"});

  Compile("m", SealedRoom(""));
  const std::vector<unsigned char> level = ReadBinaryFile(Path("m.bsp"));
  const std::string portals = ReadTextFile(Path("m.prt"));
  WriteTextFile(Path("m.map"), crowded);
  ExpectFailedWith(Run({Path("m.map")}), "Entity text too long");
  EXPECT_EQ(ReadBinaryFile(Path("m.bsp")), level);
  EXPECT_EQ(ReadTextFile(Path("m.prt")), portals);
  EXPECT_EQ(Files(), (std::vector<std::string>{"m.bsp", "m.map", "m.prt"}));
}

TEST_F(Hostile, AMapArgumentThatIsNoMapIsRefusedBeforeAnythingIsDeleted) {
  // Each file contains its own name, so the check at the end notices both a deleted file and one
  // overwritten by another.
  for (const char* name : {"m.prt", "m.bsp", "m.lin", "m.reg"}) WriteTextFile(Path(name), name);
  // The three forms are a full path, a bare name in the working directory and an argument after
  // -onlyents, so the refusal cannot hang on one way of naming the file.
  const std::vector<std::vector<std::string>> commands = {{Path("m.prt")}, {"m.bsp"}, {"-onlyents", Path("m.lin")}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args.back());
    RunResult r = Run(args);
    ExpectFailedWith(r, "usage: zcomp [options] mapfile");
    EXPECT_NE(r.output.find(" is not a map source"), std::string::npos) << r.output;
  }
  for (const char* name : {"m.prt", "m.bsp", "m.lin", "m.reg"}) EXPECT_EQ(ReadTextFile(Path(name)), name);
}

// Opening a named pipe for reading normally waits until someone opens it for writing, and nobody
// does here. A stage that opened its input without looking at the file type first would hang until
// the time limit, and ExpectFailedWith would fail.
TEST_F(Hostile, InputsThatAreNoFilesAreRefusedWithoutBlocking) {
  Compile("p", SealedRoom(""));
  // The level p.bsp stays as compiled and only its portal file is exchanged for a pipe, so -vis
  // gets past the level and fails on the portals.
  std::filesystem::remove(Path("p.prt"));
  ASSERT_EQ(mkfifo(Path("p.prt").c_str(), 0644), 0);
  std::filesystem::create_directories(Path("x.bsp"));
  std::filesystem::create_directories(Path("v.bsp"));
  // The portal file is a regular one, which leaves the directory v.bsp as the only odd input of
  // that run.
  WriteTextFile(Path("v.prt"), "PRT1\n1\n0\n0\n");
  std::filesystem::create_directories(Path("d.map"));
  ASSERT_EQ(mkfifo(Path("f.map").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(Path("o.bsp").c_str(), 0644), 0);
  // The map for the -onlyents case is valid; the pipe is the level that the stage would have to
  // read and update.
  WriteTextFile(Path("o.map"), SealedRoom(""));
  std::filesystem::create_directories(game.gameDir() + "/models");
  ASSERT_EQ(mkfifo((game.gameDir() + "/models/pipe.ase").c_str(), 0644), 0);
  // Here the map itself is fine and the pipe is reached only through the model key, which is
  // looked up under the game directory.
  WriteTextFile(Path("a.map"), SealedRoom("") +
                                   "{\n\"classname\" \"misc_model\"\n\"model\" \"models/pipe.ase\"\n\"origin\" "
                                   "\"128 128 32\"\n}\n");
  const std::string directory = ": is a directory, not a file", pipe = ": not a regular file";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"-info", Path("x.bsp")}, "Error opening " + Path("x.bsp") + directory},
      {{"-vis", Path("v")}, "Error opening " + Path("v.bsp") + directory},
      {{"-vis", Path("p")}, "LoadPortals: couldn't read " + Path("p.prt") + "\nnot a regular file"},
      {{"-onlyents", Path("o.map")}, "Error opening " + Path("o.bsp") + pipe},
      {{Path("d.map")}, "Error opening " + Path("d.map") + directory},
      {{Path("f.map")}, "Error opening " + Path("f.map") + pipe},
      {{Path("a.map")}, "File not found '" + game.gameDir() + "/models/pipe.ase' (looked for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ExpectFailedWith(Run(c.args), c.expected);
  }
}

// Unlike the inputs above, the compile can do without these: it has to finish with exit code 0 and
// name each one it passed over. The double slash in the archive paths is part of the expected
// text.
TEST_F(Hostile, ArchivesAndImagesThatAreNoFilesArePassedOverWithAWarning) {
  const std::string dir = game.gameDir();
  ASSERT_EQ(mkfifo((dir + "/pak0.vxa").c_str(), 0644), 0);
  std::filesystem::create_directories(dir + "/pak1.vxa");
  std::filesystem::create_directories(dir + "/textures/base");
  ASSERT_EQ(mkfifo((dir + "/textures/base/wall.tga").c_str(), 0644), 0);
  WriteTextFile(Path("m.map"), SealedRoom(""));
  RunResult r = Run({Path("m.map")});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const std::string& warning :
       {"WARNING: archive " + dir + "//pak0.vxa cannot be opened (not a regular file); it is skipped",
        "WARNING: archive " + dir + "//pak1.vxa cannot be opened (is a directory, not a file); it is skipped",
        "WARNING: " + dir + "/textures/base/wall.tga is not a regular file; it is not read"})
    EXPECT_NE(r.output.find(warning), std::string::npos) << warning << "\n" << r.output;
}

TEST_F(Hostile, ABrushEntityThatLosesEveryBrushIsLeftOutOfTheLevel) {
  // The box starts at x 70000, far from the room, and is dropped as a whole. The first func_door
  // loses its brush for another reason: it has no sides.
  const float farMins[3] = {70000, 0, 0}, farMaxs[3] = {70064, 64, 64};
  std::string map = SealedRoom("") + "{\n\"classname\" \"func_door\"\n{\n}\n}\n" + Light("64 64 64") +
                    "{\n\"classname\" \"func_wall\"\n" + ClassicBox(farMins, farMaxs) + "}\n" + Door();
  WriteTextFile(Path("m.map"), map);
  RunResult r = Run({Path("m.map")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The numbers show that a dropped entity gives up its place. The world is 0, the player start 1
  // and the empty door 2; once that is gone the light takes 2, so the func_wall is reported as 3
  // although it stands fifth in the map.
  for (const char* warning :
       {"WARNING: Entity 2 (func_door): all of its 1 brushes and patches were dropped; the entity is left out of the "
        "level",
        "WARNING: Entity 3 (func_wall): all of its 1 brushes and patches were dropped; the entity is left out of the "
        "level"})
    EXPECT_NE(r.output.find(warning), std::string::npos) << warning << "\n" << r.output;
  std::vector<std::string> problems = CheckLevelFile(Path("m.bsp"));
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The world and the one door that kept its brush. The dropped entities must not leave empty
  // models behind, or the door would not be model *1 as checked below.
  ASSERT_EQ(level.numModels, 2);
  // Fills entityTable from the text in the loaded level, so it has to come after CheckLevelFile.
  ParseEntityText();
  ASSERT_EQ(entityTable.numEntities, 4);  // the world, the player start, the light and the door that kept its brush
  EXPECT_STREQ(GetKeyValue(&entityTable.entities[3], "classname"), "func_door");
  EXPECT_STREQ(GetKeyValue(&entityTable.entities[3], "model"), "*1");
}

// With -onlyents the new entity text is put into the old level, whose brush models stay as they
// are. The stage therefore has to compare the number of brush entities and then the box each one
// spans; a map that differs only in a light is accepted at the end.
TEST_F(Hostile, OnlyEntsRefusesAMapWhoseBrushEntitiesChanged) {
  Compile("m", SealedRoom("") + Door() + Light("64 64 64"));
  const std::vector<unsigned char> level = ReadBinaryFile(Path("m.bsp"));
  // Only the far y differs from the standard door, 160 instead of 128, so the count of brush
  // entities matches and the refusal has to come from comparing the boxes.
  const float movedMins[3] = {64, 64, 0}, movedMaxs[3] = {96, 160, 96};
  const std::string advice =
      "the brush entities changed since the level was compiled: recompile the map (without -onlyents)";
  struct Case {
    const char* what;
    std::string map;
    std::string expected;
  };
  const Case cases[] = {
      {"a door added", SealedRoom("") + Door() + Door(),
       "-onlyents: the map has 2 brush entities but " + Path("m.bsp") + " has 1 brush models; " + advice},
      {"the door removed", SealedRoom("") + Light("64 64 64"),
       "-onlyents: the map has 0 brush entities but " + Path("m.bsp") + " has 1 brush models; " + advice},
      {"the door moved", SealedRoom("") + Door(movedMins, movedMaxs),
       "-onlyents: entity 2 (func_door) spans 64 64 0 to 96 160 96, but model *1 of " + Path("m.bsp") +
           " spans 64 64 0 to 96 128 96; " + advice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTextFile(Path("m.map"), c.map);
    ExpectFailedWith(Run({"-onlyents", Path("m.map")}), c.expected);
    // Each refusal must leave the level untouched, which also gives the next case the same
    // starting point.
    EXPECT_EQ(ReadBinaryFile(Path("m.bsp")), level);
  }
  WriteTextFile(Path("m.map"), SealedRoom("") + Door() + Light("100 100 100"));
  RunResult same = Run({"-onlyents", Path("m.map")});
  EXPECT_EQ(same.exitCode, 0) << same.output;
}

// A room with two pillars (several clusters and portals between them), moved by the offset.
std::string PillarRoom(float dx, float dy, float dz) {
  const float mins[3] = {dx, dy, dz}, maxs[3] = {dx + 512, dy + 256, dz + 128};
  // Both pillars reach from floor to ceiling, so sight between the parts of the room can only go
  // around them.
  const float a0[3] = {dx + 128, dy + 96, dz}, a1[3] = {dx + 160, dy + 160, dz + 128};
  const float b0[3] = {dx + 320, dy + 96, dz}, b1[3] = {dx + 352, dy + 160, dz + 128};
  return "{\n\"classname\" \"worldspawn\"\n" + RoomBrushes(mins, maxs) + ClassicBox(a0, a1) + ClassicBox(b0, b1) +
         "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"" + std::to_string(dx + 32) + " " +
         std::to_string(dy + 32) + " " + std::to_string(dz + 32) + "\"\n}\n" + Light("64 64 64");
}

// The portal file of the same map compiled 64 units further along (or of the map without a
// pillar) reads well, but its portals do not lie between the level's clusters: -vis would write
// a visibility lump of another level and -vlight would light through walls.
TEST_F(Hostile, APortalFileOfAnotherCompileIsRefusedByVisAndVlight) {
  Compile("m", PillarRoom(0, 0, 0));
  const std::vector<unsigned char> level = ReadBinaryFile(Path("m.bsp"));
  const std::string own = ReadTextFile(Path("m.prt"));
  const std::string along = "does not lie between leafs of those clusters in " + Path("m.bsp");
  struct Case {
    const char* name;
    std::string map;
    std::string message;
  };
  // The three shifts keep the layout and move only the coordinates, down to a single unit, so they
  // can be told apart only by comparing positions with the level. The plain room has another
  // layout and is refused with a different message.
  const Case cases[] = {
      {"64 units along x", PillarRoom(64, 0, 0), along},
      {"64 units up", PillarRoom(0, 0, 64), along},
      {"one unit along y", PillarRoom(0, 1, 0), along},
      {"another map", SealedRoom(""), Path("m.bsp") + " has leafs in cluster "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Compile("s", c.map);
    // Makes sure the case tests something: if both maps gave the same portal text, a refusal could
    // not be expected.
    ASSERT_NE(ReadTextFile(Path("s.prt")), own);
    for (const char* stage : {"-vis", "-vlight"}) {
      SCOPED_TRACE(stage);
      // Written anew for each stage, so the second one does not depend on what the first left
      // behind.
      WriteTextFile(Path("m.prt"), ReadTextFile(Path("s.prt")));
      RunResult r = Run({stage, Path("m")});
      ExpectFailedWith(r, c.message);
      EXPECT_NE(r.output.find(Path("m.prt")), std::string::npos) << r.output;
      EXPECT_EQ(ReadBinaryFile(Path("m.bsp")), level);
    }
  }
  // Its own portal file fits.
  for (const char* stage : {"-vlight", "-vis"}) {
    // The loop above leaves the portal file of another map in place, so the right one has to be
    // put back before the stage can succeed.
    WriteTextFile(Path("m.prt"), own);
    RunResult r = Run({stage, Path("m")});
    EXPECT_EQ(r.exitCode, 0) << stage << "\n" << r.output;
  }
}

// Outside a game directory a last argument that is an option is no path to look for one in.
TEST(CommandLineUsage, AMissingValueOutsideAGameDirectoryPrintsTheUsage) {
  // An empty directory outside any game tree, so no game directory can be found from the working
  // directory or from the arguments.
  TempDir plain;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string expected;
  };
  // The second and third cases end in an option that lacks its value, which is how an option
  // becomes the last argument. A bare -info is no error: it reports that there is nothing to do
  // and exits with 0.
  const Case cases[] = {
      {{"-vis"}, 1, "usage: vis [-threads #] [-level 0-4] [-fast] [-v] bspfile"},
      {{"-vis", "m", "-threads"}, 1, "usage: vis [-threads #] [-level 0-4] [-fast] [-v] bspfile"},
      {{"m.map", "-samplesize"}, 1, "usage: zcomp [options] mapfile"},
      {{"-info"}, 0, "No files to dump info for."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = RunZcompLimited(c.args, plain.path(), RunLimits{0, kSeconds});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    // This name appearing in the output would mean that the program had tried to find a game
    // directory from the last argument before checking the command line.
    EXPECT_EQ(r.output.find("SetRootdirFromPath"), std::string::npos) << r.output;
  }
}

}  // namespace

// The stage driver: options, the files it reads, keeps and writes, and the rows of -fast.

#include "tests/vis/vistest.h"

namespace {

using visgen::BoxWorld;

// Four cells around a U-turn: 0 -> 1 east, 1 -> 2 north, 2 -> 3 west. Cells 0 and 3 touch
// along a solid wall.
BoxWorld UTurn() {
  // Boxes 0 and 1 form the lower arm and 3 and 2 the upper one; the portals within the arms lie in
  // the plane x = 64, the one at the turn in y = 64. The touching faces of 0 and 3 get no Connect,
  // so the way between them leads through 1 and 2.
  BoxWorld w;
  w.AddBox(0, 0, 0, 64, 64, 64);
  w.AddBox(64, 0, 0, 128, 64, 64);
  w.AddBox(64, 64, 0, 128, 128, 64);
  w.AddBox(0, 64, 0, 64, 128, 64);
  w.Connect(0, 1);
  w.Connect(1, 2);
  w.Connect(2, 3);
  return w;
}

TEST(VisStage, FastRowsFollowTheMightSeeSets) {
  VisFixture f;
  BoxWorld world = UTurn();
  VisOutcome out = f.Run(world, {"-fast"});
  ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
  ExpectRowInvariants(world, out.rows);
  // The portal 2 -> 3 lies in the plane of 0 -> 1, so nothing beyond 2 is in front of it.
  const bool expected[4][4] = {{1, 1, 1, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 1, 1}};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_EQ(out.rows.Sees(i, j), expected[i][j]) << i << " -> " << j;
  // Each of the 3 portals counts once per direction, hence 6 active ones. The data size is 4 rows
  // of 8 bytes, one bit per cluster rounded up to 64, plus the 8-byte header: 40.
  for (const char* line : {"---- vis ----", "fastvis = true", "     4 portalclusters", "     3 numportals",
                           "     6 active portals", "     0 hint portals", "visdatasize:40", "creating leaf vis...",
                           "Average clusters visible: ", "seconds elapsed"})
    EXPECT_NE(out.run.output.find(line), std::string::npos) << line << "\n" << out.run.output;
}

TEST(VisStage, FastOutputDoesNotDependOnThreads) {
  struct Input {
    const char* name;
    BoxWorld world;
    std::vector<std::string> options;
  };
  const std::vector<Input> inputs = {{"grid", visgen::RoomGrid(6, 5), {"-fast"}},
                                     {"corridor", visgen::WindingCorridor(40, 3, true), {"-fast"}},
                                     {"corridor merged", visgen::WindingCorridor(40, 3, true), {"-fast", "-merge"}}};
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    std::vector<unsigned char> outputs[2];
    int k = 0;
    for (const char* threads : {"1", "4"}) {
      VisFixture f;
      std::vector<std::string> options = in.options;
      options.insert(options.end(), {"-threads", threads});
      VisOutcome out = f.Run(in.world, options);
      ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
      // Shows that the option took effect; two runs with the same number of threads would compare
      // equal and prove nothing.
      EXPECT_NE(out.run.output.find(std::string(threads) + " threads"), std::string::npos);
      ExpectRowInvariants(in.world, out.rows);
      outputs[k++] = out.levelBytes;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}

TEST(VisStage, PortalFileIsDeletedUnlessSaved) {
  for (bool save : {false, true}) {
    VisFixture f;
    UTurn().Write(f.tree.mapsDir(), "level");
    // Read before the run, since without -saveprt the file is gone afterwards.
    std::string before = ReadTextFile(f.Portals());
    std::vector<std::string> args{"-vis", "-fast"};
    if (save) args.push_back("-saveprt");
    args.push_back(f.Level());
    RunResult r = RunZcomp(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(FileExists(f.Portals()), save);
    if (save) {
      EXPECT_EQ(ReadTextFile(f.Portals()), before);
    }
    EXPECT_EQ(ReadVisRows(f.Level()).clusters, 4);
  }
}

TEST(VisStage, LevelNameMayComeWithAnyExtension) {
  VisFixture f;
  UTurn().Write(f.tree.mapsDir(), "level");
  // The stage replaces the extension with its own, so the name of a map source leads to the level
  // file, and the rows end up there.
  RunResult r = RunZcomp({"-vis", "-fast", "-saveprt", f.tree.mapsDir() + "/level.map"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadVisRows(f.Level()).clusters, 4);
}

TEST(VisStage, CommandLineErrors) {
  struct Case {
    std::vector<std::string> options;
    // False leaves the level name out, so that an option at the end lacks its value or the stage
    // has no file to work on.
    bool levelLast;
    const char* expected;  // nullptr: success
  };
  // An unknown option with two dashes is passed over, while one with a single dash is fatal, and
  // upper and lower case differ. The usage text comes when an option lacks its value, when no
  // level is named and when a second name is given.
  const std::vector<Case> cases = {
      {{"--future-option", "-fast"}, true, nullptr},
      {{"-x"}, true, "Unknown option \"-x\""},
      {{"-Fast"}, true, "Unknown option \"-Fast\""},
      {{"-fast", "-threads"}, false, "usage: vis [-threads #] [-level 0-4] [-fast] [-v] bspfile"},
      {{"-fast", "-level"}, false, "usage: vis"},
      {{"-fast"}, false, "usage: vis"},
      {{"-fast", "extra"}, true, "usage: vis"},
      {{"-level", "3", "-fast"}, true, nullptr},
  };
  for (const Case& c : cases) {
    VisFixture f;
    UTurn().Write(f.tree.mapsDir(), "level");
    std::vector<std::string> args{"-vis"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.levelLast) args.push_back(f.Level());
    RunResult r = RunZcomp(args, f.tree.mapsDir());
    if (c.expected) {
      EXPECT_EQ(r.exitCode, 1) << r.output;
      EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.output;
    }
  }
}

TEST(VisStage, VerboseCountsIncludeTheOwnClusterTwice) {
  VisFixture f;
  BoxWorld world = UTurn();
  world.AddBox(500, 500, 0, 564, 564, 64);  // cluster 4 sees nothing but itself
  VisOutcome out = f.Run(world, {"-fast", "-v"});
  ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
  // The printed number is the count of visible clusters plus one: cluster 4 sees one cluster,
  // itself, and prints 2; cluster 1 sees clusters 0 to 3 and prints 5.
  EXPECT_NE(out.run.output.find("cluster    4 :    2 visible"), std::string::npos) << out.run.output;
  EXPECT_NE(out.run.output.find("cluster    1 :    5 visible"), std::string::npos) << out.run.output;
}

}  // namespace

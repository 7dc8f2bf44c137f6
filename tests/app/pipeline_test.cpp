// The stages one after the other on generated maps, through the binary: the BSP stage writes a
// level file and its portal file, the visibility stage reads them back and writes its rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/levelfile.h"
#include "tests/support/levelcheck.h"
#include "tests/support/testsupport.h"

namespace {

// Returns void because gtest's ASSERT macros leave a function by a plain return. The generator
// also writes shader scripts into the game directory.
void GenerateMap(const GameTree& game, int rooms, const std::string& name, const std::string& format) {
  std::string command = "python3 " + SourcePath("tools/genmap") + " --rooms " + std::to_string(rooms) + " --format " +
                        format + " -o " + game.mapsDir() + "/" + name + ".map --scripts " + game.gameDir() +
                        "/scripts >/dev/null";
  ASSERT_EQ(system(command.c_str()), 0) << command;
}

// A level's visibility data: two ints, the cluster count and the bytes per row, then one row of
// bits for each cluster.
struct VisRows {
  int clusters = 0, rowBytes = 0;
  std::vector<unsigned char> bytes;
  // With rowBytes 8, Sees(2, 11) reads byte 8 + 16 + 1 = 25 and tests bit 3. Both clusters must be
  // below the cluster count, as nothing is checked here.
  bool Sees(int a, int b) const { return (bytes[8 + a * rowBytes + b / 8] >> (b % 8)) & 1; }
};

// Copies the bytes out of the global level, which the next load fills anew. With under 8 bytes of
// data the counts stay 0.
VisRows ReadRows(const std::string& path) {
  LoadBSPFile(path);
  VisRows rows;
  rows.bytes.assign(level.visBytes.begin(), level.visBytes.begin() + level.numVisBytes);
  if (level.numVisBytes >= 8) {
    memcpy(&rows.clusters, rows.bytes.data(), 4);
    memcpy(&rows.rowBytes, rows.bytes.data() + 4, 4);
  }
  return rows;
}

TEST(Pipeline, GeneratedMapsCompileThenGetTheirVisibility) {
  GameTree game;
  const std::string maps = game.mapsDir();
  GenerateMap(game, 25, "grid", "classic");
  RunResult bsp = RunZcomp({"grid.map"}, maps);
  ASSERT_EQ(bsp.exitCode, 0) << bsp.output;
  EXPECT_TRUE(FileExists(maps + "/grid.prt"));
  EXPECT_FALSE(FileExists(maps + "/grid.lin"));
  EXPECT_EQ(CheckLevelFile(maps + "/grid.bsp"), std::vector<std::string>{});
  const std::vector<unsigned char> compiled = ReadBinaryFile(maps + "/grid.bsp");

  // The same map compiles to the same bytes.
  ASSERT_EQ(RunZcomp({"grid.map"}, maps).exitCode, 0);
  EXPECT_EQ(ReadBinaryFile(maps + "/grid.bsp"), compiled);

  struct Method {
    const char* name;
    std::vector<std::string> options;
  };
  // The fast method must stay first: results follows this order and its entry 0 is the one the
  // others are compared with.
  const Method methods[] = {{"fast", {"-fast"}}, {"passage", {}}, {"nopassage", {"-nopassage"}}};
  std::vector<VisRows> results;
  for (const Method& m : methods) {
    std::vector<unsigned char> byThreads[2];
    for (int t = 0; t < 2; t++) {
      // The visibility stage writes its rows into this same file, so each run starts again from
      // the compiled bytes and not from the previous run's output.
      WriteBinaryFile(maps + "/grid.bsp", compiled);
      std::vector<std::string> args{"-vis", "-saveprt", "-threads", t ? "4" : "1"};
      args.insert(args.end(), m.options.begin(), m.options.end());
      args.push_back("grid");
      RunResult vis = RunZcomp(args, maps);
      ASSERT_EQ(vis.exitCode, 0) << m.name << vis.output;
      byThreads[t] = ReadBinaryFile(maps + "/grid.bsp");
    }
    EXPECT_EQ(byThreads[0], byThreads[1]) << m.name << " depends on the thread count";
    EXPECT_EQ(CheckLevelFile(maps + "/grid.bsp"), std::vector<std::string>{}) << m.name;
    results.push_back(ReadRows(maps + "/grid.bsp"));
  }
  const VisRows& fast = results[0];
  // With no clusters the loops below would check nothing and pass.
  ASSERT_GT(fast.clusters, 1);
  for (size_t m = 1; m < results.size(); m++) {
    const VisRows& exact = results[m];
    ASSERT_EQ(exact.clusters, fast.clusters);
    for (int a = 0; a < exact.clusters; a++) {
      EXPECT_TRUE(exact.Sees(a, a)) << "cluster " << a;
      for (int b = 0; b < exact.clusters; b++) {
        // The check goes one way: fast may see more pairs than the other methods, but must not
        // miss one they see.
        if (exact.Sees(a, b)) {
          EXPECT_TRUE(fast.Sees(a, b)) << a << " sees " << b << " only with " << methods[m].name;
        }
      }
    }
  }
}

}  // namespace

/*
 * Checks that a level survives being written to a file and loaded again, and that damaged files
 * are refused with a message naming the fault. The tests share the global level: FillSampleLevel
 * fills it, ResetLevelData empties it before a load, and a test then edits fields or file bytes
 * and looks at the outcome. Loads that must fail run in other processes, because a fatal error
 * ends the process with exit code 1. The last tests turn to CheckLevelData, which returns its
 * findings as a list of texts.
 */
#include "common/levelfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/byteorder.h"
#include "tests/support/testsupport.h"

namespace {

// The order of the lumps' data in the file, which is not the order of the header table. The round
// trip test adds up lengths in this order to predict each offset, so a change in the writer's
// order must be made here too.
const int kWriteOrder[] = {LUMP_SHADERS,    LUMP_PLANES,       LUMP_LEAFS,       LUMP_NODES,     LUMP_BRUSHES,
                           LUMP_BRUSHSIDES, LUMP_LEAFSURFACES, LUMP_LEAFBRUSHES, LUMP_MODELS,    LUMP_DRAWVERTS,
                           LUMP_SURFACES,   LUMP_VISIBILITY,   LUMP_LIGHTMAPS,   LUMP_LIGHTGRID, LUMP_ENTITIES,
                           LUMP_FOGS,       LUMP_DRAWINDEXES};

// The header is 4 bytes of ident, 4 of version, then 8 bytes per lump: offset, then length. Lump 2
// thus has its offset at byte 24 and its length at 28; 17 lumps end the header at 8 + 17 * 8 =
// 144.
int LumpOffset(const std::vector<unsigned char>& file, int lump) { return ReadLittleInt32(&file[8 + lump * 8]); }
int LumpLength(const std::vector<unsigned char>& file, int lump) { return ReadLittleInt32(&file[12 + lump * 8]); }

TEST(LevelFile, WritesLoadsAndWritesBackByteForByte) {
  TempDir dir;
  FillSampleLevel();
  WriteBSPFile(dir / "a.bsp");
  std::vector<unsigned char> first = ReadBinaryFile(dir / "a.bsp");

  ASSERT_GE(first.size(), 144u);
  EXPECT_EQ(memcmp(first.data(), "RLVL", 4), 0);
  EXPECT_EQ(ReadLittleInt32(&first[4]), 46);
  int expectedOffset = 144;
  for (int lump : kWriteOrder) {
    SCOPED_TRACE(lump);
    EXPECT_EQ(LumpOffset(first, lump), expectedOffset);
    EXPECT_GT(LumpLength(first, lump), 0);
    // The stored length is the unpadded one, while the next lump starts at a multiple of 4: a
    // length of 5 takes 8 bytes, and the 3 left over must be zero.
    int padded = (LumpLength(first, lump) + 3) & ~3;
    for (int k = LumpLength(first, lump); k < padded; k++) EXPECT_EQ(first[expectedOffset + k], 0);
    expectedOffset += padded;
  }
  EXPECT_EQ(static_cast<int>(first.size()), expectedOffset);
  EXPECT_EQ(LumpLength(first, LUMP_ENTITIES), level.entDataSize);

  // Emptied first, so that the counts below and the second file can only come from the load.
  ResetLevelData();
  LoadBSPFile(dir / "a.bsp");
  EXPECT_EQ(level.numDrawVerts, 7);
  EXPECT_EQ(DrawVertCapacity(), 7);
  EXPECT_EQ(level.numDrawSurfaces, 2);
  EXPECT_EQ(level.numLightBytes, 2 * LIGHTMAP_PAGE_BYTES);
  EXPECT_EQ(level.numGridPoints, 3);
  WriteBSPFile(dir / "b.bsp");
  EXPECT_EQ(ReadBinaryFile(dir / "b.bsp"), first);
}

TEST(LevelFile, VertexArrayGrowsByHalf) {
  ResetLevelData();
  for (int i = 0; i < 14169; i++) IncDrawVerts();
  EXPECT_EQ(DrawVertCapacity(), 14169);
  // One vertex past a full array grows it by half, rounded down: 14169 + 7084 = 21253.
  IncDrawVerts();
  EXPECT_EQ(DrawVertCapacity(), 21253);

  // Loaded arrays have exactly their count as capacity, even a count of 0 or 1.
  TempDir dir;
  for (int count : {0, 1, 10}) {
    SCOPED_TRACE(count);
    FillSampleLevel();
    level.numDrawVerts = count;
    // Surfaces, leafs and the model refer to vertexes and to each other by ranges. Their counts go
    // to 0 along with the vertex count, or the loader would refuse the file for a range out of
    // bounds.
    level.numDrawSurfaces = 0;
    level.numDrawIndexes = 0;
    level.numLeafSurfaces = 0;
    level.leafs[0].numLeafSurfaces = level.leafs[1].numLeafSurfaces = 0;
    level.models[0].numSurfaces = 0;
    WriteBSPFile(dir / "v.bsp");
    ResetLevelData();
    LoadBSPFile(dir / "v.bsp");
    EXPECT_EQ(DrawVertCapacity(), count);
    IncDrawVerts();
    EXPECT_EQ(level.numDrawVerts, count + 1);
    // Half of 0 or 1 rounds down to 0, so growth by half alone would add no room here; only a
    // minimum can be asked for. A count of 10 gives exactly 15.
    EXPECT_GE(DrawVertCapacity(), count + 1);
    if (count == 10) {
      EXPECT_EQ(DrawVertCapacity(), 15);
    }
    level.drawVerts[level.numDrawVerts - 1].xyz[0] = 1;  // the new record is really there
  }
}

TEST(LevelFile, SizeReport) {
  FillSampleLevel();
  CaptureOutput out;
  PrintLevelSizes();
  std::string text = out.text();
  // Counts and byte sizes follow from the sample: 7 vertexes of 44 bytes are 308, and 2 lightmap
  // pages of 49152 bytes are 98304.
  EXPECT_NE(text.find("     1 models            40\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     7 drawverts        308\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     2 lightmaps      98304\n"), std::string::npos) << text;
  EXPECT_NE(text.find("       visibility        16\n"), std::string::npos) << text;
  EXPECT_NE(text.find("entdata      "), std::string::npos);
  EXPECT_NE(text.find("\n\n     1 nodes "), std::string::npos) << text;
}

// One way to damage a good file. The name also becomes the file name, so it must be unique: the
// files are written before the runs start, and a repeated name would overwrite an earlier case.
// The message is a part of the expected output, not the whole.
struct Corruption {
  const char* name;
  std::function<void(std::vector<unsigned char>&)> apply;
  const char* message;
};

void SetInt(std::vector<unsigned char>& f, size_t at, int32_t v) { WriteLittleInt32(&f[at], v); }
// Reads the offset from the bytes as they are now, so a case that moves a lump must not count on
// the old position afterwards.
size_t LumpData(std::vector<unsigned char>& f, int lump) { return static_cast<size_t>(LumpOffset(f, lump)); }

TEST(LevelFile, CorruptFilesAreRejectedWithAMessage) {
  GameTree game;
  FillSampleLevel();
  std::string good = game.mapsDir() + "/good.bsp";
  WriteBSPFile(good);
  const std::vector<unsigned char> original = ReadBinaryFile(good);

  // Edits of the header table use 8 + lump * 8 for an offset and 12 + lump * 8 for a length; the
  // others add a field's position to the lump's data. LUMP_LEAFS + 48 + 36, for instance, skips
  // leaf 0 and its 48 bytes and lands in leaf 1. A negative node child c stands for leaf -1 - c,
  // so -3 names leaf 2.
  const Corruption cases[] = {
      {"ident", [](auto& f) { f[3] = 'X'; }, "is not a RLVL file"},
      {"version", [](auto& f) { SetInt(f, 4, 47); }, "is version 47, not 46"},
      {"short header", [](auto& f) { f.resize(100); }, "is not a RLVL file"},
      {"odd lump", [](auto& f) { SetInt(f, 12 + LUMP_SHADERS * 8, 73); }, "LoadBSPFile: odd lump size"},
      {"offset past end", [](auto& f) { SetInt(f, 8 + LUMP_PLANES * 8, static_cast<int32_t>(f.size())); },
       "lies outside the file"},
      {"negative offset", [](auto& f) { SetInt(f, 8 + LUMP_NODES * 8, -36); }, "lies outside the file"},
      {"negative length", [](auto& f) { SetInt(f, 12 + LUMP_NODES * 8, -36); }, "lies outside the file"},
      {"length overflows", [](auto& f) { SetInt(f, 12 + LUMP_LIGHTMAPS * 8, 0x7ffffffe); }, "lies outside the file"},
      {"truncated file", [](auto& f) { f.resize(f.size() - 10); }, "lies outside the file"},
      {"too many entity bytes",
       [](auto& f) {
         // The lump is moved to the old end of the file, so its offset must be taken before the
         // resize. The appended bytes then keep the range inside the file, which leaves the
         // capacity as the reason to refuse it.
         SetInt(f, 8 + LUMP_ENTITIES * 8, static_cast<int32_t>(f.size()));
         SetInt(f, 12 + LUMP_ENTITIES * 8, MAX_MAP_ENTSTRING + 4);
         f.resize(f.size() + MAX_MAP_ENTSTRING + 4, 'x');
       },
       "more than its capacity"},
      {"vis too short", [](auto& f) { SetInt(f, 12 + LUMP_VISIBILITY * 8, 4); }, "visibility lump"},
      {"vis row bytes", [](auto& f) { SetInt(f, LumpData(f, LUMP_VISIBILITY) + 4, 16); }, "visibility lump"},
      {"vis clusters", [](auto& f) { SetInt(f, LumpData(f, LUMP_VISIBILITY), 2); }, "visibility lump"},
      {"vis negative", [](auto& f) { SetInt(f, LumpData(f, LUMP_VISIBILITY), -1); }, "visibility lump"},
      // A cluster count whose row size overflows 32 bits.
      {"vis clusters at the int limit",
       [](auto& f) {
         // Rounded up to a multiple of 64 in 32 bits, 0x7fffffc1 wraps to 0x80000000, and a signed
         // shift right by 3 makes that 0xf0000000. The row size stored next agrees with the
         // wrapped result, so comparing the two in 32 bits would not notice.
         SetInt(f, LumpData(f, LUMP_VISIBILITY), 0x7fffffc1);
         SetInt(f, LumpData(f, LUMP_VISIBILITY) + 4, static_cast<int32_t>(0xf0000000u));
       },
       "visibility lump"},
      {"node plane", [](auto& f) { SetInt(f, LumpData(f, LUMP_NODES), 6); }, "node 0 has plane 6"},
      {"node child", [](auto& f) { SetInt(f, LumpData(f, LUMP_NODES) + 8, -3); }, "node 0 has child leaf 2"},
      {"node child node", [](auto& f) { SetInt(f, LumpData(f, LUMP_NODES) + 4, 1); }, "node 0 has child node 1"},
      {"leaf surfaces", [](auto& f) { SetInt(f, LumpData(f, LUMP_LEAFS) + 48 + 36, 3); },
       "leaf 1 has leaf surface range"},
      {"leaf surface index", [](auto& f) { SetInt(f, LumpData(f, LUMP_LEAFSURFACES), 2); },
       "leaf surface 0 has surface 2"},
      {"leaf brush index", [](auto& f) { SetInt(f, LumpData(f, LUMP_LEAFBRUSHES), -1); }, "leaf brush 0 has brush -1"},
      {"model brushes", [](auto& f) { SetInt(f, LumpData(f, LUMP_MODELS) + 36, 2); }, "model 0 has brush range"},
      {"brush sides", [](auto& f) { SetInt(f, LumpData(f, LUMP_BRUSHES) + 4, 7); }, "brush 0 has side range"},
      {"brush shader", [](auto& f) { SetInt(f, LumpData(f, LUMP_BRUSHES) + 8, 2); }, "brush 0 has shader 2"},
      {"side plane", [](auto& f) { SetInt(f, LumpData(f, LUMP_BRUSHSIDES) + 8, 99); }, "brush side 1 has plane 99"},
      {"fog brush", [](auto& f) { SetInt(f, LumpData(f, LUMP_FOGS) + 64, 1); }, "fog 0 has brush 1"},
      {"fog side", [](auto& f) { SetInt(f, LumpData(f, LUMP_FOGS) + 68, 6); }, "fog 0 has visible side 6"},
      {"surface shader", [](auto& f) { SetInt(f, LumpData(f, LUMP_SURFACES), 5); }, "surface 0 has shader 5"},
      {"surface fog", [](auto& f) { SetInt(f, LumpData(f, LUMP_SURFACES) + 104 + 4, 1); }, "surface 1 has fog 1"},
      {"surface verts", [](auto& f) { SetInt(f, LumpData(f, LUMP_SURFACES) + 16, 8); }, "surface 0 has vertex range"},
      {"surface indexes", [](auto& f) { SetInt(f, LumpData(f, LUMP_SURFACES) + 24, 10); }, "surface 0 has index range"},
      {"index value", [](auto& f) { SetInt(f, LumpData(f, LUMP_DRAWINDEXES) + 4, 4); },
       "surface 0 has vertex offset 4"},
  };
  std::vector<std::vector<std::string>> commands;
  for (const Corruption& c : cases) {
    std::vector<unsigned char> bytes = original;
    c.apply(bytes);
    std::string path = game.mapsDir() + "/" + c.name + ".bsp";
    WriteBinaryFile(path, bytes);
    commands.push_back({"-info", path});
  }
  std::vector<RunResult> results = RunZcompAll(commands);
  for (size_t i = 0; i < results.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results[i].exitCode, 1) << results[i].output;
    // No signal means that the program ended by its own exit and did not crash on the bad data.
    EXPECT_EQ(results[i].signal, 0);
    EXPECT_NE(results[i].output.find("************ ERROR ************"), std::string::npos) << results[i].output;
    EXPECT_NE(results[i].output.find(cases[i].message), std::string::npos) << results[i].output;
    // Every message names the file.
    size_t error = results[i].output.find("************ ERROR ************");
    // Searched from the error banner on, since the path may also be printed before it. Without a
    // banner the start is npos, and the search fails as well.
    EXPECT_NE(results[i].output.find(commands[i][1], error), std::string::npos) << results[i].output;
  }
}

TEST(LevelFile, EveryTruncatedPrefixIsRejectedCleanly) {
  TempDir dir;
  FillSampleLevel();
  SetLightBytes(0);  // keep the file small
  WriteBSPFile(dir / "t.bsp");
  std::vector<unsigned char> bytes = ReadBinaryFile(dir / "t.bsp");
  struct Context {
    std::string path;
  } context{dir / "p.bsp"};
  // Single steps up to 200 cover each cut inside the 144-byte header and just behind it; after
  // that, steps of 7 keep the number of child processes down. The full length is left out, as that
  // file is valid.
  for (size_t length = 0; length < bytes.size(); length += (length < 200 ? 1 : 7)) {
    WriteBinaryFile(context.path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + length));
    RunResult r = RunInChild([](void* p) { LoadBSPFile(static_cast<Context*>(p)->path); }, &context);
    ASSERT_EQ(r.exitCode, 1) << length << r.output;
    ASSERT_NE(r.output.find("************ ERROR ************"), std::string::npos) << length << r.output;
  }
}

}  // namespace

#include "tests/support/levelcheck.h"

namespace {

TEST(LevelCheck, AcceptsASoundLevelAndNamesWhatIsWrong) {
  FillSampleLevel();
  EXPECT_EQ(CheckLevelData(), std::vector<std::string>{});
  // Three independent faults, one message each. The size is asserted before the texts are read by
  // index.
  level.planes[1].dist = 3;
  level.nodes[0].planeNum = 1;
  level.models[0].numBrushes = 0;
  std::vector<std::string> problems = CheckLevelData();
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "planes 0 and 1 have distances 64, 3");
  EXPECT_EQ(problems[1], "node 0 has odd plane 1");
  EXPECT_EQ(problems[2], "models hold 0 of 1 brushes");
}

TEST(LevelCheck, CompiledLevelInvariants) {
  FillSampleLevel();
  const float square[4][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
  for (int i = 0; i < 4; i++) {
    level.drawVerts[i].xyz[0] = square[i][0];
    level.drawVerts[i].xyz[1] = square[i][1];
    level.drawVerts[i].xyz[2] = 0;
  }
  // The square must pass first, so that the problems found later come from the edits below.
  ASSERT_EQ(CheckLevelData(), std::vector<std::string>{});
  snprintf(level.shaders[1].shader, sizeof(level.shaders[1].shader), "TEXTURES/test/shader0");
  level.leafs[0].numLeafSurfaces = 1;  // leaf 0 is cluster -1: opaque
  level.drawIndexes[4] = 1;            // second triangle 0 1 3 overlaps the first
  level.drawVerts[2].xyz[2] = 500;     // and a vertex leaves the model
  std::vector<std::string> problems = CheckLevelData();
  // Looks for a part of a text in the whole list, so further messages or another order do not fail
  // the test.
  auto has = [&](const std::string& text) {
    for (const std::string& p : problems)
      if (p.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("opaque leaf 0 lists 1 surfaces"));
  EXPECT_TRUE(has("shaders 0 and 1 have the same name"));
  EXPECT_TRUE(has("planar surface 0 triangles cover"));
  EXPECT_TRUE(has("surface 0 of model 0 lies outside the model's bounds"));
}

}  // namespace

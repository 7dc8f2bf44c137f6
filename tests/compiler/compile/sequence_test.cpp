// The compile sequence on worlds built in code: a sealed room with a door, and a room with a
// hole in a wall.
#include <gtest/gtest.h>

#include "common/console.h"
#include "compiler/compile.h"
#include "compiler/options.h"
#include "compiler/surfaces/emit.h"
#include "compiler/surfaces/entitypasses.h"
#include "compiler/tree/facebsp.h"
#include "tests/compiler/surfaces/fixtures.h"
#include "tests/support/levelcheck.h"
#include "tests/support/testsupport.h"

namespace surfacetest {
namespace {

// Fixture that puts entities and brushes straight into the global tables without reading a map
// file. BuildMap allocates the world, the light and the door in that order, which makes the door
// entity 2 and the second model after the world.
class CompileSequence : public SurfaceTest {
 protected:
  void SetUp() override {
    SurfaceTest::SetUp();
    // A path without extension; the tests append .bsp, .prt and .lin to find each output.
    bspOptions.source = dir / "room";
  }
  void TearDown() override {
    for (int i = 0; i < entityTable.numEntities; i++) {
      for (Brush* b = entityTable.entities[i].brushes; b; b = b->next) {
        for (int k = 0; k < b->sideCount; k++) {
          // Hulls may be shared between brush copies and are not freed with a brush, so they must
          // go while the sides can still be reached.
          if (b->sides[k].visibleHull) FreeWinding(b->sides[k].visibleHull);
        }
      }
      ReleaseBrushList(entityTable.entities[i].brushes);
      // Cleared so that ResetEntities is not left with a pointer to freed brushes.
      entityTable.entities[i].brushes = nullptr;
    }
    ResetEntities();
    SurfaceTest::TearDown();
  }
  // Six 16-unit walls around 0..256 x 0..256 x 0..128; with a hole the +X wall has a gap.
  void AddRoom(Entity* world, bool hole) {
    ShaderInfo* wall = Shader("textures/base/wall");
    std::vector<std::pair<Vec3, Vec3>> boxes = {{{-16, -16, -16}, {272, 272, 0}},
                                                {{-16, -16, 128}, {272, 272, 144}},
                                                {{-16, -16, 0}, {0, 272, 128}},
                                                {{0, -16, 0}, {256, 0, 128}},
                                                {{0, 256, 0}, {256, 272, 128}}};
    // The two boxes leave a gap from z 32 to z 64 along the whole wall. The sealed room thus has
    // six wall brushes and the leaking one seven.
    if (hole) {
      boxes.push_back({{256, -16, 0}, {272, 272, 32}});
      boxes.push_back({{256, -16, 64}, {272, 272, 128}});
    } else {
      boxes.push_back({{256, -16, 0}, {272, 272, 128}});
    }
    for (auto& [mins, maxs] : boxes) {
      Brush* b = Box(mins, maxs, wall);
      b->next = world->brushes;
      world->brushes = b;
    }
  }
  void BuildMap(bool hole) {
    Entity* world = AllocEntity();
    PutKeyValue(world, "classname", "worldspawn");
    AddRoom(world, hole);
    Entity* light = AllocEntity();
    PutKeyValue(light, "classname", "light");
    // This is the centre of the room, well away from the walls and the door.
    PutKeyValue(light, "origin", "128 128 64");
    Entity* door = AllocEntity();
    PutKeyValue(door, "classname", "func_door");
    door->brushes = Box({100, 16, 0}, {108, 80, 96}, Shader("textures/base/door"));
  }
  TempDir dir;
};

TEST_F(CompileSequence, SealedRoomWithADoor) {
  BuildMap(false);
  AssignModelNumbers();
  CompileAllModels();
  FinishLevelOutput(bspOptions.source + ".bsp");
  // The two tests mirror each other: a sealed level leaves a .prt and no .lin, a leaking one a
  // .lin and no .prt.
  EXPECT_TRUE(FileExists(bspOptions.source + ".prt"));
  EXPECT_FALSE(FileExists(bspOptions.source + ".lin"));
  std::vector<std::string> problems = CheckLevelFile(bspOptions.source + ".bsp");
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_EQ(level.numModels, 2);
  EXPECT_EQ(level.models[0].numSurfaces, 6);  // the inner faces only
  EXPECT_EQ(level.models[1].numSurfaces, 6);
  EXPECT_EQ(level.models[1].numBrushes, 1);
  // The six walls are brushes 0 to 5, so the door's brush is number 6, the same number its leaf
  // must list below.
  EXPECT_EQ(level.models[1].firstBrush, 6);
  EXPECT_STREQ(GetKeyValue(&entityTable.entities[2], "model"), "*1");
  // The door's one leaf follows the world's leafs and lists its brush and six faces.
  const LevelLeaf& doorLeaf = level.leafs[level.numLeafs - 1];
  EXPECT_EQ(doorLeaf.numLeafSurfaces, 6);
  EXPECT_EQ(level.leafBrushes[doorLeaf.firstLeafBrush], 6);
}

TEST_F(CompileSequence, LeakingRoomStillWritesItsLevel) {
  BuildMap(true);
  CaptureOutput capture;
  // AssignModelNumbers is not called in this test, and the door's "model" key is not checked
  // either.
  CompileAllModels();
  FinishLevelOutput(bspOptions.source + ".bsp");
  EXPECT_NE(capture.text().find("**********************\n******* leaked *******\n**********************\n"),
            std::string::npos);
  EXPECT_TRUE(FileExists(bspOptions.source + ".lin"));
  EXPECT_FALSE(FileExists(bspOptions.source + ".prt"));
  std::vector<std::string> problems = CheckLevelFile(bspOptions.source + ".bsp");
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(level.numModels, 2);
  // Leaking: nothing is filled, so outer faces are kept too.
  EXPECT_GT(level.models[0].numSurfaces, 6);
}

}  // namespace
}  // namespace surfacetest

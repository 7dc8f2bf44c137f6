// The check of the references a lighting stage follows: one clear fatal error per fault.
#include "common/levelcheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "common/entities.h"
#include "common/levelfile.h"
#include "tests/support/testsupport.h"

namespace {

// The sample level with its second surface a triangle soup, which the check accepts.
void SoundSampleLevel() {
  // Refills the global level, so each case starts from the same sound data before its own damage
  // is applied.
  FillSampleLevel();
  LevelSurface& s = level.drawSurfaces[1];
  s.surfaceType = SURFACE_TRIANGLES;
  // A triangle soup has no control grid; the patch cases below set the type and both sizes
  // themselves.
  s.patchWidth = s.patchHeight = 0;
}

// Replaces the entity text only. The entities are parsed from it later, so this must run before
// ParseEntityText.
void SetEntities(const char* text) {
  // The copy includes the terminating zero, and entData is not resized: the text plus one byte
  // must fit in the size it already has.
  memcpy(level.entData.data(), text, strlen(text) + 1);
  level.entDataSize = static_cast<int>(strlen(text)) + 1;
}

// RunInChild hands its function a single pointer, so the damage of the current case travels in
// this struct.
struct Context {
  std::function<void()> damage;
};

TEST(LevelReferences, EveryFollowedReferenceIsChecked) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    // Any part of the expected output will do, as it is searched for and not compared whole.
    const char* message;  // empty: the level passes
  };
  // Each entry breaks one thing in the sound level, or changes something that must still pass. The
  // coordinate limit is inclusive: a plane at exactly LEVEL_COORDINATE_LIMIT passes, one at 1e30
  // does not.
  const std::vector<Case> cases = {
      {"sound level", [] {}, ""},
      {"node reached twice",
       [] {
         // Node 1 has only negative children, which lead to no further node. There is thus no
         // cycle here: the fault is solely that both sides of node 0 lead to it.
         level.nodes[1] = LevelNode{1, {-1, -2}, {}, {}};
         level.numNodes = 2;
         level.nodes[0].children[0] = 1;
         level.nodes[0].children[1] = 1;
       },
       "test.bsp: node 0 has child node 1, which is reached twice from the root of the tree"},
      {"node cycle", [] { level.nodes[0].children[0] = 0; }, "node 0 has child node 0, which is reached twice"},
      {"no nodes", [] { level.numNodes = 0; }, "test.bsp: the level has no tree nodes"},
      {"partial triangle", [] { level.drawSurfaces[0].numIndexes = 5; },
       "test.bsp: surface 0 has 5 indexes, not a whole number of triangles"},
      {"even patch",
       [] {
         LevelSurface& s = level.drawSurfaces[1];
         s.surfaceType = SURFACE_PATCH;
         s.patchWidth = 2;
         s.patchHeight = 1;
         // Two vertices match 2 x 1, so the count is right and only the shape of the grid is left
         // to refuse.
         s.numVerts = 2;
       },
       "test.bsp: surface 1 is a patch of 2 x 1 control points with 2 vertices"},
      {"patch size not the vertex count",
       [] {
         LevelSurface& s = level.drawSurfaces[1];
         s.surfaceType = SURFACE_PATCH;
         // Both sides are odd, so the shape is fine, but 3 x 3 needs 9 vertices and the surface
         // has 3.
         s.patchWidth = 3;
         s.patchHeight = 3;
       },
       "test.bsp: surface 1 is a patch of 3 x 3 control points with 3 vertices"},
      {"patch too wide",
       [] {
         LevelSurface& s = level.drawSurfaces[1];
         s.surfaceType = SURFACE_PATCH;
         s.patchWidth = 33;
         // 33 * 2147483647 is about 70.9 billion, far beyond a 32-bit int, so the size must be
         // refused without relying on that product.
         s.patchHeight = 0x7fffffff;
       },
       "surface 1 is a patch of 33 x 2147483647 control points"},
      {"lightmap block off the page", [] { level.drawSurfaces[0].lightmapX = 120; },
       "test.bsp: surface 0 has lightmap block 16 x 16 at (120, 0), outside its 128 x 128 page"},
      {"negative lightmap block", [] { level.drawSurfaces[0].lightmapY = -1; },
       "surface 0 has lightmap block 16 x 16 at (0, -1)"},
      {"block of a surface without lightmap is not used",
       [] {
         // A negative lightmapNum means the block is never used. Otherwise column 1000 would be
         // off the 128-wide page, just as 120 + 16 = 136 is for surface 0 above.
         level.drawSurfaces[1].lightmapNum = -1;
         level.drawSurfaces[1].lightmapX = 1000;
       },
       ""},
      {"model number beyond the models",
       [] { SetEntities("{\n\"classname\" \"worldspawn\"\n}\n{\n\"model\" \"*1\"\n}\n"); },
       "test.bsp: entity 1 has model \"*1\", but the level has 1 models"},
      {"model that is not a number", [] { SetEntities("{\n\"model\" \"*x\"\n}\n"); }, "entity 0 has model \"*x\""},
      {"model of the world", [] { SetEntities("{\n\"model\" \"*0\"\n}\n"); }, ""},
      {"plane normal not a number", [] { level.planes[3].normal[1] = NAN; },
       "test.bsp: plane 3 has normal (0 nan 0), which is not a finite number"},
      {"plane far outside any world", [] { level.planes[2].dist = 1e30f; },
       "test.bsp: plane 2 has distance 1e+30, beyond 1.04858e+06: far outside any world"},
      {"plane at the largest distance", [] { level.planes[2].dist = LEVEL_COORDINATE_LIMIT; }, ""},
      {"vertex far outside any world", [] { level.drawVerts[4].xyz[2] = -1e30f; },
       "test.bsp: vertex 4 has position (4 10 -1e+30), beyond"},
      {"vertex normal infinite", [] { level.drawVerts[0].normal[0] = INFINITY; },
       "test.bsp: vertex 0 has normal (inf 0 1), which is not a finite number"},
      {"vertex lightmap coordinate not a number", [] { level.drawVerts[6].lightmap[1] = NAN; },
       "vertex 6 has lightmap coordinates (0 nan)"},
      {"world bounds infinite", [] { level.models[0].maxs[0] = INFINITY; },
       "test.bsp: model 0 has maxs (inf 64 64), which is not a finite number"},
      {"lightmap vector not a number", [] { level.drawSurfaces[0].lightmapVecs[1][2] = NAN; },
       "test.bsp: surface 0 has lightmap vector (0 1 nan)"},
      {"lightmap origin far outside", [] { level.drawSurfaces[1].lightmapOrigin[0] = 3e9f; },
       "surface 1 has lightmap origin (3e+09 0 0), beyond"},
      {"lightmap step beyond any world", [] { level.drawSurfaces[0].lightmapVecs[0][0] = 1e30f; },
       "surface 0 has lightmap vector (1e+30 0 0), beyond"},
      {"shader name without its end", [] { memset(level.shaders[1].shader, 'a', LEVEL_NAME_BYTES); },
       "test.bsp: Shader name too long: shader 1 has a name of 64 bytes without its terminating zero"},
      {"fog name without its end", [] { memset(level.fogs[0].shader, 'f', LEVEL_NAME_BYTES); },
       "test.bsp: Shader name too long: fog 0 has a name of 64 bytes"},
      {"patch lightmap block without texels",
       [] {
         LevelSurface& s = level.drawSurfaces[1];
         s.surfaceType = SURFACE_PATCH;
         s.patchWidth = s.patchHeight = 3;
         s.firstVert = 0;
         // Nine vertices match 3 x 3, so the patch passes the shape check and the lightmap block
         // is what gets refused.
         s.numVerts = 9;  // (the vertex ranges are the loader's to check)
         s.lightmapNum = 0;
         s.lightmapWidth = 4;
         // A block of height 0 lies within the page, so the page bounds alone would not catch it.
         s.lightmapHeight = 0;
       },
       "test.bsp: surface 1 is a patch with lightmap 0 and a lightmap block of 4 x 0, which has no texel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context context{c.damage};
    // A fault ends the process with exit code 1, so each case runs in a child. Its damage to the
    // global level also stays there and cannot reach the next case.
    RunResult r = RunInChild(
        [](void* p) {
          SoundSampleLevel();
          // The order matters: the damage needs a filled level, and the entity text must be parsed
          // after it or the model cases would check the old entities.
          static_cast<Context*>(p)->damage();
          ParseEntityText();
          CheckLevelReferences("test.bsp");
        },
        &context);
    // An empty message marks a level that must pass, so the child has to reach its end and exit
    // with 0.
    if (c.message[0] == 0) {
      EXPECT_EQ(r.exitCode, 0) << r.output;
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.output;
      // The search is for a substring, so table entries may leave out the file name in front or
      // the tail of the text.
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
  }
}

}  // namespace

// Compiling small maps with the real BSP stage and loading them for the lighting stage's
// tracer and light sources.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/entities.h"
#include "common/levelcheck.h"
#include "common/levelfile.h"
#include "common/settings.h"
#include "common/state.h"
#include "common/vfs.h"
#include "compiler/shaders/shaders.h"
#include "light/lightlist.h"
#include "light/lightstate.h"
#include "light/lightworld.h"
#include "light/trace.h"
#include "tests/support/mapsource.h"
#include "tests/support/testsupport.h"
#include "tests/support/tgawriter.h"

namespace lighttest {

// A box brush mins..maxs with one texture on every side.
inline std::string Box(float x0, float y0, float z0, float x1, float y1, float z1,
                       const std::string& texture = "light/wall") {
  const float mins[3] = {x0, y0, z0}, maxs[3] = {x1, y1, z1};
  return mapsource::BoxBrushText(mins, maxs, texture + " 0 0 0 1 1");
}

// The six walls, 16 units thick, around the open box mins..maxs.
inline std::string HollowRoom(float x0, float y0, float z0, float x1, float y1, float z1,
                              const std::string& texture = "light/wall", const std::string& ceiling = "light/wall") {
  const float t = 16;
  return Box(x0 - t, y0 - t, z0 - t, x1 + t, y1 + t, z0, texture) +  // floor
         Box(x0 - t, y0 - t, z1, x1 + t, y1 + t, z1 + t, ceiling) + Box(x0 - t, y0 - t, z0, x0, y1 + t, z1, texture) +
         Box(x1, y0 - t, z0, x1 + t, y1 + t, z1, texture) + Box(x0, y0 - t, z0, x1, y0, z1, texture) +
         Box(x0, y1, z0, x1, y1 + t, z1, texture);
}

inline std::string Entity(const std::vector<std::pair<std::string, std::string>>& keys,
                          const std::string& brushes = "") {
  std::string text = "{\n";
  for (const auto& [k, v] : keys) text += "\"" + k + "\" \"" + v + "\"\n";
  return text + brushes + "}\n";
}

inline std::string World(const std::string& brushes,
                         const std::vector<std::pair<std::string, std::string>>& keys = {}) {
  std::vector<std::pair<std::string, std::string>> all{{"classname", "worldspawn"}};
  all.insert(all.end(), keys.begin(), keys.end());
  return Entity(all, brushes);
}

// A game tree with one compiled level, loaded into the process for the lighting stage.
struct LightFixture {
  GameTree tree;
  std::string Map(const std::string& name = "level") const { return tree.mapsDir() + "/" + name + ".map"; }
  std::string Level(const std::string& name = "level") const { return tree.mapsDir() + "/" + name + ".bsp"; }

  void Shaders(const std::string& text) {
    WriteTextFile(tree.gameDir() + "/scripts/shaderlist.txt", "light\n");
    WriteTextFile(tree.gameDir() + "/scripts/light.shader", text);
  }
  void Texture(const std::string& name, const std::vector<unsigned char>& tga) {
    WriteBinaryFile(tree.gameDir() + "/textures/" + name + ".tga", tga);
  }
  // Writes and compiles the map (maps/<name>.map) with the BSP stage and those switches; the test
  // fails when it does not compile.
  void Compile(const std::string& mapText, const std::string& name = "level",
               const std::vector<std::string>& switches = {}) {
    WriteTextFile(Map(name), mapText);
    std::vector<std::string> args = switches;
    args.push_back(Map(name));
    RunResult r = RunZcomp(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // Loads the compiled level as the lighting stage does, up to the tracer.
  void Load() {
    ResetAllState();
    settings.gamedir = tree.gameDir() + "/";
    MountDirectory(settings.gamedir);
    LoadShaderScripts(false);
    LoadBSPFile(Level());
    CollectSkyBrushes();
    ParseEntityText();
    CheckLevelReferences(Level());
    PrepareTracing();
  }
  // Compile, then load.
  void Build(const std::string& mapText) {
    Compile(mapText);
    if (!::testing::Test::HasFatalFailure()) Load();
  }
};

// Runs the lighting stage (or with stage "-vlight" the volume lighting stage) on a level of the
// fixture and loads what it wrote.
inline void LightLevel(LightFixture& f, const std::vector<std::string>& switches, const std::string& name = "level",
                       const std::string& stage = "-light") {
  std::vector<std::string> args = {stage};
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back(f.Level(name));
  RunResult r = RunZcomp(args);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ResetAllState();
  LoadBSPFile(f.Level(name));
}

inline bool HasBlock(const LevelSurface& s) {
  return s.lightmapNum >= 0 && s.lightmapWidth > 0 && s.lightmapHeight > 0;
}

// Texel (i, j) of the surface's lightmap block in the loaded level.
inline const unsigned char* Texel(const LevelSurface& s, int i, int j) {
  size_t offset =
      3 * ((static_cast<size_t>(s.lightmapNum) * LIGHTMAP_SIZE + s.lightmapY + j) * LIGHTMAP_SIZE + s.lightmapX + i);
  return &level.lightBytes[offset];
}

// Where a texel of a flat surface lies in the world.
inline Vec3 TexelPoint(const LevelSurface& s, int i, int j) {
  Vec3 p;
  for (int k = 0; k < 3; k++)
    p[k] = s.lightmapOrigin[k] + static_cast<float>(i) * s.lightmapVecs[0][k] +
           static_cast<float>(j) * s.lightmapVecs[1][k];
  return p;
}

// A planar surface facing up with every vertex at that height.
inline bool IsFloor(const LevelSurface& s, float height) {
  if (s.surfaceType != SURFACE_PLANAR || s.lightmapVecs[2][2] < 0.99f) return false;
  for (int v = 0; v < s.numVerts; v++)
    if (level.drawVerts[s.firstVert + v].xyz[2] != height) return false;
  return true;
}

// The grid point of an index, as the grid set-up places it (the world entity has no
// "gridsize"); also gives the grid's dimensions and first point.
inline Vec3 GridPoint(int index, int dims[3], Vec3& mins) {
  const float size[3] = {64, 64, 128};
  for (int k = 0; k < 3; k++) {
    mins[k] = size[k] * std::ceil(level.models[0].mins[k] / size[k]);
    float top = size[k] * std::floor(level.models[0].maxs[k] / size[k]);
    dims[k] = static_cast<int>((top - mins[k]) / size[k] + 1);
  }
  int c[3] = {index % dims[0], (index / dims[0]) % dims[1], index / (dims[0] * dims[1])};
  return {mins[0] + 64.0f * c[0], mins[1] + 64.0f * c[1], mins[2] + 128.0f * c[2]};
}

struct Ray {
  RayResult result;
  std::unique_ptr<RayWork> work = NewRayWork();
  const RayResult& Trace(const Vec3& a, const Vec3& b, bool testAll = false) {
    TraceRay(a, b, result, testAll, *work);
    return result;
  }
};

}  // namespace lighttest

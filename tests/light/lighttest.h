// Compiling small maps with the real BSP stage and loading them for the lighting stage's
// tracer and light sources.
#pragma once

#include <gtest/gtest.h>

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
  // Writes and compiles the map with the BSP stage; the test fails when it does not compile.
  void Compile(const std::string& mapText) {
    WriteTextFile(Map(), mapText);
    RunResult r = RunZcomp({Map()});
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

struct Ray {
  RayResult result;
  std::unique_ptr<RayWork> work = NewRayWork();
  const RayResult& Trace(const Vec3& a, const Vec3& b, bool testAll = false) {
    TraceRay(a, b, result, testAll, *work);
    return result;
  }
};

}  // namespace lighttest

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
#include "tests/support/testsupport.h"

namespace lighttest {

// One side of an axial box brush: the plane with outward normal +-axis at distance d.
inline std::string AxialSide(int axis, int sign, float d, const std::string& texture) {
  static const int kU[3][2][3] = {{{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}}};
  const int* u = kU[axis][sign > 0 ? 1 : 0];
  int n[3] = {0, 0, 0};
  n[axis] = sign;
  int v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
  float p[3] = {0, 0, 0};
  p[axis] = d * static_cast<float>(sign);
  char text[256];
  snprintf(text, sizeof(text), "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 1 1", p[0] + 64 * u[0],
           p[1] + 64 * u[1], p[2] + 64 * u[2], p[0], p[1], p[2], p[0] + 64 * v[0], p[1] + 64 * v[1], p[2] + 64 * v[2],
           texture.c_str());
  return text;
}

// A box brush mins..maxs with one texture on every side.
inline std::string Box(float x0, float y0, float z0, float x1, float y1, float z1,
                       const std::string& texture = "light/wall") {
  const float mins[3] = {x0, y0, z0}, maxs[3] = {x1, y1, z1};
  std::string text = "{\n";
  for (int axis = 0; axis < 3; axis++) {
    text += AxialSide(axis, -1, -mins[axis], texture) + "\n";
    text += AxialSide(axis, 1, maxs[axis], texture) + "\n";
  }
  return text + "}\n";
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

// An uncompressed 32-bit TGA of one colour and alpha.
inline std::vector<unsigned char> Tga(int width, int height, unsigned char r, unsigned char g, unsigned char b,
                                      unsigned char a) {
  std::vector<unsigned char> out(18, 0);
  out[2] = 2;
  out[12] = static_cast<unsigned char>(width);
  out[13] = static_cast<unsigned char>(width >> 8);
  out[14] = static_cast<unsigned char>(height);
  out[15] = static_cast<unsigned char>(height >> 8);
  out[16] = 32;
  out[17] = 8;
  for (int i = 0; i < width * height; i++) out.insert(out.end(), {b, g, r, a});
  return out;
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

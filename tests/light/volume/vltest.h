// Compiling small maps for the volume lighting stage (the BSP stage, then -vis -saveprt so the
// portal file stays), running -vlight through the binary, and reading back what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "light/volume/vllights.h"
#include "light/volume/vlportals.h"
#include "light/volume/vlstate.h"
#include "light/volume/vlsurfaces.h"
#include "tests/light/lighttest.h"
#include "tests/support/levelcheck.h"

namespace vltest {

using lighttest::Box;
using lighttest::Entity;
using lighttest::HollowRoom;
using lighttest::World;

struct VolumeFixture : lighttest::LightFixture {
  std::string Portals(const std::string& name = "level") const { return tree.mapsDir() + "/" + name + ".prt"; }

  // Compiles the map and runs -vis -saveprt on it.
  void CompileWithVis(const std::string& mapText) {
    Compile(mapText);
    if (::testing::Test::HasFatalFailure()) return;
    RunResult r = RunZcomp({"-vis", "-saveprt", "-fast", Level()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // Runs -vlight with the switches; the test fails unless it succeeds.
  RunResult VLight(const std::vector<std::string>& switches = {}) {
    std::vector<std::string> args = {"-vlight"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back(Level());
    RunResult r = RunZcomp(args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r;
  }
  // Loads the level written, after checking it with the tests' level checker.
  void LoadResult() {
    ResetAllState();
    std::vector<std::string> problems = CheckLevelFile(Level());
    EXPECT_TRUE(problems.empty()) << problems.front();
    ResetAllState();
    LoadBSPFile(Level());
  }
  // Loads the level and sets the stage up as it is before lights are cast: the portal graph,
  // the surface records and the visible pixel areas.
  void LoadForVolumes() {
    Load();
    if (::testing::Test::HasFatalFailure()) return;
    CountLightmaps();
    ReadVolumePortals(Portals(), Level());
    SetSurfaceOrigins();
    BuildVolumeSurfaces();
    ComputeVisiblePixelAreas();
  }
};

using lighttest::HasBlock;
using lighttest::Texel;
using lighttest::TexelPoint;

// The flat lightmapped surfaces lying at that height and facing up (facing +1) or down (-1).
inline std::vector<int> FlatSurfacesAt(float height, int facing) {
  std::vector<int> out;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (s.surfaceType != SURFACE_PLANAR || s.lightmapVecs[2][2] * static_cast<float>(facing) < 0.99f || !HasBlock(s))
      continue;
    bool flat = true;
    for (int v = 0; v < s.numVerts; v++) flat = flat && level.drawVerts[s.firstVert + v].xyz[2] == height;
    if (flat) out.push_back(i);
  }
  return out;
}

// The red byte of the texel of such a surface whose sample point lies at (x, y), or -1 when no
// texel of one does (to within half a texel of 16 units).
inline int FlatLight(float height, int facing, float x, float y) {
  for (int i : FlatSurfacesAt(height, facing)) {
    const LevelSurface& s = level.drawSurfaces[i];
    for (int a = 0; a < s.lightmapWidth; a++) {
      for (int b = 0; b < s.lightmapHeight; b++) {
        Vec3 p = TexelPoint(s, a, b);
        if (std::fabs(p[0] - x) < 8.0f && std::fabs(p[1] - y) < 8.0f) return Texel(s, a, b)[0];
      }
    }
  }
  return -1;
}
inline int FloorLight(float height, float x, float y) { return FlatLight(height, 1, x, y); }

// A flat 3 x 3 patch at the height over x0..x1, y0..y1; the source lists its control points
// column by column, and `flipped` lists the columns the other way round (the other facing).
inline std::string FlatPatch(float x0, float y0, float x1, float y1, float z, bool flipped,
                             const std::string& texture = "light/curve") {
  std::string out = "{\npatchDef2\n{\n" + texture + "\n( 3 3 0 0 0 )\n(\n";
  for (int c = 0; c < 3; c++) {
    const int i = flipped ? 2 - c : c;
    out += "( ";
    for (int j = 0; j < 3; j++) {
      char text[128];
      snprintf(text, sizeof(text), "( %g %g %g %g %g ) ", x0 + (x1 - x0) * 0.5f * static_cast<float>(i),
               y0 + (y1 - y0) * 0.5f * static_cast<float>(j), z, i * 0.5, j * 0.5);
      out += text;
    }
    out += ")\n";
  }
  return out + ")\n}\n}\n";
}

}  // namespace vltest

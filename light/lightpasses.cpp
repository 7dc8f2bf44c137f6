#include "light/lightpasses.h"

#include <algorithm>

#include "common/console.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/grid.h"
#include "light/handover.h"
#include "light/lightlist.h"
#include "light/lightmaps.h"
#include "light/lightworld.h"
#include "light/passdata.h"
#include "light/phong.h"
#include "light/texellight.h"
#include "light/trace.h"
#include "light/vertexlight.h"

namespace {

// Grid points are handed to the workers up to this many at a time: a point takes a few
// microseconds, and one at a time the dispatch lock would be the bottleneck. Every point is still
// computed on its own, so the grouping changes nothing in the result.
constexpr int kMaxGridPointsPerItem = 32;
// Small grids go one point at a time, so the progress display keeps its ten steps.
constexpr int kGridItemsWanted = 1000;

int GridPointsPerItem() { return std::clamp(level.numGridPoints / kGridItemsWanted, 1, kMaxGridPointsPerItem); }

void TraceGridPoints(int item, RayWork& work, GridShadows* shadows) {
  int first = item * GridPointsPerItem();
  int last = std::min(first + GridPointsPerItem(), level.numGridPoints);
  for (int index = first; index < last; index++) TraceGrid(index, work, shadows);
}

}  // namespace

void PrepareLightPasses() {
  LightPassData& d = lightPasses;
  d.lights = LightsInListOrder();
  d.surfaceShaders.resize(level.numDrawSurfaces);
  for (int i = 0; i < level.numDrawSurfaces; i++)
    d.surfaceShaders[i] = FindShaderInfo(level.shaders[level.drawSurfaces[i].shaderNum].shader);
  d.smoothNormals = SmoothVertexNormals(d.surfaceShaders);
  PrepareGridLights();
}

void RunGridPass() {
  Print("--- TraceGrid ---\n");
  RunGridPoints("TraceGrid");
  const int* b = lightPasses.gridBounds;
  Print("%i x %i x %i = %i grid\n", b[0], b[1], b[2], level.numGridPoints);
}

void RunGridPoints(const char* pass, GridShadows* shadows) {
  const int perItem = GridPointsPerItem();
  RunGridLightItems((level.numGridPoints + perItem - 1) / perItem, perItem, pass,
                    [shadows](int item, RayWork& work) { TraceGridPoints(item, work, shadows); });
}

void RunLightmapPass() {
  PrintMessage(MSG_VERBOSE, "--- TraceLtm ---\n");
  RunSurfaceLightItems("TraceLtm", TraceLtm, true, KeepsTexelLight());
  Print("%5i visible samples\n", static_cast<int>(lightPassStats.visibleSamples.load()));
  Print("%5i occluded samples\n", static_cast<int>(lightPassStats.occludedSamples.load()));
}

void RunVertexPass() {
  Print("--- Vertex Lighting ---\n");
  RunSurfaceLightItems("Vertex Lighting", VertexPassItem, false);
}

void RunModelPass() {
  Print("--- Model Lighting ---\n");
  RunSurfaceLightItems("Model Lighting", TriangleSoupPassItem, false);
}

void RunSecondaryLightPasses() {
  SetupLightGrid();
  CollectSkyBrushes();
  PrepareTracing();
  CreateLights();
  CreateSurfaceLights();
  PrepareLightPasses();
  if (!sharedLightSettings.nogrid) RunGridPass();
  if (!sharedLightSettings.novertex) RunVertexPass();
  RunModelPass();
}

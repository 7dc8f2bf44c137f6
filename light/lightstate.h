// The lighting stage's process-wide state: its own settings, the light list and the world data
// the lights and the tracer share, and the counts it prints. Built on the main thread before any
// worker runs; read-only while workers trace.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/geometry/vecmath.h"
#include "light/lightmodel.h"
#include "light/skylights.h"

struct ShaderInfo;

// The lighting stage's own settings: its scales and the switches only it takes.
struct LightSettings {
  LightScales scales;
  bool notrace = false;  // no occlusion tests
  bool nosurf = false;   // rays test only the tree, never surfaces
  bool patchShadows = false;
  bool extra = false;
  bool extraWide = false;
  bool border = false;
  bool dump = false;
  // Bounced light, ambient occlusion, supersampling, the block filter and the fast preview
  // (light/bounce.h, light/dirt.h, light/supersample.h, light/blockfilter.h, light/reach.h).
  int bounce = 0;  // passes of bounced light after the direct light
  float bounceScale = 1.0f;
  bool dirty = false;
  float dirtDepth = 128.0f;
  float dirtScale = 1.0f;
  float dirtGain = 1.0f;
  int superSamples = 1;  // N x N samples per texel
  bool filter = false;
  bool fast = false;
};

extern LightSettings& lightSettings;

// A brush with a sky side, and its box grown by one unit on every face.
struct SkyBrush {
  int brushNum;
  Vec3 mins, maxs;
};

struct LightWorld {
  std::string levelPath;  // the level file being lit, which the stage's messages name
  // In creation order; the light list is the other way round, newest first (LightsInListOrder).
  std::vector<std::unique_ptr<Light>> lights;
  std::vector<SkyBrush> skyBrushes;
  Vec3 sunDirection = DEFAULT_SUN_DIRECTION;  // normalised by CollectSkyBrushes
  Vec3 sunLight = {100.0f, 100.0f, 50.0f};
  // The sun (one light, or the samples of a soft sun) and the sky dome, in the order they are
  // summed; made by CollectSkyBrushes.
  std::vector<ParallelLight> parallelLights;
  const ShaderInfo* skyLightShader = nullptr;  // the sky shader whose zcomp_skylight lights the level
  Vec3 gridSize = {64.0f, 64.0f, 128.0f};
  Vec3 ambientColor = {};
  // The world entity's minimum light (per channel, in the units of the ambient colour): of the
  // lightmaps ("_minlight"), the vertex colours ("_minvertexlight") and the light grid's ambient
  // ("_mingridlight"); zero when not given.
  Vec3 minLight = {};
  Vec3 minVertexLight = {};
  Vec3 minGridLight = {};
  // Per level surface: the origin of its brush model's entity, added to its sample positions.
  std::vector<Vec3> surfaceOrigin;
  std::vector<uint8_t> surfaceOriginSet;
};

extern LightWorld& lightWorld;

struct LightStats {
  int pointLights = 0;    // light entities and autosprite lights
  int areaLights = 0;     // area lights made (backsplash lights not counted)
  int lightSurfaces = 0;  // light-emitting surfaces
  int lightmaps = 0;
};

extern LightStats& lightStats;

// Warnings printed once per run, whichever thread meets the condition first.
struct LightWarnings {
  std::atomic<bool> formFactor{false};  // a polygon's form factor out of range
  // Warnings about the level's values already printed (main thread only): -vlight reads its
  // entities and shaders for two light lists and warns once.
  std::set<std::string> inputWarnings;
};

extern LightWarnings& lightWarnings;

// True for exactly one caller per run of the flag: that caller prints the warning.
inline bool WarnOnce(std::atomic<bool>& flag) { return !flag.exchange(true, std::memory_order_relaxed); }

// Puts a new light, all fields zero, at the head of the list.
Light* NewLight();
int CountLights();
// The light list, newest first: the order in which the passes sum the lights.
std::vector<const Light*> LightsInListOrder();

// Releases the light list with its windings and returns settings, world and counts to their
// start values.
void ResetLightState();

// The lighting stage's process-wide state: its settings, the light list and the world data the
// lights and the tracer share, and the counts it prints. Built on the main thread before any
// worker runs; read-only while workers trace.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "compiler/geometry/vecmath.h"
#include "compiler/geometry/winding.h"

struct ShaderInfo;

constexpr float FORM_FACTOR_VALUE_SCALE = 3.0f;
constexpr float LINEAR_SCALE = 0.000125f;
constexpr float DEFAULT_LIGHT_SUBDIVIDE = 999.0f;
constexpr int DEFAULT_POINT_INTENSITY = 300;

struct LightSettings {
  int sampleSize = 16;  // world units per lightmap texel
  float areaScale = 0.25f;
  float pointScale = 7500.0f;
  bool notrace = false;  // no occlusion tests
  bool nosurf = false;   // rays test only the tree, never surfaces
  bool patchShadows = false;
  bool extra = false;
  bool extraWide = false;
  bool border = false;
  bool dump = false;
  bool novertex = false;
  bool nogrid = false;
};

extern LightSettings& lightSettings;

constexpr int LIGHT_POINT = 0;
constexpr int LIGHT_AREA = 1;
constexpr int LIGHT_SPOT = 2;

// One light source. The list is singly linked, newest first.
struct Light {
  Light* next = nullptr;
  int type = LIGHT_POINT;
  const ShaderInfo* shader = nullptr;  // area lights and their backsplash lights
  Vec3 origin = {};
  Vec3 normal = {};  // area: the emitting face's normal; spot: unit direction to the target
  float dist = 0;    // area: normal . face centre, before the origin moved off the face
  int linear = 0;    // entity lights: spawnflags bit 0
  int photons = 0;
  int style = 0;
  Vec3 color = {};  // largest component 1
  float radiusByDist = 0;
  int twoSided = 0;
  Winding* winding = nullptr;  // area lights; owned
  Vec3 emitColor = {};         // area lights: what the form factor multiplies
};

// A brush with a sky side, and its box grown by one unit on every face.
struct SkyBrush {
  int brushNum;
  Vec3 mins, maxs;
};

struct LightWorld {
  Light* lights = nullptr;  // head of the list: the newest light
  std::vector<SkyBrush> skyBrushes;
  Vec3 sunDirection = {0.45f, 0.3f, 0.9f};  // normalised by CollectSkyBrushes
  Vec3 sunLight = {100.0f, 100.0f, 50.0f};
  Vec3 gridSize = {64.0f, 64.0f, 128.0f};
  Vec3 ambientColor = {};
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
};

extern LightWarnings& lightWarnings;

// True for exactly one caller per run of the flag: that caller prints the warning.
inline bool WarnOnce(std::atomic<bool>& flag) { return !flag.exchange(true, std::memory_order_relaxed); }

// A float product stored in an int: truncated toward zero, beyond the int range the nearest
// int limit, NaN 0.
int TruncateToInt(float value);

// Puts a new light, all fields zero, at the head of the list.
Light* NewLight();
// Lights in list order (newest first).
int CountLights();

// Releases the light list and its windings and returns settings, world and counts to their
// start values.
void ResetLightState();

// The volume lighting stage's process-wide state: its own settings (the sample size, "no
// vertex" and "no grid" are the settings both stages share, light/lightmodel.h), its light table
// and the counts it prints. The table is built on the main thread; while volumes are cast each
// light's own fields (inSolid, the moved origin of an area light) belong to the work item of
// that light.
#pragma once

#include <memory>
#include <vector>

#include "light/facets.h"
#include "light/lightmodel.h"
#include "light/volume/vlwinding.h"

// The stage's own settings: its scales (the volume lights', apart from the lighting stage's the
// secondary passes use) and the switches only it takes.
struct VolumeLightSettings {
  LightScales scales;
  bool nostitching = false;        // pixel areas ignore solid brushes
  bool noalphashading = false;     // translucent surfaces do not filter light
  bool nocolorshading = false;     // translucent filtering by the alpha test only
  bool nobackfaceculling = false;  // back-facing facets also block
  bool defaulttracelight = false;  // surfaces are ray traced unless their shader asks for volumes
};

extern VolumeLightSettings& vlightSettings;

constexpr int VL_ATTEN_INVERSE_SQUARE = 0;
constexpr int VL_ATTEN_LINEAR = 1;
constexpr int VL_ATTEN_NONE = 2;

// One light of the stage: the light record both stages build (photons not truncated; an area
// light's colour is its emitted colour), with the stage's falloff and its volumes' polygon.
struct VolumeLight : Light {
  FixedWinding polygon;   // area and sky lights
  TracePlane plane = {};  // of the polygon
  int distanceAttenuation = VL_ATTEN_INVERSE_SQUARE;
  int angleAttenuation = 0;  // 0 plain cosine, 1 and 2 sharpened
  float distanceScale = 0;   // "atten_distscale"
  float angleScale = 0;      // "atten_anglescale"
  int inSolid = 0;           // its leaf is opaque: it casts nothing
};

struct VolumeLightTable {
  std::vector<std::unique_ptr<VolumeLight>> lights;  // in creation order
  Vec3 ambientColor = {};                            // added to the lightmaps only
  // One float per lightmap byte: the light the volumes add, turned into bytes at the end.
  std::vector<float> lightFloats;
};

extern VolumeLightTable& vlightTable;

struct VolumeLightStats {
  int entityLights = 0;
  int lightSurfaces = 0;  // light-emitting surfaces
  int skyLights = 0;
  int facets = 0;
  long long volumesCasted = 0;  // times a volume lit a surface
  int lightsInSolid = 0;
};

extern VolumeLightStats& vlightStats;

// A new light, all fields zero, appended to the table.
VolumeLight* NewVolumeLight();

// Releases the table with its windings and returns settings and counts to their start values.
void ResetVolumeLightState();

// The volume lighting stage's process-wide state: its settings (beside the sample size, "no
// vertex" and "no grid" it shares with the lighting stage), its light table and the counts it
// prints. The table is built on the main thread; while volumes are cast each light's own
// fields (inSolid, the moved origin of an area light) belong to the work item of that light.
#pragma once

#include <memory>
#include <vector>

#include "compiler/geometry/winding.h"
#include "light/facets.h"
#include "light/volume/vlwinding.h"

struct ShaderInfo;

constexpr float VL_DEFAULT_POINT_SCALE = 7500.0f;
constexpr float VL_DEFAULT_AREA_SCALE = 0.25f;
constexpr float VL_LINEAR_SCALE = 0.000125f;
constexpr float VL_FORM_FACTOR_VALUE_SCALE = 3.0f;
constexpr float VL_DEFAULT_LIGHT_SUBDIVIDE = 999.0f;

struct VolumeLightSettings {
  float pointScale = VL_DEFAULT_POINT_SCALE;
  float areaScale = VL_DEFAULT_AREA_SCALE;
  bool nostitching = false;        // pixel areas ignore solid brushes
  bool noalphashading = false;     // translucent surfaces do not filter light
  bool nocolorshading = false;     // translucent filtering by the alpha test only
  bool nobackfaceculling = false;  // back-facing facets also block
  bool defaulttracelight = false;  // surfaces are ray traced unless their shader asks for volumes
};

extern VolumeLightSettings& vlightSettings;

constexpr int VL_LIGHT_POINT = 1;
constexpr int VL_LIGHT_SPOT = 2;
constexpr int VL_LIGHT_AREA = 3;
constexpr int VL_LIGHT_SKY = 4;

constexpr int VL_ATTEN_INVERSE_SQUARE = 0;
constexpr int VL_ATTEN_LINEAR = 1;
constexpr int VL_ATTEN_NONE = 2;

// One light of the stage.
struct VolumeLight {
  Vec3 origin = {};
  FixedWinding polygon;   // area and sky lights
  TracePlane plane = {};  // of the polygon
  // spot: unit direction to the target; area: the face normal; sky: the way sunlight travels
  Vec3 normal = {};
  int type = VL_LIGHT_POINT;
  Vec3 color = {};
  int twoSided = 0;  // area lights of "fog" shaders
  int style = 0;     // stored only
  int distanceAttenuation = VL_ATTEN_INVERSE_SQUARE;
  int angleAttenuation = 0;  // 0 plain cosine, 1 and 2 sharpened
  float distanceScale = 0;   // "atten_distscale"
  float angleScale = 0;      // "atten_anglescale"
  float radiusByDist = 0;    // spot lights
  float photons = 0;
  Vec3 emitColor = {};                 // area lights
  const ShaderInfo* shader = nullptr;  // area and backsplash lights
  int inSolid = 0;                     // its leaf is opaque: it casts nothing
  // The polygon as a heap winding, for the form factor of area lights.
  Winding* formWinding = nullptr;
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

void ResetVolumeLightState();

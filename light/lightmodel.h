// The light model both lighting stages share: the light record they build from the level's
// light entities and light-emitting surfaces, its constants, the settings both stages read, and
// the spot light's cone. The lighting stage keeps its lights in its light list
// (light/lightstate.h); the volume lighting stage extends the record with its attenuation and its
// polygon (light/volume/vlstate.h).
#pragma once

#include "compiler/geometry/vecmath.h"
#include "compiler/geometry/winding.h"

struct ShaderInfo;

// An area light's emitted colour: surfacelight value x this x area scale x light colour.
constexpr float FORM_FACTOR_VALUE_SCALE = 3.0f;
// A linear light adds photons x this - distance.
constexpr float LINEAR_SCALE = 0.000125f;
// The size light-emitting faces are subdivided to when their shader names none.
constexpr float DEFAULT_LIGHT_SUBDIVIDE = 999.0f;
// The intensity of a light entity without "light" and "_light".
constexpr int DEFAULT_POINT_INTENSITY = 300;
constexpr float DEFAULT_POINT_SCALE = 7500.0f;
constexpr float DEFAULT_AREA_SCALE = 0.25f;
// A piece of a light-emitting face larger than this emits nothing.
constexpr float MAX_LIGHT_AREA = 20000000.0f;
// Closer than this a point or spot light counts as this far away.
constexpr float MIN_LIGHT_DISTANCE = 16.0f;
// A spot light's cone: its radius at the target without a "radius" key, what is added to the
// radius, the distance a target at the light's own origin counts as, and the soft edge, in world
// units.
constexpr float DEFAULT_SPOT_RADIUS = 64.0f;
constexpr float SPOT_RADIUS_PAD = 16.0f;
constexpr float ZERO_SPOT_DISTANCE = 64.0f;
constexpr float SPOT_EDGE_WIDTH = 32.0f;
// Where the sun shines from (before it is normalised) when no sky shader names it.
constexpr Vec3 DEFAULT_SUN_DIRECTION = {{0.45f, 0.3f, 0.9f}};

constexpr int LIGHT_POINT = 0;
constexpr int LIGHT_AREA = 1;
constexpr int LIGHT_SPOT = 2;
constexpr int LIGHT_SKY = 3;  // sunlight through a sky side: the volume lighting stage's only

// What a stage's -point and -area multiply.
struct LightScales {
  float point = DEFAULT_POINT_SCALE;
  float area = DEFAULT_AREA_SCALE;
};

// The settings both stages read, whichever stage sets them: the volume lighting stage runs the
// lighting stage's grid and vertex passes with them.
struct SharedLightSettings {
  int sampleSize = 16;  // world units per lightmap texel
  bool novertex = false;
  bool nogrid = false;
};

extern SharedLightSettings& sharedLightSettings;

// One light source.
struct Light {
  int type = LIGHT_POINT;
  const ShaderInfo* shader = nullptr;  // area lights and their backsplash lights
  Vec3 origin = {};
  // area: the emitting face's normal; spot: unit direction to the target; sky: the way
  // sunlight travels
  Vec3 normal = {};
  float dist = 0;          // area: normal . face centre, before the origin moved off the face
  int linear = 0;          // entity lights: spawnflags bit 0
  float photons = 0;       // whole numbers in the lighting stage (light/lightsources.h)
  int style = 0;           // stored only
  Vec3 color = {};         // largest component 1
  float radiusByDist = 0;  // spot lights
  int twoSided = 0;        // area lights of "fog" shaders
  OwnedWinding winding;    // area lights: the polygon the form factor integrates
  Vec3 emitColor = {};     // area lights: what the form factor multiplies
  // Farther than this from origin the light adds less than a step to any point (light/reach.h);
  // 0: it is traced at every distance.
  float reach = 0;
  // Bounce patches (light/bouncelights.h): the area and centre of the polygon, and the distance
  // from the centre beyond which the form factor is that of a small patch there (area x the cosines
  // at both ends / (pi x distance^2)), at texels and vertices and (gridExactWithin) at grid points;
  // patchArea 0 (every other light): exact everywhere.
  float patchArea = 0;
  Vec3 patchCentre = {};
  float exactWithin = 0;
  float gridExactWithin = 0;
};

// Whether the point lies inside the spot light's cone, and how much of the light its soft edge
// lets through there (in 0..1).
bool InSpotCone(const Light& light, const Vec3& position, float& edge);

// A float product stored in an int: truncated toward zero, beyond the int range the nearest
// int limit, NaN 0.
int TruncateToInt(float value);

void ResetSharedLightSettings();

// Light volumes: convex beams bounded by side planes through a light (or, for sunlight,
// parallel to its direction) and an end plane, flooded from cluster to cluster through the
// portal graph. A facet in a volume's way splits it into the part it shadows, which ends on the
// facet and lights it, and the parts beside it, which go on as volumes of their own.
//
// Each light is cast by one worker: its volumes live on the heap in that worker's pool, and the
// flood keeps an explicit stack of the volumes split off and not yet finished, in the order a
// recursive flood would finish them. Everything a light adds to the lightmaps goes into its own
// contribution, which is added to the light-float buffer in light table order, so the result is
// the same at every thread count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/geometry/vecmath.h"
#include "light/facets.h"
#include "light/volume/vlwinding.h"

struct VolumeLight;

constexpr int MAX_TRANSLUCENT_FACETS = 32;
// Volumes split off and still flooding, one inside the other, for one light. Beyond it a
// split-off part is dropped with a warning (once per light) instead of being flooded.
constexpr int MAX_FLOOD_DEPTH = 8192;
// How far a point light's volumes reach at least, and an area or spot light's.
constexpr float VL_POINT_VOLUME_SIZE = 65536.0f;
constexpr float VL_LOCAL_VOLUME_SIZE = 4096.0f;
constexpr float VL_SKY_RANGE = 65536.0f;
// The farthest any light's volumes reach (a point of a world to any other is nearer).
constexpr float VL_MAX_LIGHT_RANGE = MAP_COORDINATE_LIMIT;

struct LightVolume {
  int id = 0;
  int startCluster = 0;
  TracePlane endPlane = {};
  TracePlane farPlane = {};  // the end plane as first built
  int numPoints = 0;
  Vec3 points[MAX_POINTS_ON_FIXED_WINDING];
  TracePlane planes[MAX_POINTS_ON_FIXED_WINDING];  // side plane of the edge from point i to point i + 1
  int directional = 0;                             // sunlight: side planes parallel to the light's direction
  int numTranslucent = 0;
  int translucentSurfaces[MAX_TRANSLUCENT_FACETS];
  int translucentFacets[MAX_TRANSLUCENT_FACETS];
  std::vector<uint64_t> clustersVisited;  // one bit per cluster
  std::vector<uint64_t> facetsTested;     // one bit per facet number
  int hitFacet = -1;                      // index in the hit surface's facets
  int hitSurface = -1;                    // -1 while the volume has not ended on a facet
};

// The light one light adds to the lightmaps: a block of floats (width x height x 3, row after
// row) for every surface it reached, in the order it reached them.
struct LightContribution {
  std::vector<int> surfaces;
  std::vector<size_t> offsets;  // of each surface's block in values
  std::vector<int> litCounts;   // times a volume lit the surface
  std::vector<float> values;
};

// One position of the flood of one volume.
struct FloodFrame {
  LightVolume* volume = nullptr;
  int cluster = 0;
  int stage = 0;
  int surfaceSlot = 0;  // in the cluster's surface list
  int facet = 0;        // in the facets the current surface has in the cluster
  int reversed = 0;     // the current facet is back-facing and taken reversed
  int portalSlot = 0;   // in the cluster's portal list
  int edge = 0;         // next edge of the current facet or portal
};

// A worker's scratch for casting: its pool of volumes, the flood stack, and what the light
// being cast adds to the lightmaps.
struct VolumeCaster {
  std::vector<std::unique_ptr<LightVolume>> pool;
  std::vector<FloodFrame> frames;
  VolumeLight* light = nullptr;
  LightContribution* contribution = nullptr;
  std::vector<int> blockOf;  // per level surface: its block in the contribution, or -1
  int nextId = 0;            // volume ids, per light
  bool depthWarned = false;
  // Coverage of one facet: per row of the block the first and last marked column, and the marks.
  std::vector<int> rowFirst, rowLast;
  std::vector<unsigned char> edgeMarks;

  // A volume from the pool; its bit sets are cleared when asked for.
  LightVolume* Acquire(bool cleared);
  void Release(LightVolume* v);
  // The surface's block of the current contribution (created zeroed on first use).
  float* Block(int surfaceNum);
};

// Splits the volume by the plane with the tolerance: 0 when it lies in front (or on it), 1
// behind, 2 split: v keeps the front part and back (a copy of v) receives the rest.
int VL_SplitLightVolume(LightVolume& v, LightVolume& back, const TracePlane& plane, float epsilon);

// The work of one light: builds its volumes and floods each, lighting the facets they end on
// into the caster's contribution.
void CastLightVolumes(VolumeLight& light, VolumeCaster& caster);

// Casts every light on the worker threads and adds their contributions to the light-float
// buffer in table order; counts the surfaces lit. The sky lights, which take longest, are
// handed out first (skyFirst false keeps table order: the result is the same either way).
void CastAllLightVolumes(bool skyFirst = true);

// The light a point with that normal receives from the light, before the volume's edges and
// translucent facets are taken into account: false when it receives none. from is the point
// the light comes from (for sunlight, where the way back against it meets the sky side).
bool VolumePixelValue(const VolumeLight& light, const Vec3& position, const Vec3& normal, float& value, Vec3& from);
// How much of the light passes the translucent facets the volume went through on its way from
// `from` to the point, per channel (1 without alpha shading).
Vec3 VolumeTranslucentFilter(const LightVolume& v, const Vec3& from, const Vec3& position);

// The pixel lighting step: the light of the volume that ended on the facet, added to the
// surface's block of the caster's contribution.
void VL_LightSurfaceWithVolume(int surfaceNum, int facetIndex, const VolumeLight& light, const LightVolume& volume,
                               VolumeCaster& caster);

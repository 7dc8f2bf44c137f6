#include "light/volume/vlvolumes.h"

#include <algorithm>
#include <cmath>

#include "common/console.h"
#include "common/distribute.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/lightstate.h"
#include "light/volume/vlhandover.h"
#include "light/volume/vlportals.h"
#include "light/volume/vlstate.h"
#include "light/volume/vlsurfaces.h"

namespace {

constexpr float kEndChopEpsilon = 0.01f;
constexpr float kSideChopEpsilon = 0.01f;
constexpr float kSplitEpsilon = 0.1f;
constexpr float kPortalPlaneNear = 0.1f;
constexpr float kTreeEpsilon = 0.1f;
// An edge plane whose normal comes out shorter than this (the light on the edge's line) is no
// plane; one with the polygon's centre nearer than this lies in the polygon's plane.
constexpr float kDegenerate = 1e-6f;
constexpr float kCentreOnPlane = 1e-3f;
// The widest spot cone cast: its radius per unit along its axis.
constexpr float kMaxSpotSpread = 1024.0f;

enum FloodStage { kFacets, kFacetEdges, kPortals, kPortalEdges };
// What a step of the flood ends with: a part split off is to be flooded first (the frame is
// saved to go on where it stopped), the volume's flood is over, or it goes on with the next step.
enum StepResult { kPushed, kFinished, kGoesOn };

bool TestBit(const std::vector<uint64_t>& bits, int n) { return (bits[n >> 6] >> (n & 63)) & 1; }
void SetBit(std::vector<uint64_t>& bits, int n) { bits[n >> 6] |= uint64_t{1} << (n & 63); }
size_t Words(int bits) { return (static_cast<size_t>(bits) + 63) / 64; }

bool SphereOutside(const LightVolume& v, const Vec3& centre, float radius) {
  if (PlaneDistance(v.endPlane, centre) < -radius) return true;
  for (int i = 0; i < v.numPoints; i++)
    if (PlaneDistance(v.planes[i], centre) < -radius) return true;
  return false;
}

// The light's facing test: a facet whose plane has the light behind it is seen from its back.
// Sunlight comes from no point: a facet is seen from its back when the light travels the way
// it faces.
bool BackFacing(const VolumeLight& light, const LightVolume& v, const VolumeFacet& f) {
  if (v.directional) return DotProduct(f.plane.normal, light.normal) > 0.0f;
  return PlaneDistance(f.plane, light.origin) < 0.0f;
}

// Whether some of the facet lies inside the volume (in front of its end plane, inside its
// sides).
bool FacetInVolume(const LightVolume& v, const VolumeFacet& f) {
  FixedWinding w;
  w.numPoints = f.numPoints;
  for (int k = 0; k < f.numPoints; k++) w.p[k] = f.points[k];
  // A plane with the facet's whole sphere in front of it (beyond the tolerance) leaves it as it
  // is; one with the sphere behind it leaves nothing.
  auto chop = [&](const TracePlane& plane, float epsilon) {
    const float d = PlaneDistance(plane, f.centre);
    if (d > f.radius + epsilon) return true;
    if (d < -f.radius - epsilon) return false;
    int side = VL_ChopWinding(w, plane, epsilon);
    return side != VL_BACK && side != VL_ON;
  };
  if (!chop(v.endPlane, kEndChopEpsilon)) return false;
  for (int i = 0; i < v.numPoints; i++)
    if (!chop(v.planes[i], kSideChopEpsilon)) return false;
  return true;
}

// The plane through the light and the edge from a to b (for sunlight: through the edge,
// parallel to the light's direction), facing the polygon's centre. False when there is none.
bool EdgePlane(const VolumeLight& light, const LightVolume& v, const Vec3& a, const Vec3& b, const Vec3& centre,
               TracePlane& plane) {
  if (v.directional) {
    plane.normal = CrossProduct(light.normal, VectorSubtract(b, a));
  } else {
    plane.normal = CrossProduct(VectorSubtract(a, light.origin), VectorSubtract(b, light.origin));
  }
  if (NormalizeVector(plane.normal) < kDegenerate) return false;
  plane.dist = DotProduct(plane.normal, v.directional ? a : light.origin);
  if (PlaneDistance(plane, centre) < 0.0f) plane = ReversedPlane(plane);
  return true;
}

// The edge plane of a facet; false when the facet casts no shadow there (it is seen edge-on).
bool FacetEdgePlane(const VolumeLight& light, const LightVolume& v, const VolumeFacet& f, int edge, TracePlane& plane) {
  Vec3 centre = {0.0f, 0.0f, 0.0f};
  for (int k = 0; k < f.numPoints; k++) centre = VectorAdd(centre, f.points[k]);
  centre = VectorScale(centre, 1.0f / static_cast<float>(f.numPoints));
  const Vec3& a = f.points[edge];
  const Vec3& b = f.points[(edge + 1) % f.numPoints];
  if (!EdgePlane(light, v, a, b, centre, plane)) return false;
  return std::fabs(PlaneDistance(plane, centre)) > kCentreOnPlane;
}

// The edge plane of a portal; false for an edge that makes none. With the light in the
// portal's plane every edge plane is that plane, and the volume keeps its part beyond it.
bool PortalEdgePlane(const VolumeLight& light, const LightVolume& v, const ClusterPortal& p, int edge,
                     TracePlane& plane) {
  const Vec3& a = p.winding.p[edge];
  const Vec3& b = p.winding.p[(edge + 1) % p.winding.numPoints];
  if (!EdgePlane(light, v, a, b, p.centre, plane)) return false;
  if (std::fabs(PlaneDistance(plane, p.centre)) <= kCentreOnPlane && DotProduct(plane.normal, p.plane.normal) < 0.0f)
    plane = ReversedPlane(plane);
  return true;
}

// The tests a portal passes before the volume is split by its edges.
bool PortalOpenToVolume(const VolumeLight& light, const LightVolume& v, const ClusterPortal& p) {
  if (TestBit(v.clustersVisited, p.cluster)) return false;
  const float lightSide = PlaneDistance(p.plane, light.origin);
  if (!v.directional && lightSide > 0.0f) return false;
  if (PlaneDistance(v.endPlane, p.centre) < -p.radius) return false;
  bool beyond = false;
  for (int k = 0; k < p.winding.numPoints && !beyond; k++) beyond = PlaneDistance(v.endPlane, p.winding.p[k]) > -0.01f;
  if (!beyond) return false;
  if (v.directional || std::fabs(lightSide) > kPortalPlaneNear) {
    PortalWinding w = p.winding;
    for (int i = 0; i < v.numPoints; i++) {
      int side = VL_ChopWinding(w, v.planes[i], kSideChopEpsilon);
      if (side == VL_BACK || side == VL_ON) return false;
    }
  }
  return true;
}

// Splits v by the plane; on a split the part behind goes on as a new volume of the caster.
int SplitForFlood(VolumeCaster& c, LightVolume& v, const TracePlane& plane, LightVolume*& back) {
  back = c.Acquire(false);  // a split copies everything into it
  int r = VL_SplitLightVolume(v, *back, plane, kSplitEpsilon);
  if (r != 2) {
    c.Release(back);
    back = nullptr;
    return r;
  }
  back->id = c.nextId++;
  return r;
}

// A part split off goes on top of the stack, unless the stack is too deep.
bool PushChild(VolumeCaster& c, LightVolume* child, int cluster, int stage, int portalSlot) {
  if (static_cast<int>(c.frames.size()) >= MAX_FLOOD_DEPTH) {
    if (!c.depthWarned) {
      c.depthWarned = true;
      const Vec3& o = c.light->origin;
      Print("WARNING: light at (%i %i %i): its volumes split more than %i deep; the parts beyond are not cast\n",
            TruncateToInt(o[0]), TruncateToInt(o[1]), TruncateToInt(o[2]), MAX_FLOOD_DEPTH);
    }
    c.Release(child);
    return false;
  }
  FloodFrame f;
  f.volume = child;
  f.cluster = cluster;
  f.stage = stage;
  f.portalSlot = portalSlot;
  c.frames.push_back(f);
  return true;
}

// Whether the surface's facet F can stop the volume, marking it tested: it faces the light (or,
// back-facing, it blocks from behind too and is taken reversed) and some of it lies inside the
// volume. Then the frame goes on with the facet's edges.
bool BeginFacet(const VolumeLight& light, LightVolume& v, const VolumeSurface& rec, const VolumeFacet& F,
                FloodFrame& f) {
  if (TestBit(v.facetsTested, F.number)) return false;
  SetBit(v.facetsTested, F.number);
  int reversed = 0;
  if (BackFacing(light, v, F)) {
    if (!vlightSettings.nobackfaceculling && !rec.shader->twoSided) return false;
    reversed = 1;
  }
  if (!FacetInVolume(v, F)) return false;
  f.reversed = reversed;
  f.edge = 0;
  f.stage = kFacetEdges;
  return true;
}

// Splits the volume by the planes through the light and the facet's edges, from the frame's
// edge on: the parts beside the facet go on as volumes of their own, and when the rest lies
// wholly in the facet's shadow the volume ends on the facet (facet facetIndex of the surface).
StepResult SplitByFacetEdges(VolumeCaster& c, size_t index, FloodFrame& f, int surfaceNum, int facetIndex) {
  const VolumeFacet& F = volumeSurfaces.surfaces[surfaceNum]->facets[facetIndex];
  LightVolume& v = *f.volume;
  bool shadows = true;
  while (f.edge < F.numPoints) {
    TracePlane plane;
    if (!FacetEdgePlane(*c.light, v, F, f.edge, plane)) {
      shadows = false;
      break;
    }
    f.edge++;
    LightVolume* back = nullptr;
    int r = SplitForFlood(c, v, plane, back);
    if (r == 1) {
      shadows = false;
      break;
    }
    if (r == 2) {
      c.frames[index] = f;
      if (PushChild(c, back, f.cluster, kFacets, 0)) return kPushed;
    }
  }
  f.stage = kFacets;
  if (shadows) {
    v.endPlane = f.reversed ? ReversedPlane(F.plane) : F.plane;
    v.hitFacet = facetIndex;
    v.hitSurface = surfaceNum;
  }
  return kGoesOn;
}

// The facets of the frame's cluster, from the frame's surface and facet on: each one the volume
// meets splits it (a merged surface's facets that lie in the cluster, another surface's all of
// them). Then the cluster is visited and the frame goes on with its portals.
StepResult FloodClusterFacets(VolumeCaster& c, size_t index, FloodFrame& f) {
  LightVolume& v = *f.volume;
  const VolumeSurfaceTable& st = volumeSurfaces;
  const std::vector<int>& list = st.clusterSurfaces[f.cluster];
  while (f.surfaceSlot < static_cast<int>(list.size())) {
    const int s = list[f.surfaceSlot];
    const VolumeSurface& rec = *st.surfaces[s];
    if (f.stage == kFacets && f.facet == 0 && SphereOutside(v, rec.origin, rec.radius)) {
      for (const VolumeFacet& F : rec.facets) SetBit(v.facetsTested, F.number);
      f.surfaceSlot++;
      continue;
    }
    const int numHere = ClusterFacetCount(f.cluster, f.surfaceSlot, rec);
    while (f.facet < numHere) {
      const int facetIndex = ClusterFacet(f.cluster, f.surfaceSlot, f.facet);
      if (f.stage == kFacets && !BeginFacet(*c.light, v, rec, rec.facets[facetIndex], f)) {
        f.facet++;
        continue;
      }
      if (SplitByFacetEdges(c, index, f, s, facetIndex) == kPushed) return kPushed;
      f.facet++;
    }
    f.surfaceSlot++;
    f.facet = 0;
  }
  SetBit(v.clustersVisited, f.cluster);
  f.stage = kPortals;
  f.portalSlot = 0;
  return kGoesOn;
}

// Splits the volume by the planes through the light and the portal's edges, from the frame's
// edge on: the parts beside the portal go on in this cluster from the next portal. passes is
// false when none of the volume goes through the portal.
StepResult SplitByPortalEdges(VolumeCaster& c, size_t index, FloodFrame& f, const ClusterPortal& p, bool& passes) {
  LightVolume& v = *f.volume;
  passes = true;
  while (f.edge < p.winding.numPoints) {
    TracePlane plane;
    const bool made = PortalEdgePlane(*c.light, v, p, f.edge, plane);
    f.edge++;
    if (!made) continue;
    LightVolume* back = nullptr;
    int r = SplitForFlood(c, v, plane, back);
    if (r == 1) {
      passes = false;
      break;
    }
    if (r == 2) {
      c.frames[index] = f;
      if (PushChild(c, back, f.cluster, kPortals, f.portalSlot + 1)) return kPushed;
    }
  }
  f.stage = kPortals;
  return kGoesOn;
}

// The portals out of the frame's cluster, from the frame's portal on: the volume goes on into
// the cluster beyond the first one it passes wholly (kGoesOn), or its flood ends (kFinished).
StepResult FloodThroughPortals(VolumeCaster& c, size_t index, FloodFrame& f) {
  const ClusterPortalGraph& graph = volumePortals;
  const std::vector<int>& portals = graph.clusterPortals[f.cluster];
  while (f.portalSlot < static_cast<int>(portals.size())) {
    const ClusterPortal& p = graph.portals[portals[f.portalSlot]];
    if (f.stage == kPortals) {
      if (!PortalOpenToVolume(*c.light, *f.volume, p)) {
        f.portalSlot++;
        continue;
      }
      f.edge = 0;
      f.stage = kPortalEdges;
    }
    bool passes;
    if (SplitByPortalEdges(c, index, f, p, passes) == kPushed) return kPushed;
    if (!passes) {
      f.portalSlot++;
      continue;
    }
    f.cluster = p.cluster;
    f.stage = kFacets;
    f.surfaceSlot = 0;
    f.facet = 0;
    return kGoesOn;
  }
  return kFinished;
}

// Floods the volume of the frame on: the facets of its cluster (when it enters the cluster),
// then the portals out of it, into the next cluster. Returns kPushed when a part split off
// has to be flooded first (the frame is saved to go on where it stopped).
StepResult Advance(VolumeCaster& c, size_t index) {
  FloodFrame f = c.frames[index];
  for (;;) {
    if ((f.stage == kFacets || f.stage == kFacetEdges) && FloodClusterFacets(c, index, f) == kPushed) return kPushed;
    const StepResult r = FloodThroughPortals(c, index, f);
    if (r == kPushed) return kPushed;
    if (r == kFinished) {
      c.frames[index] = f;
      return kFinished;
    }
  }
}

// After a volume's flood: it lights the facet it ended on, and through a translucent one it is
// flooded again from its start, past the facets it went through. True when it floods again.
bool FinishVolume(VolumeCaster& c, FloodFrame& f) {
  LightVolume& v = *f.volume;
  if (v.hitSurface < 0) return false;
  VL_LightSurfaceWithVolume(v.hitSurface, v.hitFacet, *c.light, v, c);
  const VolumeSurface& rec = *volumeSurfaces.surfaces[v.hitSurface];
  const ShaderInfo* si = rec.shader;
  if (!(si->surfaceFlags & SURF_ALPHASHADOW) && !(si->contentFlags & CONTENTS_TRANSLUCENT)) return false;
  if (v.numTranslucent >= MAX_TRANSLUCENT_FACETS) {
    const Vec3& o = c.light->origin;
    FatalError(
        "a light valume went through more than %d translucent facets (%s: light at %1.1f %1.1f %1.1f, surface %i)",
        MAX_TRANSLUCENT_FACETS, lightWorld.levelPath.c_str(), o[0], o[1], o[2], v.hitSurface);
  }
  v.translucentSurfaces[v.numTranslucent] = v.hitSurface;
  v.translucentFacets[v.numTranslucent] = v.hitFacet;
  v.numTranslucent++;
  std::fill(v.facetsTested.begin(), v.facetsTested.end(), 0);
  for (int i = 0; i < v.numTranslucent; i++)
    SetBit(v.facetsTested, volumeSurfaces.surfaces[v.translucentSurfaces[i]]->facets[v.translucentFacets[i]].number);
  std::fill(v.clustersVisited.begin(), v.clustersVisited.end(), 0);
  v.endPlane = v.farPlane;
  v.hitFacet = v.hitSurface = -1;
  f.cluster = v.startCluster;
  f.stage = kFacets;
  f.surfaceSlot = f.facet = f.portalSlot = f.edge = 0;
  return true;
}

// Floods a volume built for the light (taking it over) and every part split off it.
void FloodLightVolume(VolumeCaster& c, LightVolume* root) {
  c.frames.clear();
  PushChild(c, root, root->startCluster, kFacets, 0);
  while (!c.frames.empty()) {
    const size_t top = c.frames.size() - 1;
    if (Advance(c, top) == kPushed) continue;
    if (FinishVolume(c, c.frames[top])) continue;
    c.Release(c.frames[top].volume);
    c.frames.pop_back();
  }
}

// A new volume of the light: the cross-section and its side planes, the end plane; false (and
// released) when a side plane cannot be made.
LightVolume* NewVolume(VolumeCaster& c, const VolumeLight& light, const Vec3* points, int numPoints,
                       const TracePlane& endPlane, int cluster, bool directional) {
  LightVolume* v = c.Acquire(true);
  v->id = c.nextId++;
  v->startCluster = cluster;
  v->endPlane = v->farPlane = endPlane;
  v->directional = directional ? 1 : 0;
  v->numPoints = numPoints;
  Vec3 centre = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < numPoints; i++) {
    v->points[i] = points[i];
    centre = VectorAdd(centre, points[i]);
  }
  centre = VectorScale(centre, 1.0f / static_cast<float>(numPoints));
  for (int i = 0; i < numPoints; i++) {
    if (!EdgePlane(light, *v, points[i], points[(i + 1) % numPoints], centre, v->planes[i])) {
      c.Release(v);
      return nullptr;
    }
  }
  return v;
}

void CastFrom(VolumeCaster& c, const VolumeLight& light, const Vec3* points, int numPoints, const TracePlane& endPlane,
              int cluster, bool directional) {
  LightVolume* v = NewVolume(c, light, points, numPoints, endPlane, cluster, directional);
  if (v) FloodLightVolume(c, v);
}

// The light's range: how far its volumes reach. No world is as wide as VL_MAX_LIGHT_RANGE: a
// light that would reach further reaches across every world, and volumes of a greater size would
// lose their shape to the floats' rounding.
float LightRange(const VolumeLight& light) {
  const float range = light.distanceAttenuation == VL_ATTEN_LINEAR
                          ? light.photons * LINEAR_SCALE
                          : std::sqrt(light.photons > 0.0f ? light.photons : 0.0f);
  return std::min(range, VL_MAX_LIGHT_RANGE);
}

void CastPointLight(VolumeCaster& c, VolumeLight& light, int cluster) {
  const float e = LightRange(light);
  const float r = e > VL_POINT_VOLUME_SIZE ? e : VL_POINT_VOLUME_SIZE;
  for (int a = 0; a < 3; a++) {
    const int u = (a + 1) % 3, w = (a + 2) % 3;
    for (int s = -1; s <= 1; s += 2) {
      Vec3 face = light.origin;
      face[a] += static_cast<float>(s) * r;
      const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      Vec3 points[4];
      for (int k = 0; k < 4; k++) {
        points[k] = face;
        points[k][u] += corner[k][0] * r;
        points[k][w] += corner[k][1] * r;
      }
      TracePlane end;
      end.normal = {0.0f, 0.0f, 0.0f};
      end.normal[a] = static_cast<float>(-s);
      Vec3 stop = light.origin;
      stop[a] += static_cast<float>(s) * e;
      end.dist = DotProduct(end.normal, stop);
      CastFrom(c, light, points, 4, end, cluster, false);
    }
  }
}

void CastSpotLight(VolumeCaster& c, VolumeLight& light, int cluster) {
  const float q = 2.0f * LightRange(light);
  const float r = q > VL_LOCAL_VOLUME_SIZE ? q : VL_LOCAL_VOLUME_SIZE;
  // A target very close to the light makes a cone of nearly a half space; wider than this the
  // octagon would lie too far out for the floats to cut it.
  const float coneRadius = 8.0f * r * std::min(light.radiusByDist, kMaxSpotSpread);
  const Vec3& n = light.normal;
  int axis = -1;
  for (int k = 0; k < 3 && axis < 0; k++)
    if (n[k] > -0.9f && n[k] < 0.9f) axis = k;
  if (axis < 0 || VectorLength(n) == 0.0f) return;  // no direction: a spot without a cone lights nothing
  Vec3 unit = {0.0f, 0.0f, 0.0f};
  unit[axis] = 1.0f;
  const Vec3 v = VectorScale(CrossProduct(n, unit), coneRadius);
  const Vec3 centre = VectorMA(light.origin, r, n);
  Vec3 points[8];
  for (int k = 0; k < 8; k++)
    points[k] = VectorAdd(centre, RotateAroundAxis(n, v, 22.5f + 45.0f * static_cast<float>(k)));
  TracePlane end;
  end.normal = VectorNegate(n);
  end.dist = DotProduct(end.normal, VectorMA(light.origin, q, n));
  CastFrom(c, light, points, 8, end, cluster, false);
}

void CastAreaLight(VolumeCaster& c, VolumeLight& light) {
  const float e = LightRange(light);
  const float r = e > VL_LOCAL_VOLUME_SIZE ? e : VL_LOCAL_VOLUME_SIZE;
  light.origin = VectorMA(light.origin, 0.1f, light.normal);
  const int cluster = LightClusterForPoint(light.origin);
  if (cluster == -1) {
    light.inSolid = 1;
    return;
  }
  const Vec3& n = light.normal;
  int k = 0;
  for (int i = 1; i < 3; i++)
    if (std::fabs(n[i]) > std::fabs(n[k])) k = i;
  Vec3 t[2];
  for (int i = 0; i < 2; i++) {
    Vec3 unit = {0.0f, 0.0f, 0.0f};
    unit[(k + i + 1) % 3] = 1.0f;
    t[i] = CrossProduct(n, unit);
  }
  const Vec3 tip = VectorMA(light.origin, r, n);
  const Vec3 stop = VectorMA(light.origin, e, n);
  for (int s0 = -1; s0 <= 1; s0 += 2) {
    for (int s1 = -1; s1 <= 1; s1 += 2) {
      Vec3 points[3] = {VectorMA(light.origin, static_cast<float>(s0) * r, t[0]),
                        VectorMA(light.origin, static_cast<float>(s1) * r, t[1]), tip};
      float p[4];
      if (!PlaneThroughPoints(points[0], points[1], points[2], p)) continue;
      TracePlane end = {{p[0], p[1], p[2]}, 0.0f};
      end.dist = DotProduct(end.normal, stop);
      if (PlaneDistance(end, light.origin) < 0.0f) {
        // The light must lie in front of the end plane: the other winding of the triangle.
        std::swap(points[0], points[1]);
        end = ReversedPlane(end);
      }
      CastFrom(c, light, points, 3, end, cluster, false);
    }
  }
}

void CastSkyLight(VolumeCaster& c, VolumeLight& light) {
  const float range = light.distanceAttenuation == VL_ATTEN_NONE ? VL_SKY_RANGE : LightRange(light);
  struct Piece {
    int node;
    FixedWinding w;
  };
  std::vector<Piece> pending{{0, light.polygon}};
  while (!pending.empty()) {
    Piece p = pending.back();
    pending.pop_back();
    if (p.node < 0) {
      const int cluster = level.leafs[-(p.node + 1)].cluster;
      if (cluster == -1) continue;
      TracePlane end;
      end.normal = VectorNegate(light.normal);
      end.dist = DotProduct(end.normal, VectorMA(p.w.p[0], range, light.normal));
      CastFrom(c, light, p.w.p, p.w.numPoints, end, cluster, true);
      continue;
    }
    const LevelNode& node = level.nodes[p.node];
    const LevelPlane& lp = level.planes[node.planeNum];
    const TracePlane plane = {{lp.normal[0], lp.normal[1], lp.normal[2]}, lp.dist};
    Piece back;
    int side = VL_SplitWinding(p.w, back.w, plane, kTreeEpsilon);
    // Pieces are cast in the order the tree holds them, front side first.
    if (side == VL_FRONT) {
      pending.push_back({node.children[0], p.w});
    } else if (side == VL_BACK) {
      pending.push_back({node.children[1], p.w});
    } else if (side == VL_ON) {
      pending.push_back({node.children[1], p.w});
      pending.push_back({node.children[0], p.w});
    } else {
      back.node = node.children[1];
      pending.push_back(back);
      pending.push_back({node.children[0], p.w});
    }
  }
}

}  // namespace

LightVolume* VolumeCaster::Acquire(bool cleared) {
  LightVolume* v;
  if (pool.empty()) {
    v = new LightVolume;
    v->clustersVisited.assign(Words(volumePortals.numClusters), 0);
    v->facetsTested.assign(Words(volumeSurfaces.numFacets), 0);
  } else {
    v = pool.back().release();
    pool.pop_back();
    if (cleared) {
      std::fill(v->clustersVisited.begin(), v->clustersVisited.end(), 0);
      std::fill(v->facetsTested.begin(), v->facetsTested.end(), 0);
    }
  }
  v->numTranslucent = 0;
  v->hitFacet = v->hitSurface = -1;
  return v;
}

void VolumeCaster::Release(LightVolume* v) { pool.emplace_back(v); }

float* VolumeCaster::Block(int surfaceNum) {
  LightContribution& out = *contribution;
  int b = blockOf[surfaceNum];
  if (b < 0) {
    const LevelSurface& s = level.drawSurfaces[surfaceNum];
    b = static_cast<int>(out.surfaces.size());
    blockOf[surfaceNum] = b;
    out.surfaces.push_back(surfaceNum);
    out.offsets.push_back(out.values.size());
    out.litCounts.push_back(0);
    out.values.resize(out.values.size() + static_cast<size_t>(s.lightmapWidth) * s.lightmapHeight * 3, 0.0f);
  }
  return out.values.data() + out.offsets[b];
}

int VL_SplitLightVolume(LightVolume& v, LightVolume& back, const TracePlane& plane, float epsilon) {
  Vec3 fp[MAX_POINTS_ON_FIXED_WINDING], bp[MAX_POINTS_ON_FIXED_WINDING];
  TracePlane fpl[MAX_POINTS_ON_FIXED_WINDING], bpl[MAX_POINTS_ON_FIXED_WINDING];
  int nf = 0, nb = 0;
  bool fits = true;
  int r = SplitPolygonWithPlanes(v.points, v.planes, v.numPoints, plane, epsilon, MAX_POINTS_ON_FIXED_WINDING, fp, fpl,
                                 nf, bp, bpl, nb, fits);
  if (r == VL_FRONT || r == VL_ON) return 0;
  if (r == VL_BACK) return 1;
  if (!fits) {
    Print("WARNING: VL_SplitLightVolume -> MAX_POINTS_ON_FIXED_WINDING overflowed\n");
    return 0;
  }
  back = v;
  back.numPoints = nb;
  for (int i = 0; i < nb; i++) {
    back.points[i] = bp[i];
    back.planes[i] = bpl[i];
  }
  v.numPoints = nf;
  for (int i = 0; i < nf; i++) {
    v.points[i] = fp[i];
    v.planes[i] = fpl[i];
  }
  return 2;
}

void CastLightVolumes(VolumeLight& light, VolumeCaster& c) {
  c.light = &light;
  c.nextId = 0;
  c.depthWarned = false;
  // A light placed or sized beyond the floats (a "nan" origin, an endless intensity) casts
  // nothing rather than volumes of no shape.
  if (!std::isfinite(light.photons) || !std::isfinite(light.origin[0]) || !std::isfinite(light.origin[1]) ||
      !std::isfinite(light.origin[2]))
    return;
  switch (light.type) {
    case LIGHT_POINT:
    case LIGHT_SPOT: {
      const int cluster = LightClusterForPoint(light.origin);
      if (cluster == -1) {
        light.inSolid = 1;
        return;
      }
      if (light.type == LIGHT_POINT) {
        CastPointLight(c, light, cluster);
      } else {
        CastSpotLight(c, light, cluster);
      }
      break;
    }
    case LIGHT_AREA:
      CastAreaLight(c, light);
      break;
    case LIGHT_SKY:
      CastSkyLight(c, light);
      break;
  }
}

namespace {

void AddContribution(int, LightContribution&& out) {
  std::vector<float>& floats = vlightTable.lightFloats;
  for (size_t b = 0; b < out.surfaces.size(); b++) {
    const int surfaceNum = out.surfaces[b];
    const LevelSurface& s = level.drawSurfaces[surfaceNum];
    const float* values = out.values.data() + out.offsets[b];
    for (int j = 0; j < s.lightmapHeight; j++) {
      for (int k = 0; k < s.lightmapWidth; k++) {
        float* to = &floats[3 * PixelIndex(s.lightmapNum, s.lightmapX + k, s.lightmapY + j)];
        const float* from = values + 3 * (static_cast<size_t>(j) * s.lightmapWidth + k);
        for (int i = 0; i < 3; i++) to[i] += from[i];
      }
    }
    volumeSurfaces.surfaces[surfaceNum]->litCount += out.litCounts[b];
  }
}

// One worker's caster, its tables sized for the level.
VolumeCaster NewVolumeCaster() {
  VolumeCaster caster;
  caster.blockOf.assign(level.numDrawSurfaces, -1);
  caster.rowFirst.assign(LIGHTMAP_SIZE, 0);
  caster.rowLast.assign(LIGHTMAP_SIZE, 0);
  caster.edgeMarks.assign(LIGHTMAP_SIZE * LIGHTMAP_SIZE, 0);
  return caster;
}

LightContribution CastLight(int index, VolumeCaster& caster) {
  LightContribution out;
  caster.contribution = &out;
  CastLightVolumes(*vlightTable.lights[index], caster);
  for (int s : out.surfaces) caster.blockOf[s] = -1;
  caster.contribution = nullptr;
  return out;
}

}  // namespace

void CastAllLightVolumes(bool skyFirst) {
  const int n = static_cast<int>(vlightTable.lights.size());
  auto sky = [](int i) { return vlightTable.lights[i]->type == LIGHT_SKY; };
  std::vector<int> order;
  for (int i = 0; i < n; i++)
    if (!skyFirst || sky(i)) order.push_back(i);
  if (skyFirst)
    for (int i = 0; i < n; i++)
      if (!sky(i)) order.push_back(i);
  // The contributions are added to the light-float buffer in table order whatever order the
  // lights finish in, so the sums are the same at every thread count.
  RunWorkItemsInOrderOnRanks(
      n, "CastLightVolumes", NewVolumeCaster,
      [](int index, VolumeCaster& caster) {
        LightContribution contribution = CastLight(index, caster);
        return CastLightResult{std::move(contribution), vlightTable.lights[index]->inSolid};
      },
      [](int index, CastLightResult&& result) {
        vlightTable.lights[index]->inSolid = result.inSolid;
        AddContribution(index, std::move(result.contribution));
      },
      EncodeCastLight, DecodeCastLight, &order);
  long long casted = 0;
  for (const auto& rec : volumeSurfaces.surfaces)
    if (rec) casted += rec->litCount;
  vlightStats.volumesCasted = casted;
}

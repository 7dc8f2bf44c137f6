/*
 * Builds the two-way cluster portal graph of the loaded level and answers which leaf and cluster a
 * point lies in. ReadVolumePortals checks the file against the level first, then turns each record
 * into two opposite directed portals and lists each under the cluster it leaves. Point lookups use
 * only the level's tree, not the graph, so they need a loaded level but no portal file.
 */
#include "light/volume/vlportals.h"

#include <cmath>

#include "common/console.h"
#include "common/files.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "common/portalfile.h"
#include "common/portalfit.h"
#include "common/state.h"

ClusterPortalGraph& volumePortals = *new ClusterPortalGraph;  // never destroyed: workers read it

namespace {

const StateReset kVolumePortalsReset(STATE_STAGE, ResetVolumePortals);

constexpr float kLeafPlaneEpsilon = 0.1f;

// The normal is the cross product of the edges from the second point to the first and third:
// (1,0,0), (0,0,0), (0,1,0) give normal (0,0,1) and dist 0. At least three points are required.
TracePlane PlaneFromPortalPoints(const std::vector<PortalFilePoint>& points) {
  const float* a = points[0].xyz;
  const float* b = points[1].xyz;
  const float* c = points[2].xyz;
  Vec3 v1 = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  Vec3 v2 = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
  TracePlane p;
  p.normal = CrossProduct(v1, v2);
  NormalizeVector(p.normal);
  p.dist = DotProduct({a[0], a[1], a[2]}, p.normal);
  return p;
}

void SetPortalBounds(ClusterPortal& p) {
  p.centre = FixedWindingCenter(p.winding);
  p.radius = 0.0f;
  for (int i = 0; i < p.winding.numPoints; i++) {
    float d = VectorLength(VectorSubtract(p.winding.p[i], p.centre));
    if (d > p.radius) p.radius = d;
  }
}

// Only a point within the epsilon of a plane makes a recursive call, to try the front side. If
// that ends in an opaque leaf (cluster -1), the loop goes on down the back side.
int LeafForPoint_r(int node, const Vec3& point) {
  for (;;) {
    const LevelNode& n = level.nodes[node];
    const LevelPlane& plane = level.planes[n.planeNum];
    float d = point[0] * plane.normal[0] + point[1] * plane.normal[1] + point[2] * plane.normal[2] - plane.dist;
    int child;
    if (d > kLeafPlaneEpsilon) {
      child = n.children[0];
    } else if (d < -kLeafPlaneEpsilon) {
      child = n.children[1];
    } else {
      int front = n.children[0];
      int leaf = front < 0 ? -(front + 1) : LeafForPoint_r(front, point);
      if (level.leafs[leaf].cluster != -1) return leaf;
      child = n.children[1];
    }
    // Negative children encode leafs from -1 on: -1 is leaf 0 and -5 is leaf 4.
    if (child < 0) return -(child + 1);
    node = child;
  }
}

}  // namespace

void ReadVolumePortals(const std::string& portalPath, const std::string& levelPath) {
  if (portalPath != "-" && !FileIsReadable(portalPath))
    FatalError(
        "LoadPortals: couldn't read %s\n-vlight casts the light of %s through the portal file the BSP stage writes "
        "beside the level, and -vis removes it: run -vlight before -vis, or run -vis with -saveprt",
        portalPath.c_str(), levelPath.c_str());
  // The lists below are appended to, so a second read must start from an empty graph.
  ResetVolumePortals();
  PortalFileReader reader(portalPath, levelPath);
  PortalFileHeader header = reader.ReadHeader();
  if (header.clusters > MAX_VOLUME_CLUSTERS)
    LimitExceeded({FormatString("more than %d clusters in portal file\n%s has %i (the portal file of %s)",
                                MAX_VOLUME_CLUSTERS, portalPath.c_str(), header.clusters, levelPath.c_str()),
                   "MAX_VOLUME_CLUSTERS", header.clusters, MAX_VOLUME_CLUSTERS, "clusters", "", true});
  CheckPortalClusters(header.clusters, portalPath, levelPath);
  ClusterPortalGraph& g = volumePortals;
  g.numClusters = header.clusters;
  g.clusterPortals.assign(header.clusters, {});
  g.portals.resize(static_cast<size_t>(header.portals) * 2);
  PortalFileRecord record;
  for (int i = 0; i < header.portals; i++) {
    reader.ReadPortal(i, record);
    CheckPortalPlace(i, record, portalPath, levelPath);
    const int n = static_cast<int>(record.points.size());
    const TracePlane plane = PlaneFromPortalPoints(record.points);
    ClusterPortal& out = g.portals[2 * i];       // from the first cluster into the second
    ClusterPortal& back = g.portals[2 * i + 1];  // and the other way
    // The two directions need opposite planes and opposite point orders: with four points, point 0
    // lands in slot 0 of one winding and slot 3 of the other.
    out.plane = ReversedPlane(plane);
    out.cluster = record.clusters[1];
    back.plane = plane;
    back.cluster = record.clusters[0];
    out.winding.numPoints = back.winding.numPoints = n;
    for (int k = 0; k < n; k++) {
      const float* p = record.points[k].xyz;
      out.winding.p[k] = {p[0], p[1], p[2]};
      back.winding.p[n - 1 - k] = {p[0], p[1], p[2]};
    }
    // Centre and radius come from the winding, so its points must be in place by now.
    SetPortalBounds(out);
    SetPortalBounds(back);
    g.clusterPortals[record.clusters[0]].push_back(2 * i);
    g.clusterPortals[record.clusters[1]].push_back(2 * i + 1);
  }
  // The face records are not used, but the file must hold what its header counts.
  PortalFileFace face;
  for (int i = 0; i < header.faces; i++) reader.ReadFace(i, face);
  reader.ReadEnd();
}

int LightLeafForPoint(const Vec3& point) {
  // A level without nodes has no tree to descend, so leaf 0 stands for all of it.
  if (level.numNodes == 0) return 0;
  return LeafForPoint_r(0, point);
}

int LightClusterForPoint(const Vec3& point) {
  if (level.numNodes == 0 || level.numLeafs == 0) return -1;
  return level.leafs[LightLeafForPoint(point)].cluster;
}

void ResetVolumePortals() { volumePortals = ClusterPortalGraph{}; }

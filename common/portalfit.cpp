#include "common/portalfit.h"

#include <algorithm>
#include <cmath>

#include "common/console.h"
#include "common/levelfile.h"

namespace {

// A node plane holds the portal when its normal and the portal's agree this closely.
constexpr double kParallelCosine = 0.99;
// Below this the portal's normal says nothing about a plane's sides.
constexpr double kAlongEpsilon = 0.01;

struct PortalShape {
  double centre[3] = {0, 0, 0};
  double normal[3] = {0, 0, 0};  // unit, facing the record's first cluster
  const std::vector<PortalFilePoint>* points = nullptr;
};

// The centre of the points and the normal of their polygon (Newell's sum, which for a convex
// polygon faces the way (p0 - p1) x (p2 - p1) does and stays sound for nearly collinear first
// points).
PortalShape ShapeOf(const std::vector<PortalFilePoint>& points) {
  PortalShape s;
  s.points = &points;
  const size_t n = points.size();
  for (size_t k = 0; k < n; k++) {
    const float* a = points[k].xyz;
    const float* b = points[(k + 1) % n].xyz;
    for (int i = 0; i < 3; i++) s.centre[i] += a[i] / static_cast<double>(n);
    s.normal[0] += (static_cast<double>(a[1]) - b[1]) * (static_cast<double>(a[2]) + b[2]);
    s.normal[1] += (static_cast<double>(a[2]) - b[2]) * (static_cast<double>(a[0]) + b[0]);
    s.normal[2] += (static_cast<double>(a[0]) - b[0]) * (static_cast<double>(a[1]) + b[1]);
  }
  // Newell's sum faces the way (p1 - p0) x (p2 - p1) does; the portal file's normal is the other way.
  double length = std::sqrt(s.normal[0] * s.normal[0] + s.normal[1] * s.normal[1] + s.normal[2] * s.normal[2]);
  for (double& v : s.normal) v = length > 0 ? -v / length : 0;
  return s;
}

double Distance(const LevelPlane& p, const double v[3]) {
  return p.normal[0] * v[0] + p.normal[1] * v[1] + p.normal[2] * v[2] - p.dist;
}

double Along(const LevelPlane& p, const double n[3]) {
  return p.normal[0] * n[0] + p.normal[1] * n[1] + p.normal[2] * n[2];
}

// The child of a node on whose side most of the portal lies (for a centre on the node's plane).
int ChildByPoints(const LevelNode& node, const PortalShape& s) {
  const LevelPlane& p = level.planes[node.planeNum];
  double sum = 0;
  for (const PortalFilePoint& q : *s.points) {
    const double v[3] = {q.xyz[0], q.xyz[1], q.xyz[2]};
    sum += Distance(p, v);
  }
  return sum >= 0 ? node.children[0] : node.children[1];
}

// The leaf below `code` that holds the centre, taken just off the portal's plane on the side
// `sign` (+1 the side its normal faces, -1 the other).
int LeafBeside(int code, const PortalShape& s, int sign) {
  while (code >= 0) {
    const LevelNode& node = level.nodes[code];
    const LevelPlane& p = level.planes[node.planeNum];
    const double d = Distance(p, s.centre);
    const double along = Along(p, s.normal) * sign;
    if (d > PORTAL_FIT_ALLOWANCE) {
      code = node.children[0];
    } else if (d < -PORTAL_FIT_ALLOWANCE) {
      code = node.children[1];
    } else if (along > kAlongEpsilon) {
      code = node.children[0];
    } else if (along < -kAlongEpsilon) {
      code = node.children[1];
    } else {
      code = ChildByPoints(node, s);
    }
  }
  return -(code + 1);
}

// Whether some node plane on the centre's way down the tree holds the portal with a leaf of
// `front` on the side its normal faces and one of `back` on the other.
bool LiesBetween(const PortalShape& s, int front, int back) {
  int code = 0;
  while (code >= 0) {
    const LevelNode& node = level.nodes[code];
    const LevelPlane& p = level.planes[node.planeNum];
    const double d = Distance(p, s.centre);
    const double along = Along(p, s.normal);
    if (std::fabs(d) <= PORTAL_FIT_ALLOWANCE && std::fabs(along) >= kParallelCosine) {
      const int towards = along > 0 ? node.children[0] : node.children[1];
      const int away = along > 0 ? node.children[1] : node.children[0];
      if (level.leafs[LeafBeside(towards, s, 1)].cluster == front &&
          level.leafs[LeafBeside(away, s, -1)].cluster == back)
        return true;
    }
    if (d > PORTAL_FIT_ALLOWANCE) {
      code = node.children[0];
    } else if (d < -PORTAL_FIT_ALLOWANCE) {
      code = node.children[1];
    } else {
      code = ChildByPoints(node, s);
    }
  }
  return false;
}

}  // namespace

int LevelClusterCount() {
  int highest = -1;
  for (int i = 0; i < level.numLeafs; i++) highest = std::max(highest, static_cast<int>(level.leafs[i].cluster));
  return highest + 1;
}

void CheckPortalClusters(int portalClusters, const std::string& portalPath, const std::string& levelPath) {
  const int clusters = LevelClusterCount();
  if (clusters > portalClusters) {
    FatalError(
        "%s has leafs in cluster %i, but its portal file has only %i clusters (portal file out of date?): %s was "
        "written for another compile of the map; compile the map again",
        levelPath.c_str(), clusters - 1, portalClusters, portalPath.c_str());
  }
  if (clusters < portalClusters) {
    FatalError(
        "%s has %i clusters, but its portal file has %i (portal file out of date?): %s was written for another "
        "compile of the map; compile the map again",
        levelPath.c_str(), clusters, portalClusters, portalPath.c_str());
  }
}

void CheckPortalPlace(int index, const PortalFileRecord& record, const std::string& portalPath,
                      const std::string& levelPath) {
  if (level.numNodes == 0 || record.points.size() < 3) return;
  const PortalShape s = ShapeOf(record.points);
  if (LiesBetween(s, record.clusters[0], record.clusters[1])) return;
  FatalError(
      "%s: portal %i (between clusters %i and %i, centre %.1f %.1f %.1f) does not lie between leafs of those clusters "
      "in %s (portal file out of date?): %s was written for another compile of the map; compile the map again",
      portalPath.c_str(), index, record.clusters[0], record.clusters[1], s.centre[0], s.centre[1], s.centre[2],
      levelPath.c_str(), portalPath.c_str());
}

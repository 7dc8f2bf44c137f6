// The cluster portal graph the light volumes flood through, read from the portal file the BSP
// stage writes beside the level, and the level's leaf of a point.
//
// The graph is read once on the main thread and read-only afterwards. A portal file that does not
// fit the level (common/portalfit.h) is refused when it is read, so a portal file of another
// compile is refused before anything indexes with its clusters or lights through its portals.
#pragma once

#include <string>
#include <vector>

#include "common/levelfile.h"
#include "light/facets.h"
#include "light/volume/vlwinding.h"

// Clusters a portal file may have: a level has no more clusters than leafs. The volumes'
// visited-cluster sets and the cluster lists are sized by the portal file's count, and a cluster
// lists as many portals as the portal file gives it.
constexpr int MAX_VOLUME_CLUSTERS = MAX_MAP_LEAFS;

// One direction of a portal, listed by the cluster it leads out of.
struct ClusterPortal {
  TracePlane plane;  // its front faces away from the cluster that lists it
  int cluster = 0;   // the cluster it leads to
  PortalWinding winding;
  Vec3 centre = {};  // the mean of the points
  float radius = 0;  // the largest distance of a point from the centre
};

struct ClusterPortalGraph {
  int numClusters = 0;
  std::vector<ClusterPortal> portals;            // directed portals 2i and 2i + 1 of record i
  std::vector<std::vector<int>> clusterPortals;  // per cluster: its portals in file order
};

extern ClusterPortalGraph& volumePortals;

// Reads the portal file ("-" is standard input): fatal with the reader's messages, "more than
// %d clusters in portal file" beyond MAX_VOLUME_CLUSTERS, and when it does not fit the level
// (which must be loaded). A file that cannot be read is fatal
// with a hint on keeping the portal file.
void ReadVolumePortals(const std::string& portalPath, const std::string& levelPath);

// The leaf of the world tree that holds the point; on a node plane (within 0.1) the front
// side's leaf when it is open, else the back side's.
int LightLeafForPoint(const Vec3& point);
// The cluster of that leaf (-1 for an opaque leaf).
int LightClusterForPoint(const Vec3& point);

void ResetVolumePortals();

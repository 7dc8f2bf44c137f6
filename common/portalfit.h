// Whether a portal file belongs to the level beside it. The BSP stage writes both from one tree:
// every open leaf of the world is a cluster, and every portal lies on the plane of a node of the
// level, between the leafs of its two clusters. A portal file of another compile of the map (or
// of another map) may still read well; these checks refuse it before a stage trusts its clusters.
#pragma once

#include <string>

#include "common/portalfile.h"

// How far the centre of a portal may lie from the node plane it sits on.
constexpr float PORTAL_FIT_ALLOWANCE = 0.1f;

// The level's cluster count: one more than the highest cluster of its leafs.
int LevelClusterCount();

// Fatal, naming both files, when the portal file's cluster count is not the level's. Call after
// LoadBSPFile.
void CheckPortalClusters(int portalClusters, const std::string& portalPath, const std::string& levelPath);

// Fatal, naming both files, unless portal record `index` lies on a plane of the level's world
// tree with a leaf of its first cluster on the side its points' normal ((p0 - p1) x (p2 - p1))
// faces and a leaf of its second cluster on the other side. A level without tree nodes has no
// places to check and passes.
void CheckPortalPlace(int index, const PortalFileRecord& record, const std::string& portalPath,
                      const std::string& levelPath);

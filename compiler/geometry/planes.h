// The process-wide plane table of the BSP stage. Planes are numbers into one table and always
// come in opposite pairs: plane n and plane n ^ 1 face opposite ways. Entries are never
// changed or removed, so a plane number stays valid until the level file is written.
#pragma once

#include <cstdint>
#include <vector>

#include "common/levelfile.h"  // MAX_MAP_PLANES: the table is copied into the level file
#include "compiler/geometry/vecmath.h"

// Axial classes of ClassifyPlaneType.
constexpr int PLANE_X = 0;
constexpr int PLANE_Y = 1;
constexpr int PLANE_Z = 2;
constexpr int PLANE_NON_AXIAL = 3;

// Matching tolerances of the table.
constexpr float NORMAL_EPSILON = 0.00001f;
constexpr float DIST_EPSILON = 0.01f;

struct Plane {
  Vec3 normal;    // unit length
  float dist;     // points p with normal . p == dist; front where normal . p - dist > 0
  int type;       // ClassifyPlaneType of the normal
  int hashChain;  // next entry of the same lookup cell, -1 at the end
};

// Finds the planes of a cell (one unit of dist by 1/64 of each normal component) quickly; the
// lookup rules are in planes.cpp.
struct PlaneCellIndex {
  struct Slot {
    uint64_t key;
    int head;  // newest plane of the cell; -1 marks an empty slot
  };
  std::vector<Slot> slots;  // open addressing, a power of two long
  int used = 0;

  void Clear();
  int* Find(uint64_t key);
  int& Insert(uint64_t key);
  void Grow();
};

// The plane table and its lookup index.
struct PlaneTable {
  Plane mapPlanes[MAX_MAP_PLANES];
  int numMapPlanes = 0;
  PlaneCellIndex index;
};

extern PlaneTable& planeTable;

// Empties the table and its lookup index.
void ResetPlanes();

// Snaps the normal and dist in place, then finds the matching plane or creates the pair.
// Returns the plane number, or -1 (after "FloatPlane: bad normal") for a normal shorter than
// 0.5 or any non-finite number. Fatal "MAX_MAP_PLANES" when the table is full.
int FloatPlane(Vec3& normal, float& dist);
// Plane of (p0 - p1) x (p2 - p1) through p0; -1 for colinear points.
int PlaneFromThreePoints(const Vec3& p0, const Vec3& p1, const Vec3& p2);
bool PlaneMatches(const Plane& plane, const Vec3& normal, float dist);
// The first axis within NORMAL_EPSILON of +-1 makes the normal exactly that axis.
void SnapNormal(Vec3& normal);
// SnapNormal, then a dist within DIST_EPSILON of an integer becomes that integer.
void SnapPlaneEquation(Vec3& normal, float& dist);
int ClassifyPlaneType(const Vec3& normal);

// Windings: convex planar polygons, the working geometry of brush faces, portals and
// surface pieces. A winding belongs to whoever holds the pointer and is released with
// FreeWinding. Any thread may work on the windings it owns.
#pragma once

#include <memory>

#include "compiler/geometry/vecmath.h"

constexpr int MAX_POINTS_ON_WINDING = 64;

// ClassifyWinding results.
constexpr int SIDE_FRONT = 0;
constexpr int SIDE_BACK = 1;
constexpr int SIDE_ON = 2;
constexpr int SIDE_CROSS = -2;

// The on-plane tolerance of ClassifyWinding.
constexpr float ON_EPSILON = 0.1f;

struct Winding {
  int numPoints;
  Vec3 p[];  // room for the number of points it was allocated with
};

// A zeroed winding with room for `points` points (at most MAX_POINTS_ON_WINDING - 1).
Winding* AllocWinding(int points);
// Fatal "FreeWinding: freed a freed winding" for a winding released before.
void FreeWinding(Winding* w);
// Windings allocated and not yet released by the calling thread.
long WindingsInUse();

// The deleter of an owning pointer: FreeWinding.
struct WindingRelease {
  void operator()(Winding* w) const { FreeWinding(w); }
};
// A winding with one owner, released when the owner lets it go.
using OwnedWinding = std::unique_ptr<Winding, WindingRelease>;

Winding* DuplicateWinding(const Winding* w);
Winding* ReversedWinding(const Winding* w);
// A square of half-size WORLD_EXTENT on the plane.
Winding* BaseWindingForPlane(const Vec3& normal, float dist);

// Splits `in` into the parts in front of and behind the plane; either may come back null.
void ClipWinding(const Winding* in, const Vec3& normal, float dist, float epsilon, Winding** front, Winding** back);
// Keeps only the front part; releases the old winding when it changes; null when nothing
// is in front.
void ClipWindingInPlace(Winding*& w, const Vec3& normal, float dist, float epsilon);
int ClassifyWinding(const Winding* w, const Vec3& normal, float dist);

float ComputeWindingArea(const Winding* w);
void ComputeWindingBounds(const Winding* w, Vec3& mins, Vec3& maxs);
Vec3 ComputeWindingCenter(const Winding* w);
void ComputeWindingPlane(const Winding* w, Vec3& normal, float& dist);

// Grows the convex hull (a winding in the plane with that normal) by the points of w; a null
// hull becomes a copy of w.
void AddWindingToHull(const Winding* w, Winding*& hull, const Vec3& normal);

bool IsTinyWinding(const Winding* w);
bool IsHugeWinding(const Winding* w);
// Ends the process with a message on the first fault found (a debugging aid).
void CheckWinding(const Winding* w);
void PrintWindingPoints(const Winding* w);

// Single-precision 3D vectors, bounds and the small vector helpers shared by the BSP and
// lighting stages. Every function is pure and may run on any thread.
#pragma once

#include <cstdint>

struct Vec3 {
  float v[3];
  constexpr float& operator[](int i) { return v[i]; }
  constexpr const float& operator[](int i) const { return v[i]; }
};

// The usable world is the cube -WORLD_EXTENT ... +WORLD_EXTENT on every axis.
constexpr float WORLD_EXTENT = 65536.0f;
// A coordinate read from a map or an entity beyond this (or not a number) is refused: it lies far
// outside any world a level can hold.
constexpr float MAP_COORDINATE_LIMIT = 16 * WORLD_EXTENT;
// The circle's ratio of circumference to diameter.
constexpr double kPi = 3.14159265358979323846;
// Bounds start inverted at these values and grow with ExtendBounds.
constexpr float BOUNDS_RESET = 99999.0f;

inline float DotProduct(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 CrossProduct(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Vec3 VectorAdd(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 VectorSubtract(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 VectorScale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// a + s * b, component by component.
inline Vec3 VectorMA(const Vec3& a, float s, const Vec3& b) {
  return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
inline Vec3 VectorNegate(const Vec3& a) { return {-a[0], -a[1], -a[2]}; }
inline void VectorCopy(const Vec3& from, Vec3& to) { to = from; }
float VectorLength(const Vec3& a);

// Scales v to unit length and returns the old length; a zero vector stays zero and gives 0.
float NormalizeVector(Vec3& v);
// Scales a colour so its largest component is 1 and returns that component; a black colour
// becomes white (1, 1, 1) and gives 0.
float NormalizeColor(Vec3& colour);
// True unless some component differs by more than 0.001.
bool VectorsEqual(const Vec3& a, const Vec3& b);

void ResetBounds(Vec3& mins, Vec3& maxs);
void ExtendBounds(const Vec3& p, Vec3& mins, Vec3& maxs);

// floor(x + 0.5)
float RoundToNearest(float x);

// Latitude and longitude of a unit normal, each scaled to a byte.
void EncodeNormalLatLong(const Vec3& n, uint8_t bytes[2]);
// An orthonormal pair perpendicular to a unit direction; right x forward = up.
void BuildNormalBasis(const Vec3& forward, Vec3& right, Vec3& up);
// A unit vector perpendicular to v.
Vec3 AnyPerpendicular(const Vec3& v);
// The point rotated by the angle (degrees) about the axis dir through the origin.
Vec3 RotateAroundAxis(const Vec3& dir, const Vec3& point, float degrees);
// Plane (normal x, y, z, dist) through three points, oriented like PlaneFromThreePoints;
// false for colinear points.
bool PlaneThroughPoints(const Vec3& q1, const Vec3& q2, const Vec3& q3, float plane[4]);
// out = a * b for 3x3 matrices (row-major, out may not alias a or b).
void MatrixMultiply3x3(const float a[3][3], const float b[3][3], float out[3][3]);

/*
 * Vector, bounds, normal encoding and rotation helpers that work only on their arguments and keep
 * no state. The normalising functions return the former length or largest component, so a caller
 * can detect degenerate input from the result. AnyPerpendicular supplies the fallback axis for
 * BuildNormalBasis and the starting axis of the frame in RotateAroundAxis.
 */
#include "compiler/geometry/vecmath.h"

#include <cmath>

namespace {
// Below this the seed of BuildNormalBasis is (nearly) parallel to the direction.
constexpr float kDegenerateBasis = 0.001f;
}  // namespace

float VectorLength(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

float NormalizeVector(Vec3& v) {
  float length = VectorLength(v);
  if (length == 0.0f) {
    v = {0.0f, 0.0f, 0.0f};
    return 0.0f;
  }
  float scale = 1.0f / length;
  v = VectorScale(v, scale);
  return length;
}

// Scales the largest component to 1 and returns the old maximum: (0.5, 0.25, 0) becomes (1, 0.5,
// 0) and returns 0.5. Black becomes white with a return of 0, so colour times result still gives
// the input.
float NormalizeColor(Vec3& colour) {
  float max = colour[0];
  if (colour[1] > max) max = colour[1];
  if (colour[2] > max) max = colour[2];
  if (max == 0.0f) {
    colour = {1.0f, 1.0f, 1.0f};
    return 0.0f;
  }
  colour = VectorScale(colour, 1.0f / max);
  return max;
}

bool VectorsEqual(const Vec3& a, const Vec3& b) {
  for (int i = 0; i < 3; i++) {
    if (std::fabs(a[i] - b[i]) > 0.001f) return false;
  }
  return true;
}

void ResetBounds(Vec3& mins, Vec3& maxs) {
  // The bounds start inside out, so the first point added replaces both ends.
  mins = {BOUNDS_RESET, BOUNDS_RESET, BOUNDS_RESET};
  maxs = {-BOUNDS_RESET, -BOUNDS_RESET, -BOUNDS_RESET};
}

void ExtendBounds(const Vec3& p, Vec3& mins, Vec3& maxs) {
  for (int i = 0; i < 3; i++) {
    if (p[i] < mins[i]) mins[i] = p[i];
    // Not an else branch: the first point after a reset has to set mins and maxs alike.
    if (p[i] > maxs[i]) maxs[i] = p[i];
  }
}

// Halves go up, so 2.5 gives 3 and -2.5 gives -2.
float RoundToNearest(float x) { return std::floor(x + 0.5f); }

void EncodeNormalLatLong(const Vec3& n, uint8_t bytes[2]) {
  // On the vertical axis the longitude has no meaning, so both poles get fixed bytes.
  if (n[0] == 0.0f && n[1] == 0.0f) {
    bytes[0] = n[2] > 0.0f ? 0 : 128;
    bytes[1] = 0;
    return;
  }
  const float toDegrees = static_cast<float>(180.0 / kPi);
  // A full turn is 255 steps, so 90 degrees gives 63.75, cut to 63.
  const float toByte = 255.0f / 360.0f;
  float lat = std::acos(n[2]) * toDegrees * toByte;
  float lng = std::atan2(n[1], n[0]) * toDegrees * toByte;
  bytes[0] = static_cast<uint8_t>(static_cast<int>(lat) & 0xff);
  // Negative angles wrap through the mask: -90 degrees gives -63, stored as 193.
  bytes[1] = static_cast<uint8_t>(static_cast<int>(lng) & 0xff);
}

void BuildNormalBasis(const Vec3& forward, Vec3& right, Vec3& up) {
  right = {forward[2], -forward[0], forward[1]};
  // Removes the seed's part along forward, which is only exact when forward has unit length.
  right = VectorMA(right, -DotProduct(right, forward), forward);
  // For forward along +-(1,1,-1)/sqrt(3) the seed is -forward and the projection leaves
  // only rounding noise; any perpendicular serves there.
  if (NormalizeVector(right) < kDegenerateBasis) right = AnyPerpendicular(forward);
  up = CrossProduct(right, forward);
}

Vec3 AnyPerpendicular(const Vec3& v) {
  int axis = 0;
  float smallest = 1.0f;
  for (int i = 0; i < 3; i++) {
    float a = std::fabs(v[i]);
    // The axis along which v is smallest is far from parallel to it, so enough remains after the
    // projection to normalise.
    if (a < smallest) {
      axis = i;
      smallest = a;
    }
  }
  Vec3 unit = {0.0f, 0.0f, 0.0f};
  unit[axis] = 1.0f;
  // Dividing by the squared length allows any length of v except zero.
  float scale = DotProduct(unit, v) / DotProduct(v, v);
  Vec3 result = VectorMA(unit, -scale, v);
  NormalizeVector(result);
  return result;
}

// out must not be a or b, as it is written while both are still being read.
void MatrixMultiply3x3(const float a[3][3], const float b[3][3], float out[3][3]) {
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
}

// Moves the point into a frame whose third axis is dir, turns it there and moves it back. dir must
// have unit length, or the transpose is not the inverse. With dir (0,0,1), turning (1,0,0) by 90
// degrees gives (0,1,0).
Vec3 RotateAroundAxis(const Vec3& dir, const Vec3& point, float degrees) {
  Vec3 vf = dir;
  Vec3 vr = AnyPerpendicular(dir);
  Vec3 vup = CrossProduct(vr, vf);
  // Columns of m are the frame axes; im is its transpose (the inverse of the orthonormal frame).
  float m[3][3], im[3][3];
  for (int i = 0; i < 3; i++) {
    m[i][0] = vr[i];
    m[i][1] = vup[i];
    m[i][2] = vf[i];
  }
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) im[i][j] = m[j][i];
  }
  float radians = static_cast<float>(degrees * (kPi / 180.0));
  float c = std::cos(radians), s = std::sin(radians);
  float zrot[3][3] = {{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}};
  float tmp[3][3], rot[3][3];
  MatrixMultiply3x3(m, zrot, tmp);
  MatrixMultiply3x3(tmp, im, rot);
  Vec3 out;
  for (int i = 0; i < 3; i++) out[i] = rot[i][0] * point[0] + rot[i][1] * point[1] + rot[i][2] * point[2];
  return out;
}

bool PlaneThroughPoints(const Vec3& q1, const Vec3& q2, const Vec3& q3, float plane[4]) {
  Vec3 normal = CrossProduct(VectorSubtract(q3, q1), VectorSubtract(q2, q1));
  // Only an exactly zero cross product is refused, and plane is then left untouched. For (0,0,5),
  // (0,1,5), (1,0,5) the result is normal (0,0,1) and distance 5; swapping q2 and q3 turns the
  // plane around.
  if (NormalizeVector(normal) == 0.0f) return false;
  plane[0] = normal[0];
  plane[1] = normal[1];
  plane[2] = normal[2];
  plane[3] = DotProduct(q1, normal);
  return true;
}

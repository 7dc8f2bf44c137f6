#include "light/phong.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "common/levelfile.h"
#include "compiler/geometry/vecmath.h"
#include "compiler/shaders/shaders.h"

namespace {

// Vertices of two surfaces this close (on every axis) stand at the same place.
constexpr float kSamePosition = 0.1f;
// Normals this close (on every axis) are one plane's, counted once.
constexpr float kSameNormal = 0.0001f;
// The cells vertices are looked up in: wider than kSamePosition, so the cell of a vertex and the
// ones beside it hold every vertex at its place.
constexpr float kCellSize = 1.0f;

Vec3 ToVec3(const float* v) { return {v[0], v[1], v[2]}; }

// Faces and merged surfaces (-meta) of a shader with a shade angle.
bool Smoothed(const LevelSurface& s, const ShaderInfo* si) {
  return si && si->shadeAngle > 0.0f && (s.surfaceType == SURFACE_PLANAR || IsMergedSurface(s)) && s.numVerts >= 3;
}

// A vertex's own normal: a face's plane's, a merged surface's vertex's (its face's).
Vec3 OwnNormal(const LevelSurface& s, int v) {
  return IsMergedSurface(s) ? ToVec3(level.drawVerts[s.firstVert + v].normal) : ToVec3(s.lightmapVecs[2]);
}

// A vertex of a smoothed surface.
struct Corner {
  Vec3 position;
  Vec3 normal;  // its own (OwnNormal)
  const ShaderInfo* shader;
};

uint64_t CellKey(int x, int y, int z) {
  auto part = [](int v) { return static_cast<uint64_t>(static_cast<uint32_t>(v) & 0x1fffffu); };
  return part(x) | part(y) << 21 | part(z) << 42;
}

int CellOf(float v) { return static_cast<int>(std::floor(v / kCellSize)); }

bool Near(const Vec3& a, const Vec3& b, float tolerance) {
  return std::fabs(a[0] - b[0]) <= tolerance && std::fabs(a[1] - b[1]) <= tolerance &&
         std::fabs(a[2] - b[2]) <= tolerance;
}

// The smoothed normal of one corner: the mean of the distinct normals of the corners at its
// place, of its shader, within the angle of its own; its own normal, exactly, when it is the
// only one.
Vec3 CornerNormal(const Corner& c, const std::vector<Corner>& corners,
                  const std::unordered_map<uint64_t, std::vector<int>>& cells) {
  const float cosine = static_cast<float>(std::cos(c.shader->shadeAngle / 180.0 * kPi));
  std::vector<Vec3> normals;
  const int x = CellOf(c.position[0]), y = CellOf(c.position[1]), z = CellOf(c.position[2]);
  for (int dz = -1; dz <= 1; dz++) {
    for (int dy = -1; dy <= 1; dy++) {
      for (int dx = -1; dx <= 1; dx++) {
        auto found = cells.find(CellKey(x + dx, y + dy, z + dz));
        if (found == cells.end()) continue;
        for (int i : found->second) {
          const Corner& o = corners[i];
          if (o.shader != c.shader || !Near(o.position, c.position, kSamePosition)) continue;
          if (DotProduct(o.normal, c.normal) < cosine) continue;
          normals.push_back(o.normal);
        }
      }
    }
  }
  // In one order whatever the order the corners were met in, each plane once.
  std::sort(normals.begin(), normals.end(), [](const Vec3& a, const Vec3& b) {
    return a[0] != b[0] ? a[0] < b[0] : a[1] != b[1] ? a[1] < b[1] : a[2] < b[2];
  });
  std::vector<Vec3> distinct;
  for (const Vec3& n : normals) {
    bool seen = false;
    for (const Vec3& d : distinct) seen = seen || Near(d, n, kSameNormal);
    if (!seen) distinct.push_back(n);
  }
  if (distinct.size() <= 1) return c.normal;
  Vec3 sum = {0.0f, 0.0f, 0.0f};
  for (const Vec3& n : distinct) sum = VectorAdd(sum, n);
  if (NormalizeVector(sum) == 0.0f) return c.normal;
  return sum;
}

// The barycentric coordinates of the point, projected onto the plane of the triangle (a, b, c);
// false for a triangle without area.
bool Barycentric(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& point, double out[3]) {
  double e0[3], e1[3], e2[3];
  for (int i = 0; i < 3; i++) {
    e0[i] = static_cast<double>(b[i]) - a[i];
    e1[i] = static_cast<double>(c[i]) - a[i];
    e2[i] = static_cast<double>(point[i]) - a[i];
  }
  auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const double d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1), d20 = dot(e2, e0), d21 = dot(e2, e1);
  const double denom = d00 * d11 - d01 * d01;
  if (!(denom > 1e-9 * d00 * d11)) return false;
  out[1] = (d11 * d20 - d01 * d21) / denom;
  out[2] = (d00 * d21 - d01 * d20) / denom;
  out[0] = 1.0 - out[1] - out[2];
  return true;
}

// Barycentric coordinates clamped to the triangle (none below 0, their sum 1): the nearest point
// of the triangle's edges and corners for a point beyond it.
void ClampToTriangle(double w[3]) {
  double sum = 0;
  for (int c = 0; c < 3; c++) {
    if (!(w[c] > 0.0)) w[c] = 0.0;
    sum += w[c];
  }
  for (int c = 0; c < 3; c++) w[c] = sum > 0.0 ? w[c] / sum : 1.0 / 3.0;
}

// The surface's triangle (its first index) nearest to the point, measured to the point its
// clamped coordinates give (the first of equals), with those coordinates; -1 when no triangle
// has an area or names vertices that have normals.
int TriangleUnder(const LevelSurface& s, int numNormals, const Vec3& point, double weights[3]) {
  int best = -1;
  double bestDistance = 0;
  for (int k = 0; k + 2 < s.numIndexes; k += 3) {
    Vec3 corner[3];
    bool valid = true;
    for (int c = 0; c < 3 && valid; c++) {
      const int v = level.drawIndexes[s.firstIndex + k + c];
      valid = v >= 0 && v < s.numVerts && v < numNormals;
      if (valid) corner[c] = ToVec3(level.drawVerts[s.firstVert + v].xyz);
    }
    double w[3];
    if (!valid || !Barycentric(corner[0], corner[1], corner[2], point, w)) continue;
    ClampToTriangle(w);
    double distance = 0;
    for (int i = 0; i < 3; i++) {
      const double d = point[i] - (w[0] * corner[0][i] + w[1] * corner[1][i] + w[2] * corner[2][i]);
      distance += d * d;
    }
    if (best >= 0 && !(distance < bestDistance)) continue;
    best = k;
    bestDistance = distance;
    for (int c = 0; c < 3; c++) weights[c] = w[c];
  }
  return best;
}

}  // namespace

std::vector<std::vector<Vec3>> SmoothVertexNormals(const std::vector<const ShaderInfo*>& surfaceShaders) {
  std::vector<std::vector<Vec3>> out(level.numDrawSurfaces);
  std::vector<Corner> corners;
  std::vector<int> firstCorner(level.numDrawSurfaces, -1);
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!Smoothed(s, surfaceShaders[i])) continue;
    firstCorner[i] = static_cast<int>(corners.size());
    for (int v = 0; v < s.numVerts; v++)
      corners.push_back({ToVec3(level.drawVerts[s.firstVert + v].xyz), OwnNormal(s, v), surfaceShaders[i]});
  }
  if (corners.empty()) return out;
  std::unordered_map<uint64_t, std::vector<int>> cells;
  for (int i = 0; i < static_cast<int>(corners.size()); i++) {
    const Vec3& p = corners[i].position;
    cells[CellKey(CellOf(p[0]), CellOf(p[1]), CellOf(p[2]))].push_back(i);
  }
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    if (firstCorner[i] < 0) continue;
    const int n = level.drawSurfaces[i].numVerts;
    out[i].reserve(n);
    for (int v = 0; v < n; v++) out[i].push_back(CornerNormal(corners[firstCorner[i] + v], corners, cells));
  }
  return out;
}

Vec3 SmoothNormalAt(int surfaceNum, const std::vector<Vec3>& vertexNormals, const Vec3& point) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  double w[3] = {0.0, 0.0, 0.0};
  const int triangle = TriangleUnder(s, static_cast<int>(vertexNormals.size()), point, w);
  if (triangle < 0) return ToVec3(s.lightmapVecs[2]);
  const int corners[3] = {level.drawIndexes[s.firstIndex + triangle], level.drawIndexes[s.firstIndex + triangle + 1],
                          level.drawIndexes[s.firstIndex + triangle + 2]};
  const float weights[3] = {static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])};
  return BlendedNormal(surfaceNum, vertexNormals, corners, weights);
}

Vec3 BlendedNormal(int surfaceNum, const std::vector<Vec3>& vertexNormals, const int corners[3],
                   const float weights[3]) {
  Vec3 n = {0.0f, 0.0f, 0.0f};
  for (int c = 0; c < 3; c++) {
    if (corners[c] < 0 || corners[c] >= static_cast<int>(vertexNormals.size())) continue;
    n = VectorMA(n, weights[c], vertexNormals[corners[c]]);
  }
  if (NormalizeVector(n) == 0.0f) return ToVec3(level.drawSurfaces[surfaceNum].lightmapVecs[2]);
  return n;
}

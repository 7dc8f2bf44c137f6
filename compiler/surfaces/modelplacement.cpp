/*
 * Works out where an entity's model stands and carries its points and normals there.
 * ReadModelPlacement reads and checks the entity's keys, then picks one of two forms: a turn about
 * the vertical axis held as a cosine and sine, or a pair of 3x3 matrices for points and normals.
 * PlacedPoint and PlacedNormal follow turnOnly to the form that was filled in. A refused key
 * returns false with the reason in problem, and the caller's placement stays untouched.
 */
#include "compiler/surfaces/modelplacement.h"

#include <cmath>
#include <cstdlib>

#include "common/console.h"
#include "common/entities.h"
#include "compiler/geometry/vecmath.h"

namespace {

// Reads exactly `count` numbers of a key's value (blanks around them); false otherwise.
bool ReadNumbers(const char* text, int count, float out[]) {
  const char* p = text;
  for (int i = 0; i < count; i++) {
    char* end = nullptr;
    double d = strtod(p, &end);
    // strtod leaves end at p when it finds no number, so a value with too few numbers fails here.
    if (end == p) return false;
    out[i] = static_cast<float>(d);
    p = end;
  }
  while (*p == ' ' || *p == '\t') p++;
  // Anything but blanks after the last number fails: "1 2 3 4" is no set of three.
  return *p == 0;
}

bool AllFinite(const float v[], int count) {
  for (int i = 0; i < count; i++) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

// Reads an optional key of `count` numbers into out (left as it is when the key is absent).
bool ReadKey(const Entity* ent, const char* key, int count, float out[], std::string& problem) {
  const char* text = GetKeyValue(ent, key);
  if (!text[0]) return true;
  // Holds at most three numbers; parsing here first keeps a refused value from half overwriting
  // the defaults in out.
  float v[3];
  if (!ReadNumbers(text, count, v)) {
    problem = FormatString("its \"%s\" \"%s\" is not %s", key, text, count == 1 ? "a number" : "three numbers");
    return false;
  }
  // Needed because strtod also accepts "inf" and "nan" as numbers.
  if (!AllFinite(v, count)) {
    problem = FormatString("its \"%s\" \"%s\" is not finite", key, text);
    return false;
  }
  for (int i = 0; i < count; i++) out[i] = v[i];
  return true;
}

}  // namespace

ModelPlacement TurnPlacement(const Vec3& origin, float angle) {
  ModelPlacement p;
  p.origin = origin;
  float radians = angle / 180.0f * static_cast<float>(kPi);
  p.cy = std::cos(radians);
  p.sy = std::sin(radians);
  return p;
}

ModelPlacement GeneralPlacement(const Vec3& origin, const float angles[3], const float scale[3]) {
  ModelPlacement p;
  p.origin = origin;
  p.turnOnly = false;
  double c[3], s[3];
  for (int i = 0; i < 3; i++) {
    double radians = angles[i] / 180.0 * kPi;
    c[i] = std::cos(radians);
    s[i] = std::sin(radians);
  }
  // The angles come as pitch, yaw, roll, in degrees.
  double cp = c[0], sp = s[0], cy = c[1], sy = s[1], cr = c[2], sr = s[2];
  // Rz(yaw) * Ry(pitch) * Rx(roll)
  const double r[3][3] = {{cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr},
                          {sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr},
                          {-sp, cp * sr, cp * cr}};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      p.points[i][j] = static_cast<float>(r[i][j] * scale[j]);
      // Normals take the inverse scale to stay square to the stretched surface: with scale 2 1 1
      // and no turn, (1, 1, 0) becomes (0.5, 1, 0). No factor may be 0.
      p.normals[i][j] = static_cast<float>(r[i][j] / scale[j]);
    }
  }
  // True for an odd number of negative factors: -1 1 1 mirrors, -1 -1 1 is only a half turn.
  p.mirrored = ((scale[0] < 0) != (scale[1] < 0)) != (scale[2] < 0);
  return p;
}

bool ReadModelPlacement(const Entity* ent, ModelPlacement& out, std::string& problem) {
  float origin[3] = {0, 0, 0}, angles[3] = {0, 0, 0}, scale = 1, scales[3] = {1, 1, 1};
  // "angle" and "origin" keep their lenient reading (what is not a number reads as 0), but must
  // be finite, and the origin a point of a world.
  float angle = GetKeyFloat(ent, "angle");
  if (!std::isfinite(angle)) {
    problem = FormatString("its \"angle\" \"%s\" is not finite", GetKeyValue(ent, "angle"));
    return false;
  }
  GetKeyVector(ent, "origin", origin);
  for (float o : origin) {
    // Written as a negated <= so that NaN, which fails every comparison, is refused too.
    if (!(std::fabs(o) <= MAP_COORDINATE_LIMIT)) {
      problem = FormatString("its \"origin\" \"%s\" is %s", GetKeyValue(ent, "origin"),
                             std::isfinite(o) ? "far outside any world" : "not finite");
      return false;
    }
  }
  Vec3 at = {origin[0], origin[1], origin[2]};
  bool hasAngles = GetKeyValue(ent, "angles")[0] != 0;
  bool hasScale = GetKeyValue(ent, "modelscale")[0] != 0 || GetKeyValue(ent, "modelscale_vec")[0] != 0;
  if (!hasAngles && !hasScale) {
    out = TurnPlacement(at, angle);
    return true;
  }
  // "angle" is the yaw unless "angles" replaces all three.
  angles[1] = angle;
  if (!ReadKey(ent, "angles", 3, angles, problem) || !ReadKey(ent, "modelscale", 1, &scale, problem)) return false;
  // The single scale fills all axes first, so "modelscale_vec" overrides it when both are given.
  for (float& s : scales) s = scale;
  if (!ReadKey(ent, "modelscale_vec", 3, scales, problem)) return false;
  for (float s : scales) {
    if (s == 0) {
      problem = FormatString("its scale \"%s\" has a factor of 0",
                             GetKeyValue(ent, GetKeyValue(ent, "modelscale_vec")[0] ? "modelscale_vec" : "modelscale"));
      return false;
    }
  }
  // Angles "0 90 0" at scale 1 take the same path as "angle" 90.
  bool plainTurn = angles[0] == 0 && angles[2] == 0 && scales[0] == 1 && scales[1] == 1 && scales[2] == 1;
  out = plainTurn ? TurnPlacement(at, angles[1]) : GeneralPlacement(at, angles, scales);
  return true;
}

Vec3 PlacedPoint(const ModelPlacement& p, const float xyz[3]) {
  float x = xyz[0], y = xyz[1], z = xyz[2];
  if (p.turnOnly) return {p.origin[0] + (x * p.cy - y * p.sy), p.origin[1] + (x * p.sy + y * p.cy), p.origin[2] + z};
  Vec3 out;
  for (int i = 0; i < 3; i++) out[i] = p.origin[i] + (p.points[i][0] * x + p.points[i][1] * y + p.points[i][2] * z);
  return out;
}

Vec3 PlacedNormal(const ModelPlacement& p, const float normal[3]) {
  float x = normal[0], y = normal[1], z = normal[2];
  if (p.turnOnly) return {x * p.cy - y * p.sy, x * p.sy + y * p.cy, z};
  Vec3 out;
  for (int i = 0; i < 3; i++) out[i] = p.normals[i][0] * x + p.normals[i][1] * y + p.normals[i][2] * z;
  // Scaling changes a normal's length, so it is made a unit again; the turn above preserves
  // length.
  float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  if (length == 0) return {0, 0, 0};
  for (int i = 0; i < 3; i++) out[i] /= length;
  return out;
}

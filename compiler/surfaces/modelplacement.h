// Where a misc_model puts its model: the placement keys an editor writes ("origin", "angle",
// "angles" pitch yaw roll, "modelscale", "modelscale_vec") read into one transform of model
// points and normals.
#pragma once

#include <string>

#include "compiler/geometry/vecmath.h"

struct Entity;

struct ModelPlacement {
  Vec3 origin = {0, 0, 0};
  // Only a turn about Z ("angle", or "angles" and scales that add nothing to it): the points are
  // turned exactly as the turn alone has always turned them.
  bool turnOnly = true;
  float cy = 1, sy = 0;
  // Otherwise: points by rotation x scale, normals by its inverse transpose (rotation x inverse
  // scale, then made unit length).
  float points[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float normals[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // An odd number of negative scale factors mirrors the model: each triangle's corners are then
  // taken in the other order so that it still faces outwards.
  bool mirrored = false;
};

// A turn about Z by an angle in degrees, moved to the origin.
ModelPlacement TurnPlacement(const Vec3& origin, float angle);

// The rotation of "angles" (pitch, yaw, roll in degrees: roll about X first, then pitch about Y,
// a positive pitch tipping the model's +X down, then yaw about Z as "angle" turns) and the scale
// factors, applied scale first.
ModelPlacement GeneralPlacement(const Vec3& origin, const float angles[3], const float scale[3]);

// Reads the entity's placement keys. "angles" replaces "angle"; "modelscale_vec" replaces
// "modelscale". False when a value is unusable (not a number, not finite, an origin beyond
// MAP_COORDINATE_LIMIT, a scale factor of 0, fewer numbers than the key takes); `problem` then
// says which key and value.
bool ReadModelPlacement(const Entity* ent, ModelPlacement& out, std::string& problem);

Vec3 PlacedPoint(const ModelPlacement& placement, const float xyz[3]);
Vec3 PlacedNormal(const ModelPlacement& placement, const float normal[3]);

/*
 * Fills lightWorld from the loaded level, its entities and its shaders: sky brush boxes, the sun
 * and parallel lights, minimum light and brush model origins. It also sizes the lightmap bytes.
 * CollectSkyBrushes takes the sun from FirstSkyShader and the sky light from FirstSkyLightShader,
 * then hands both to LevelParallelLights. A minimum light value that does not parse is reported
 * and skipped, which leaves the field as it was.
 */
#include "light/lightworld.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "compiler/shaders/shaders.h"
#include "light/lightinput.h"
#include "light/lightstate.h"

namespace {
// The BSP stage writes a brush's axial sides first: -X, +X, -Y, +Y, -Z, +Z.
constexpr int kBoxSides = 6;
// The numbers of a key's value, separated by blanks, into out; false when one is no number, is
// not finite or is below 0.
bool ReadLightValues(const char* value, std::vector<float>& out) {
  const char* p = value;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    // A blank value also ends here, as true with no numbers; the caller's check of the count turns
    // it down.
    if (!*p) return true;
    char* end = nullptr;
    const float v = strtof(p, &end);
    // strtof leaves end at p when it finds no number, and it accepts "inf" and "nan", hence the
    // finite test. "1 2x" stores 1 and 2 before failing at the x, so out can be partly filled when
    // the result is false.
    if (end == p || !std::isfinite(v) || v < 0.0f) return false;
    out.push_back(v);
    p = end;
  }
}

}  // namespace

void CollectSkyBrushes() {
  lightWorld.skyBrushes.clear();  // the volume lighting stage's secondary passes collect them again
  for (int b = 0; b < level.numBrushes; b++) {
    const LevelBrush& brush = level.brushes[b];
    for (int k = 0; k < brush.numSides; k++) {
      const LevelBrushSide& side = level.brushSides[brush.firstSide + k];
      if (!(level.shaders[side.shaderNum].surfaceFlags & SURF_SKY)) continue;
      // The box is read from the first six sides by position; with fewer, the indexes below would
      // run into sides that belong to another brush.
      if (brush.numSides < kBoxSides) {
        Print("WARNING: sky brush %i has %i sides, fewer than its %i box sides: it lets no sunlight in\n", b,
              brush.numSides, kBoxSides);
        break;
      }
      SkyBrush sky;
      sky.brushNum = b;
      for (int axis = 0; axis < 3; axis++) {
        const LevelBrushSide& low = level.brushSides[brush.firstSide + 2 * axis];
        const LevelBrushSide& high = level.brushSides[brush.firstSide + 2 * axis + 1];
        // The low side's plane faces down its axis, so its dist is the negated coordinate. A brush
        // from 64 to 128 on an axis has dists -64 and 128, which give mins 63 and maxs 129 with
        // the unit of growth.
        sky.mins[axis] = -level.planes[low.planeNum].dist - 1.0f;
        sky.maxs[axis] = level.planes[high.planeNum].dist + 1.0f;
      }
      lightWorld.skyBrushes.push_back(sky);
      // One sky side is enough: leaving the loop keeps a brush with several from being listed
      // twice.
      break;
    }
  }

  NormalizeVector(lightWorld.sunDirection);
  const ShaderInfo* sun = FirstSkyShader();
  if (sun) {
    lightWorld.sunLight = sun->sunLight;
    lightWorld.sunDirection = sun->sunDirection;
  }
  lightWorld.skyLightShader = FirstSkyLightShader();
  lightWorld.parallelLights =
      LevelParallelLights(lightWorld.sunDirection, lightWorld.sunLight, sun, lightWorld.skyLightShader);
}

const ShaderInfo* FirstSkyShader() {
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const ShaderInfo* si = FindShaderInfo(level.shaders[level.drawSurfaces[i].shaderNum].shader);
    if (si->surfaceFlags & SURF_SKY) return si;
  }
  return nullptr;
}

const ShaderInfo* FirstSkyLightShader() {
  const ShaderInfo* first = nullptr;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const ShaderInfo* si = FindShaderInfo(level.shaders[level.drawSurfaces[i].shaderNum].shader);
    // Many surfaces can share the first shader, so the pointer comparison passes over them. Only a
    // different sky shader with a sky light above 0 reaches the warning, and the search stops
    // there, so a call warns at most once.
    if (!(si->surfaceFlags & SURF_SKY) || !(si->skyLight > 0.0f) || si == first) continue;
    if (!first) {
      first = si;
      continue;
    }
    Print("WARNING: sky shaders %s and %s both have zcomp_skylight: the sky lights the level as %s says\n",
          first->shader, si->shader, first->shader);
    break;
  }
  return first;
}

Vec3 WorldAmbientColor() {
  if (entityTable.numEntities == 0) return {0.0f, 0.0f, 0.0f};
  const Entity* world = &entityTable.entities[0];
  Vec3 colour = {0.0f, 0.0f, 0.0f};
  LightKeyVector(world, "_color", colour);
  const float ambient = LightKeyFloat(world, "ambient");
  // In doubles: a product beyond the floats is clamped, not infinite.
  double product[3];
  for (int i = 0; i < 3; i++) product[i] = static_cast<double>(colour[i]) * ambient;
  double largest = std::max({std::fabs(product[0]), std::fabs(product[1]), std::fabs(product[2])});
  // One factor for all three channels keeps the colour's proportions: with a limit of L, products
  // of 2L, L and 0 become L, L/2 and 0.
  const double scale = largest > LIGHT_VALUE_LIMIT ? LIGHT_VALUE_LIMIT / largest : 1.0;
  Vec3 out;
  for (int i = 0; i < 3; i++) out[i] = static_cast<float>(product[i] * scale);
  if (scale != 1.0) WarnKeyClamped(world, "ambient", ambient * scale);
  return out;
}

void ReadMinimumLight() {
  if (entityTable.numEntities == 0) return;
  const Entity* world = &entityTable.entities[0];
  const std::pair<const char*, Vec3*> keys[] = {{"_minlight", &lightWorld.minLight},
                                                {"_minvertexlight", &lightWorld.minVertexLight},
                                                {"_mingridlight", &lightWorld.minGridLight}};
  for (const auto& [key, out] : keys) {
    const char* value = GetKeyValue(world, key);
    if (!value[0]) continue;
    std::vector<float> n;
    if (!ReadLightValues(value, n) || (n.size() != 1 && n.size() != 3)) {
      Print(
          "WARNING: %s key \"%s\" is \"%s\": it takes a value or a colour of three values, none below 0: "
          "ignored\n",
          EntityPlace(world).c_str(), key, value);
      continue;
    }
    *out = n.size() == 1 ? Vec3{n[0], n[0], n[0]} : Vec3{n[0], n[1], n[2]};
  }
}

void ApplyMinimumLight(Vec3& colour, const Vec3& minimum) {
  // Without this exit a zero minimum would still lift negative and NaN channels to 0.
  if (minimum[0] == 0.0f && minimum[1] == 0.0f && minimum[2] == 0.0f) return;
  for (int c = 0; c < 3; c++)
    if (!(colour[c] >= minimum[c])) colour[c] = minimum[c];  // NaN too
}

void SetSurfaceOrigins() {
  // The tables are rebuilt only when too short for the level; otherwise earlier entries stay, and
  // the loop below overwrites those of models that have an origin.
  if (lightWorld.surfaceOrigin.size() < static_cast<size_t>(level.numDrawSurfaces)) {
    lightWorld.surfaceOrigin.assign(level.numDrawSurfaces, Vec3{});
    lightWorld.surfaceOriginSet.assign(level.numDrawSurfaces, 0);
  }
  for (int e = 0; e < entityTable.numEntities; e++) {
    const char* model = GetKeyValue(&entityTable.entities[e], "model");
    // A value such as "*3" names model 3 of the level, and the number is read from after the star.
    // Other values name no entry of level.models.
    if (model[0] != '*') continue;
    if (GetKeyValue(&entityTable.entities[e], "origin")[0] == 0) continue;
    // CheckLevelReferences has made sure the number names a model.
    int modelNum = atoi(model + 1);
    Vec3 origin;
    if (!LightKeyPosition(&entityTable.entities[e], "origin", "the offset of its surfaces' light samples", origin))
      continue;
    const LevelModel& m = level.models[modelNum];
    for (int s = m.firstSurface; s < m.firstSurface + m.numSurfaces; s++) {
      lightWorld.surfaceOrigin[s] = {origin[0], origin[1], origin[2]};
      lightWorld.surfaceOriginSet[s] = 1;
    }
  }
}

void CountLightmaps() {
  PrintMessage(MSG_VERBOSE, "--- CountLightmaps ---\n");
  // Starting from 0 means negative lightmap numbers never count, and a level without any higher
  // number still gets one page. The surface is kept only to be named in the error.
  int largest = 0, surface = -1;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    if (level.drawSurfaces[i].lightmapNum > largest) {
      largest = level.drawSurfaces[i].lightmapNum;
      surface = i;
    }
  }
  // In 64 bits and before allocating: the largest number comes straight from the file.
  long long bytes = (static_cast<long long>(largest) + 1) * LIGHTMAP_PAGE_BYTES;
  // The limit has to be tested before the cast to int below, which could otherwise cut off a large
  // count.
  if (bytes > MAX_MAP_LIGHTING) {
    LimitExceeded({FormatString("MAX_MAP_LIGHTING exceeded: surface %i of %s has lightmap %i, %lld bytes of lightmaps",
                                surface, lightWorld.levelPath.c_str(), largest, bytes),
                   "MAX_MAP_LIGHTING", bytes, MAX_MAP_LIGHTING, "bytes of lightmaps", ""});
  }
  SetLightBytes(static_cast<int>(bytes));
  lightStats.lightmaps = largest + 1;
  PrintMessage(MSG_VERBOSE, "%5i drawSurfaces\n", level.numDrawSurfaces);
  PrintMessage(MSG_VERBOSE, "%5i lightmaps\n", largest + 1);
}

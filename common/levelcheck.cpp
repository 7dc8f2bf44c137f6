/*
 * Makes five read-only passes over the loaded level and the parsed entities, and ends the program
 * at the first bad record, so a normal return means that every pass went through. The passes
 * follow child numbers and record counts without testing them against the arrays again, so the
 * loader's index checks must have run first.
 */
#include "common/levelcheck.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"

namespace {

// One value is printed bare and several in brackets: 1, 2.5 and 3 give "(1 2.5 3)".
std::string Numbers(const float* v, int count) {
  std::string out;
  for (int i = 0; i < count; i++) out += (i ? " " : "") + FormatString("%g", v[i]);
  return count > 1 ? "(" + out + ")" : out;
}

// Fatal unless every number is finite and, with a limit, at most that far from 0.
void CheckNumbers(const std::string& path, const char* record, int index, const char* field, const float* v, int count,
                  float limit = 0.0f) {
  for (int i = 0; i < count; i++) {
    // This test has to come first: a NaN compares false with any limit, so the range test below
    // would let it through.
    if (!std::isfinite(v[i]))
      FatalError("%s: %s %i has %s %s, which is not a finite number", path.c_str(), record, index, field,
                 Numbers(v, count).c_str());
    if (limit > 0.0f && std::fabs(v[i]) > limit)
      FatalError("%s: %s %i has %s %s, beyond %g: far outside any world", path.c_str(), record, index, field,
                 Numbers(v, count).c_str(), limit);
  }
}

void CheckLevelNumbers(const std::string& path) {
  const float far = LEVEL_COORDINATE_LIMIT;
  for (int i = 0; i < level.numPlanes; i++) {
    // Without a limit argument the default 0 turns the range test off, so a plane normal only has
    // to be finite.
    CheckNumbers(path, "plane", i, "normal", level.planes[i].normal, 3);
    CheckNumbers(path, "plane", i, "distance", &level.planes[i].dist, 1, far);
  }
  for (int i = 0; i < level.numModels; i++) {
    CheckNumbers(path, "model", i, "mins", level.models[i].mins, 3, far);
    CheckNumbers(path, "model", i, "maxs", level.models[i].maxs, 3, far);
  }
  for (int i = 0; i < level.numDrawVerts; i++) {
    const DrawVert& v = level.drawVerts[i];
    CheckNumbers(path, "vertex", i, "position", v.xyz, 3, far);
    CheckNumbers(path, "vertex", i, "normal", v.normal, 3, far);
    CheckNumbers(path, "vertex", i, "texture coordinates", v.st, 2);
    CheckNumbers(path, "vertex", i, "lightmap coordinates", v.lightmap, 2);
  }
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    CheckNumbers(path, "surface", i, "lightmap origin", s.lightmapOrigin, 3, far);
    for (int k = 0; k < 3; k++) CheckNumbers(path, "surface", i, "lightmap vector", s.lightmapVecs[k], 3, far);
  }
}

// Names are looked up as text: one without its terminating zero would run into what follows it.
void CheckName(const std::string& path, const char* record, int index, const char (&name)[LEVEL_NAME_BYTES]) {
  // The search ends with the array, and the precision in the message does the same for printing,
  // so an unterminated name is not read past its bytes.
  if (memchr(name, 0, sizeof(name))) return;
  FatalError("%s: Shader name too long: %s %i has a name of %i bytes without its terminating zero (\"%.*s\")",
             path.c_str(), record, index, LEVEL_NAME_BYTES, LEVEL_NAME_BYTES, name);
}

void CheckNames(const std::string& path) {
  for (int i = 0; i < level.numShaders; i++) CheckName(path, "shader", i, level.shaders[i].shader);
  for (int i = 0; i < level.numFogs; i++) CheckName(path, "fog", i, level.fogs[i].shader);
}

void CheckTree(const std::string& path) {
  if (level.numNodes == 0) FatalError("%s: the level has no tree nodes", path.c_str());
  // A child is marked when it is pushed, not when it is popped, so no node enters the stack twice
  // and the walk ends even on a loop: a node naming node 0 as its child is caught, since the root
  // is marked at the start.
  std::vector<char> reached(level.numNodes, 0);
  std::vector<int> pending{0};
  reached[0] = 1;
  while (!pending.empty()) {
    int node = pending.back();
    pending.pop_back();
    for (int side = 0; side < 2; side++) {
      int child = level.nodes[node].children[side];
      // A negative child is a leaf and ends the branch; leaves are not marked, so two nodes may
      // share one.
      if (child < 0) continue;
      if (reached[child])
        FatalError("%s: node %i has child node %i, which is reached twice from the root of the tree", path.c_str(),
                   node, child);
      reached[child] = 1;
      pending.push_back(child);
    }
  }
}

// With the limit at 32, the largest odd size let through is 31.
bool OddPatchSize(int size) { return size >= 3 && size < MAX_PATCH_CONTROL_POINTS && size % 2 == 1; }

void CheckSurfaces(const std::string& path) {
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if ((s.surfaceType == SURFACE_PLANAR || s.surfaceType == SURFACE_TRIANGLES) && s.numIndexes % 3 != 0)
      FatalError("%s: surface %i has %i indexes, not a whole number of triangles", path.c_str(), i, s.numIndexes);
    if (s.surfaceType == SURFACE_PATCH) {
      // The product alone is not enough: 3 x 5 with 15 vertices passes, but 4 x 4 with 16 is
      // refused because 4 is even.
      if (!OddPatchSize(s.patchWidth) || !OddPatchSize(s.patchHeight) ||
          static_cast<long long>(s.patchWidth) * s.patchHeight != s.numVerts) {
        FatalError(
            "%s: surface %i is a patch of %i x %i control points with %i vertices (sizes must be odd, 3 to %i, and "
            "give the vertex count)",
            path.c_str(), i, s.patchWidth, s.patchHeight, s.numVerts, MAX_PATCH_CONTROL_POINTS - 1);
      }
    }
    if (s.lightmapNum >= 0) {
      // The sums are made in 64 bits so that a huge position cannot wrap to a small one. On a
      // 128-texel page a block at 120 may be 8 wide, as 120 + 8 = 128, but not 9.
      if (s.lightmapX < 0 || s.lightmapY < 0 || s.lightmapWidth < 0 || s.lightmapHeight < 0 ||
          static_cast<long long>(s.lightmapX) + s.lightmapWidth > LIGHTMAP_SIZE ||
          static_cast<long long>(s.lightmapY) + s.lightmapHeight > LIGHTMAP_SIZE) {
        FatalError("%s: surface %i has lightmap block %i x %i at (%i, %i), outside its %i x %i page", path.c_str(), i,
                   s.lightmapWidth, s.lightmapHeight, s.lightmapX, s.lightmapY, LIGHTMAP_SIZE, LIGHTMAP_SIZE);
      }
      if (s.surfaceType == SURFACE_PATCH && (s.lightmapWidth == 0 || s.lightmapHeight == 0))
        FatalError("%s: surface %i is a patch with lightmap %i and a lightmap block of %i x %i, which has no texel",
                   path.c_str(), i, s.lightmapNum, s.lightmapWidth, s.lightmapHeight);
    }
  }
}

void CheckEntityModels(const std::string& path) {
  for (int i = 0; i < entityTable.numEntities; i++) {
    const char* model = GetKeyValue(&entityTable.entities[i], "model");
    if (model[0] != '*') continue;
    char* end = nullptr;
    errno = 0;
    long number = strtol(model + 1, &end, 10);
    // A lone "*" converts no digits, "*3x" leaves text behind, and a number too big for a long
    // sets errno, which is why errno is cleared before the call.
    if (end == model + 1 || *end != 0 || errno != 0 || number < 0 || number >= level.numModels)
      FatalError("%s: entity %i has model \"%s\", but the level has %i models", path.c_str(), i, model,
                 level.numModels);
  }
}

}  // namespace

void CheckLevelReferences(const std::string& path) {
  CheckLevelNumbers(path);
  CheckNames(path);
  CheckTree(path);
  CheckSurfaces(path);
  CheckEntityModels(path);
}

/*
 * Turns the brush sides of a terrain entity into indexed triangle surfaces. SetTerrainTextures
 * drives the work: it loads the alphamap and the extent, looks up a layer for each corner of a
 * side, and picks a bucket by shader and block. EmitTerrainSide then adds the side's vertices and
 * triangles to that bucket. MakeTerrainSurfaces has to come last, because a vertex normal depends
 * on the vertices of all buckets. Positions are compared after Snap throughout, and errors take
 * their place in the map from the parser's current state, so the step belongs to the time the
 * entity is being read.
 */
#include "compiler/map/terrain.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "common/console.h"
#include "common/entities.h"
#include "common/images/image.h"
#include "common/limits.h"
#include "common/paths.h"
#include "common/tokenizer.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/map/mapfile.h"
#include "compiler/shaders/shaders.h"

namespace {

// Limit for the triangles of a single side, not of a bucket: a winding of 343 points needs 3 * 341
// = 1023 indexes and passes, one of 344 needs 1026.
constexpr int MAX_INDICES = 1024;
constexpr int MAX_TERRAIN_LAYERS = 256;

// Declared separately because GCC does not accept an attribute after the parameter list of a
// definition.
[[noreturn]] void TerrainError(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void TerrainError(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The finished text goes in as an argument, so a percent sign in it is not taken for a format.
  FatalError("%s (terrain entity %i, map line %i)", text, mapState.entityNumber, tokenizer.scriptLine);
}

// Vertices are compared by their positions after floor(x + 0.1) per axis.
struct GridKey {
  int x, y, z;
  bool operator==(const GridKey&) const = default;
};
struct GridKeyHash {
  // The casts through unsigned keep negative coordinates from being sign-extended. A collision
  // costs only time, since equality compares all three numbers.
  size_t operator()(const GridKey& k) const {
    return (static_cast<size_t>(static_cast<unsigned>(k.x)) * 73856093u) ^
           (static_cast<size_t>(static_cast<unsigned>(k.y)) * 19349663u) ^
           (static_cast<size_t>(static_cast<unsigned>(k.z)) * 83492791u);
  }
};

// Pulls values just below a whole number up to it: 63.95 and 64.05 both give 64, but 63.85 gives
// 63.
float Snap(float v) { return std::floor(v + 0.1f); }

// Snapping a position that is already whole changes nothing, so snapped and unsnapped vertices can
// share a key. The coordinates must fit an int.
GridKey KeyOf(const DrawVert& v) {
  return {static_cast<int>(Snap(v.xyz[0])), static_cast<int>(Snap(v.xyz[1])), static_cast<int>(Snap(v.xyz[2]))};
}

// Texture coordinates are compared exactly. Two vertices at one place with different coordinates
// stay separate, and get the same normal only later, in MakeTerrainSurfaces.
bool TerrainVertsMatch(const DrawVert& a, const DrawVert& b, bool withTexture) {
  for (int k = 0; k < 3; k++) {
    if (Snap(a.xyz[k]) != Snap(b.xyz[k])) return false;
  }
  return !withTexture || (a.st[0] == b.st[0] && a.st[1] == b.st[1]);
}

// The triangles of one shader in one block. The indexes count within this bucket's own verts, and
// byPosition must list every vertex, so vertices are added through AddVert only.
struct TerrainBucket {
  ShaderInfo* shader;
  int x, y;
  std::vector<DrawVert> verts;
  std::vector<int> indexes;
  // Vertices by grid position, in the order they were added (the first match wins).
  std::unordered_map<GridKey, std::vector<int>, GridKeyHash> byPosition;

  // Does not look for an equal vertex: EmitTerrainSide searches first, and the centre of a fan is
  // added in any case.
  int AddVert(const DrawVert& v) {
    verts.push_back(v);
    int index = static_cast<int>(verts.size()) - 1;
    byPosition[KeyOf(v)].push_back(index);
    return index;
  }
};

// The buckets of one terrain in the order they were first used (the order of its surfaces).
struct BucketTable {
  std::vector<TerrainBucket> buckets;
  // Bucket found last, tried first on the next search; -1 before the first one. An index stays
  // valid when the vector grows, where a pointer would not.
  int last = -1;

  // Returns the bucket for this shader and block, making an empty one if there is none. The
  // reference holds only until the next call, which may move the buckets.
  TerrainBucket& Find(ShaderInfo* shader, int x, int y) {
    auto matches = [&](const TerrainBucket& b) { return b.shader == shader && b.x == x && b.y == y; };
    if (last >= 0 && matches(buckets[static_cast<size_t>(last)])) return buckets[static_cast<size_t>(last)];
    for (size_t i = 0; i < buckets.size(); i++) {
      if (matches(buckets[i])) {
        last = static_cast<int>(i);
        return buckets[i];
      }
    }
    buckets.push_back(TerrainBucket{shader, x, y, {}, {}, {}});
    last = static_cast<int>(buckets.size()) - 1;
    return buckets.back();
  }
};

// With the name "hills", layers 1 and 1 give "textures/hills_1", and layers 0 and 2 give
// "textures/hills_0to2".
ShaderInfo* ShaderForLayers(int low, int high, const char* name) {
  char text[1024];
  if (low == high) {
    snprintf(text, sizeof(text), "textures/%s_%d", name, high);
  } else {
    snprintf(text, sizeof(text), "textures/%s_%dto%d", name, low, high);
  }
  return FindShaderInfo(text);
}

// The length of the cross product is twice the area, so triangles below an area of 5 count as
// thin. Legs of 4 and 2 at a right angle give 8 and are thin; 4 and 3 give 12 and are not. A
// repeated index is thin without measuring.
bool TriangleIsThin(const std::vector<DrawVert>& verts, int a, int b, int c) {
  if (a == b || b == c || a == c) return true;
  auto at = [&](int i) { return Vec3{verts[i].xyz[0], verts[i].xyz[1], verts[i].xyz[2]}; };
  Vec3 pa = at(a);
  Vec3 cross = CrossProduct(VectorSubtract(at(b), pa), VectorSubtract(at(c), pa));
  return VectorLength(cross) < 10.0f;
}

// A centre vertex and a fan of n triangles around it. The centre has the side's normal, as the
// side's own vertices have.
void FanTerrainSide(TerrainBucket& bucket, const std::vector<int>& idx, const Vec3& normal) {
  int n = static_cast<int>(idx.size());
  float xyz[3] = {}, st[2] = {}, lightmap[2] = {};
  int colour[4] = {};
  for (int i : idx) {
    const DrawVert& v = bucket.verts[static_cast<size_t>(i)];
    for (int k = 0; k < 3; k++) xyz[k] += v.xyz[k];
    for (int k = 0; k < 2; k++) {
      st[k] += v.st[k];
      lightmap[k] += v.lightmap[k];
    }
    for (int k = 0; k < 4; k++) colour[k] += v.color[k];
  }
  DrawVert centre{};
  for (int k = 0; k < 3; k++) {
    // The mean is not snapped, so the centre may lie off the whole-number grid; only its key is
    // snapped.
    centre.xyz[k] = xyz[k] / static_cast<float>(n);
    centre.normal[k] = normal[k];
  }
  for (int k = 0; k < 2; k++) {
    centre.st[k] = st[k] / static_cast<float>(n);
    centre.lightmap[k] = lightmap[k] / static_cast<float>(n);
  }
  // Integer division: alphas 255, 255, 0 and 0 sum to 510 and give 127.
  for (int k = 0; k < 4; k++) centre.color[k] = static_cast<unsigned char>(colour[k] / n);
  int c = bucket.AddVert(centre);
  // The modulo closes the fan: with four corners the last triangle is the centre, corner 3 and
  // corner 0.
  for (int i = 0; i < n; i++) bucket.indexes.insert(bucket.indexes.end(), {c, idx[i], idx[(i + 1) % n]});
}

// Cuts the side into a strip that works inwards from both ends of the corner list. With n = 4 and
// r = 0 it makes (3, 0, 2) and (2, 0, 1). If a triangle is thin, the strip is tried again from the
// next corner, and if no start works the side becomes a fan. The winding must have at least 3
// points, which SetTerrainTextures checks.
void TriangulateTerrainSide(TerrainBucket& bucket, const std::vector<int>& idx, const Vec3& normal) {
  int n = static_cast<int>(idx.size());
  int needed = 3 * (n - 2);
  if (needed > MAX_INDICES) {
    LimitExceeded({FormatString("MAX_INDICES exceeded for surface (terrain entity %i, map line %i)",
                                mapState.entityNumber, tokenizer.scriptLine),
                   "MAX_INDICES", needed, MAX_INDICES, "indexes", ""});
  }
  // Collected apart from the bucket, so a strip given up halfway leaves no triangles behind.
  std::vector<int> out;
  out.reserve(static_cast<size_t>(needed));
  for (int r = 0; r < n; r++) {
    out.clear();
    auto at = [&](int i) { return idx[static_cast<size_t>((i + r) % n)]; };
    bool thin = false;
    for (int i = 0; i < n - 2 - i && !thin; i++) {
      int a = at(n - 1 - i), b = at(i), c = at(n - 2 - i);
      if (TriangleIsThin(bucket.verts, a, b, c)) {
        thin = true;
        break;
      }
      out.insert(out.end(), {a, b, c});
      if (2 * i + 2 == n) continue;
      a = at(n - 2 - i);
      b = at(i);
      c = at(i + 1);
      if (TriangleIsThin(bucket.verts, a, b, c)) {
        thin = true;
        break;
      }
      out.insert(out.end(), {a, b, c});
    }
    // The count decides, not the thin flag. For an odd n the last round completes the strip and
    // then meets a degenerate triangle: with n = 5, (3, 1, 2) brings the ninth index before (2, 1,
    // 2) is refused, and the strip is still whole.
    if (static_cast<int>(out.size()) == needed) {
      bucket.indexes.insert(bucket.indexes.end(), out.begin(), out.end());
      return;
    }
  }
  FanTerrainSide(bucket, idx, normal);
}

// Adds one side to its bucket. With project set, the texture is laid on from straight above
// whatever the slope, so it runs on from side to side; otherwise the side's own texture vectors
// are used.
void EmitTerrainSide(const BrushSide& side, TerrainBucket& bucket, int high, const std::vector<int>& corners,
                     bool project) {
  float vectors[2][4];
  if (project) {
    Vec3 up = {0, 0, 1};
    float dist = 0;
    int planeNum = FloatPlane(up, dist);
    const float shift[2] = {0, 0}, scale[2] = {0.5f, 0.5f};
    ClassicTextureVectors(planeTable.mapPlanes[planeNum].normal, shift, 0, scale, vectors);
  } else {
    memcpy(vectors, side.textureVectors, sizeof(vectors));
  }
  const ShaderInfo* shader = bucket.shader;
  float width, height;
  TextureCoordinateSize(shader, width, height);
  // Taken after the FloatPlane call, so nothing that call does to the plane table can leave this
  // reference stale.
  const Vec3& normal = planeTable.mapPlanes[side.planeNum].normal;

  const Winding* w = side.winding;
  std::vector<int> idx(static_cast<size_t>(w->numPoints));
  for (int i = 0; i < w->numPoints; i++) {
    DrawVert v{};
    v.color[0] = v.color[1] = v.color[2] = 255;
    // Alpha picks between the two layers of the shader: corners on layers 0, 1 and 2 with high = 2
    // get 0, 0 and 255. If all corners share one layer, all get 255.
    v.color[3] = corners[static_cast<size_t>(i)] >= high ? 255 : 0;
    Vec3 position;
    for (int k = 0; k < 3; k++) {
      // Snapped before the texture coordinates are worked out from it. Sides with the same vectors
      // then get identical values at a shared corner, which the exact comparison in
      // TerrainVertsMatch relies on.
      position[k] = Snap(w->p[i][k]);
      v.xyz[k] = position[k];
      v.normal[k] = normal[k];
    }
    v.st[0] = (DotProduct(position, Vec3{vectors[0][0], vectors[0][1], vectors[0][2]}) + vectors[0][3]) / width;
    v.st[1] = (DotProduct(position, Vec3{vectors[1][0], vectors[1][1], vectors[1][2]}) + vectors[1][3]) / height;

    int found = -1;
    auto same = bucket.byPosition.find(KeyOf(v));
    if (same != bucket.byPosition.end()) {
      for (int candidate : same->second) {
        if (TerrainVertsMatch(bucket.verts[static_cast<size_t>(candidate)], v, true)) {
          found = candidate;
          break;
        }
      }
    }
    // A reused vertex keeps the normal and alpha of the side that added it.
    idx[static_cast<size_t>(i)] = found >= 0 ? found : bucket.AddVert(v);
  }
  TriangulateTerrainSide(bucket, idx, normal);
}

// The surfaces of the buckets that have vertices, with each vertex normal the normalised sum of
// the normals of every vertex of the terrain at its position (buckets in table order).
void MakeTerrainSurfaces(const BucketTable& table, std::vector<TerrainSurface>& out) {
  // The sums are complete before the first surface is written, so vertices on both sides of a
  // block border or a shader change end up with the same normal.
  std::unordered_map<GridKey, Vec3, GridKeyHash> sums;
  for (const TerrainBucket& bucket : table.buckets) {
    for (const DrawVert& v : bucket.verts) {
      auto [entry, added] = sums.try_emplace(KeyOf(v), Vec3{0, 0, 0});
      for (int k = 0; k < 3; k++) entry->second[k] += v.normal[k];
    }
  }
  for (const TerrainBucket& bucket : table.buckets) {
    if (bucket.verts.empty()) continue;
    TerrainSurface surface;
    surface.shader = bucket.shader;
    surface.indexes = bucket.indexes;
    surface.verts.resize(bucket.verts.size());
    for (size_t i = 0; i < bucket.verts.size(); i++) {
      const DrawVert& from = bucket.verts[i];
      DrawVert& to = surface.verts[i];
      // Clears the record first, which leaves the lightmap coordinates at 0.
      to = DrawVert{};
      for (int k = 0; k < 3; k++) to.xyz[k] = from.xyz[k];
      to.st[0] = from.st[0];
      to.st[1] = from.st[1];
      to.color[0] = to.color[1] = to.color[2] = 255;
      to.color[3] = from.color[3];
      // A copy, because other vertices at this position still need the unnormalised sum. The
      // lookup cannot miss: the first pass entered the key of each of these vertices.
      Vec3 normal = sums.at(KeyOf(from));
      NormalizeVector(normal);
      for (int k = 0; k < 3; k++) to.normal[k] = normal[k];
    }
    out.push_back(std::move(surface));
  }
}

}  // namespace

// The two image kinds are read differently: a TGA pixel's red byte is scaled to the layer count,
// while an indexed pixel is the layer number itself.
AlphaMap LoadAlphaMap(const Entity* ent) {
  // Read clamped to the int range, and checked before it multiplies an alphamap byte: a byte
  // chooses among at most 256 layers, and more would overflow the product and the stored layer.
  long long parsed = strtoll(GetKeyValue(ent, "layers"), nullptr, 10);
  int layers = static_cast<int>(std::clamp<long long>(parsed, INT_MIN, INT_MAX));
  // Text without leading digits parses as 0 and is refused here too.
  if (layers <= 0) TerrainError("SetTerrainTextures: invalid value for 'layers' (%d)", layers);
  if (layers > MAX_TERRAIN_LAYERS) {
    TerrainError("SetTerrainTextures: invalid value for 'layers' (%d): an alphamap byte chooses among at most %d",
                 layers, MAX_TERRAIN_LAYERS);
  }
  std::string path = GetKeyValue(ent, "alphamap");
  if (path.empty()) TerrainError("LoadAlphaMap: No alphamap specified on terrain");

  AlphaMap map;
  if (CompareNoCase(GetFileExtension(path).c_str(), "tga") == 0) {
    RgbaImage image;
    LoadRGBAImage(path, image);
    map.width = image.width;
    map.height = image.height;
    map.layers.resize(image.pixels.size() / 4);
    for (size_t i = 0; i < map.layers.size(); i++) {
      // With 3 layers the byte range splits into thirds: 85 gives 255 >> 8 = 0, 86 gives 258 >> 8
      // = 1, and 255 gives 765 >> 8 = 2.
      int layer = (image.pixels[i * 4] * layers) >> 8;
      map.layers[i] = static_cast<unsigned char>(layer < layers ? layer : layers - 1);
    }
  } else {
    IndexedImage image;
    LoadIndexedImage(path, image);
    map.width = image.width;
    map.height = image.height;
    map.layers.resize(image.pixels.size());
    for (size_t i = 0; i < map.layers.size(); i++) {
      int layer = image.pixels[i];
      // Indexes past the last layer are held at it: with 3 layers, index 7 becomes 2.
      map.layers[i] = static_cast<unsigned char>(layer < layers ? layer : layers - 1);
    }
  }
  // SetTerrainTextures scales by width - 1 and height - 1, which would be 0 for a single row or
  // column.
  if (map.width < 2 || map.height < 2) TerrainError("LoadAlphaMap: alphamap width/height must be at least 2x2.");
  return map;
}

void CalcTerrainSize(const Entity* ent, Vec3& mins, Vec3& maxs, Vec3& size) {
  ResetBounds(mins, maxs);
  for (const Brush* b = ent->brushes; b; b = b->next) {
    ExtendBounds(b->mins, mins, maxs);
    ExtendBounds(b->maxs, mins, maxs);
  }
  // Each key replaces its own corner of the box only, so "min" may be given while the maximum
  // still comes from the brushes.
  if (GetKeyValue(ent, "min")[0]) GetKeyVector(ent, "min", mins.v);
  if (GetKeyValue(ent, "max")[0]) GetKeyVector(ent, "max", maxs.v);
  for (int k = 0; k < 3; k++) {
    mins[k] = Snap(mins[k]);
    maxs[k] = Snap(maxs[k]);
  }
  size = VectorSubtract(maxs, mins);
  // Beyond twice the world (or not a number) no block count can be formed from it.
  const float limit = 2 * WORLD_EXTENT;
  // Written as negated ranges so that NaN fails as well. A positive size also keeps the divisions
  // in SetTerrainTextures from dividing by zero; the height is not checked.
  if (!(size[0] > 0 && size[0] <= limit) || !(size[1] > 0 && size[1] <= limit)) {
    TerrainError("CalcTerrainSize: Invalid terrain size: %fx%f", size[0], size[1]);
  }
}

void SetTerrainTextures(Entity* ent, const TerrainOptions& options, std::vector<TerrainSurface>& out) {
  // Comes before the keys are looked at, so with onlyents a missing shader or alphamap is no
  // error.
  if (options.onlyents) return;
  const char* baseName = GetKeyValue(ent, "shader");
  if (!baseName[0]) TerrainError("SetTerrainTextures: shader not specified");

  AlphaMap alphamap = LoadAlphaMap(ent);
  Vec3 mins, maxs, size;
  CalcTerrainSize(ent, mins, maxs, size);
  // Rounds up to whole blocks: 2048 gives 1, 2049 gives 2, 5000 gives 3.
  int across = static_cast<int>((size[0] + TERRAIN_BLOCK_SIZE - 1) / TERRAIN_BLOCK_SIZE);
  int along = static_cast<int>((size[1] + TERRAIN_BLOCK_SIZE - 1) / TERRAIN_BLOCK_SIZE);
  BucketTable table;
  // Only a first guess at the room needed; the table may still grow.
  table.buckets.reserve(static_cast<size_t>(6 * across * along));
  ShaderInfo* terrainShader = FindShaderInfo("textures/common/terrain");

  std::vector<int> corners;
  for (Brush* b = ent->brushes; b; b = b->next) {
    for (int i = 0; i < b->sideCount; i++) {
      BrushSide& side = b->sides[i];
      ShaderInfo* shader = side.shader;
      if (!shader) continue;
      bool terrainNamed = strstr(shader->shader, "terrain") != nullptr;
      // Sides with "terrain" in their shader name are kept even when flagged nodraw, as they get a
      // layered shader below.
      if (((side.surfaceFlags | shader->surfaceFlags) & SURF_NODRAW) && !terrainNamed) continue;
      // A side the brush's other planes cut away has no face to draw.
      if (!side.winding || side.winding->numPoints < 3) continue;

      const Winding* w = side.winding;
      int low = TERRAIN_LAYERS, high = 0;
      float sMin = 1, tMin = 1;
      corners.assign(static_cast<size_t>(w->numPoints), 0);
      for (int p = 0; p < w->numPoints; p++) {
        float s = std::floor(w->p[p][0] + 0.1f - mins[0]) / size[0];
        // Measured down from the largest y, because row 0 of the alphamap is the top of the image.
        float t = std::floor(maxs[1] - w->p[p][1] + 0.1f) / size[1];
        // Corners outside the extent, possible when the "min" or "max" key is set, take the pixel
        // at the edge instead of reading past the layers.
        s = s < 0 ? 0 : s > 1 ? 1 : s;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        if (s < sMin) sMin = s;
        if (t < tMin) tMin = t;
        // A fraction of 1 lands on the last column: with a width of 5, 0.5 gives column 2 and 1
        // gives column 4.
        int column = static_cast<int>(s * static_cast<float>(alphamap.width - 1));
        int row = static_cast<int>(t * static_cast<float>(alphamap.height - 1));
        int layer =
            alphamap
                .layers[static_cast<size_t>(row) * static_cast<size_t>(alphamap.width) + static_cast<size_t>(column)];
        corners[static_cast<size_t>(p)] = layer;
        if (layer < low) low = layer;
        if (layer > high) high = layer;
      }
      // The whole side goes to the block of its smallest fractions, even if it reaches into the
      // next. Blocks divide the extent evenly: 5000 units make 3 blocks of about 1667 each, not
      // two of 2048 and a rest.
      int bx = static_cast<int>(sMin * static_cast<float>(across));
      int by = static_cast<int>(tMin * static_cast<float>(along));
      // A fraction of exactly 1 would give a block one past the last.
      if (bx > across - 1) bx = across - 1;
      if (by > along - 1) by = along - 1;

      if (terrainNamed) {
        ShaderInfo* layered = ShaderForLayers(low, high, baseName);
        if (options.showseams) {
          for (int layer : corners) {
            if (layer != low && layer != high) {
              layered = FindShaderInfo("textures/common/white");
              break;
            }
          }
        }
        EmitTerrainSide(side, table.Find(layered, bx, by), high, corners, true);
      } else {
        EmitTerrainSide(side, table.Find(shader, bx, by), high, corners, false);
        // Changed only after the side is emitted; the bucket keeps the original shader for its
        // surface.
        side.shader = terrainShader;
      }
    }
  }
  MakeTerrainSurfaces(table, out);
}

/*
 * Checks the level held in the global `level` for consistency and returns one line of text per
 * problem, so an empty list means that nothing was found. CheckLevelFile loads a file into that
 * global and then runs CheckLevelData, which hands one Problems collector through a series of
 * checks. CheckWatertight is a separate entry for the level already loaded: it collects the edges
 * of each model's flat and merged surfaces and looks for vertices of other rings lying inside
 * them. The checks only read `level`, so their order decides nothing but the order of the
 * messages.
 */
#include "tests/support/levelcheck.h"

#include <strings.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <unordered_map>

#include "common/levelfile.h"

namespace {

// Collects the messages in the order they are found. Add streams its arguments one after another
// into a single string, so numbers and text can be mixed freely.
struct Problems {
  std::vector<std::string> list;
  template <typename... Args>
  void Add(Args&&... parts) {
    std::ostringstream s;
    (s << ... << parts);
    list.push_back(s.str());
  }
};

// Searches only the field's own bytes, so a name that fills its field without a zero is detected
// without reading past it.
bool Terminated(const char* name, size_t size) { return memchr(name, 0, size) != nullptr; }

// Planes are stored in pairs, each even one followed by its reverse: (1,0,0) at 64 needs (-1,0,0)
// at -64. Comparing exactly is right, as negating a float loses nothing. With an odd count the
// last plane has no partner and the loop leaves it out.
void CheckPlanes(Problems& p) {
  if (level.numPlanes % 2) p.Add("odd plane count ", level.numPlanes);
  for (int i = 0; i + 1 < level.numPlanes; i += 2) {
    const LevelPlane& a = level.planes[i];
    const LevelPlane& b = level.planes[i + 1];
    for (int k = 0; k < 3; k++) {
      if (a.normal[k] != -b.normal[k]) p.Add("planes ", i, " and ", i + 1, " are not opposite");
    }
    if (a.dist != -b.dist) p.Add("planes ", i, " and ", i + 1, " have distances ", a.dist, ", ", b.dist);
    double length = std::sqrt(a.normal[0] * a.normal[0] + a.normal[1] * a.normal[1] + a.normal[2] * a.normal[2]);
    if (std::fabs(length - 1.0) > 1e-3) p.Add("plane ", i, " normal has length ", length);
  }
}

// Counts how often each node and leaf is named as a child, then judges the counts. One parent for
// every node but the head, together with children numbered after their parents, means that every
// node hangs below node 0 and that there are no cycles.
void CheckTree(Problems& p) {
  std::vector<int> nodeParents(level.numNodes, 0);
  std::vector<int> leafParents(level.numLeafs, 0);
  for (int i = 0; i < level.numNodes; i++) {
    const LevelNode& n = level.nodes[i];
    // A node must name the even plane of a pair, not its reverse.
    if (n.planeNum % 2) p.Add("node ", i, " has odd plane ", n.planeNum);
    for (int k = 0; k < 3; k++)
      if (n.mins[k] > n.maxs[k]) p.Add("node ", i, " has inverted bounds");
    for (int c : n.children) {
      if (c >= 0) {
        if (c <= i) p.Add("node ", i, " has child node ", c, " that does not come after it");
        nodeParents[c]++;
      } else {
        // A negative child names a leaf: -1 is leaf 0 and -5 is leaf 4.
        leafParents[-(c + 1)]++;
      }
    }
  }
  for (int i = 1; i < level.numNodes; i++)
    if (nodeParents[i] != 1) p.Add("node ", i, " has ", nodeParents[i], " parents");
  if (level.numNodes && nodeParents[0]) p.Add("the head node is somebody's child");
  for (int i = 0; i < level.numLeafs; i++)
    if (leafParents[i] > 1) p.Add("leaf ", i, " has ", leafParents[i], " parents");
  for (int i = 0; i < level.numLeafs; i++) {
    const LevelLeaf& l = level.leafs[i];
    if (leafParents[i] == 0) continue;  // leaf 0 stands for brush models
    for (int k = 0; k < 3; k++)
      if (l.mins[k] > l.maxs[k]) p.Add("leaf ", i, " has inverted bounds");
  }
}

void CheckModels(Problems& p) {
  if (level.numModels < 1) p.Add("no world model");
  // The models must divide the surfaces and brushes among them in order, without gaps or overlaps:
  // if model 0 holds 10 surfaces from 0, model 1 must start at 10. After a mismatch the count goes
  // on from the model's own range, so one wrong start is not reported again for every later model.
  int nextSurface = 0, nextBrush = 0;
  for (int i = 0; i < level.numModels; i++) {
    const LevelModel& m = level.models[i];
    if (m.firstSurface != nextSurface) p.Add("model ", i, " surfaces start at ", m.firstSurface, ", not ", nextSurface);
    if (m.firstBrush != nextBrush) p.Add("model ", i, " brushes start at ", m.firstBrush, ", not ", nextBrush);
    nextSurface = m.firstSurface + m.numSurfaces;
    nextBrush = m.firstBrush + m.numBrushes;
    // Bounds are judged only for a model with surfaces; one without any may keep inverted bounds.
    for (int k = 0; k < 3; k++)
      if (m.numSurfaces && m.mins[k] > m.maxs[k]) p.Add("model ", i, " has inverted bounds");
  }
  if (level.numModels && nextSurface != level.numDrawSurfaces)
    p.Add("models hold ", nextSurface, " of ", level.numDrawSurfaces, " surfaces");
  if (level.numModels && nextBrush != level.numBrushes)
    p.Add("models hold ", nextBrush, " of ", level.numBrushes, " brushes");
}

void CheckSurfaces(Problems& p) {
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (s.surfaceType < SURFACE_PLANAR || s.surfaceType > SURFACE_FLARE)
      p.Add("surface ", i, " has type ", s.surfaceType);
    if (s.surfaceType != SURFACE_FLARE && s.surfaceType != SURFACE_PATCH && s.numIndexes % 3)
      p.Add("surface ", i, " has ", s.numIndexes, " indexes, not whole triangles");
    // A patch is a grid of control points, so a 3 x 5 patch needs exactly 15 vertices.
    if (s.surfaceType == SURFACE_PATCH && s.patchWidth * s.patchHeight != s.numVerts)
      p.Add("patch surface ", i, " is ", s.patchWidth, " x ", s.patchHeight, " but has ", s.numVerts, " vertices");
  }
  for (int i = 0; i < level.numDrawVerts; i++) {
    const DrawVert& v = level.drawVerts[i];
    // The finite test is needed besides the limit, because a NaN compares false with everything
    // and would pass the second test.
    for (float f : v.xyz)
      if (!std::isfinite(f) || std::fabs(f) > 65536 * 2) p.Add("vertex ", i, " lies at ", f);
  }
}

void CheckNamesAndText(Problems& p) {
  for (int i = 0; i < level.numShaders; i++)
    if (!Terminated(level.shaders[i].shader, LEVEL_NAME_BYTES)) p.Add("shader ", i, " name is not terminated");
  for (int i = 0; i < level.numFogs; i++)
    if (!Terminated(level.fogs[i].shader, LEVEL_NAME_BYTES)) p.Add("fog ", i, " name is not terminated");
  // The order of these tests matters. The size must be at least 1 before the last byte is read,
  // and that byte must be zero before strlen runs, or strlen could read past the text.
  if (level.entDataSize < 1)
    p.Add("no entity text");
  else if (level.entData[level.entDataSize - 1] != 0)
    p.Add("entity text does not end with its zero byte");
  else if (strlen(level.entData.data()) + 1 != static_cast<size_t>(level.entDataSize))
    p.Add("entity text holds a zero byte before its end");
  if (level.numVisBytes) {
    // The lump starts with two 32-bit numbers, the cluster count and the bytes per row, followed
    // by one row per cluster. With 10 clusters of 8 bytes it must hold 8 + 80 = 88 bytes.
    int32_t clusters, rowBytes;
    memcpy(&clusters, level.visBytes.data(), 4);
    memcpy(&rowBytes, level.visBytes.data() + 4, 4);
    if (8 + clusters * rowBytes != level.numVisBytes) p.Add("visibility lump has ", level.numVisBytes, " bytes");
    // Starting at -1 lets leafs without a cluster pass. Clusters count from 0, so the highest must
    // stay below the number of rows.
    int maxCluster = -1;
    for (int i = 0; i < level.numLeafs; i++) maxCluster = std::max(maxCluster, level.leafs[i].cluster);
    if (maxCluster >= clusters) p.Add("leafs name cluster ", maxCluster, " of ", clusters);
  }
  if (level.numLightBytes % LIGHTMAP_PAGE_BYTES) p.Add("lightmap lump is not whole pages");
}

// Surfaces, leafs, models and shaders as the BSP stage writes them.
void CheckWrittenSurfaces(Problems& p) {
  // Child -1 stands for leaf 0. When some node does use that leaf, it is an ordinary leaf and the
  // test for zero bytes is skipped.
  bool leafZeroUsed = false;
  for (int i = 0; i < level.numNodes; i++)
    for (int c : level.nodes[i].children) leafZeroUsed |= c == -1;
  // The compiler reserves leaf 0: no node points at it and it stays empty.
  if (level.numLeafs > 0 && !leafZeroUsed) {
    const LevelLeaf& zero = level.leafs[0];
    static const LevelLeaf empty = {};
    if (memcmp(&zero, &empty, sizeof(LevelLeaf)) != 0) p.Add("leaf 0 is not all zero");
  }
  for (int i = 0; i < level.numLeafs; i++) {
    const LevelLeaf& l = level.leafs[i];
    if (l.cluster == -1 && l.numLeafSurfaces) p.Add("opaque leaf ", i, " lists ", l.numLeafSurfaces, " surfaces");
  }
  for (int i = 0; i < level.numShaders; i++) {
    // Names are compared without regard to case, so two entries that differ only in capitals count
    // as duplicates.
    for (int j = i + 1; j < level.numShaders; j++) {
      if (strcasecmp(level.shaders[i].shader, level.shaders[j].shader) == 0)
        p.Add("shaders ", i, " and ", j, " have the same name ", level.shaders[i].shader);
    }
  }
  auto position = [](int vert) {
    const float* x = level.drawVerts[vert].xyz;
    return std::array<double, 3>{x[0], x[1], x[2]};
  };
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (s.surfaceType != SURFACE_PLANAR) continue;
    if (s.firstVert < 0 || s.firstVert + s.numVerts > level.numDrawVerts || s.firstIndex < 0 ||
        s.firstIndex + s.numIndexes > level.numDrawIndexes)
      continue;  // the loader reports ranges
    // A strip covers the ring of numVerts vertices, a fan the ring before its centre vertex.
    int ring = s.numIndexes == 3 * (s.numVerts - 2)   ? s.numVerts
               : s.numIndexes == 3 * (s.numVerts - 1) ? s.numVerts - 1
                                                      : -1;
    // With 6 vertices, 12 indexes make a strip with a ring of 6, and 15 make a fan with a ring of
    // 5 around the last vertex. Any other count gives -1 and ends here, as does a ring too small
    // to have an area.
    if (ring < 3) {
      p.Add("planar surface ", i, " has ", s.numVerts, " vertices and ", s.numIndexes, " indexes");
      continue;
    }
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c) {
      double u[3], v[3];
      for (int k = 0; k < 3; k++) u[k] = b[k] - a[k], v[k] = c[k] - a[k];
      return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    };
    auto length = [](const std::array<double, 3>& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); };
    // The cross products are added as vectors before the length is taken, so the parts of a
    // concave ring that turn the other way cancel out and half the length is the true area.
    std::array<double, 3> sum = {0, 0, 0};
    for (int k = 1; k + 1 < ring; k++) {
      auto c = cross(position(s.firstVert), position(s.firstVert + k), position(s.firstVert + k + 1));
      for (int j = 0; j < 3; j++) sum[j] += c[j];
    }
    // Here each triangle's area is added without a sign, so triangles that fold over each other
    // make the total too large, and missing ones make it too small.
    double polygon = 0.5 * length(sum), triangles = 0;
    for (int k = 0; k + 2 < s.numIndexes; k += 3) {
      const int32_t* t = &level.drawIndexes[s.firstIndex + k];
      triangles +=
          0.5 * length(cross(position(s.firstVert + t[0]), position(s.firstVert + t[1]), position(s.firstVert + t[2])));
    }
    // The fixed unit keeps rounding on tiny surfaces from being reported. A 64 x 64 square of 4096
    // units may be off by 40.96 + 1.
    if (std::fabs(triangles - polygon) > 0.01 * polygon + 1.0)
      p.Add("planar surface ", i, " triangles cover ", triangles, " of its ", polygon, " square units");
  }
  for (int m = 0; m < level.numModels; m++) {
    const LevelModel& model = level.models[m];
    for (int i = model.firstSurface; i < model.firstSurface + model.numSurfaces && i < level.numDrawSurfaces; i++) {
      const LevelSurface& s = level.drawSurfaces[i];
      if (s.surfaceType != SURFACE_PLANAR && s.surfaceType != SURFACE_PATCH && !IsMergedSurface(s)) continue;
      for (int v = s.firstVert; v < s.firstVert + s.numVerts && v < level.numDrawVerts; v++) {
        for (int k = 0; k < 3; k++) {
          float x = level.drawVerts[v].xyz[k];
          if (x < model.mins[k] - 1 || x > model.maxs[k] + 1) {
            p.Add("surface ", i, " of model ", m, " lies outside the model's bounds");
            // The break leaves only the loop over the axes; moving v to the end stops the vertex
            // loop too, so a surface is reported once.
            v = s.firstVert + s.numVerts;
            break;
          }
        }
      }
    }
  }
}

// A merged surface (-meta) is whole triangles of its own vertices, none of them thin, and holds
// every vertex once.
void CheckMergedSurfaces(Problems& p) {
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    // The loops below index the level arrays straight from these ranges, so a surface with an
    // unsound range is passed over.
    if (!IsMergedSurface(s) || s.firstVert < 0 || s.firstVert + s.numVerts > level.numDrawVerts || s.firstIndex < 0 ||
        s.firstIndex + s.numIndexes > level.numDrawIndexes)
      continue;
    if (s.numIndexes < 3 || s.patchWidth || s.patchHeight)
      p.Add("merged surface ", i, " has ", s.numIndexes, " indexes and a patch size of ", s.patchWidth, " x ",
            s.patchHeight);
    for (int k = 0; k < s.numIndexes; k++) {
      // Indexes count from the surface's first vertex: with firstVert 100, index 3 means vertex
      // 103.
      int index = level.drawIndexes[s.firstIndex + k];
      if (index < 0 || index >= s.numVerts) {
        p.Add("merged surface ", i, " index ", k, " is ", index, " of ", s.numVerts, " vertices");
        break;
      }
    }
    // The key is the vertex's raw bytes, so two vertices at one position with different lightmap
    // coordinates are distinct. A failed insertion leaves the first entry in place, which supplies
    // the earlier vertex number for the message.
    std::map<std::vector<unsigned char>, int> seen;
    for (int v = 0; v < s.numVerts; v++) {
      const DrawVert& dv = level.drawVerts[s.firstVert + v];
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&dv);
      auto [at, fresh] = seen.emplace(std::vector<unsigned char>(bytes, bytes + sizeof(DrawVert)), v);
      if (!fresh) {
        p.Add("merged surface ", i, " holds vertex ", at->second, " again as vertex ", v);
        break;
      }
    }
  }
}

// A fogged flat surface lies inside its fog brush: behind or on every plane (a little off for
// snapped and T-junction points).
void CheckFoggedSurfaces(Problems& p) {
  constexpr float kOutside = 0.5f;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if ((s.surfaceType != SURFACE_PLANAR && !IsMergedSurface(s)) || s.fogNum < 0 || s.fogNum >= level.numFogs) continue;
    int brushNum = level.fogs[s.fogNum].brushNum;
    if (brushNum < 0 || brushNum >= level.numBrushes) continue;  // the loader reports it
    const LevelBrush& brush = level.brushes[brushNum];
    if (brush.firstSide < 0 || brush.firstSide + brush.numSides > level.numBrushSides) continue;
    for (int v = s.firstVert; v < s.firstVert + s.numVerts && v < level.numDrawVerts; v++) {
      const float* x = level.drawVerts[v].xyz;
      bool inside = true;
      // Brush planes face outwards, so a positive distance is outside. For the plane (1,0,0) at
      // 64, x = 64.4 still passes and x = 65 does not. A side with an invalid plane number is
      // skipped and leaves the result unchanged.
      for (int k = 0; k < brush.numSides && inside; k++) {
        int planeNum = level.brushSides[brush.firstSide + k].planeNum;
        if (planeNum < 0 || planeNum >= level.numPlanes) continue;
        const LevelPlane& plane = level.planes[planeNum];
        inside = x[0] * plane.normal[0] + x[1] * plane.normal[1] + x[2] * plane.normal[2] - plane.dist <= kOutside;
      }
      if (!inside) {
        p.Add("surface ", i, " in fog ", s.fogNum, " has vertex (", x[0], " ", x[1], " ", x[2], ") outside brush ",
              brushNum);
        break;
      }
    }
  }
}

// Shader surface flags of surfaces lit without a lightmap block.
constexpr int kNoLightmapFlags = 0x400 | 0x800;  // "nolightmap", "pointlight"

// Every block lies inside its page and overlaps no other; the vertices of a surface with a
// block point into it; a flare has none, and so has a surface only when its shader says so.
void CheckLightmapBlocks(Problems& p) {
  std::map<int, std::vector<int>> owners;  // page -> surface owning each luxel, -1 for free
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    // A negative number means no block, and only -1 and -3 are accepted. Such a surface counts as
    // wrongly unlit only when its shader number is valid and that shader has neither of the two
    // flags.
    if (s.lightmapNum < 0) {
      if (s.lightmapNum != -1 && s.lightmapNum != -3) p.Add("surface ", i, " has lightmap number ", s.lightmapNum);
      bool lit = s.shaderNum >= 0 && s.shaderNum < level.numShaders &&
                 !(level.shaders[s.shaderNum].surfaceFlags & kNoLightmapFlags);
      if (lit && (s.surfaceType == SURFACE_PLANAR || s.surfaceType == SURFACE_PATCH || IsMergedSurface(s)))
        p.Add("surface ", i, " has a lightmapped shader but no lightmap block");
      continue;
    }
    if (s.surfaceType == SURFACE_FLARE) {
      p.Add("flare surface ", i, " has lightmap ", s.lightmapNum);
      continue;
    }
    int x = s.lightmapX, y = s.lightmapY, w = s.lightmapWidth, h = s.lightmapHeight;
    if (w < 1 || h < 1) {
      p.Add("surface ", i, " has a lightmap block of ", w, " x ", h);
      continue;
    }
    // Comparing with the page size minus the block, rather than adding x and w, keeps a huge
    // position from overflowing. It relies on w and h being at least 1, as tested above.
    if (x < 0 || y < 0 || x > LIGHTMAP_SIZE - w || y > LIGHTMAP_SIZE - h) {
      p.Add("surface ", i, " lightmap block ", w, " x ", h, " at ", x, ", ", y, " leaves its page");
      continue;
    }
    std::vector<int>& page = owners[s.lightmapNum];
    if (page.empty()) page.assign(LIGHTMAP_SIZE * LIGHTMAP_SIZE, -1);
    int overlapped = -1;
    for (int r = y; r < y + h; r++) {
      for (int c = x; c < x + w; c++) {
        int& owner = page[r * LIGHTMAP_SIZE + c];
        // Only the first owner met is kept for the message, but every luxel still passes to this
        // surface, so later blocks are compared with the latest owner.
        if (owner >= 0 && overlapped < 0) overlapped = owner;
        owner = i;
      }
    }
    if (overlapped >= 0)
      p.Add("surface ", i, " lightmap block overlaps surface ", overlapped, "'s in page ", s.lightmapNum);
    // Lightmap coordinates are fractions of the page. On a page 128 luxels wide, a block at x = 32
    // with width 16 would span 0.25 to 0.375; the slack allows for rounding at those limits.
    const float slack = 1e-4f;
    for (int v = s.firstVert; v < s.firstVert + s.numVerts && v < level.numDrawVerts; v++) {
      const float* lm = level.drawVerts[v].lightmap;
      if (lm[0] < static_cast<float>(x) / LIGHTMAP_SIZE - slack ||
          lm[0] > static_cast<float>(x + w) / LIGHTMAP_SIZE + slack ||
          lm[1] < static_cast<float>(y) / LIGHTMAP_SIZE - slack ||
          lm[1] > static_cast<float>(y + h) / LIGHTMAP_SIZE + slack) {
        p.Add("surface ", i, " vertex ", v - s.firstVert, " lightmap coordinates ", lm[0], ", ", lm[1],
              " lie outside its block");
        break;
      }
    }
  }
}

using Point = std::array<double, 3>;

// The ring of a planar surface: its vertices without the centre of a fan; empty when the
// ranges are not sound (the other checks report those).
std::vector<Point> PlanarRing(const LevelSurface& s) {
  if (s.firstVert < 0 || s.numVerts < 3 || s.firstVert + s.numVerts > level.numDrawVerts) return {};
  // A fan has its centre as the last vertex, so one vertex less gives the ring. Any other index
  // count keeps all the vertices.
  int ring = s.numIndexes == 3 * (s.numVerts - 1) ? s.numVerts - 1 : s.numVerts;
  std::vector<Point> points;
  for (int v = s.firstVert; v < s.firstVert + ring; v++) {
    const float* x = level.drawVerts[v].xyz;
    points.push_back({x[0], x[1], x[2]});
  }
  return points;
}

// The triangles of a merged surface as rings of three. An edge that another triangle of the
// surface runs back along lies inside the surface: both sides have it, so nothing lying on it
// leaves a crack, and only the other edges are checked.
struct Ring {
  std::vector<Point> points;
  std::vector<bool> inside;  // per edge k (point k to k + 1); empty: none
};
// An index out of range ends the work early: the triangles gathered so far are returned with no
// inside marks, so all their edges get checked.
std::vector<Ring> MergedRings(const LevelSurface& s) {
  std::vector<Ring> rings;
  if (s.firstVert < 0 || s.firstVert + s.numVerts > level.numDrawVerts || s.firstIndex < 0 ||
      s.firstIndex + s.numIndexes > level.numDrawIndexes)
    return rings;
  for (int k = 0; k + 2 < s.numIndexes; k += 3) {
    std::vector<Point> ring;
    for (int c = 0; c < 3; c++) {
      int index = level.drawIndexes[s.firstIndex + k + c];
      if (index < 0 || index >= s.numVerts) return rings;
      const float* x = level.drawVerts[s.firstVert + index].xyz;
      ring.push_back({x[0], x[1], x[2]});
    }
    rings.push_back({ring, {}});
  }
  std::map<std::pair<Point, Point>, int> edges;
  // Edges are keyed by direction and exact position, not by vertex number, so vertices that share
  // a place but differ otherwise still match. For triangles A B C and A C D, the first has C to A
  // and the second A to C, so both are marked inside, while A to B stays open.
  for (const Ring& r : rings)
    for (int k = 0; k < 3; k++) edges[{r.points[k], r.points[(k + 1) % 3]}]++;
  for (Ring& r : rings) {
    r.inside.resize(3);
    for (int k = 0; k < 3; k++) r.inside[k] = edges.count({r.points[(k + 1) % 3], r.points[k]}) > 0;
  }
  return rings;
}

// The vertices of one model's surfaces, by cubes of kCell units.
class VertexGrid {
 public:
  static constexpr double kCell = 64.0;
  struct Entry {
    Point p;
    Point previous, next;  // its neighbours in the ring
    int surface;
    int ring;  // the ring it belongs to: a planar surface's, or one triangle of a merged surface
  };
  void Add(const Entry& e) { cells_[Key(Cell(e.p[0]), Cell(e.p[1]), Cell(e.p[2]))].push_back(e); }
  // Calls fn for every vertex in the cubes the box touches.
  template <typename Fn>
  void ForEachNear(const Point& lo, const Point& hi, Fn fn) const {
    // Whole cubes are visited, so fn also gets vertices outside the box and must do its own exact
    // test.
    for (long x = Cell(lo[0]); x <= Cell(hi[0]); x++)
      for (long y = Cell(lo[1]); y <= Cell(hi[1]); y++)
        for (long z = Cell(lo[2]); z <= Cell(hi[2]); z++) {
          auto found = cells_.find(Key(x, y, z));
          if (found == cells_.end()) continue;
          for (const Entry& e : found->second) fn(e);
        }
  }

 private:
  // Rounding down keeps cubes below zero apart from those above: -10 falls in cube -1, where a
  // plain cast would put it in cube 0.
  static long Cell(double v) { return static_cast<long>(std::floor(v / kCell)); }
  static uint64_t Key(long x, long y, long z) {
    // Each axis gets 21 bits, and the mask turns a negative cube number into a distinct positive
    // one. Two cubes share a key only when they lie a multiple of 2^21 cubes apart on an axis.
    return (static_cast<uint64_t>(x & 0x1fffff) << 42) | (static_cast<uint64_t>(y & 0x1fffff) << 21) |
           static_cast<uint64_t>(z & 0x1fffff);
  }
  std::unordered_map<uint64_t, std::vector<Entry>> cells_;
};

}  // namespace

// Works in two passes per model: the first puts all rings into the grid, the second tests each
// edge against the vertices near it. They cannot be merged, since an edge may be touched by a
// vertex of a later surface. Each model has its own grid, so surfaces of different models are
// never compared.
std::vector<std::string> CheckWatertight(const WatertightOptions& options) {
  Problems p;
  // A vertex counts as on an edge when it is less than kOnEdge off its line and more than
  // kFromEnds from both ends, so nearly matching corners are not reported.
  constexpr double kOnEdge = 0.1, kFromEnds = 0.3;
  constexpr size_t kMostReported = 50;
  size_t cracks = 0;
  auto exempt = [&](const LevelSurface& s) {
    if (s.shaderNum < 0 || s.shaderNum >= level.numShaders) return false;
    for (const std::string& name : options.exemptShaders)
      if (strcasecmp(level.shaders[s.shaderNum].shader, name.c_str()) == 0) return true;
    return false;
  };
  for (int m = 0; m < level.numModels; m++) {
    const LevelModel& model = level.models[m];
    std::vector<std::pair<int, Ring>> rings;
    VertexGrid grid;
    // The ring's id is its index in `rings`, so it is taken before the ring is appended. The
    // points are read through a reference and must all be in the grid before the ring is moved
    // away. Adding the size before subtracting 1 keeps the unsigned index of the previous point
    // from wrapping at k = 0.
    auto addRing = [&](int surface, Ring ring) {
      int id = static_cast<int>(rings.size());
      const std::vector<Point>& p = ring.points;
      for (size_t k = 0; k < p.size(); k++)
        grid.Add({p[k], p[(k + p.size() - 1) % p.size()], p[(k + 1) % p.size()], surface, id});
      rings.emplace_back(surface, std::move(ring));
    };
    for (int i = model.firstSurface; i < model.firstSurface + model.numSurfaces && i < level.numDrawSurfaces; i++) {
      const LevelSurface& s = level.drawSurfaces[i];
      if (exempt(s)) continue;
      if (s.surfaceType == SURFACE_PLANAR) addRing(i, {PlanarRing(s), {}});
      // A merged surface's own triangles must meet each other as well as other surfaces.
      if (IsMergedSurface(s))
        for (Ring& ring : MergedRings(s)) addRing(i, std::move(ring));
    }
    for (size_t id = 0; id < rings.size(); id++) {
      const int surface = rings[id].first;
      const std::vector<Point>& ring = rings[id].second.points;
      const std::vector<bool>& inside = rings[id].second.inside;
      for (size_t k = 0; k < ring.size(); k++) {
        if (!inside.empty() && inside[k]) continue;
        const Point& a = ring[k];
        const Point& b = ring[(k + 1) % ring.size()];
        Point dir, lo, hi;
        for (int j = 0; j < 3; j++) {
          dir[j] = b[j] - a[j];
          // The box is widened by the tolerance so that a vertex just across a cube border is
          // still found.
          lo[j] = std::min(a[j], b[j]) - kOnEdge;
          hi[j] = std::max(a[j], b[j]) + kOnEdge;
        }
        double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        // On an edge this short no point can be far enough from both ends. Leaving here also keeps
        // a zero length out of the division below.
        if (length < 2 * kFromEnds) continue;
        for (double& d : dir) d /= length;
        // How far along the edge and how far off its line a point lies.
        auto place = [&](const Point& q, double& along) {
          // The part of the offset along the edge is taken away, and what remains is the distance
          // from the line. On an edge from (0,0,0) to (10,0,0), the point (4,0.05,0) lies 4 along
          // and 0.05 off, so it is inside the edge.
          double off[3], across = 0;
          along = 0;
          for (int j = 0; j < 3; j++) off[j] = q[j] - a[j], along += off[j] * dir[j];
          for (int j = 0; j < 3; j++) across += (off[j] - along * dir[j]) * (off[j] - along * dir[j]);
          return std::sqrt(across);
        };
        grid.ForEachNear(lo, hi, [&](const VertexGrid::Entry& e) {
          // Compares rings, not surfaces, so triangles of the same merged surface are still tested
          // against each other.
          if (e.ring == static_cast<int>(id)) return;
          double t, ignored;
          // The call to place must come first, as it sets the t that the other two tests read.
          if (place(e.p, t) >= kOnEdge || t <= kFromEnds || t >= length - kFromEnds) return;
          // Only a surface with an edge of its own along this one's line shares it: a corner that
          // merely touches the edge (a wall's corner under a ceiling's edge) leaves no crack.
          if (place(e.previous, ignored) >= kOnEdge && place(e.next, ignored) >= kOnEdge) return;
          // Counting goes on past the limit so that the closing line can give the rest: 53 cracks
          // yield 50 messages and a line for 3 more.
          if (++cracks > kMostReported) return;
          p.Add("model ", m, ": vertex (", e.p[0], " ", e.p[1], " ", e.p[2], ") of surface ", e.surface,
                " lies inside edge ", k, " (", a[0], " ", a[1], " ", a[2], ") - (", b[0], " ", b[1], " ", b[2],
                ") of surface ", surface);
        });
      }
    }
  }
  if (cracks > kMostReported) p.Add("... ", cracks - kMostReported, " T-junctions more");
  return p.list;
}

// Watertightness is not part of this run; a caller that wants it calls CheckWatertight as well.
std::vector<std::string> CheckLevelData() {
  Problems p;
  CheckPlanes(p);
  CheckTree(p);
  CheckModels(p);
  CheckSurfaces(p);
  CheckNamesAndText(p);
  CheckWrittenSurfaces(p);
  CheckMergedSurfaces(p);
  CheckFoggedSurfaces(p);
  CheckLightmapBlocks(p);
  return p.list;
}

std::vector<std::string> CheckLevelFile(const std::string& path) {
  // The load must come first, because the checks take no argument and read the global level it
  // fills.
  LoadBSPFile(path);
  return CheckLevelData();
}

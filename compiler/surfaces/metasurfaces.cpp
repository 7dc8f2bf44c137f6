#include "compiler/surfaces/metasurfaces.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/lightmaps.h"
#include "compiler/surfaces/metacharts.h"
#include "compiler/surfaces/triangulate.h"

namespace {

// Texture (or chart) coordinates this close at one position are one vertex.
constexpr float kSameCoordinate = 1e-4f;

Vec3 Position(const DrawVert& v) { return {v.xyz[0], v.xyz[1], v.xyz[2]}; }

bool Lit(const ShaderInfo* shader) { return !shader || !(shader->surfaceFlags & (SURF_NOLIGHTMAP | SURF_POINTLIGHT)); }

// A face or tessellated patch that may merge, with its triangles.
struct Member {
  int surface = 0;
  int plane = -1;     // a face's plane; -1 for a mesh
  int keyPlane = -1;  // the plane it must share with the others; -1: any
  Vec3 mins, maxs, centre;
  std::vector<DrawVert> verts;
  std::vector<int> indexes;
  LuxelRect luxels;  // a face of a lit shader: its rectangle in the plane's projection
  int sampleSize = 0;
};

struct Group {
  std::vector<int> members;
  Vec3 mins, maxs;
  int numVerts = 0, numIndexes = 0;
  bool lit = false;
  ChartSet charts;  // the members by their place in `members`
};

// Moves the texture coordinates by whole repeats so that they start near zero, unless the
// shader's texture is global: the texture's placement stays as it was.
void StartAtFirstRepeat(DrawVert* verts, int n, const ShaderInfo* si) {
  if (n == 0 || (si && si->globalTexture)) return;
  float minS = 99999.0f, minT = 99999.0f;
  for (int i = 0; i < n; i++) {
    minS = std::min(minS, verts[i].st[0]);
    minT = std::min(minT, verts[i].st[1]);
  }
  const float baseS = std::floor(minS), baseT = std::floor(minT);
  for (int i = 0; i < n; i++) {
    verts[i].st[0] -= baseS;
    verts[i].st[1] -= baseT;
  }
}

// Projected texture coordinates of a zcomp_tcgen shader: s = p . S / |S|^2, t likewise, with p the
// position in the entity's texture space.
void ProjectTextureCoords(DrawVert* verts, int n, const ShaderInfo* si, const Vec3& origin) {
  for (int i = 0; i < n; i++) {
    Vec3 p = VectorAdd(Position(verts[i]), origin);
    for (int k = 0; k < 2; k++) {
      const Vec3& axis = si->tcGenAxes[k];
      verts[i].st[k] = DotProduct(p, axis) / DotProduct(axis, axis);
    }
  }
  StartAtFirstRepeat(verts, n, si);
}

void ApplyTexGen(Entity* ent, int first, int end) {
  const Vec3 origin = {ent->origin[0], ent->origin[1], ent->origin[2]};
  for (int i = first; i < end; i++) {
    DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    if (!ds->shader || !ds->shader->tcGen || ds->numVerts == 0 || ds->isModel || ds->isFlare) continue;
    ProjectTextureCoords(ds->verts, ds->numVerts, ds->shader, origin);
  }
}

bool MayMergeFace(const DrawSurf* ds) {
  if (ds->isPatch || ds->isModel || ds->isFlare || ds->isMerged || ds->isMesh) return false;
  if (ds->numVerts < 3 || !ds->side || !ds->shader) return false;
  const ShaderInfo* si = ds->shader;
  return !si->autosprite && !si->flareShader[0] && si->value == 0 && !(si->contentFlags & CONTENTS_FOG);
}

void Bound(Member& m) {
  ResetBounds(m.mins, m.maxs);
  for (const DrawVert& v : m.verts) ExtendBounds(Position(v), m.mins, m.maxs);
  m.centre = VectorScale(VectorAdd(m.mins, m.maxs), 0.5f);
}

// The face's ring as triangles: a strip, or a fan around a centre vertex.
bool FaceMember(const DrawSurf* ds, int surface, int stageSampleSize, Member& m) {
  m.surface = surface;
  m.plane = ds->side->planeNum;
  m.keyPlane = ds->shader->nonplanar ? -1 : m.plane;
  m.verts.assign(ds->verts, ds->verts + ds->numVerts);
  if (!StripTriangles(m.verts.data(), ds->numVerts, m.indexes)) {
    m.verts.push_back(FanCentre(m.verts.data(), ds->numVerts));
    FanTriangles(ds->numVerts, m.indexes);
  }
  Bound(m);
  if (!Lit(ds->shader)) return true;
  m.sampleSize = SurfaceSampleSize(ds->shader, stageSampleSize);
  m.luxels = FaceLuxels(planeTable.mapPlanes[m.plane].normal, m.mins, m.maxs, m.sampleSize);
  // A face larger than a block is stretched into one of its own.
  return m.luxels.width() <= LIGHTMAP_SIZE && m.luxels.height() <= LIGHTMAP_SIZE;
}

void MeshMember(const DrawSurf* ds, int surface, Member& m) {
  m.surface = surface;
  m.verts.assign(ds->verts, ds->verts + ds->numVerts);
  m.indexes.assign(ds->indexes, ds->indexes + ds->numIndexes);
  Bound(m);
}

struct GroupKey {
  const ShaderInfo* shader;
  int fogNum;
  int plane;
  bool operator==(const GroupKey& o) const { return shader == o.shader && fogNum == o.fogNum && plane == o.plane; }
};
struct GroupKeyHash {
  size_t operator()(const GroupKey& k) const {
    return std::hash<const void*>()(k.shader) ^ (static_cast<size_t>(k.fogNum) * 0x9e3779b97f4a7c15ull) ^
           (static_cast<size_t>(k.plane) << 20);
  }
};

// Members by the cell of their centre, for the neighbours of a group.
class CellIndex {
 public:
  static constexpr float kCell = META_SURFACE_MAX_SIZE / 2;
  void Add(int member, const Vec3& centre) {
    cells_[Key(Cell(centre[0]), Cell(centre[1]), Cell(centre[2]))].push_back(member);
  }
  // Every member whose centre lies in a cell the box touches, in the order they were added.
  template <typename Fn>
  void ForEachIn(const Vec3& lo, const Vec3& hi, Fn fn) const {
    for (long x = Cell(lo[0]); x <= Cell(hi[0]); x++)
      for (long y = Cell(lo[1]); y <= Cell(hi[1]); y++)
        for (long z = Cell(lo[2]); z <= Cell(hi[2]); z++) {
          auto found = cells_.find(Key(x, y, z));
          if (found == cells_.end()) continue;
          for (int m : found->second) fn(m);
        }
  }

 private:
  static long Cell(float v) { return static_cast<long>(std::floor(v / kCell)); }
  static uint64_t Key(long x, long y, long z) {
    return (static_cast<uint64_t>(x & 0x1fffff) << 42) | (static_cast<uint64_t>(y & 0x1fffff) << 21) |
           static_cast<uint64_t>(z & 0x1fffff);
  }
  std::unordered_map<uint64_t, std::vector<int>> cells_;
};

bool WithinSize(const Vec3& mins, const Vec3& maxs) {
  for (int k = 0; k < 3; k++)
    if (maxs[k] - mins[k] > META_SURFACE_MAX_SIZE) return false;
  return true;
}

void AddToCharts(ChartSet& charts, int part, const Member& m) {
  if (m.plane >= 0) {
    charts.AddFace(part, m.plane, m.luxels);
    return;
  }
  const DrawSurf* ds = &drawSurfTable.mapDrawSurfs[m.surface];
  charts.AddMesh(part, ds->lightmapWidth, ds->lightmapHeight);
}

// Adds the member to the group when the group stays within every limit.
bool TryAdd(Group& g, const std::vector<Member>& members, int index, const MetaLimits& limits) {
  const Member& m = members[index];
  Vec3 mins = g.mins, maxs = g.maxs;
  ExtendBounds(m.mins, mins, maxs);
  ExtendBounds(m.maxs, mins, maxs);
  if (!g.members.empty() && !WithinSize(mins, maxs)) return false;
  const int verts = g.numVerts + static_cast<int>(m.verts.size());
  const int indexes = g.numIndexes + static_cast<int>(m.indexes.size());
  if (!g.members.empty() && (verts > limits.maxVerts || indexes > limits.maxIndexes)) return false;
  if (g.lit) {
    ChartSet charts = g.charts;
    AddToCharts(charts, static_cast<int>(g.members.size()), m);
    if (!g.members.empty() && !charts.MayFit()) return false;
    g.charts = std::move(charts);
  }
  g.members.push_back(index);
  g.mins = mins;
  g.maxs = maxs;
  g.numVerts = verts;
  g.numIndexes = indexes;
  return true;
}

// The group's charts rebuilt from its members.
void RebuildCharts(Group& g, const std::vector<Member>& members) {
  g.charts = ChartSet{};
  for (size_t k = 0; k < g.members.size(); k++) AddToCharts(g.charts, static_cast<int>(k), members[g.members[k]]);
}

// The groups of one key's members: each unassigned member in turn takes in the unassigned ones
// around it, nearest first, as long as the group keeps within its limits.
void GroupMembers(const std::vector<Member>& members, const std::vector<int>& keyMembers, bool lit,
                  const MetaLimits& limits, std::vector<Group>& groups) {
  CellIndex cells;
  for (int m : keyMembers) cells.Add(m, members[m].centre);
  std::vector<char> assigned(members.size(), 0);
  for (int seed : keyMembers) {
    if (assigned[seed]) continue;
    Group g;
    g.lit = lit;
    ResetBounds(g.mins, g.maxs);
    TryAdd(g, members, seed, limits);
    assigned[seed] = 1;
    // Members that may fit: their centres lie within the size of the seed's far sides.
    const Member& s = members[seed];
    const Vec3 reach = {META_SURFACE_MAX_SIZE, META_SURFACE_MAX_SIZE, META_SURFACE_MAX_SIZE};
    std::vector<std::pair<float, int>> near;
    cells.ForEachIn(VectorSubtract(s.maxs, reach), VectorAdd(s.mins, reach), [&](int m) {
      if (assigned[m]) return;
      Vec3 mins = s.mins, maxs = s.maxs;
      ExtendBounds(members[m].mins, mins, maxs);
      ExtendBounds(members[m].maxs, mins, maxs);
      if (!WithinSize(mins, maxs)) return;
      Vec3 d = VectorSubtract(members[m].centre, s.centre);
      near.push_back({DotProduct(d, d), m});
    });
    std::sort(near.begin(), near.end());
    for (const auto& [distance, m] : near) {
      if (TryAdd(g, members, m, limits)) assigned[m] = 1;
    }
    if (g.lit && g.charts.charts.size() > 1) {
      // The quick test may have let a few too many in: the last ones wait for another group.
      for (;;) {
        if (ChartsFit(g.charts.charts) || g.members.size() == 1) break;
        assigned[g.members.back()] = 0;
        g.members.pop_back();
        RebuildCharts(g, members);
      }
    }
    groups.push_back(std::move(g));
  }
}

// Merged vertices: a vertex is shared when position and normal are the same and the texture
// and lightmap coordinates agree.
class VertexWelder {
 public:
  explicit VertexWelder(std::vector<DrawVert>& verts) : verts_(verts) {}
  int Add(const DrawVert& v) {
    std::vector<int>& same = byPosition_[Key(v)];
    for (int k : same) {
      const DrawVert& o = verts_[k];
      if (memcmp(o.normal, v.normal, sizeof(v.normal)) != 0) continue;
      bool close = true;
      for (int c = 0; c < 2 && close; c++)
        close = std::fabs(o.st[c] - v.st[c]) < kSameCoordinate &&
                std::fabs(o.lightmap[c] - v.lightmap[c]) < kSameCoordinate;
      if (close) return k;
    }
    same.push_back(static_cast<int>(verts_.size()));
    verts_.push_back(v);
    return same.back();
  }
  // The whole repeats the member's texture coordinates are off from the merged vertices at some
  // position they share (0, 0 when they share none, or are off by a fraction).
  void AlignmentShift(const std::vector<DrawVert>& member, float shift[2]) const {
    shift[0] = shift[1] = 0.0f;
    for (const DrawVert& v : member) {
      auto found = byPosition_.find(Key(v));
      if (found == byPosition_.end()) continue;
      for (int k : found->second) {
        const DrawVert& o = verts_[k];
        if (memcmp(o.normal, v.normal, sizeof(v.normal)) != 0) continue;
        float d[2], whole[2];
        bool aligned = true;
        for (int c = 0; c < 2; c++) {
          d[c] = o.st[c] - v.st[c];
          whole[c] = std::round(d[c]);
          aligned = aligned && std::fabs(d[c] - whole[c]) < kSameCoordinate;
        }
        if (!aligned) continue;
        shift[0] = whole[0];
        shift[1] = whole[1];
        return;
      }
    }
  }

 private:
  struct PositionKey {
    float xyz[3];
    bool operator==(const PositionKey& o) const { return memcmp(xyz, o.xyz, sizeof(xyz)) == 0; }
  };
  struct PositionHash {
    size_t operator()(const PositionKey& k) const {
      uint32_t bits[3];
      memcpy(bits, k.xyz, sizeof(bits));
      return (static_cast<size_t>(bits[0]) * 73856093u) ^ (static_cast<size_t>(bits[1]) * 19349663u) ^
             (static_cast<size_t>(bits[2]) * 83492791u);
    }
  };
  static PositionKey Key(const DrawVert& v) {
    PositionKey k;
    for (int c = 0; c < 3; c++) k.xyz[c] = v.xyz[c] + 0.0f;  // -0 and 0 are one position
    return k;
  }
  std::vector<DrawVert>& verts_;
  std::unordered_map<PositionKey, std::vector<int>, PositionHash> byPosition_;
};

// Where a member's vertices lie in the group's block: a face by its plane's projection from its
// chart's corner, a mesh by its grid's luxels from its chart's corner.
void SetChartCoords(const Member& m, const ChartSet::Chart& chart, std::vector<DrawVert>& verts) {
  if (m.plane < 0) {
    for (DrawVert& v : verts) {
      v.lightmap[0] += static_cast<float>(chart.x);
      v.lightmap[1] += static_cast<float>(chart.y);
    }
    return;
  }
  int s, t;
  ProjectionAxes(chart.rect.axis, s, t);
  const float ss = static_cast<float>(m.sampleSize);
  const float originS = ss * static_cast<float>(chart.rect.s0), originT = ss * static_cast<float>(chart.rect.t0);
  for (DrawVert& v : verts) {
    v.lightmap[0] = (v.xyz[s] - originS) / ss + static_cast<float>(chart.x);
    v.lightmap[1] = (v.xyz[t] - originT) / ss + static_cast<float>(chart.y);
  }
}

// The merged vertices, indexes and triangle planes of a group, and which members it took.
struct MergedMesh {
  std::vector<DrawVert> verts;
  std::vector<int> indexes, planes;
  const DrawSurf* firstFace = nullptr;
  const DrawSurf* firstMesh = nullptr;
};

// Adds a member's triangles: its vertices take their place in the block (or none without a
// chart), move by whole repeats to meet the texture of the vertices they share, and are welded.
void AppendMember(const Member& m, const ChartSet::Chart* chart, VertexWelder& welder, MergedMesh& out) {
  const DrawSurf* ds = &drawSurfTable.mapDrawSurfs[m.surface];
  if (m.plane >= 0 && !out.firstFace) out.firstFace = ds;
  if (m.plane < 0 && !out.firstMesh) out.firstMesh = ds;
  std::vector<DrawVert> own = m.verts;
  if (chart) {
    SetChartCoords(m, *chart, own);
  } else {
    for (DrawVert& v : own) v.lightmap[0] = v.lightmap[1] = 0.0f;
  }
  float shift[2];
  welder.AlignmentShift(own, shift);
  for (DrawVert& v : own) {
    v.st[0] += shift[0];
    v.st[1] += shift[1];
  }
  std::vector<int> number(own.size());
  for (size_t v = 0; v < own.size(); v++) number[v] = welder.Add(own[v]);
  for (int index : m.indexes) out.indexes.push_back(number[index]);
  for (size_t t = 0; t < m.indexes.size() / 3; t++)
    out.planes.push_back(m.plane >= 0 ? m.plane : (ds->trianglePlanes ? ds->trianglePlanes[t] : -1));
}

template <typename T>
T* OwnedCopy(const std::vector<T>& v) {
  T* out = new T[v.size()];
  std::copy(v.begin(), v.end(), out);
  return out;
}

// The merged surface of a group; its members are emptied.
void BuildMergedSurface(Group& g, const std::vector<Member>& members, int& mergedFaces, int& mergedMeshes) {
  int blockWidth = 0, blockHeight = 0;
  bool frame = false;
  if (g.lit) {
    // One chart of faces packs into a block of its own size (the one its plane's projection gives).
    PackCharts(g.charts.charts, blockWidth, blockHeight);
    frame = g.charts.charts.size() == 1 && g.charts.charts[0].plane >= 0;
  }
  std::vector<int> chartOf(g.members.size(), -1);
  for (size_t c = 0; c < g.charts.charts.size(); c++)
    for (int part : g.charts.charts[c].parts) chartOf[part] = static_cast<int>(c);
  MergedMesh mesh;
  VertexWelder welder(mesh.verts);
  for (size_t k = 0; k < g.members.size(); k++) {
    const Member& m = members[g.members[k]];
    AppendMember(m, g.lit && !frame ? &g.charts.charts[chartOf[k]] : nullptr, welder, mesh);
    (m.plane >= 0 ? mergedFaces : mergedMeshes)++;
  }
  const DrawSurf* first = &drawSurfTable.mapDrawSurfs[members[g.members[0]].surface];
  StartAtFirstRepeat(mesh.verts.data(), static_cast<int>(mesh.verts.size()), first->shader);

  DrawSurf* out = NewDrawSurf();
  out->shader = first->shader;
  out->fogNum = first->fogNum;
  out->isMerged = true;
  out->brush = mesh.firstFace ? mesh.firstFace->brush : nullptr;
  out->patch = mesh.firstFace ? nullptr : mesh.firstMesh->patch;
  if (frame) out->side = mesh.firstFace->side;
  out->lightmapWidth = blockWidth;
  out->lightmapHeight = blockHeight;
  // The surface's normal: its plane's, or its first vertex's.
  if (mesh.firstFace) {
    out->lightmapVecs[2] = planeTable.mapPlanes[mesh.firstFace->side->planeNum].normal;
  } else {
    const float* n = mesh.verts[0].normal;
    out->lightmapVecs[2] = VectorLength({n[0], n[1], n[2]}) > 0.0f ? Vec3{n[0], n[1], n[2]} : Vec3{0, 0, 1};
  }
  AllocDrawSurfVerts(out, static_cast<int>(mesh.verts.size()));
  std::copy(mesh.verts.begin(), mesh.verts.end(), out->verts);
  out->numIndexes = static_cast<int>(mesh.indexes.size());
  out->indexes = OwnedCopy(mesh.indexes);
  out->trianglePlanes = OwnedCopy(mesh.planes);

  for (int index : g.members) {
    DrawSurf* ds = &drawSurfTable.mapDrawSurfs[members[index].surface];
    AllocDrawSurfVerts(ds, 0);
    delete[] ds->indexes;
    ds->indexes = nullptr;
    ds->numIndexes = 0;
  }
}

}  // namespace

void MergeMetaSurfaces(Entity* ent, const MetaLimits& limits) {
  PrintMessage(MSG_VERBOSE, "----- MergeMetaSurfaces -----\n");
  const int first = ent->firstDrawSurf, end = drawSurfTable.numMapDrawSurfs;
  ApplyTexGen(ent, first, end);

  std::vector<Member> members;
  std::vector<GroupKey> keys;
  std::vector<std::vector<int>> keyMembers;
  std::unordered_map<GroupKey, size_t, GroupKeyHash> keyIndex;
  for (int i = first; i < end; i++) {
    const DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    Member m;
    if (ds->isMesh && ds->numVerts > 0) {
      MeshMember(ds, i, m);
    } else if (!MayMergeFace(ds) || !FaceMember(ds, i, limits.sampleSize, m)) {
      continue;
    }
    GroupKey key = {ds->shader, ds->fogNum, m.keyPlane};
    auto found = keyIndex.find(key);
    if (found == keyIndex.end()) {
      found = keyIndex.emplace(key, keys.size()).first;
      keys.push_back(key);
      keyMembers.emplace_back();
    }
    keyMembers[found->second].push_back(static_cast<int>(members.size()));
    members.push_back(std::move(m));
  }

  std::vector<Group> groups;
  for (size_t k = 0; k < keys.size(); k++) GroupMembers(members, keyMembers[k], Lit(keys[k].shader), limits, groups);

  int surfaces = 0, mergedFaces = 0, mergedMeshes = 0;
  for (Group& g : groups) {
    // A face alone stays a face.
    if (g.members.size() == 1 && members[g.members[0]].plane >= 0) continue;
    BuildMergedSurface(g, members, mergedFaces, mergedMeshes);
    surfaces++;
  }
  PrintMessage(MSG_VERBOSE, "%5i faces merged\n", mergedFaces);
  PrintMessage(MSG_VERBOSE, "%5i patch meshes merged\n", mergedMeshes);
  PrintMessage(MSG_VERBOSE, "%5i merged surfaces\n", surfaces);
}

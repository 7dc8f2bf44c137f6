#include "compiler/surfaces/patchsurfs.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "compiler/map/patch.h"
#include "compiler/mesh/meshcurve.h"
#include "compiler/surfaces/drawsurf.h"

namespace {

struct PatchBounds {
  Vec3 mins, maxs;
};

PatchBounds ControlPointBounds(const Mesh& mesh) {
  PatchBounds b;
  ResetBounds(b.mins, b.maxs);
  for (const DrawVert& v : mesh.verts) ExtendBounds({v.xyz[0], v.xyz[1], v.xyz[2]}, b.mins, b.maxs);
  return b;
}

// Some control point of one lies within 1 unit of some control point of the other on all
// three axes.
bool PatchesBorder(const Mesh& a, const Mesh& b) {
  for (const DrawVert& p : a.verts) {
    for (const DrawVert& q : b.verts) {
      if (std::fabs(p.xyz[0] - q.xyz[0]) < 1.0f && std::fabs(p.xyz[1] - q.xyz[1]) < 1.0f &&
          std::fabs(p.xyz[2] - q.xyz[2]) < 1.0f) {
        return true;
      }
    }
  }
  return false;
}

// No point of one can lie within 1 unit of a point of the other when their bounds are 1 or
// more apart on some axis (the same float differences the point test takes, so never a pair
// the point test would accept).
bool BoundsNear(const PatchBounds& a, const PatchBounds& b) {
  for (int k = 0; k < 3; k++) {
    if (b.mins[k] - a.maxs[k] >= 1.0f || a.mins[k] - b.maxs[k] >= 1.0f) return false;
  }
  return true;
}

int FindGroup(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

DrawSurf* MakePatchDrawSurf(Mesh& mesh) {
  Mesh curve = DuplicateMesh(mesh);
  ProjectMeshOntoCurve(curve);
  ComputeMeshNormals(curve);
  for (size_t i = 0; i < mesh.verts.size(); i++) {
    for (int k = 0; k < 3; k++) mesh.verts[i].normal[k] = curve.verts[i].normal[k];
  }
  DrawSurf* ds = NewDrawSurf();
  ds->isPatch = true;
  ds->patchWidth = mesh.width;
  ds->patchHeight = mesh.height;
  AllocDrawSurfVerts(ds, mesh.width * mesh.height);
  std::copy(mesh.verts.begin(), mesh.verts.end(), ds->verts);
  ds->lightmapNum = -1;
  ds->fogNum = -1;
  return ds;
}

void PatchMapDrawSurfs(Entity* ent) {
  PrintMessage(MSG_VERBOSE, "----- PatchMapDrawSurfs -----\n");
  std::vector<MapPatch*> patches;
  for (MapPatch* p = ent->patches; p; p = p->next) patches.push_back(p);
  if (patches.empty()) return;
  int count = static_cast<int>(patches.size());

  // Groups are the connected sets of bordering patches. Candidate pairs come from a sweep
  // along x over the bounds, so large patch counts need neither a patches x patches matrix
  // nor a point test for every pair.
  std::vector<PatchBounds> bounds(count);
  for (int i = 0; i < count; i++) bounds[i] = ControlPointBounds(*patches[i]->mesh);
  std::vector<int> byMinX(count);
  std::iota(byMinX.begin(), byMinX.end(), 0);
  std::stable_sort(byMinX.begin(), byMinX.end(), [&](int a, int b) { return bounds[a].mins[0] < bounds[b].mins[0]; });
  std::vector<int> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  for (int s = 0; s < count; s++) {
    int k = byMinX[s];
    for (int t = s + 1; t < count; t++) {
      int l = byMinX[t];
      if (bounds[l].mins[0] - bounds[k].maxs[0] >= 1.0f) break;  // and so is every later one
      if (!BoundsNear(bounds[k], bounds[l])) continue;
      int a = FindGroup(parent, k), b = FindGroup(parent, l);
      if (a == b || !PatchesBorder(*patches[k]->mesh, *patches[l]->mesh)) continue;
      parent[std::max(a, b)] = std::min(a, b);
    }
  }
  std::vector<PatchBounds> groupBounds(count);
  for (int i = 0; i < count; i++) ResetBounds(groupBounds[i].mins, groupBounds[i].maxs);
  for (int i = 0; i < count; i++) {
    PatchBounds& g = groupBounds[FindGroup(parent, i)];
    ExtendBounds(bounds[i].mins, g.mins, g.maxs);
    ExtendBounds(bounds[i].maxs, g.mins, g.maxs);
  }

  int groups = 0;
  for (int i = 0; i < count; i++) {
    MapPatch* patch = patches[i];
    if (FindGroup(parent, i) == i) groups++;
    const PatchBounds& g = groupBounds[FindGroup(parent, i)];
    DrawSurf* ds = MakePatchDrawSurf(*patch->mesh);
    ds->shader = patch->shader;
    ds->patch = patch;
    ds->lightmapVecs[0] = g.mins;
    ds->lightmapVecs[1] = g.maxs;
    patch->grouped = 1;
  }
  PrintMessage(MSG_VERBOSE, "%5i patches\n", count);
  PrintMessage(MSG_VERBOSE, "%5i patch LOD groups\n", groups);
}

// Occluder records: level surfaces turned into facets.
#include "common/levelfile.h"
#include "compiler/mesh/mesh.h"
#include "compiler/mesh/meshcurve.h"
#include "compiler/mesh/meshsubdivide.h"
#include "compiler/shaders/shaders.h"
#include "light/tracedata.h"

namespace {

constexpr float kPatchMaxError = 8.0f;
constexpr float kPatchMinLength = 999.0f;

void AddFacet(OccluderSurface& o, const TraceFacet& f) {
  o.facets.push_back(f);
  o.numFacets = static_cast<int>(o.facets.size());
}

// Consecutive triangles (i0, i1, i2), (i2, i1, j2) become one quad (i0, i1, j2, i2) when they
// make a flat convex one; every other triangle is a triangle facet.
void BuildIndexedFacets(const LevelSurface& s, OccluderSurface& o) {
  const DrawVert* v = &level.drawVerts[s.firstVert];
  const int32_t* idx = &level.drawIndexes[s.firstIndex];
  TraceFacet facet;
  for (int i = 0; i + 2 < s.numIndexes; i += 3) {
    const int32_t* t = idx + i;
    if (i + 5 < s.numIndexes) {
      const int32_t* n = t + 3;
      if (n[0] == t[2] && n[1] == t[1] && BuildQuadFacet(v[t[0]], v[t[1]], v[n[2]], v[t[2]], facet)) {
        AddFacet(o, facet);
        i += 3;
        continue;
      }
    }
    if (BuildTriangleFacet(v[t[0]], v[t[1]], v[t[2]], facet)) AddFacet(o, facet);
  }
}

// The patch's curve as the lightmaps see it (subdivided by error, on the curve, with normals,
// straight lines removed), one quad facet per cell, or its two triangles where the cell is not
// a flat convex quad.
void BuildPatchFacets(const LevelSurface& s, OccluderSurface& o) {
  Mesh control = MeshFromVerts(s.patchWidth, s.patchHeight, &level.drawVerts[s.firstVert]);
  Mesh mesh = SubdivideMeshByError(control, kPatchMaxError, kPatchMinLength);
  ProjectMeshOntoCurve(mesh);
  ComputeMeshNormals(mesh);
  mesh = RemoveStraightMeshLines(mesh);
  TraceFacet facet;
  for (int j = 0; j + 1 < mesh.height; j++) {
    for (int i = 0; i + 1 < mesh.width; i++) {
      const DrawVert& q0 = mesh.at(i, j);
      const DrawVert& q1 = mesh.at(i, j + 1);
      const DrawVert& q2 = mesh.at(i + 1, j + 1);
      const DrawVert& q3 = mesh.at(i + 1, j);
      if (BuildQuadFacet(q0, q1, q2, q3, facet)) {
        AddFacet(o, facet);
        continue;
      }
      if (BuildTriangleFacet(q0, q1, q2, facet)) AddFacet(o, facet);
      if (BuildTriangleFacet(q0, q2, q3, facet)) AddFacet(o, facet);
    }
  }
}

void BuildFacets(const LevelSurface& s, OccluderSurface& o) {
  if (s.surfaceType == SURFACE_PLANAR || s.surfaceType == SURFACE_TRIANGLES) {
    BuildIndexedFacets(s, o);
  } else if (s.surfaceType == SURFACE_PATCH) {
    o.isPatch = 1;
    BuildPatchFacets(s, o);
  }
}

}  // namespace

std::vector<TraceFacet> SurfaceFacets(int surfaceNum) {
  OccluderSurface o;
  BuildFacets(level.drawSurfaces[surfaceNum], o);
  return o.facets;
}

std::unique_ptr<OccluderSurface> BuildOccluderSurface(int surfaceNum) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  if (s.numIndexes == 0 && s.patchWidth == 0) return nullptr;
  const ShaderInfo* si = FindShaderInfo(level.shaders[s.shaderNum].shader);
  if ((si->contentFlags & CONTENTS_TRANSLUCENT) && !(si->surfaceFlags & SURF_ALPHASHADOW)) return nullptr;

  auto o = std::make_unique<OccluderSurface>();
  o->shader = si;
  ResetBounds(o->mins, o->maxs);
  for (int i = 0; i < s.numVerts; i++) {
    const float* p = level.drawVerts[s.firstVert + i].xyz;
    ExtendBounds({p[0], p[1], p[2]}, o->mins, o->maxs);
  }
  o->origin = VectorScale(VectorAdd(o->mins, o->maxs), 0.5f);
  o->radius = VectorLength(VectorSubtract(o->maxs, o->origin));

  BuildFacets(s, *o);
  return o;
}

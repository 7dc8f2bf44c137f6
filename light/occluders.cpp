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

// Facets are added through here so that numFacets keeps matching the size of the vector.
void AddFacet(OccluderSurface& o, const TraceFacet& f) {
  o.facets.push_back(f);
  o.numFacets = static_cast<int>(o.facets.size());
}

// The indexes count from the surface's own first vertex, which is why the vertex pointer is moved
// to firstVert.
void BuildIndexedSurfaceFacets(const LevelSurface& s, OccluderSurface& o) {
  BuildIndexedFacets(&level.drawVerts[s.firstVert], &level.drawIndexes[s.firstIndex], s.numIndexes,
                     [&](const TraceFacet& f, const FacetCorners&) { AddFacet(o, f); });
}

// The patch's curve as the lightmaps see it (subdivided by error, on the curve, with normals,
// straight lines removed), one quad facet per cell, or its two triangles where the cell is not
// a flat convex quad.
void BuildPatchFacets(const LevelSurface& s, OccluderSurface& o) {
  Mesh control = MeshFromVerts(s.patchWidth, s.patchHeight, &level.drawVerts[s.firstVert]);
  Mesh mesh = SubdivideMeshByError(control, kPatchMaxError, kPatchMinLength);
  // The order matters: vertices move onto the curve before normals are computed from their
  // positions, and straight lines are removed last, from the finished mesh.
  ProjectMeshOntoCurve(mesh);
  ComputeMeshNormals(mesh);
  mesh = RemoveStraightMeshLines(mesh);
  BuildMeshFacets(mesh, [&](const TraceFacet& f, const FacetCorners&, int, int) { AddFacet(o, f); });
}

// A surface of any other type gets no facets and leaves the record as it was.
void BuildFacets(const LevelSurface& s, OccluderSurface& o) {
  if (s.surfaceType == SURFACE_PLANAR || s.surfaceType == SURFACE_TRIANGLES) {
    BuildIndexedSurfaceFacets(s, o);
  } else if (s.surfaceType == SURFACE_PATCH) {
    o.isPatch = 1;
    BuildPatchFacets(s, o);
  }
}

}  // namespace

// Skips the tests of BuildOccluderSurface, so a translucent surface yields its facets here too.
std::vector<TraceFacet> SurfaceFacets(int surfaceNum) {
  OccluderSurface o;
  BuildFacets(level.drawSurfaces[surfaceNum], o);
  return o.facets;
}

std::unique_ptr<OccluderSurface> BuildOccluderSurface(int surfaceNum) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  if (s.numIndexes == 0 && s.patchWidth == 0) return nullptr;
  const ShaderInfo* si = FindShaderInfo(level.shaders[s.shaderNum].shader);
  // Translucent contents cast no shadow unless the shader also has the alpha shadow flag, so such
  // a surface gets no record.
  if ((si->contentFlags & CONTENTS_TRANSLUCENT) && !(si->surfaceFlags & SURF_ALPHASHADOW)) return nullptr;

  auto o = std::make_unique<OccluderSurface>();
  o->shader = si;
  ResetBounds(o->mins, o->maxs);
  for (int i = 0; i < s.numVerts; i++) {
    const float* p = level.drawVerts[s.firstVert + i].xyz;
    ExtendBounds({p[0], p[1], p[2]}, o->mins, o->maxs);
  }
  // The bounding sphere is centred on the box and reaches its corners: a box from (0, 0, 0) to
  // (20, 40, 40) gives the origin (10, 20, 20) and the radius 30.
  o->origin = VectorScale(VectorAdd(o->mins, o->maxs), 0.5f);
  o->radius = VectorLength(VectorSubtract(o->maxs, o->origin));

  BuildFacets(s, *o);
  return o;
}

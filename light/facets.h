// Facets: the small convex polygons (three or four corners) that stand for a surface when rays
// are tested against it, with the planes through their edges and their texture mapping.
#pragma once

#include <functional>

#include "common/levelfile.h"
#include "compiler/geometry/vecmath.h"
#include "compiler/mesh/mesh.h"

struct TracePlane {
  Vec3 normal;
  float dist;
};

struct TraceFacet {
  TracePlane plane;
  int numBoundaries = 0;     // 3 or 4; 0 marks a facet that failed to build
  TracePlane boundaries[4];  // through the edges, facing outward
  Vec3 points[4];
  // s = textureMatrix[0][0..2] . p + textureMatrix[0][3], t likewise with row 1.
  float textureMatrix[2][4];
};

// Largest distance of the fourth corner of a quad facet from the plane of the first three.
constexpr float QUAD_PLANAR_EPSILON = 0.1f;
// Each turn of a quad facet must bend its plane by less than this (the cosine).
constexpr float QUAD_CONVEX_COSINE = 0.9f;

// A facet with the corners (a, b, c); false when they are colinear.
bool BuildTriangleFacet(const DrawVert& a, const DrawVert& b, const DrawVert& c, TraceFacet& facet);
// A facet with the corners (a, b, c, d); false unless the corners lie in one plane (within
// QUAD_PLANAR_EPSILON) and the polygon turns the same way at every corner.
bool BuildQuadFacet(const DrawVert& a, const DrawVert& b, const DrawVert& c, const DrawVert& d, TraceFacet& facet);

// The texture mapping of the plane through three vertices: rows (x, y, z, 0) that give each
// vertex its st, by Gaussian elimination with partial pivoting. When the three positions and
// the world origin lie in one plane that system has no single solution; the mapping is then
// taken within the facet's plane, (x, y, z, offset), which gives the same st on that plane.
void FacetTextureMatrix(const DrawVert& a, const DrawVert& b, const DrawVert& c, float matrix[2][4]);

// The corners a facet was built from, in its corner order (a triangle repeats its last).
using FacetCorners = const DrawVert* [4];

// The facets of a planar or triangle surface's index list: consecutive triangles (i0, i1, i2),
// (i2, i1, j2) become one quad (i0, i1, j2, i2) when they make a flat convex one; every other
// triangle is a triangle facet. Facets that fail to build are left out.
void BuildIndexedFacets(const DrawVert* verts, const int32_t* indexes, int numIndexes,
                        const std::function<void(const TraceFacet&, const FacetCorners&)>& emit);
// The facets of a mesh: one quad facet per cell (column i, row j), or its two triangles where
// the cell is not a flat convex quad.
void BuildMeshFacets(const Mesh& mesh,
                     const std::function<void(const TraceFacet&, const FacetCorners&, int i, int j)>& emit);

// Phong shading: the normals with which the surfaces of a shader with zcomp_shadeangle are lit.
// Each vertex of such a surface takes the mean of the distinct own normals (a face's plane's) of
// the surfaces of the same shader that meet at its position (within 0.1 units) and whose normals
// meet its own within the shader's angle; a sample between the vertices takes their normals interpolated over
// the surface's triangle under it. Curved brushwork is then lit smoothly instead of in facets.
//
// Built once on the main thread before the passes, in surface order; read-only afterwards, so
// the normals never depend on the thread count.
#pragma once

#include <vector>

#include "compiler/geometry/vecmath.h"

struct ShaderInfo;

// Per level surface (with its shader in surfaceShaders): the smoothed normal of each vertex,
// empty for a surface lit with its own normals (its shader has no shade angle, or it is a patch
// or a triangle soup, which have normals of their own). The own normal of a face's vertex is its
// plane's, of a merged surface's (-meta) its vertex normal (that of the face it came from).
std::vector<std::vector<Vec3>> SmoothVertexNormals(const std::vector<const ShaderInfo*>& surfaceShaders);

// The smoothed normal at a point on the surface (vertexNormals from SmoothVertexNormals): the
// vertex normals interpolated over the surface's triangle nearest to the point (a point beyond it
// takes the nearest point of its edges), then scaled to unit length. The surface's normal when no
// triangle has an area.
Vec3 SmoothNormalAt(int surfaceNum, const std::vector<Vec3>& vertexNormals, const Vec3& point);
// The normals of the three corners (vertex numbers of the surface) blended with the weights and
// scaled to unit length; the surface's normal when they cancel out.
Vec3 BlendedNormal(int surfaceNum, const std::vector<Vec3>& vertexNormals, const int corners[3],
                   const float weights[3]);

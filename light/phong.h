// Phong shading: the normals with which the surfaces of a shader with zcomp_shadeangle are lit.
// Each vertex of such a surface takes the mean of the distinct plane normals of the surfaces of
// the same shader that meet at its position (within 0.1 units) and whose planes meet its own
// within the shader's angle; a sample between the vertices takes their normals interpolated over
// the surface's triangle under it. Curved brushwork is then lit smoothly instead of in facets.
//
// Built once on the main thread before the passes, in surface order; read-only afterwards, so
// the normals never depend on the thread count.
#pragma once

#include <vector>

#include "compiler/geometry/vecmath.h"

struct ShaderInfo;

// Per level surface (with its shader in surfaceShaders): the smoothed normal of each vertex, empty for a surface lit
// with its own plane's normal (its shader has no shade angle, or it is a patch or a triangle soup, which have normals
// of their own).
std::vector<std::vector<Vec3>> SmoothVertexNormals(const std::vector<const ShaderInfo*>& surfaceShaders);

// The smoothed normal at a point on the surface (vertexNormals from SmoothVertexNormals): the
// vertex normals interpolated over the surface's triangle whose barycentric coordinates of the
// point are the least negative (a point off the surface takes the nearest triangle's edge), then
// scaled to unit length. The plane normal when no triangle has an area.
Vec3 SmoothNormalAt(int surfaceNum, const std::vector<Vec3>& vertexNormals, const Vec3& point);

// Vertex light: the colours of a surface's vertices, for triangle soups (models) instead of a
// lightmap and for lightmapped surfaces beside it; and the clamp with which every colour of the
// stage becomes bytes.
#pragma once

#include <vector>

#include "compiler/geometry/vecmath.h"
#include "light/contribution.h"

struct RayWork;

// Stores a colour as three bytes: a colour brighter than 255 in some channel is scaled down so
// that its largest channel is 255, keeping its hue; each channel is stored as its integer part
// (a negative one as 0).
void StoreColorBytes(const Vec3& colour, unsigned char bytes[3]);

// The lights that may reach some vertex of the surface (see LightsForSamples).
std::vector<const Light*> SurfaceVertexLights(int surfaceNum);
// Whether every point of the surface is lit with its plane's normal: not a patch or triangle
// soup (their vertices have normals of their own) and not smoothed (light/phong.h).
bool SharesPlaneNormal(int surfaceNum);
// Lights every vertex of the surface with SampleLight from the lights given: at its own normal
// for patches and triangle surfaces, at its smoothed normal for a surface of zcomp_shadeangle, at
// the surface's plane normal otherwise; adds the vertex's entry of `added` when given (bounced
// light); scales the colour by `scale` when that is not negative, raises it to the world's minimum
// vertex light and writes red, green and blue (alpha keeps its value).
void VertexLightSurface(int surfaceNum, bool testOcclusion, bool forceSun, float scale, LightSpan lights, RayWork& work,
                        const std::vector<Vec3>* added = nullptr);

// The vertex pass of a surface (the volume lighting stage's): nothing for triangle soups (models
// and terrain; merged surfaces are lit as faces are), with
// -novertex or for a surface without a lightmap (lightmap number -1); else the vertex light of
// its shader's settings.
void VertexPassItem(int surfaceNum, RayWork& work);
// The triangle-soup pass of a surface: vertex light for triangle soups only.
void TriangleSoupPassItem(int surfaceNum, RayWork& work);

// The vertex light TraceLtm gives the surface, from the lights given: a triangle soup's as the
// triangle-soup pass lights it, any other's (but for lightmap number -1 or -novertex) as the
// vertex pass does.
void SurfaceVertexLight(int surfaceNum, LightSpan lights, RayWork& work, const std::vector<Vec3>* added = nullptr);

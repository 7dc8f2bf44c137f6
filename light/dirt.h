// Ambient occlusion (-dirty): texels are darkened by how closely the level closes around them.
//
// From each texel's sample (where TraceLtm measures its light without -extra or -super) a ray
// goes out DIRT_DIRECTIONS fixed ways over the surface, each as far as the dirt depth
// (-dirtdepth, default 128 units). The directions are given in the frame of the sample's normal
// n and the two axes s, t across it that BuildNormalBasis (n) gives: ring r (0..3) lies at the
// radius sqrt ((r + 0.5) / 4) of the unit disc across the normal and holds 8 directions at the
// azimuths (k + r / 4) x 45 degrees (k = 0..7), each lifted onto the hemisphere:
//   direction = x s + y t + sqrt (1 - x^2 - y^2) n,  x = radius cos azimuth, y = radius sin azimuth.
// So the rings stand about 69, 52, 38 and 21 degrees above the surface, and the set is spread as
// the light of an even sky falls on the surface (more of it from above than from the side).
//
// A ray that meets solid or an opaque surface at distance d adds 1 - d / depth, one that meets
// nothing within the depth adds 0 (the sky counts as any surface); their mean is the occlusion o
// (0: open, 1: closed all round). The texel's light is multiplied by
//   1 - min (1, dirtscale x o ^ dirtgain)
// (-dirtscale, default 1; -dirtgain, default 1: above 1 the darkening stays closer to corners).
// That factor darkens all the light the texel shows, bounced light included; a texel whose sample
// lies in solid takes the mean factor of its neighbours. Bounced light is re-emitted as it was
// before the darkening.
#pragma once

#include <vector>

#include "compiler/geometry/vecmath.h"

struct RayWork;

constexpr int DIRT_RINGS = 4;
constexpr int DIRT_RING_DIRECTIONS = 8;
constexpr int DIRT_DIRECTIONS = DIRT_RINGS * DIRT_RING_DIRECTIONS;

// Direction k (ring k / 8, azimuth k % 8) in the frame (s, t, n): x along s, y along t, z along n.
Vec3 DirtDirection(int k);
// The occlusion o at the point over the surface with that normal (0 .. 1).
float DirtOcclusion(const Vec3& position, const Vec3& normal, RayWork& work);
// What light is multiplied by at an occlusion o: 1 - min (1, dirtscale x o ^ dirtgain).
float DirtFactor(float occlusion);
// The factor of every texel of the surface's block, [s * height + t].
std::vector<float> TexelDirt(int surfaceNum, RayWork& work);

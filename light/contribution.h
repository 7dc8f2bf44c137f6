// How much light one point receives: the lights of the light list, the ambient colour and the
// sun for a surface sample or a vertex (SampleLight), one light for a light-grid point
// (GridPointLight), the sunlight and skylight through the sky (ParallelLightAtPoint) and the form factor with which
// area lights are integrated.
//
// Colours are unbounded floats on the 0..255 scale of the lightmap bytes; they are clamped when
// stored. Every function here reads only shared, read-only data and the caller's RayWork, so all
// workers call them at once.
#pragma once

#include <span>
#include <vector>

#include "compiler/geometry/vecmath.h"
#include "compiler/geometry/winding.h"
#include "light/lightstate.h"

struct RayWork;

// A sample closer than this to an area light's plane measures its form factor from this far.
constexpr float AREA_LIGHT_PUSH = 8.0f;
// A point or spot light adding no more than this is left out (and never traced).
constexpr float MIN_LIGHT_CONTRIBUTION = 1.0f;
// How far a ray towards the sun looks for the sky.
constexpr float SUN_RAY_LENGTH = 131072.0f;

// Lights in list order (newest first); a subset keeps that order, so sums never change.
using LightSpan = std::span<const Light* const>;

// The total light at a surface point with that normal: the ambient colour, every light of the
// span that reaches it, and (with testOcclusion or forceSun) the sun. testOcclusion false (or
// -notrace) lets every light through unshadowed; the sun is always traced. A light with a reach
// (light/reach.h) adds nothing to points beyond it.
Vec3 SampleLight(const Vec3& position, const Vec3& normal, bool testOcclusion, bool forceSun, LightSpan lights,
                 RayWork& work);

// One light's colour at a light-grid point; false when it does not reach the point. Grid rays
// are always traced, and a spot light counts as a point light. With ray (a GridRay of
// light/grid.h), a ray already known is not traced again, and one traced is recorded there.
bool GridPointLight(const Light& light, const Vec3& position, Vec3& colour, RayWork& work,
                    unsigned char* ray = nullptr);

// The colour of a parallel light (the sun or a direction of the sky dome) times the
// transmittance from the point to the sky in its direction, or zero when no sky brush is seen
// that way (or the level has none).
Vec3 ParallelLightAtPoint(const Vec3& position, const ParallelLight& light, RayWork& work);
// Adds the level's parallel lights at the point, each weighted by the cosine between the normal
// and its direction.
void AddSunLight(const Vec3& position, const Vec3& normal, Vec3& colour, RayWork& work);

// The fraction of the hemisphere over (point, normal), in projected solid angle, that the
// polygon covers: positive when it lies in front of the normal and is seen wound clockwise,
// negative for the other winding. An impossible sum (beyond a full circle) gives 0 and a
// warning, the first time in the run.
float PointToPolygonFormFactor(const Vec3& point, const Vec3& normal, const Winding* w);

// The form factor of a bounce patch at the point (with the normal) where it counts as a small
// patch (Light::patchArea), farther than exactWithin from its centre; false where it is measured
// exactly.
bool SmallPatchFormFactor(const Light& light, float exactWithin, const Vec3& point, const Vec3& normal, float& factor);

// The lights that can give anything to SampleLight at some point inside the box (with the
// normal, when every point shares it), in list order. A light left out provably adds nothing
// there: it lies behind the points' common tangent plane, a one-sided area light faces away from
// the whole box, a point or spot light is too far away to add more than the minimum, or the box
// lies beyond the light's reach.
std::vector<const Light*> LightsForSamples(LightSpan lights, const Vec3& mins, const Vec3& maxs, const Vec3* normal);
// The same for GridPointLight at points inside the box.
std::vector<const Light*> LightsForGridPoints(LightSpan lights, const Vec3& mins, const Vec3& maxs);

// The light sources both lighting stages build into their own lists: point and spot lights
// from the light entities, and from the light-emitting surfaces autosprite point lights, area
// lights (subdivided) and their backsplash lights. A stage hands its rules (its scales, how it
// stores photons) and makes each record where its list needs it. Everything here runs on the
// main thread before any worker; the surface lights read the tracer's occluder facets, so the
// tracer is prepared first.
#pragma once

#include <functional>
#include <vector>

#include "compiler/geometry/winding.h"
#include "light/lightmodel.h"

struct Entity;
struct ShaderInfo;

// How a stage turns what the level says into light.
struct LightRules {
  LightScales scales;
  // The lighting stage keeps photons whole, as an int holds them: truncated toward zero, and
  // beyond the int range the nearest int limit.
  bool wholePhotons = false;
};

// The most photons a light may have in either stage: far more than saturate every sample it
// reaches, and sums of many such lights stay inside the float range.
constexpr float PHOTONS_LIMIT = 1e15f;

// A light's photons as the stage keeps them: within +-PHOTONS_LIMIT (beyond it, and for NaN, the
// nearest limit), and in the lighting stage whole.
float StoredPhotons(float photons, const LightRules& rules);
// Whether StoredPhotons clamped the photons to its limits (not merely truncated them).
bool PhotonsClamped(float photons, const LightRules& rules);

// The entities whose classname begins with "light", in entity order; one whose origin is not
// finite, or lies far outside any world, is left out with a warning.
std::vector<const Entity*> LightEntities();
// A point light from the entity's keys: its origin, its style ("_style", else "style"; never
// below 0), its intensity ("light", else "_light", else the default) times the point scale, its
// colour ("_color" normalised, else white) and "linear" from spawnflags bit 0. With a "target"
// it becomes a spot light toward that entity's origin; a missing target is warned about and
// leaves it a point light.
void ReadEntityLight(const Entity* e, const LightRules& rules, Light& light);
// The first entity whose "targetname" is exactly name, or null.
const Entity* LookupTargetEntity(const char* name);

// What a stage makes of the light-emitting surfaces' lights.
struct SurfaceLightSink {
  // The centre of an autosprite surface's quad.
  std::function<void(const ShaderInfo* si, const Vec3& centre)> point;
  // A polygon of a light-emitting face (the callee owns it), its normal, and the size its area
  // lights are subdivided to (the shader's zcomp_lightsubdivide, or the default).
  std::function<void(const ShaderInfo* si, Winding* w, const Vec3& normal, float size)> area;
};
// The most area lights one light-emitting surface makes: a face of 4096 units subdivided at 32.
// A zcomp_lightsubdivide that would make more is raised for that surface (warned).
constexpr int MAX_SURFACE_AREA_LIGHTS = 16384;

// Walks the surfaces whose shader has zcomp_surfacelight, in order: an autosprite one gives a
// point light at its centre (or a warning when it has none), any other every polygon it shines
// from, those of a two-sided shader again reversed after all of the front ones. Returns the
// number of light-emitting surfaces.
int ForEachSurfaceLight(const SurfaceLightSink& sink);

// Cuts w in halves across the middle of each axis, X then Y then Z, while it is longer than
// size on that axis, and hands every final piece to emit (which takes ownership) with whether
// it is the unsplit winding. A cut that leaves no piece on one side keeps the winding whole on
// that axis.
void SubdivideLightWinding(Winding* w, float size, const std::function<void(Winding* piece, bool whole)>& emit);
// The pieces of an area light's polygon: SubdivideLightWinding, leaving out (and releasing)
// every piece whose area is too small or too large to emit.
void SubdivideAreaLight(Winding* w, float size, const std::function<void(Winding* piece, bool whole)>& emit);

// The point light of a light-emitting surface: the shader's light colour and the photons.
void SetPointLight(Light& light, const Vec3& origin, const ShaderInfo* si, float photons, const LightRules& rules);
// An area light of the shader shining from w (of that area) with the normal: one unit off the
// face's centre, its photons from the area scale, its emitted colour and its facing.
void SetAreaLight(Light& light, const ShaderInfo* si, OwnedWinding w, float area, const Vec3& normal,
                  const LightRules& rules);
// Whether the shader's area lights have a backsplash light (on a face left whole).
bool HasBacksplashLight(const ShaderInfo* si);
// The backsplash light of the area light: a point light in front of it with a fraction of its
// photons.
void SetBacksplashLight(Light& splash, const Light& area, const ShaderInfo* si, const LightRules& rules);

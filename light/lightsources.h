// The light sources of the lighting stage: light entities (point and spot lights), light-
// emitting surfaces (area lights, their backsplash lights and autosprite point lights), and the
// world data they depend on: sky brushes and the sun, brush-model origins and the lightmap
// byte count. Everything here runs on the main thread before any worker.
#pragma once

#include <functional>
#include <vector>

#include "compiler/geometry/winding.h"

struct Entity;
struct ShaderInfo;

// The sky brush table from the level's brushes, then the sun from the first surface whose
// shader has the sky flag.
void CollectSkyBrushes();
// The origin table: surfaces of a brush model whose entity has an "origin" get that origin.
void SetSurfaceOrigins();
// Sizes the lightmap bytes from the largest lightmap number; fatal "MAX_MAP_LIGHTING
// exceeded" beyond the lump's limit, before anything is allocated.
void CountLightmaps();
// Point and spot lights from the entities whose classname begins with "light".
void CreateLights();
// Area and autosprite lights from the surfaces whose shader has zcomp_surfacelight.
void CreateSurfaceLights();

// A polygon a light-emitting surface shines from, and the way it faces.
struct LightEmitter {
  Winding* winding;
  Vec3 normal;
};
// The polygons a light-emitting surface shines from (the caller owns the windings): its
// occluder facets, or for a surface without one (a "trans" shader without "alphashadow") the
// polygon of its vertices when it is a planar surface that fits in a winding, else the facets
// the tracer's rules make of it.
std::vector<LightEmitter> SurfaceEmitters(int surfaceNum);
// Hands each polygon of a light-emitting surface to `add` (which takes over the winding), and for a
// two-sided shader each again reversed, facing the other way, after all of the front ones.
void AddEmitterSides(int surfaceNum, bool twoSided, const std::function<void(Winding*, const Vec3&)>& add);
// The point an autosprite surface shines from: the centre of its quad. False, after a warning
// naming the surface's place, when it has no corners or not four vertices to take it from.
bool AutospriteCenter(int surfaceNum, Vec3& centre);
// The size light-emitting faces of the shader are subdivided to: its zcomp_lightsubdivide, or
// the default for 0; a value below 0 is warned about once per shader in `warned`.
float LightSubdivideSize(const ShaderInfo* si, std::vector<const ShaderInfo*>& warned);

// The keys both lighting stages read from a light entity: its origin, its style ("_style", else
// "style"; never below 0), its intensity ("light", else "_light", else the default) and its
// colour ("_color" normalised, else white).
struct EntityLightKeys {
  Vec3 origin;
  int style;
  float intensity;
  Vec3 color;
};
EntityLightKeys ReadEntityLightKeys(const Entity* e);

// The first entity whose "targetname" is exactly name, or null.
const Entity* LookupTargetEntity(const char* name);

// Cuts w in halves across the middle of each axis, X then Y then Z, while it is longer than
// size on that axis, and hands every final piece to emit (which takes ownership) with whether
// it is the unsplit winding. A cut that leaves no piece on one side keeps the winding whole on
// that axis.
void SubdivideLightWinding(Winding* w, float size, const std::function<void(Winding* piece, bool whole)>& emit);
// Area lights from the winding of a light-emitting face (owned), subdivided to size; only an
// unsplit face may get a backsplash light.
void AddAreaLight(const ShaderInfo* si, Winding* w, const Vec3& normal, float size, bool allowBackSplash);

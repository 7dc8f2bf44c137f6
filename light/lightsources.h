// The light sources of the lighting stage: light entities (point and spot lights), light-
// emitting surfaces (area lights, their backsplash lights and autosprite point lights), and the
// world data they depend on: sky brushes and the sun, brush-model origins and the lightmap
// byte count. Everything here runs on the main thread before any worker.
#pragma once

#include <functional>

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

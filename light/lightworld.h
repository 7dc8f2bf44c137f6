// The world data the lights depend on: sky brushes and the sun, brush-model origins and the
// lightmap byte count. Everything here runs on the main thread before any worker.
#pragma once

#include "compiler/geometry/vecmath.h"

struct ShaderInfo;

// The sky brush table from the level's brushes, then the sun from the first sky shader and the
// level's parallel lights (light/skylights.h).
void CollectSkyBrushes();
// The shader of the first surface, in surface order, whose shader has the sky flag; null when
// none has: the one that names the sun.
const ShaderInfo* FirstSkyShader();
// The shader of the first surface, in surface order, whose shader is a sky with zcomp_skylight;
// null when none is. A second such shader is warned about: the first one's sky light is the
// level's.
const ShaderInfo* FirstSkyLightShader();
// The ambient colour: the world entity's "_color" times its "ambient" (zero without entities).
Vec3 WorldAmbientColor();
// The world entity's minimum light keys into lightWorld; a value that is not one number or three,
// all finite and none below 0, is warned about (naming the entity, key and value) and ignored.
void ReadMinimumLight();
// Raises every channel of the colour below the minimum (or not a number) to it; without a minimum
// (all zero) the colour is left exactly as it is.
void ApplyMinimumLight(Vec3& colour, const Vec3& minimum);
// The origin table: surfaces of a brush model whose entity has an "origin" get that origin.
void SetSurfaceOrigins();
// Sizes the lightmap bytes from the largest lightmap number; fatal "MAX_MAP_LIGHTING
// exceeded" beyond the lump's limit, before anything is allocated.
void CountLightmaps();

// The world data the lights depend on: sky brushes and the sun, brush-model origins and the
// lightmap byte count. Everything here runs on the main thread before any worker.
#pragma once

#include "compiler/geometry/vecmath.h"

struct ShaderInfo;

// The sky brush table from the level's brushes, then the sun from the first sky shader.
void CollectSkyBrushes();
// The shader of the first surface, in surface order, whose shader has the sky flag; null when
// none has: the one that names the sun.
const ShaderInfo* FirstSkyShader();
// The ambient colour: the world entity's "_color" times its "ambient" (zero without entities).
Vec3 WorldAmbientColor();
// The origin table: surfaces of a brush model whose entity has an "origin" get that origin.
void SetSurfaceOrigins();
// Sizes the lightmap bytes from the largest lightmap number; fatal "MAX_MAP_LIGHTING
// exceeded" beyond the lump's limit, before anything is allocated.
void CountLightmaps();

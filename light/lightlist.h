// The lighting stage's light list (light/lightstate.h) made from the level: point and spot
// lights from the light entities, area, backsplash and autosprite lights from the light-emitting
// surfaces, by the rules of light/lightsources.h with the stage's scales and whole photons.
#pragma once

#include "compiler/geometry/winding.h"
#include "light/lightsources.h"

struct ShaderInfo;

// The stage's rules: its scales, photons kept whole.
LightRules LightingStageRules();
// Point and spot lights from the light entities.
void CreateLights();
// Area and autosprite lights from the surfaces whose shader has zcomp_surfacelight.
void CreateSurfaceLights();
// Area lights from the winding of a light-emitting face (owned), subdivided to size; only an
// unsplit face may get a backsplash light.
void AddAreaLight(const ShaderInfo* si, Winding* w, const Vec3& normal, float size, bool allowBackSplash);

// The numbers the lighting stages take from the level's entities and shaders, checked where they
// are read: no light is computed from a value that is not finite. Such a value is refused with a
// warning naming the entity or shader and the key (the key counts as absent, or a light placed
// there is left out); a value too large to light with is clamped to the largest one that is, with
// a warning. Everything here runs on the main thread while the lights are made.
#pragma once

#include <string>

#include "compiler/geometry/vecmath.h"

struct Entity;

// The largest colour component an ambient colour or a sun may have: a sample it reaches is
// saturated many times over, and sums of many of them stay far inside the float range. The world's
// ambient colour is clamped the same way (WorldAmbientColor).
constexpr float LIGHT_VALUE_LIMIT = 1e10f;

// Prints a warning about the level's values, the first time in the stage only (-vlight reads its
// entities and shaders for two light lists).
void PrintLightWarning(const std::string& text);

// The entity's number key (GetKeyFloat); 0, with a warning, when it is not finite.
float LightKeyFloat(const Entity* e, const char* key);
// The entity's three numbers (GetKeyVector); false, with a warning, when one is not finite (out
// is then left as it was).
bool LightKeyVector(const Entity* e, const char* key, Vec3& out);
// A position key: false, with a warning that the entity's `what` is left out, when it is not
// finite or lies beyond MAP_COORDINATE_LIMIT.
bool LightKeyPosition(const Entity* e, const char* key, const char* what, Vec3& out);
// Warns that the key's value is not finite and what the stage does instead (`outcome`).
void WarnKeyNotFinite(const Entity* e, const char* key, const char* outcome);
// Warns that the key's value is too large to light with and that `used` is used instead.
void WarnKeyClamped(const Entity* e, const char* key, double used);
// Warns that the key's value gave a light larger than the stage can light with, and what it is lit
// with instead.
void WarnLightClamped(const Entity* e, const char* key, double computed, double used);

// A sun's colour scaled down as a whole (keeping its hue) until no component lies beyond
// +-LIGHT_VALUE_LIMIT; true when it was.
bool ClampLightValue(Vec3& colour);

// Checks the light values of every shader the level's surfaces use, once each, and mends the
// shader records: a zcomp_sun whose colour or direction is not finite shines no sun
// (warned), one brighter than LIGHT_VALUE_LIMIT is dimmed to it (warned); a zcomp_vertexscale or
// zcomp_backsplash that is not finite is refused for the default (warned). Call after the level is
// loaded and checked, before the lights are made.
void CheckLightShaders();

// The parallel lights of the sky: light that comes from one direction everywhere and reaches a
// point only through the level's sky surfaces (the sun's test, light/contribution.h). The sun of
// the sky shader is one of them (zcomp_sun), or the fixed directions that sample a soft sun of
// some angular size (zcomp_sunext); the light of the sky itself (zcomp_skylight) is a dome of them
// over the upper hemisphere. Both lighting stages build their sky from these lists.
#pragma once

#include <vector>

#include "compiler/geometry/vecmath.h"

struct ShaderInfo;

struct ParallelLight {
  Vec3 direction;  // unit, towards the sky
  Vec3 colour;     // what a surface facing the direction receives where the sky is open
};

// The sun: the one light (direction, colour) when deviance is 0 or samples is 1; else samples
// directions spread evenly over the disc of deviance degrees around the direction, in a fixed
// spiral (sample k at the angle deviance x sqrt((k + 0.5) / samples) from the centre, turned by k
// golden angles about it), each with an equal share of the colour.
std::vector<ParallelLight> SunLights(const Vec3& direction, const Vec3& colour, float deviance, int samples);

// The sky dome of `iterations` rings: ring i (0 at the horizon) at the elevation
// 90 x (i + 0.5) / iterations degrees holds ceil(4 x iterations x cos(elevation)) directions at
// equal steps of azimuth from 0 (odd rings turned by half a step). Each direction stands for its
// share of its ring's band of the sky's solid angle, and the colours are scaled so that an open
// floor facing straight up receives exactly `colour`: Σ colour_d x sin(elevation_d) = colour.
std::vector<ParallelLight> SkyDomeLights(const Vec3& colour, int iterations);

// The colour of a shader's sky light: its light colour (zcomp_lightrgb, else its image's) scaled
// to unit length times its zcomp_skylight amount, as zcomp_sun scales its sun's.
Vec3 SkyLightColour(const ShaderInfo& si);

// The level's parallel lights in the order they are summed: the sun (SunLights of the sun
// colour and direction and the soft sun of sunShader, when there is one), then the dome of
// skyShader (none when null).
std::vector<ParallelLight> LevelParallelLights(const Vec3& sunDirection, const Vec3& sunLight,
                                               const ShaderInfo* sunShader, const ShaderInfo* skyShader);

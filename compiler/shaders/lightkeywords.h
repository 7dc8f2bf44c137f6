// The shader keywords for light that game data uses beside the basic ones: the light of the sky
// (zcomp_skylight), a soft sun (zcomp_sunext), the colour of emitted light (zcomp_lightrgb),
// smoothed normals (zcomp_shadeangle), the brightness of the lightmap (zcomp_lightmapbrightness),
// the size texture coordinates are computed with (zcomp_texturesize), and surfaces kept out of
// the lightmaps and the fog (zcomp_nolightmap, zcomp_nofog).
//
// Each reads its values from the keyword's line. A value that is missing, is not a number or lies
// outside its range is a warning naming the keyword, the values, the shader and the line; the
// shader then keeps what it had, or a count out of range is brought to the nearest it may have.
#pragma once

#include "compiler/geometry/vecmath.h"

struct ShaderInfo;

// Reads the keyword in the token and its values; false when it is none of these.
bool ReadLightKeyword(ShaderInfo* si);

// The sun of zcomp_sun and zcomp_sunext: the colour scaled to unit length times the intensity,
// from the azimuth and elevation (degrees); the shader becomes a sky.
void SetShaderSun(ShaderInfo* si, Vec3 colour, float intensity, double degrees, double elevation);

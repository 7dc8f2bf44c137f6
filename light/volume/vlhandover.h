// The volume lighting passes over the ranks of a distributed run (common/distribute.h): a
// surface's visible pixel areas, and what one light's volumes add to the lightmaps, as bytes
// for the other ranks.
#pragma once

#include "common/itembytes.h"
#include "light/volume/vlvolumes.h"

// What casting one light gives: its contribution, and whether the light was found in solid.
struct CastLightResult {
  LightContribution contribution;
  int inSolid = 0;
};

void EncodeCastLight(const CastLightResult& result, ByteWriter& out);
// False when the bytes do not describe blocks of lightmapped surfaces.
bool DecodeCastLight(ByteReader& in, CastLightResult& result);

// The surface's block of the pixel areas.
void PackPixelAreas(int surfaceNum, ByteWriter& out);
bool UnpackPixelAreas(int surfaceNum, ByteReader& in);

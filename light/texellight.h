// The light of the lightmap texels as the lighting stage finishes it: what every texel's light
// goes through before it is stored (the occlusion of -dirty, then the filter of -filter), and,
// for bounced light (-bounce), the light of every texel kept between the passes: the direct light
// of TraceLtm, the occlusion, the bounced light so far and what the last bounce pass added.
//
// A surface's record is written only by the work item of that surface; the bounce passes read
// the records between passes, on the main thread.
#pragma once

#include <vector>

#include "compiler/geometry/vecmath.h"

struct RayWork;

// One surface's block, [s * height + t] (the layout of light/lightmaps.h's texel functions).
struct TexelLight {
  int width = 0, height = 0;
  std::vector<Vec3> direct;      // TraceLtm's light of each texel (the ambient colour included)
  std::vector<float> dirt;       // -dirty: what each texel's light is multiplied by; empty: 1
  std::vector<Vec3> bounced;     // the light of the bounce passes so far; empty: none yet
  std::vector<Vec3> lastBounce;  // what the last bounce pass added
};

struct TexelLightTable {
  std::vector<TexelLight> surfaces;  // one per level surface; empty records for surfaces without a block
};

extern TexelLightTable& texelLight;

// Whether TraceLtm hands its texels to FinishDirectLight (-bounce, -dirty or -filter).
bool FinishesTexelLight();
// Whether the texels' light is kept for the bounce passes (-bounce).
bool KeepsTexelLight();
// One empty record per level surface; call before the lightmap pass.
void PrepareTexelLight();

// TraceLtm's texels of the surface (after its fill and -extra's filter): measures the occlusion
// of -dirty, keeps the light for -bounce, and turns texels into the light to store.
void FinishDirectLight(int surfaceNum, std::vector<Vec3>& texels, RayWork& work);
// The light to store of a kept record: (direct + bounced) x dirt, then -filter.
std::vector<Vec3> TexelLightToStore(const TexelLight& t);

void ResetTexelLight();

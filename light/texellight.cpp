/*
 * Finishes a surface's lightmap texels, first straight after the direct pass and later from the
 * kept record with bounced light added. Both ways go through ComposeTexels, so occlusion and
 * filter apply alike. PrepareTexelLight must size the table before FinishDirectLight keeps a
 * record in it.
 */
#include "light/texellight.h"

#include "common/levelfile.h"
#include "common/state.h"
#include "light/blockfilter.h"
#include "light/dirt.h"
#include "light/lightstate.h"

TexelLightTable& texelLight = *new TexelLightTable;  // never destroyed: workers may write it while the process ends

namespace {

const StateReset kTexelLightReset(STATE_STAGE, ResetTexelLight);

// (light + bounced) x dirt for every texel, then -filter; bounced and dirt may be empty.
std::vector<Vec3> ComposeTexels(int width, int height, std::vector<Vec3> light, const std::vector<Vec3>& bounced,
                                const std::vector<float>& dirt) {
  for (size_t k = 0; k < light.size(); k++) {
    // Bounced light is added first so that occlusion darkens it too: 100 direct and 20 bounced at
    // dirt 0.5 give 60.
    if (!bounced.empty()) light[k] = VectorAdd(light[k], bounced[k]);
    if (!dirt.empty()) light[k] = VectorScale(light[k], dirt[k]);
  }
  if (lightSettings.filter) FilterBlock(light, width, height);
  return light;
}

}  // namespace

bool FinishesTexelLight() { return KeepsTexelLight() || lightSettings.dirty || lightSettings.filter; }

bool KeepsTexelLight() { return lightSettings.bounce > 0; }

void PrepareTexelLight() { texelLight.surfaces.assign(static_cast<size_t>(level.numDrawSurfaces), TexelLight{}); }

void FinishDirectLight(int surfaceNum, std::vector<Vec3>& texels, RayWork& work) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  std::vector<float> dirt;
  if (lightSettings.dirty) dirt = TexelDirt(surfaceNum, work);
  if (KeepsTexelLight()) {
    TexelLight& t = texelLight.surfaces[static_cast<size_t>(surfaceNum)];
    t.width = s.lightmapWidth;
    t.height = s.lightmapHeight;
    // Copied before the compose step below moves texels away, and kept without dirt or filter,
    // since TexelLightToStore applies both itself.
    t.direct = texels;
    t.dirt = dirt;
  }
  texels = ComposeTexels(s.lightmapWidth, s.lightmapHeight, std::move(texels), {}, dirt);
}

std::vector<Vec3> TexelLightToStore(const TexelLight& t) {
  // The by-value parameter takes a copy of t.direct, so the record stays unfiltered and can be
  // composed again.
  return ComposeTexels(t.width, t.height, t.direct, t.bounced, t.dirt);
}

void ResetTexelLight() { texelLight = TexelLightTable{}; }

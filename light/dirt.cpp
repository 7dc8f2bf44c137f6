/*
 * Turns short rays cast from a surface's texel samples into multipliers for their light. TexelDirt
 * runs the chain for one surface: DirtOcclusion sends out the rays along DirtDirection's fixed
 * set, DirtFactor converts the mean into a multiplier, and texels in solid are filled in last.
 */
#include "light/dirt.h"

#include <algorithm>
#include <cmath>

#include "common/levelfile.h"
#include "compiler/geometry/vecmath.h"
#include "light/lightmaps.h"
#include "light/lightstate.h"
#include "light/trace.h"

Vec3 DirtDirection(int k) {
  const int ring = k / DIRT_RING_DIRECTIONS, step = k % DIRT_RING_DIRECTIONS;
  // The half step puts each ring inside its equal-area band of the disc: ring 0 lies at
  // sqrt(0.125) = 0.354, ring 3 at sqrt(0.875) = 0.935. The radius thus stays below 1 and the root
  // for z stays real.
  const double radius = std::sqrt((ring + 0.5) / DIRT_RINGS);
  const double azimuth = (step + 0.25 * ring) * 2.0 * kPi / DIRT_RING_DIRECTIONS;
  const double x = radius * std::cos(azimuth), y = radius * std::sin(azimuth);
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(std::sqrt(1.0 - radius * radius))};
}

float DirtOcclusion(const Vec3& position, const Vec3& normal, RayWork& work) {
  Vec3 s, t;
  BuildNormalBasis(normal, s, t);
  const float depth = lightSettings.dirtDepth;
  float sum = 0.0f;
  for (int k = 0; k < DIRT_DIRECTIONS; k++) {
    const Vec3 local = DirtDirection(k);
    const Vec3 dir = VectorMA(VectorMA(VectorScale(normal, local[2]), local[0], s), local[1], t);
    RayResult r;
    TraceRay(position, VectorMA(position, depth, dir), r, false, work);
    // A miss still counts in the divisor below, which is what makes open surroundings pull the
    // mean down.
    if (!r.passSolid) continue;
    const float d = VectorLength(VectorSubtract(r.hit, position));
    // At a depth of 128, a hit 32 units away adds 0.75.
    sum += std::max(0.0f, 1.0f - d / depth);
  }
  return sum / static_cast<float>(DIRT_DIRECTIONS);
}

float DirtFactor(float occlusion) {
  const float dark = lightSettings.dirtScale * std::pow(occlusion, lightSettings.dirtGain);
  return 1.0f - std::min(1.0f, dark);
}

std::vector<float> TexelDirt(int surfaceNum, RayWork& work) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const std::vector<TexelSample> samples = TexelSamples(surfaceNum);
  std::vector<Vec3> factors(samples.size(), Vec3{1.0f, 1.0f, 1.0f});
  std::vector<unsigned char> inSolid(samples.size(), 0);
  std::vector<int> charts(samples.size(), -1);
  for (size_t k = 0; k < samples.size(); k++) {
    const TexelSample& t = samples[k];
    inSolid[k] = t.inSolid;
    charts[k] = t.chart;
    if (t.inSolid) continue;
    const float f = DirtFactor(DirtOcclusion(t.position, t.normal, work));
    factors[k] = {f, f, f};
  }
  // Runs after the loop because a texel in solid may need neighbours that come later in the order.
  FillFromNeighbours(factors, inSolid, s.lightmapWidth, s.lightmapHeight, &charts);
  std::vector<float> out(samples.size());
  for (size_t k = 0; k < samples.size(); k++) out[k] = factors[k][0];
  return out;
}

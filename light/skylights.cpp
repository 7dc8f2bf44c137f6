/*
 * Turns the sun and the sky's glow into one flat list of directions with colours.
 * LevelParallelLights joins the two parts: SunLights makes the sun's, and SkyLightColour feeds
 * SkyDomeLights for the dome. Both samplers divide a fixed total among their directions, so more
 * samples refine the light rather than add to it.
 */
#include "light/skylights.h"

#include <cmath>

#include "compiler/shaders/shaders.h"

namespace {

// pi x (3 - sqrt(5)): successive samples of the sun turn by this much, so none line up.
constexpr double kGoldenAngle = 2.39996322972865332;

double Radians(double degrees) { return degrees / 180.0 * kPi; }

}  // namespace

std::vector<ParallelLight> SunLights(const Vec3& direction, const Vec3& colour, float deviance, int samples) {
  // The negated test also sends a NaN deviance here, and samples of 0 never reach the division
  // below.
  if (!(deviance > 0.0f) || samples <= 1) return {{direction, colour}};
  Vec3 right, up;
  BuildNormalBasis(direction, right, up);
  const Vec3 share = VectorScale(colour, 1.0f / static_cast<float>(samples));
  std::vector<ParallelLight> out;
  out.reserve(samples);
  for (int k = 0; k < samples; k++) {
    // The square root gives each sample an equal area of the disc instead of crowding the centre:
    // deviance 2 with 4 samples gives 0.71, 1.22, 1.58 and 1.87 degrees.
    const double off = Radians(deviance) * std::sqrt((k + 0.5) / samples);
    const double turn = kGoldenAngle * k;
    Vec3 d;
    for (int i = 0; i < 3; i++)
      d[i] = static_cast<float>(std::cos(off) * direction[i] +
                                std::sin(off) * (std::cos(turn) * right[i] + std::sin(turn) * up[i]));
    NormalizeVector(d);
    out.push_back({d, share});
  }
  return out;
}

std::vector<ParallelLight> SkyDomeLights(const Vec3& colour, int iterations) {
  if (iterations < 1) return {};
  struct Direction {
    Vec3 d;
    double weight;  // the solid angle it stands for
  };
  std::vector<Direction> dome;
  double lit = 0;  // what an open floor facing up receives: the sum of weight x sin(elevation)
  const double band = 90.0 / iterations;
  for (int ring = 0; ring < iterations; ring++) {
    const double elevation = Radians(band * (ring + 0.5));
    // A ring's middle stays below 90 degrees, so count is at least 1; a single ring sits at 45
    // degrees and gets ceil(2.83) = 3.
    const int count = static_cast<int>(std::ceil(4.0 * iterations * std::cos(elevation)));
    const double solid = 2.0 * kPi * (std::sin(Radians(band * (ring + 1))) - std::sin(Radians(band * ring)));
    for (int j = 0; j < count; j++) {
      const double azimuth = 2.0 * kPi * (j + (ring % 2 ? 0.5 : 0.0)) / count;
      const Vec3 d = {static_cast<float>(std::cos(elevation) * std::cos(azimuth)),
                      static_cast<float>(std::cos(elevation) * std::sin(azimuth)),
                      static_cast<float>(std::sin(elevation))};
      dome.push_back({d, solid / count});
      lit += solid / count * std::sin(elevation);
    }
  }
  std::vector<ParallelLight> out;
  out.reserve(dome.size());
  // For one ring lit is 4.44 and each weight 2.09, so each light gets 0.471 of the colour: 3 x
  // 0.471 x sin(45 degrees) = 1.
  for (const Direction& d : dome) out.push_back({d.d, VectorScale(colour, static_cast<float>(d.weight / lit))});
  return out;
}

Vec3 SkyLightColour(const ShaderInfo& si) {
  Vec3 colour = ShaderLightColor(si);
  if (NormalizeVector(colour) == 0.0f) {
    colour = {1.0f, 1.0f, 1.0f};  // an image without colour: white
    NormalizeVector(colour);
  }
  return VectorScale(colour, si.skyLight);
}

std::vector<ParallelLight> LevelParallelLights(const Vec3& sunDirection, const Vec3& sunLight,
                                               const ShaderInfo* sunShader, const ShaderInfo* skyShader) {
  // Without a sun shader the sun is still listed, as one unsplit light.
  std::vector<ParallelLight> out =
      sunShader ? SunLights(sunDirection, sunLight, sunShader->sunDeviance, sunShader->sunSamples)
                : std::vector<ParallelLight>{{sunDirection, sunLight}};
  if (skyShader) {
    std::vector<ParallelLight> dome = SkyDomeLights(SkyLightColour(*skyShader), skyShader->skyLightIterations);
    out.insert(out.end(), dome.begin(), dome.end());
  }
  return out;
}

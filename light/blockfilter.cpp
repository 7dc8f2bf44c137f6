/*
 * Smooths one lightmap block in place, reading from a copy of it.
 */
#include "light/blockfilter.h"

#include <cstddef>

namespace {
constexpr float kWeights[3] = {1.0f, 2.0f, 1.0f};
// (1 + 2 + 1) squared, so evenly lit texels keep their value.
constexpr float kWeightSum = 16.0f;
}  // namespace

void FilterBlock(std::vector<Vec3>& texels, int width, int height) {
  const std::vector<Vec3> before = texels;
  auto at = [height](int s, int t) { return static_cast<size_t>(s) * height + t; };
  // A block under three texels wide or high is left unchanged.
  for (int s = 1; s < width - 1; s++) {
    for (int t = 1; t < height - 1; t++) {
      Vec3 sum = {0.0f, 0.0f, 0.0f};
      for (int a = -1; a <= 1; a++)
        for (int b = -1; b <= 1; b++) sum = VectorMA(sum, kWeights[a + 1] * kWeights[b + 1], before[at(s + a, t + b)]);
      texels[at(s, t)] = VectorScale(sum, 1.0f / kWeightSum);
    }
  }
}

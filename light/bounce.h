// Bounced light (-bounce N): after the direct light, every lightmapped surface re-emits the light
// it got through its bounce patches (light/bouncelights.h), for N passes; each pass's light is
// added to what the texels, vertices and grid points had.
//
// A pass:
//   1. the patches of every surface, from the light its texels re-emit;
//   2. the lightmaps: the light of this pass's patches is gathered at every BOUNCE_SPACING-th
//      texel of every block (rounded to whole texels, at least every texel) and at its last row
//      and column, at the texel's sample (one unit above the surface, nudged out of solid), traced
//      as the direct light is (the patches whose centres lie BOUNCE_FAR_DISTANCE or more from all
//      of the block's gathered samples only at every BOUNCE_FAR_STEPS-th gathered row and column
//      and the last, blended bilinearly to the others; a far wall's light changes slowly along a
//      block); a gathered texel whose sample lies in solid takes the mean of its gathered
//      neighbours; every texel between gets the bilinear blend of the four gathered
//      texels around it, but where those four differ by more than BOUNCE_REFINE_STEP the square
//      gathers at its middle lines too, each quarter blended from its own corners and refined
//      the same way, down to single texels. What the pass adds to a texel is what the next pass
//      re-emits;
//   3. the vertex colours and the light grid are lit again from the lights and the patches of
//      every pass so far (the grid's shadow rays of the pass before are kept: only those to new
//      patches are traced);
//   4. the level file is written (to a temporary file, then renamed over the old one), so a run
//      stopped during a pass leaves the level of the pass before: the direct light is written
//      first, before the first pass.
#pragma once

#include <string>
#include <vector>

#include "light/grid.h"
#include "light/lightmodel.h"

// World units between the texels at which a bounce pass gathers the light of the patches.
constexpr float BOUNCE_SPACING = 64.0f;
// Patches at least this far from a block's gathered samples are gathered at every
// BOUNCE_FAR_STEPS-th gathered line (and the last) only.
constexpr float BOUNCE_FAR_DISTANCE = 512.0f;
constexpr int BOUNCE_FAR_STEPS = 4;
// Where the gathered texels at the corners of a square between gathered lines differ by more than
// this (in a channel, on the 0..255 scale of the lightmap bytes), every texel of the square gathers.
constexpr float BOUNCE_REFINE_STEP = 16.0f;

// Writes the level lit by the direct light, then runs the -bounce passes, writing it after each.
void RunBouncePasses(const std::string& levelPath);

// What the passes of one run share: the lights of each block of grid points before any pass, and
// what the grid's rays met in the pass before (the patches lie where they lay: only the rays to
// new ones are traced).
struct BouncePasses {
  std::vector<std::vector<const Light*>> directGrid;
  GridShadows gridShadows;
};
// After the direct light (the lightmap pass with -bounce, so the texels kept their light).
BouncePasses StartBouncePasses();
// Pass 1, 2, ... of bounced light: the lightmaps, the vertex colours and the grid.
void RunBouncePass(BouncePasses& run, int pass);

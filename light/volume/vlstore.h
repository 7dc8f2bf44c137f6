// The end of the volume lighting: pixels no light could reach take the light of their visible
// neighbours, the seams between neighbouring surfaces are stitched, and the light-float buffer
// (with the ambient colour) becomes the lightmap bytes. Main thread only.
#pragma once

// Fills invisible pixels along rows, then columns; copies the last row and column of patches;
// stitches the edges that run along a lightmap row or column with the surface sharing them.
void FillAndStitchLightmaps();
// "storing lightmaps...", the fill and the stitching, then every texel of every volume-lit
// surface's block stored as bytes with the ambient colour added.
void StoreVolumeLightmaps();

// The lightmap pages of the loaded level as PNG images, for looking at a level's light.
#pragma once

#include <string>

// Writes every 128 x 128 page of the level's lightmap bytes to
// "<dir>/<name>_lightmap_<page, three digits>.png", each texel as scale x scale pixels (scale at
// least 1), making dir when it is missing; prints each file's name. Returns the page count.
int WriteLightmapImages(const std::string& dir, const std::string& name, int scale);

// A top view of the loaded level as a PNG picture, as a designer would sketch it: the surfaces
// seen from above (floors under their ceilings, so a roof or the outside of a leaking map does not
// hide the rooms), shaded by their lightmaps or vertex light once the level is lit and by their
// texture's average colour, slopes darker than floors and walls as dark lines; spawn points and
// lights marked, the leak line of a leak file beside the level in red, and a scale bar.
#pragma once

#include <string>

struct PictureSummary {
  int width = 0, height = 0;
  float unitsPerPixel = 0;
  int scaleBarUnits = 0;
  int leakPoints = 0;  // points of the leak line drawn (0: no leak file)
  int spawns = 0, lights = 0;
};

// Draws the level in `level` (and the entities of the entity table) read from levelPath, its longer
// side `size` pixels, and writes the picture to outPath (its directory is made). The shader table
// gives the texture colours.
PictureSummary WriteLevelPicture(const std::string& outPath, const std::string& levelPath, int size);

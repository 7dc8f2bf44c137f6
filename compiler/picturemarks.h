// What the top view of a level draws over its surfaces: spawn points, lights, the leak line of a
// leak file, and a scale bar.
#pragma once

#include <string>
#include <vector>

#include "common/canvas.h"

// From world units (x, y) to pixels: x grows to the right, y upwards (row 0 is the top).
struct TopViewFrame {
  float minX = 0, maxY = 0;  // the world point at the picture's margin corner
  float pixelsPerUnit = 1;
  int margin = 0;
  float PixelX(float x) const { return margin + (x - minX) * pixelsPerUnit; }
  float PixelY(float y) const { return margin + (maxY - y) * pixelsPerUnit; }
};

constexpr Rgb kLeakColour = {255, 0, 0};
constexpr Rgb kSpawnColour = {40, 220, 60};
constexpr Rgb kLightColour = {255, 220, 40};

// The points of a leak line file ("x y z" a line); empty when the file does not exist.
std::vector<std::vector<float>> ReadLeakLine(const std::string& path);

// Spawn points (classname info_player...) and lights (classname light...) of the entity table.
// Returns how many of each were drawn.
struct MarkCounts {
  int spawns = 0;
  int lights = 0;
};
MarkCounts DrawEntityMarks(Canvas& c, const TopViewFrame& frame);

// The leak line in red, with a ring where it leaves the world (its first point).
void DrawLeakLine(Canvas& c, const TopViewFrame& frame, const std::vector<std::vector<float>>& points);

// A bar of a round length in world units at the bottom left, with the length in digits beside it;
// returns that length.
int DrawScaleBar(Canvas& c, const TopViewFrame& frame);

/*
 * Draws annotations over a top view: entity marks, a leak line and a scale bar. The drawing
 * functions paint into the caller's canvas and place things through the same TopViewFrame, so they
 * line up with a picture made with that frame; height is ignored. ReadLeakLine supplies the points
 * for DrawLeakLine. Later drawing covers earlier, so the order of calls decides what stays
 * visible.
 */
#include "compiler/picturemarks.h"

#include <cmath>
#include <cstdio>

#include "common/console.h"
#include "common/entities.h"
#include "common/files.h"
#include "compiler/geometry/vecmath.h"

namespace {

constexpr Rgb kOutline = {0, 0, 0};
constexpr Rgb kBarColour = {235, 235, 235};

// A disc with a black rim, so that it stands out on light and dark floors alike.
void Mark(Canvas& c, float x, float y, float radius, Rgb colour) {
  // The larger disc goes first; the second covers all but a rim 1.5 pixels wide.
  FillDisc(c, x, y, radius + 1.5f, kOutline);
  FillDisc(c, x, y, radius, colour);
}

}  // namespace

std::vector<std::vector<float>> ReadLeakLine(const std::string& path) {
  std::vector<std::vector<float>> points;
  FILE* f = OpenRegularFile(path, "r");
  if (!f) return points;
  float p[3];
  // Reading stops at the first triple that does not parse, and the points before it are kept.
  while (fscanf(f, "%f %f %f", &p[0], &p[1], &p[2]) == 3) {
    // fscanf accepts "nan" and "inf" as floats; such a point is dropped and its neighbours are
    // joined directly.
    if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) points.push_back({p[0], p[1], p[2]});
  }
  fclose(f);
  return points;
}

MarkCounts DrawEntityMarks(Canvas& c, const TopViewFrame& frame) {
  MarkCounts counts;
  // Lights first: a spawn point standing under a light stays visible.
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 1; i < entityTable.numEntities; i++) {
      const Entity* ent = &entityTable.entities[i];
      const char* classname = GetKeyValue(ent, "classname");
      // Compares only the first 11 characters, so info_player_start and info_player_deathmatch
      // both match.
      const bool spawn = CompareNoCaseN(classname, "info_player", 11) == 0;
      const bool light = CompareNoCaseN(classname, "light", 5) == 0;
      if (pass == 0 ? !light : !spawn) continue;
      float origin[3];
      GetKeyVector(ent, "origin", origin);
      const float x = frame.PixelX(origin[0]), y = frame.PixelY(origin[1]);
      if (light) {
        Mark(c, x, y, 3, kLightColour);
        counts.lights++;
        continue;
      }
      // The facing of a spawn point: "angle" in degrees, counter-clockwise from +X.
      const float angle = GetKeyFloat(ent, "angle") * static_cast<float>(kPi) / 180.0f;
      // Sine is subtracted because rows grow downwards: angle 90 points up the picture. The
      // longer, wider black line leaves an edge around the coloured one.
      DrawLine(c, x, y, x + 12 * std::cos(angle), y - 12 * std::sin(angle), 4, kOutline);
      DrawLine(c, x, y, x + 11 * std::cos(angle), y - 11 * std::sin(angle), 2, kSpawnColour);
      Mark(c, x, y, 5, kSpawnColour);
      counts.spawns++;
    }
  }
  return counts;
}

void DrawLeakLine(Canvas& c, const TopViewFrame& frame, const std::vector<std::vector<float>>& points) {
  if (points.empty()) return;
  // A single point gives no segment, just the ring below.
  for (size_t i = 0; i + 1 < points.size(); i++) {
    DrawLine(c, frame.PixelX(points[i][0]), frame.PixelY(points[i][1]), frame.PixelX(points[i + 1][0]),
             frame.PixelY(points[i + 1][1]), 3, kLeakColour);
  }
  const float x = frame.PixelX(points[0][0]), y = frame.PixelY(points[0][1]);
  FillDisc(c, x, y, 8, kLeakColour);
  // Black over the red disc leaves a ring 3 pixels wide.
  FillDisc(c, x, y, 5, kOutline);
}

int DrawScaleBar(Canvas& c, const TopViewFrame& frame) {
  // The longest power of two of world units whose bar stays within a quarter of the picture.
  int units = 1;
  while (units < (1 << 20) && 2 * units * frame.pixelsPerUnit <= c.width / 4.0f) units *= 2;
  // At width 1024 and 0.5 pixels per unit, the quarter is 256 pixels, so units stops at 512 and
  // length is 256. The cap of 1 << 20 ends the doubling when the scale is tiny.
  const int length = static_cast<int>(std::lround(units * frame.pixelsPerUnit));
  const int x = frame.margin, y = c.height - frame.margin / 2 - 4;
  FillRect(c, x - 1, y - 1, x + length + 1, y + 5, kOutline);
  FillRect(c, x, y, x + length, y + 4, kBarColour);
  // The last tick starts at length - 2, so its right edge meets the bar's end.
  for (int tick : {0, length / 2, length - 2}) FillRect(c, x + tick, y - 5, x + tick + 2, y, kBarColour);
  DrawDigits(c, x + length + 8, y - 4, std::to_string(units), 2, kBarColour);
  return units;
}

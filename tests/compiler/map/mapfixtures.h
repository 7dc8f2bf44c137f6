// Helpers for the map reader and shader tests: a clean start, small images and brush text.
#pragma once

#include <jpeglib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/entities.h"
#include "common/state.h"
#include "common/tokenizer.h"
#include "common/vfs.h"
#include "compiler/geometry/planes.h"
#include "compiler/map/mapfile.h"
#include "compiler/shaders/shaders.h"
#include "feedback/feedback.h"
#include "tests/support/jpegwriter.h"
#include "tests/support/mapsource.h"
#include "tests/support/tgawriter.h"

inline void ResetMapReading() { ResetAllState(); }

// Six classic sides of the box mins..maxs, in the order +Z, -X, +Y, -Z, +X, -Y.
inline std::string ClassicBox(const float mins[3], const float maxs[3],
                              const std::string& rest = "base/wall 0 0 0 1 1") {
  return mapsource::BoxBrushText(mins, maxs, rest, mapsource::kMixedOrder);
}

// Six walls 16 thick around the inside box mins..maxs. With gapBottom < gapTop the +X wall leaves a
// gap between those heights across its whole width: the room leaks.
inline std::string RoomBrushes(const float mins[3], const float maxs[3],
                               const std::string& rest = "base/wall 0 0 0 1 1", float gapBottom = 0, float gapTop = 0) {
  std::string out;
  for (int axis = 0; axis < 3; axis++) {
    for (int sign : {-1, 1}) {
      float lo[3] = {mins[0] - 16, mins[1] - 16, mins[2] - 16};
      float hi[3] = {maxs[0] + 16, maxs[1] + 16, maxs[2] + 16};
      if (sign < 0)
        hi[axis] = mins[axis];
      else
        lo[axis] = maxs[axis];
      if (axis == 0 && sign > 0 && gapBottom < gapTop) {
        const float below[3] = {hi[0], hi[1], gapBottom}, above[3] = {lo[0], lo[1], gapTop};
        out += ClassicBox(lo, below, rest) + ClassicBox(above, hi, rest);
        continue;
      }
      out += ClassicBox(lo, hi, rest);
    }
  }
  return out;
}

// A sealed room with a player start, the world keys given.
inline std::string SealedRoom(const std::string& worldKeys, float size = 256) {
  const float mins[3] = {0, 0, 0}, maxs[3] = {size, size, 128};
  return "{\n\"classname\" \"worldspawn\"\n" + worldKeys + RoomBrushes(mins, maxs) +
         "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"32 32 32\"\n}\n";
}

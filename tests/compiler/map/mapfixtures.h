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

inline void ResetMapReading() { ResetAllState(); }

// An uncompressed 32-bit TGA of one colour (bottom-up rows).
inline std::vector<unsigned char> SolidTga(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> out(18, 0);
  out[2] = 2;
  out[12] = static_cast<unsigned char>(width);
  out[13] = static_cast<unsigned char>(width >> 8);
  out[14] = static_cast<unsigned char>(height);
  out[15] = static_cast<unsigned char>(height >> 8);
  out[16] = 32;
  out[17] = 8;
  for (int i = 0; i < width * height; i++) {
    out.push_back(b);
    out.push_back(g);
    out.push_back(r);
    out.push_back(255);
  }
  return out;
}

// One side of a classic brush: three points on the plane with outward normal n (an axis,
// +-1) at distance d, the texture and the rest of the line.
inline std::string AxialSide(int axis, int sign, float d, const std::string& rest) {
  // (p + u) (p) (p + v) with u x v = the outward normal.
  static const int kU[3][2][3] = {{{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}}};
  const int* u = kU[axis][sign > 0 ? 1 : 0];
  int v[3] = {0, 0, 0};
  // v = n x u
  int n[3] = {0, 0, 0};
  n[axis] = sign;
  v[0] = n[1] * u[2] - n[2] * u[1];
  v[1] = n[2] * u[0] - n[0] * u[2];
  v[2] = n[0] * u[1] - n[1] * u[0];
  float p[3] = {0, 0, 0};
  p[axis] = d * static_cast<float>(sign);
  char text[256];
  snprintf(text, sizeof(text), "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s", p[0] + 64 * u[0], p[1] + 64 * u[1],
           p[2] + 64 * u[2], p[0], p[1], p[2], p[0] + 64 * v[0], p[1] + 64 * v[1], p[2] + 64 * v[2], rest.c_str());
  return text;
}

// Six classic sides of the box mins..maxs, in the order +Z, -X, +Y, -Z, +X, -Y.
inline std::string ClassicBox(const float mins[3], const float maxs[3],
                              const std::string& rest = "base/wall 0 0 0 1 1") {
  std::string text = "{\n";
  const int order[6][2] = {{2, 1}, {0, -1}, {1, 1}, {2, -1}, {0, 1}, {1, -1}};
  for (const auto& o : order) {
    float d = o[1] > 0 ? maxs[o[0]] : -mins[o[0]];
    text += AxialSide(o[0], o[1], d, rest) + "\n";
  }
  return text + "}\n";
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

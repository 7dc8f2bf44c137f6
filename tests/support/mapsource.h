// Map source text for tests and benchmarks that compile maps: axial box sides and boxes,
// patches, entities and a sealed room, in the classic brush format.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mapsource {

struct Box {
  std::array<float, 3> mins, maxs;
  std::string texture = "base/wall";
  std::string flags = "";  // content, surface flags and value, or empty
};

// One side of an axial box brush: (p + 64u) (p) (p + 64v), three points on the plane whose
// outward normal is +axis (sign 1) or -axis (sign -1) at distance d along that normal (u x v is
// the normal), then rest: the texture and what follows it on the line. No line end.
inline std::string AxialSide(int axis, int sign, float d, const std::string& rest) {
  static const int kU[3][2][3] = {{{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}}};
  const int* u = kU[axis][sign > 0 ? 1 : 0];
  int n[3] = {0, 0, 0};
  n[axis] = sign;
  int v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
  float p[3] = {0, 0, 0};
  p[axis] = d * static_cast<float>(sign);
  char text[256];
  snprintf(text, sizeof(text), "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) ", p[0] + 64 * u[0], p[1] + 64 * u[1],
           p[2] + 64 * u[2], p[0], p[1], p[2], p[0] + 64 * v[0], p[1] + 64 * v[1], p[2] + 64 * v[2]);
  return text + rest;
}

// The side of a box whose outward normal is +axis (sign 1) or -axis (sign -1).
struct AxialFace {
  int axis, sign;
};
using SideOrder = std::array<AxialFace, 6>;
// +X, -X, +Y, -Y, +Z, -Z.
inline constexpr SideOrder kAxisOrder = {{{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 1}, {2, -1}}};
// +Z, -X, +Y, -Z, +X, -Y: the two sides of an axis never next to each other, so that a reader
// has to sort them.
inline constexpr SideOrder kMixedOrder = {{{2, 1}, {0, -1}, {1, 1}, {2, -1}, {0, 1}, {1, -1}}};

// A brush block of the box mins..maxs in the classic format, its sides in the given order, side i
// followed by rests[i].
inline std::string BoxBrushText(const float mins[3], const float maxs[3], const std::array<std::string, 6>& rests,
                                const SideOrder& order = kAxisOrder) {
  std::string text = "{\n";
  for (size_t i = 0; i < order.size(); i++) {
    const AxialFace& f = order[i];
    text += AxialSide(f.axis, f.sign, f.sign > 0 ? maxs[f.axis] : -mins[f.axis], rests[i]) + "\n";
  }
  return text + "}\n";
}

// The same with one rest for every side.
inline std::string BoxBrushText(const float mins[3], const float maxs[3], const std::string& rest,
                                const SideOrder& order = kAxisOrder) {
  return BoxBrushText(mins, maxs, {rest, rest, rest, rest, rest, rest}, order);
}

// A brush block for the box, its sides in the order +X, -X, +Y, -Y, +Z, -Z.
inline std::string BrushText(const Box& b) {
  return BoxBrushText(b.mins.data(), b.maxs.data(),
                      b.texture + " 0 0 0 0.5 0.5" + (b.flags.empty() ? "" : " ") + b.flags);
}

// A patch block of width x height control points, point(i, j) the control point of column i and
// row j; the source lists them column by column.
inline std::string PatchText(int width, int height, const std::function<std::array<float, 3>(int, int)>& point,
                             const std::string& texture = "base/curve") {
  std::string out =
      "{\npatchDef2\n{\n" + texture + "\n( " + std::to_string(width) + " " + std::to_string(height) + " 0 0 0 )\n(\n";
  for (int i = 0; i < width; i++) {
    out += "( ";
    for (int j = 0; j < height; j++) {
      std::array<float, 3> p = point(i, j);
      char text[128];
      snprintf(text, sizeof(text), "( %g %g %g %g %g ) ", p[0], p[1], p[2], i * 0.5, j * 0.5);
      out += text;
    }
    out += ")\n";
  }
  return out + ")\n}\n}\n";
}

struct MapEntity {
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<Box> brushes = {};
  std::vector<std::string> blocks = {};  // brush or patch blocks written as they are
};

inline std::string MapText(const std::vector<MapEntity>& ents) {
  std::string out;
  for (const MapEntity& e : ents) {
    out += "{\n";
    for (const auto& [k, v] : e.keys) out += "\"" + k + "\" \"" + v + "\"\n";
    for (const Box& b : e.brushes) out += BrushText(b);
    for (const std::string& block : e.blocks) out += block;
    out += "}\n";
  }
  return out;
}

// Floor, ceiling and four walls 16 thick around the inside box.
inline std::vector<Box> Room(std::array<float, 3> mins, std::array<float, 3> maxs,
                             const std::string& texture = "base/wall") {
  const float w = 16;
  return {
      {{mins[0] - w, mins[1] - w, mins[2] - w}, {maxs[0] + w, maxs[1] + w, mins[2]}, texture},
      {{mins[0] - w, mins[1] - w, maxs[2]}, {maxs[0] + w, maxs[1] + w, maxs[2] + w}, texture},
      {{mins[0] - w, mins[1] - w, mins[2]}, {mins[0], maxs[1] + w, maxs[2]}, texture},
      {{maxs[0], mins[1] - w, mins[2]}, {maxs[0] + w, maxs[1] + w, maxs[2]}, texture},
      {{mins[0], mins[1] - w, mins[2]}, {maxs[0], mins[1], maxs[2]}, texture},
      {{mins[0], maxs[1], mins[2]}, {maxs[0], maxs[1] + w, maxs[2]}, texture},
  };
}

inline MapEntity Light(const std::string& origin) { return {{{"classname", "light"}, {"origin", origin}}}; }

}  // namespace mapsource

// Map source text for tests that compile maps through the binary: axial boxes, entities and a
// sealed room, in the classic brush format.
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

// A brush block for the box, its sides in the order +X, -X, +Y, -Y, +Z, -Z.
inline std::string BrushText(const Box& b) {
  std::string out = "{\n";
  const int tangents[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  for (int axis = 0; axis < 3; axis++) {
    for (int sign : {1, -1}) {
      int a = tangents[axis][0], c = tangents[axis][1];
      if (sign < 0) std::swap(a, c);
      float p1[3] = {0, 0, 0};
      p1[axis] = sign > 0 ? b.maxs[axis] : b.mins[axis];
      float p0[3] = {p1[0], p1[1], p1[2]}, p2[3] = {p1[0], p1[1], p1[2]};
      p0[a] += 64;
      p2[c] += 64;
      char line[256];
      snprintf(line, sizeof(line), "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 0.5 0.5%s%s\n", p0[0], p0[1], p0[2],
               p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], b.texture.c_str(), b.flags.empty() ? "" : " ",
               b.flags.c_str());
      out += line;
    }
  }
  return out + "}\n";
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

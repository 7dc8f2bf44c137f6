// Shader information: what the compiler needs to know about a shader (its content and surface
// flags and its compiler keywords), and the content and surface flag values.
#pragma once

#include <cstdint>

#include "compiler/geometry/vecmath.h"

constexpr int CONTENTS_SOLID = 0x1;
constexpr int CONTENTS_LAVA = 0x8;
constexpr int CONTENTS_SLIME = 0x10;
constexpr int CONTENTS_WATER = 0x20;
constexpr int CONTENTS_FOG = 0x40;
constexpr int CONTENTS_AREAPORTAL = 0x8000;
constexpr int CONTENTS_PLAYERCLIP = 0x10000;
constexpr int CONTENTS_MONSTERCLIP = 0x20000;
constexpr int CONTENTS_CLUSTERPORTAL = 0x100000;
constexpr int CONTENTS_DONOTENTER = 0x200000;
constexpr int CONTENTS_BOTCLIP = 0x400000;
constexpr int CONTENTS_ORIGIN = 0x1000000;
constexpr int CONTENTS_DETAIL = 0x8000000;
constexpr int CONTENTS_STRUCTURAL = 0x10000000;
constexpr int CONTENTS_TRANSLUCENT = 0x20000000;
constexpr int CONTENTS_NODROP = static_cast<int>(0x80000000u);
// Lava, slime and water together.
constexpr int CONTENTS_LIQUID = CONTENTS_LAVA | CONTENTS_SLIME | CONTENTS_WATER;

constexpr int SURF_NODAMAGE = 0x1;
constexpr int SURF_SLICK = 0x2;
constexpr int SURF_SKY = 0x4;
constexpr int SURF_LADDER = 0x8;
constexpr int SURF_NOIMPACT = 0x10;
constexpr int SURF_NOMARKS = 0x20;
constexpr int SURF_FLESH = 0x40;
constexpr int SURF_NODRAW = 0x80;
constexpr int SURF_HINT = 0x100;
constexpr int SURF_NOLIGHTMAP = 0x400;
constexpr int SURF_POINTLIGHT = 0x800;
constexpr int SURF_METALSTEPS = 0x1000;
constexpr int SURF_NOSTEPS = 0x2000;
constexpr int SURF_NONSOLID = 0x4000;
constexpr int SURF_LIGHTFILTER = 0x8000;
constexpr int SURF_ALPHASHADOW = 0x10000;
constexpr int SURF_NODLIGHT = 0x20000;
constexpr int SURF_DUST = 0x40000;

// Room of a shader name or image path, zero terminator included.
constexpr int SHADER_NAME_CHARS = 64;

// One shader. The member initialisers are the defaults of a new record.
struct ShaderInfo {
  char shader[SHADER_NAME_CHARS] = {};
  int surfaceFlags = 0;
  int contentFlags = CONTENTS_SOLID;
  int value = 0;  // light emitted by the surface
  char backShader[SHADER_NAME_CHARS] = {};
  char flareShader[SHADER_NAME_CHARS] = {};
  float subdivisions = 0.0f;
  float backsplashFraction = 0.05f;
  float backsplashDistance = 24.0f;
  float lightSubdivide = 0.0f;
  int lightmapSampleSize = 0;  // 0: the stage's sample size
  bool hasPasses = false;
  bool globalTexture = false;
  bool twoSided = false;
  bool autosprite = false;
  bool forceTraceLight = false;
  bool forceVLight = false;
  bool patchShadows = false;
  bool vertexShadows = false;
  bool noVertexShadows = false;
  bool forceSunLight = false;
  bool notjunc = false;
  float vertexScale = 1.0f;
  char editorImage[SHADER_NAME_CHARS] = {};
  char lightImage[SHADER_NAME_CHARS] = {};
  Vec3 color = {};         // summed image colour, largest component 1
  Vec3 averageColor = {};  // mean R, G, B of the image, 0-255 scale
  int width = 0;           // 0: image not loaded yet
  int height = 0;
  uint8_t* pixels = nullptr;  // RGBA
  Vec3 sunLight = {};         // colour times intensity
  Vec3 sunDirection = {};
};

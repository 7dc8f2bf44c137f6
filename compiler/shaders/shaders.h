// Shader information: what the compiler needs to know about a shader (its content and surface
// flags and its compiler keywords), and the content and surface flag values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  // With -meta: faces of the shader merge even when they are not coplanar (zcomp_nonplanar).
  bool nonplanar = false;
  // With -meta: texture coordinates by projection (zcomp_tcgen): s = p . tcGenAxes[0] / |axis|^2,
  // t likewise, so each axis is as long as one repeat of the image.
  bool tcGen = false;
  Vec3 tcGenAxes[2] = {};
  float vertexScale = 1.0f;
  char editorImage[SHADER_NAME_CHARS] = {};
  char lightImage[SHADER_NAME_CHARS] = {};
  Vec3 color = {};         // summed image colour, largest component 1
  Vec3 averageColor = {};  // mean R, G, B of the image, 0-255 scale
  int width = 0;           // 0: image not loaded yet
  int height = 0;
  std::vector<uint8_t> pixels;  // RGBA, width x height
  Vec3 sunLight = {};           // colour times intensity
  Vec3 sunDirection = {};
  // A soft sun (zcomp_sunext): its angular radius in degrees and the directions it is sampled
  // by; zcomp_sun's sun has 0 and 1.
  float sunDeviance = 0.0f;
  int sunSamples = 1;
  // The light of the sky (zcomp_skylight): the amount (0: none) and the number of rings of
  // elevation its dome is divided into.
  float skyLight = 0.0f;
  int skyLightIterations = 0;
  // zcomp_lightrgb: the colour of the shader's emitted light in place of its image's, largest
  // component 1.
  bool hasLightRGB = false;
  Vec3 lightRGB = {};
  // zcomp_shadeangle: surfaces of the shader are lit with normals smoothed across neighbours whose
  // planes meet within this many degrees (0: each face its own plane's normal).
  float shadeAngle = 0.0f;
  float lightmapBrightness = 1.0f;  // zcomp_lightmapbrightness: scales the lightmap light
  // zcomp_texturesize: the image size texture coordinates are computed with (0: the image's).
  float textureWidth = 0.0f;
  float textureHeight = 0.0f;
  bool noFog = false;  // zcomp_nofog: never put in a fog
  // zcomp_bounce (or zcomp_bouncescale): scales the light the shader's surfaces re-emit as bounced
  // light (-light -bounce); 0: none.
  float bounceScale = 1.0f;
};

// The largest zcomp_bounce (and -bouncescale): more only saturates what the bounced light reaches.
constexpr float MAX_BOUNCE_SCALE = 100.0f;

// Limits of the light keywords' counts; larger values are warned about and brought down.
constexpr int MAX_SKY_LIGHT_ITERATIONS = 32;
constexpr int MAX_SUN_SAMPLES = 256;
constexpr float MAX_SUN_DEVIANCE = 90.0f;

// The size texture coordinates of the shader's faces are computed with: its zcomp_texturesize,
// else its image's size; 1 for a shader without either (or without a record).
inline void TextureCoordinateSize(const ShaderInfo* si, float& width, float& height) {
  width = height = 1.0f;
  if (!si) return;
  if (si->textureWidth > 0.0f) {
    width = si->textureWidth;
    height = si->textureHeight;
  } else {
    if (si->width > 0) width = static_cast<float>(si->width);
    if (si->height > 0) height = static_cast<float>(si->height);
  }
}

// The colour of the light the shader emits (surface light, sky light): its zcomp_lightrgb, else
// its image's colour; largest component 1.
inline Vec3 ShaderLightColor(const ShaderInfo& si) { return si.hasLightRGB ? si.lightRGB : si.color; }

// Most shader records one stage may hold.
constexpr int MAX_SURFACE_INFO = 3192;

// One row of a surfaceparm table: the flags a "surfaceparm" name adds.
struct SurfaceParm {
  const char* name;
  bool clearsSolid;  // removes CONTENTS_SOLID after the flags are added
  int surfaceFlags;
  int contentFlags;
};

// The built-in surfaceparm table, in search order.
extern const SurfaceParm surfaceParms[];
extern const int numSurfaceParms;

// The built-in row of that name (ignoring case), or null.
const SurfaceParm* FindSurfaceParm(const char* name);

// A custom parameter read from "scripts/custinfoparms.txt"; it never clears solid.
struct CustomSurfaceParm {
  std::string name;
  int surfaceFlags = 0;
  int contentFlags = 0;
};
// The custom row of that name (ignoring case), or null.
const CustomSurfaceParm* FindCustomSurfaceParm(const char* name);
int NumCustomSurfaceParms();
// Reads "scripts/custinfoparms.txt" (first copy) when it exists, replacing the custom rows.
void LoadCustomSurfaceParms();
void ResetCustomSurfaceParms();

// The shader table: every record in creation order, never removed.
int NumShaderInfo();
ShaderInfo* ShaderInfoAt(int index);
// A new record with the defaults, appended to the table; fatal "MAX_SURFACE_INFO" when full.
ShaderInfo* NewShaderInfo();
// Makes the record at that index findable by its name (an earlier record of the same name
// stays the one found).
void RegisterShaderName(int index);
// Copies a name into a 64-byte record field; fatal, naming the text and the field, when it
// does not fit (63 characters at most).
void CopyShaderName(char (&field)[SHADER_NAME_CHARS], const std::string& text, const char* what);
// Looks a shader up by name: the extension is removed and case is ignored; the first record of
// that name wins. A missing shader gets a new default record. The record's image is loaded on
// first use (see LoadShaderImage).
ShaderInfo* FindShaderInfo(const std::string& name);
// Loads the record's light image and editor image and sets width, height, pixels, color and
// averageColor; a shader without any image gets 64 x 64 white pixels.
void LoadShaderImage(ShaderInfo* si);
// Between these two calls images are read and measured when a shader is first looked up (width
// and height from the file's header), and decoded together on the worker threads by
// FinishShaderImageBatch (pixels, color, averageColor; a decoder error is fatal there, the
// first in lookup order).
void BeginShaderImageBatch();
void FinishShaderImageBatch();

// Parses one shader script text already opened in the tokenizer, appending records.
void ParseShaderScript();
// Reads the custom parameters when -custinfoparms was given, then every script named by every
// "scripts/shaderlist.txt"; prints the record count.
void LoadShaderScripts(bool customParms);

// Empties the shader table (releasing the images) and the custom rows.
void ResetShaderInfo();

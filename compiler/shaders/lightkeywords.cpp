#include "compiler/shaders/lightkeywords.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/tokenizer.h"
#include "compiler/geometry/vecmath.h"
#include "compiler/shaders/shaders.h"

namespace {

// Amounts of light and factors above these are surely mistakes; they would only overflow.
constexpr double kMaxLightAmount = 1e6;
constexpr double kMaxBrightness = 1000.0;
constexpr double kMaxShadeAngle = 180.0;
constexpr double kMaxTextureSize = 65536.0;

// The values of one keyword as they were read, for the messages and the checks.
struct KeywordValues {
  const char* keyword;
  int line = 0;      // the keyword's
  std::string text;  // the tokens read, separated by blanks
  std::vector<double> numbers;
};

void Warn(const ShaderInfo* si, const KeywordValues& v, const char* problem) {
  Print("WARNING: %s \"%s\" in shader %s (%s, line %i): %s\n", v.keyword, v.text.c_str(), si->shader,
        CurrentScriptName(), v.line, problem);
}

// Reads count values from the keyword's line. False, after a warning saying what the keyword
// takes (form), when the line holds fewer or one of them is not a finite number.
bool ReadValues(const ShaderInfo* si, const char* keyword, int count, const char* form, KeywordValues& v) {
  v.keyword = keyword;
  v.line = tokenizer.scriptLine;  // reading on looks at the next line's token
  bool numbers = true;
  for (int i = 0; i < count && TokenOnLine(); i++) {
    NextToken(false);
    if (!v.text.empty()) v.text += ' ';
    v.text += tokenizer.token;
    char* end = nullptr;
    const double value = strtod(tokenizer.token, &end);
    if (end == tokenizer.token || *end != 0 || !std::isfinite(value)) numbers = false;
    v.numbers.push_back(value);
  }
  if (numbers && static_cast<int>(v.numbers.size()) == count) return true;
  Warn(si, v, (std::string("it takes ") + form + ": ignored").c_str());
  return false;
}

bool IsWhole(double v) { return v == std::floor(v); }

// A count that must be a whole number from 1 to most: false (ignored, with a warning) when it is
// not a whole number or below 1, brought down to most (with a warning) when above it.
bool ReadCount(const ShaderInfo* si, const KeywordValues& v, double value, int most, const char* what, int& out) {
  if (!IsWhole(value) || value < 1.0) {
    Warn(si, v,
         (std::string(what) + " must be a whole number from 1 to " + std::to_string(most) + ": ignored").c_str());
    return false;
  }
  if (value > most) {
    Warn(si, v, (std::string(what) + " is above " + std::to_string(most) + ": using " + std::to_string(most)).c_str());
    value = most;
  }
  out = static_cast<int>(value);
  return true;
}

// A colour of three values: none below 0, not all 0.
bool IsColour(const double* c) { return c[0] >= 0.0 && c[1] >= 0.0 && c[2] >= 0.0 && c[0] + c[1] + c[2] > 0.0; }

void ReadSkyLight(ShaderInfo* si) {
  KeywordValues v;
  if (!ReadValues(si, "zcomp_skylight", 2, "AMOUNT ITERATIONS", v)) return;
  if (v.numbers[0] < 0.0 || v.numbers[0] > kMaxLightAmount) {
    Warn(si, v, "AMOUNT must be from 0 to 1000000: ignored");
    return;
  }
  int iterations = 0;
  if (!ReadCount(si, v, v.numbers[1], MAX_SKY_LIGHT_ITERATIONS, "ITERATIONS", iterations)) return;
  si->skyLight = static_cast<float>(v.numbers[0]);
  si->skyLightIterations = iterations;
  si->surfaceFlags |= SURF_SKY;
}

void ReadSunExt(ShaderInfo* si) {
  KeywordValues v;
  if (!ReadValues(si, "zcomp_sunext", 8, "R G B INTENSITY DEGREES ELEVATION DEVIANCE SAMPLES", v)) return;
  const double* n = v.numbers.data();
  if (!IsColour(n)) {
    Warn(si, v, "R G B must be a colour (none below 0, not all 0): ignored");
    return;
  }
  if (n[3] < 0.0 || n[3] > kMaxLightAmount) {
    Warn(si, v, "INTENSITY must be from 0 to 1000000: ignored");
    return;
  }
  double deviance = n[6];
  if (deviance < 0.0) {
    Warn(si, v, "DEVIANCE is below 0: ignored");
    return;
  }
  if (deviance > MAX_SUN_DEVIANCE) {
    Warn(si, v, "DEVIANCE is above 90 degrees: using 90");
    deviance = MAX_SUN_DEVIANCE;
  }
  int samples = 0;
  if (!ReadCount(si, v, n[7], MAX_SUN_SAMPLES, "SAMPLES", samples)) return;
  const Vec3 colour = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
  SetShaderSun(si, colour, static_cast<float>(n[3]), n[4], n[5]);
  si->sunDeviance = static_cast<float>(deviance);
  si->sunSamples = samples;
}

void ReadLightRGB(ShaderInfo* si) {
  KeywordValues v;
  if (!ReadValues(si, "zcomp_lightrgb", 3, "R G B", v)) return;
  if (!IsColour(v.numbers.data())) {
    Warn(si, v, "it must be a colour (none below 0, not all 0): ignored");
    return;
  }
  Vec3 colour = {static_cast<float>(v.numbers[0]), static_cast<float>(v.numbers[1]), static_cast<float>(v.numbers[2])};
  NormalizeColor(colour);
  si->hasLightRGB = true;
  si->lightRGB = colour;
}

void ReadShadeAngle(ShaderInfo* si) {
  KeywordValues v;
  if (!ReadValues(si, "zcomp_shadeangle", 1, "DEGREES", v)) return;
  if (v.numbers[0] < 0.0 || v.numbers[0] > kMaxShadeAngle) {
    Warn(si, v, "DEGREES must be from 0 to 180: ignored");
    return;
  }
  si->shadeAngle = static_cast<float>(v.numbers[0]);
}

void ReadLightmapBrightness(ShaderInfo* si) {
  KeywordValues v;
  if (!ReadValues(si, "zcomp_lightmapbrightness", 1, "a factor", v)) return;
  if (v.numbers[0] < 0.0 || v.numbers[0] > kMaxBrightness) {
    Warn(si, v, "the factor must be from 0 to 1000: ignored");
    return;
  }
  si->lightmapBrightness = static_cast<float>(v.numbers[0]);
}

void ReadTextureSize(ShaderInfo* si) {
  KeywordValues v;
  if (!ReadValues(si, "zcomp_texturesize", 2, "WIDTH HEIGHT", v)) return;
  for (double size : v.numbers) {
    if (!(size > 0.0) || size > kMaxTextureSize) {
      Warn(si, v, "WIDTH and HEIGHT must be above 0 and at most 65536: ignored");
      return;
    }
  }
  si->textureWidth = static_cast<float>(v.numbers[0]);
  si->textureHeight = static_cast<float>(v.numbers[1]);
}

struct LightKeyword {
  const char* name;
  void (*read)(ShaderInfo* si);
};
const LightKeyword kLightKeywords[] = {
    {"zcomp_skylight", ReadSkyLight},
    {"zcomp_sunext", ReadSunExt},
    {"zcomp_lightrgb", ReadLightRGB},
    {"zcomp_shadeangle", ReadShadeAngle},
    {"zcomp_lightmapbrightness", ReadLightmapBrightness},
    {"zcomp_texturesize", ReadTextureSize},
    // As "surfaceparm nolightmap": the engine reads the flag in the level too.
    {"zcomp_nolightmap", [](ShaderInfo* si) { si->surfaceFlags |= SURF_NOLIGHTMAP; }},
    {"zcomp_nofog", [](ShaderInfo* si) { si->noFog = true; }},
};

}  // namespace

bool ReadLightKeyword(ShaderInfo* si) {
  for (const LightKeyword& keyword : kLightKeywords) {
    if (CompareNoCase(tokenizer.token, keyword.name) == 0) {
      keyword.read(si);
      return true;
    }
  }
  return false;
}

void SetShaderSun(ShaderInfo* si, Vec3 colour, float intensity, double degrees, double elevation) {
  NormalizeVector(colour);
  si->sunLight = VectorScale(colour, intensity);
  const double a = degrees / 180.0 * kPi;
  const double e = elevation / 180.0 * kPi;
  si->sunDirection = {static_cast<float>(cos(a) * cos(e)), static_cast<float>(sin(a) * cos(e)),
                      static_cast<float>(sin(e))};
  si->surfaceFlags |= SURF_SKY;
  // A sun of its own: zcomp_sun's has no size; zcomp_sunext gives it one after this.
  si->sunDeviance = 0.0f;
  si->sunSamples = 1;
}

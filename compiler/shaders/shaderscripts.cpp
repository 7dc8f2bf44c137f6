// Reading shader scripts: the shader lists, the keywords of one shader, the surfaceparm
// tables and the custom parameter file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/console.h"
#include "common/paths.h"
#include "common/tokenizer.h"
#include "common/vfs.h"
#include "compiler/shaders/lightkeywords.h"
#include "compiler/shaders/shaders.h"

const SurfaceParm surfaceParms[] = {
    {"water", true, 0, CONTENTS_WATER},
    {"slime", true, 0, CONTENTS_SLIME},
    {"lava", true, 0, CONTENTS_LAVA},
    {"playerclip", true, 0, CONTENTS_PLAYERCLIP},
    {"monsterclip", true, 0, CONTENTS_MONSTERCLIP},
    {"nodrop", true, 0, CONTENTS_NODROP},
    {"nonsolid", true, SURF_NONSOLID, 0},
    {"origin", true, 0, CONTENTS_ORIGIN},
    {"trans", false, 0, CONTENTS_TRANSLUCENT},
    {"detail", false, 0, CONTENTS_DETAIL},
    {"structural", false, 0, CONTENTS_STRUCTURAL},
    {"areaportal", true, 0, CONTENTS_AREAPORTAL},
    {"clusterportal", true, 0, CONTENTS_CLUSTERPORTAL},
    {"donotenter", true, 0, CONTENTS_DONOTENTER},
    {"botclip", true, 0, CONTENTS_BOTCLIP},
    {"fog", true, 0, CONTENTS_FOG},
    {"sky", false, SURF_SKY, 0},
    {"lightfilter", false, SURF_LIGHTFILTER, 0},
    {"alphashadow", false, SURF_ALPHASHADOW, 0},
    {"hint", false, SURF_HINT, 0},
    {"slick", false, SURF_SLICK, 0},
    {"noimpact", false, SURF_NOIMPACT, 0},
    {"nomarks", false, SURF_NOMARKS, 0},
    {"ladder", false, SURF_LADDER, 0},
    {"nodamage", false, SURF_NODAMAGE, 0},
    {"metalsteps", false, SURF_METALSTEPS, 0},
    {"flesh", false, SURF_FLESH, 0},
    {"nosteps", false, SURF_NOSTEPS, 0},
    {"nodraw", false, SURF_NODRAW, 0},
    {"pointlight", false, SURF_POINTLIGHT, 0},
    {"nolightmap", false, SURF_NOLIGHTMAP, 0},
    {"nodlight", false, SURF_NODLIGHT, 0},
    {"dust", false, SURF_DUST, 0},
};
const int numSurfaceParms = static_cast<int>(sizeof(surfaceParms) / sizeof(surfaceParms[0]));

namespace {

constexpr char kCustomParmsFile[] = "scripts/custinfoparms.txt";
constexpr char kShaderList[] = "scripts/shaderlist.txt";

// An image path with ".tga" added when it has no extension.
std::string WithDefaultExtension(const char* path) {
  std::string name = path;
  AddDefaultExtension(name, ".tga");
  return name;
}

// The custom rows; the list grows as needed.
std::vector<CustomSurfaceParm> g_customParms;

// Reads "name value" pairs (value hexadecimal, on the name's line) until "}"; false when the
// text ends first.
bool ReadCustomBlock(bool contents) {
  MatchToken("{");
  for (;;) {
    if (!NextToken(true)) return false;
    if (strcmp(tokenizer.token, "}") == 0) return true;
    CustomSurfaceParm row;
    row.name = tokenizer.token;
    NextToken(false);
    unsigned value = 0;
    if (sscanf(tokenizer.token, "%x", &value) != 1) value = 0;
    if (contents)
      row.contentFlags = static_cast<int>(value);
    else
      row.surfaceFlags = static_cast<int>(value);
    g_customParms.push_back(row);
  }
}

// The value of a keyword: the next token on the keyword's line.
const char* KeywordValue() {
  NextToken(false);
  return tokenizer.token;
}

void ApplySurfaceParm(ShaderInfo* si, const char* name) {
  if (const SurfaceParm* row = FindSurfaceParm(name)) {
    si->surfaceFlags |= row->surfaceFlags;
    si->contentFlags |= row->contentFlags;
    if (row->clearsSolid) si->contentFlags &= ~CONTENTS_SOLID;
    return;
  }
  if (const CustomSurfaceParm* row = FindCustomSurfaceParm(name)) {
    si->surfaceFlags |= row->surfaceFlags;
    si->contentFlags |= row->contentFlags;
    return;
  }
  if (CompareNoCaseN(name, "vxe", 3) != 0) Print("Unknown surfaceparm: \"%s\"\n", name);
}

void SkipRestOfLine() {
  while (TokenOnLine()) NextToken(false);
}

void ParseSun(ShaderInfo* si) {
  Vec3 colour;
  for (int i = 0; i < 3; i++) colour[i] = static_cast<float>(atof(KeywordValue()));
  float intensity = static_cast<float>(atof(KeywordValue()));
  double degrees = atof(KeywordValue());
  double elevation = atof(KeywordValue());
  SetShaderSun(si, colour, intensity, degrees, elevation);
}

void ParseLightmapSampleSize(ShaderInfo* si) {
  int size = atoi(KeywordValue());
  if (size < 1) {
    Print(
        "WARNING: zcomp_lightmapsamplesize %s in shader %s on line %i is below 1: using the stage's sample "
        "size\n",
        tokenizer.token, si->shader, tokenizer.scriptLine);
    size = 0;
  }
  si->lightmapSampleSize = size;
}

// zcomp_bounce F and its synonym zcomp_bouncescale F; a value that is missing, is no number or
// lies below 0 is warned about and the shader keeps the default; one above MAX_BOUNCE_SCALE is
// warned about and brought down to it.
void ParseBounce(ShaderInfo* si, const char* keyword) {
  const int line = tokenizer.scriptLine;
  const std::string value = TokenOnLine() ? KeywordValue() : "";
  char* end = nullptr;
  const double v = strtod(value.c_str(), &end);
  if (value.empty() || *end != 0 || !std::isfinite(v) || v < 0.0) {
    Print("WARNING: %s \"%s\" in shader %s on line %i is not a number of 0 or more: ignored\n", keyword, value.c_str(),
          si->shader, line);
    return;
  }
  if (v > MAX_BOUNCE_SCALE) {
    Print("WARNING: %s \"%s\" in shader %s on line %i is above %g: using %g\n", keyword, value.c_str(), si->shader,
          line, static_cast<double>(MAX_BOUNCE_SCALE), static_cast<double>(MAX_BOUNCE_SCALE));
  }
  si->bounceScale = static_cast<float>(std::min(v, static_cast<double>(MAX_BOUNCE_SCALE)));
}

// "zcomp_tcgen ( sx sy sz ) ( tx ty tz )": the two texture axes, each as long as one repeat of
// the image (the parentheses may be left out). Anything else on the line, fewer numbers, or an
// axis of length 0 is a warning, and the shader keeps the texture coordinates of its faces.
void ParseTcGen(ShaderInfo* si) {
  const int line = tokenizer.scriptLine;
  std::string text;
  std::vector<float> numbers;
  bool bad = false;
  while (TokenOnLine()) {
    NextToken(false);
    if (!text.empty()) text += ' ';
    text += tokenizer.token;
    std::string word = tokenizer.token;
    while (!word.empty() && word.front() == '(') word.erase(word.begin());
    while (!word.empty() && word.back() == ')') word.pop_back();
    if (word.empty()) continue;
    char* end = nullptr;
    double value = strtod(word.c_str(), &end);
    if (*end != 0 || !std::isfinite(value)) {
      bad = true;
      continue;
    }
    numbers.push_back(static_cast<float>(value));
  }
  Vec3 axes[2] = {};
  if (numbers.size() == 6) {
    for (int i = 0; i < 6; i++) axes[i / 3][i % 3] = numbers[i];
  }
  if (bad || numbers.size() != 6 || VectorLength(axes[0]) == 0.0f || VectorLength(axes[1]) == 0.0f) {
    Print(
        "WARNING: zcomp_tcgen \"%s\" in shader %s on line %i is not two texture axes ( sx sy sz ) ( tx ty tz ) "
        "of some length: ignored\n",
        text.c_str(), si->shader, line);
    return;
  }
  si->tcGen = true;
  si->tcGenAxes[0] = axes[0];
  si->tcGenAxes[1] = axes[1];
}

struct FlagKeyword {
  const char* name;
  bool ShaderInfo::*flag;
};
const FlagKeyword kFlagKeywords[] = {
    {"zcomp_tracelight", &ShaderInfo::forceTraceLight},
    {"zcomp_vlight", &ShaderInfo::forceVLight},
    {"zcomp_patchshadows", &ShaderInfo::patchShadows},
    {"zcomp_vertexshadows", &ShaderInfo::vertexShadows},
    {"zcomp_novertexshadows", &ShaderInfo::noVertexShadows},
    {"zcomp_forcesunlight", &ShaderInfo::forceSunLight},
    {"zcomp_notjunc", &ShaderInfo::notjunc},
    {"zcomp_nonplanar", &ShaderInfo::nonplanar},
    {"zcomp_globaltexture", &ShaderInfo::globalTexture},
};

bool Is(const char* keyword) { return CompareNoCase(tokenizer.token, keyword) == 0; }

// A keyword of the shader body that takes values: read reads them (the next tokens of its
// line) into the shader. What is left of the line after them is read as keywords.
struct ValueKeyword {
  const char* name;
  void (*read)(ShaderInfo* si);
};
const ValueKeyword kValueKeywords[] = {
    {"surfaceparm", [](ShaderInfo* si) { ApplySurfaceParm(si, KeywordValue()); }},
    {"vxe_editorimage",
     [](ShaderInfo* si) {
       CopyShaderName(si->editorImage, WithDefaultExtension(KeywordValue()), "Editor image name");
     }},
    {"zcomp_lightimage",
     [](ShaderInfo* si) { CopyShaderName(si->lightImage, WithDefaultExtension(KeywordValue()), "Light image name"); }},
    {"zcomp_surfacelight", [](ShaderInfo* si) { si->value = atoi(KeywordValue()); }},
    {"zcomp_lightsubdivide", [](ShaderInfo* si) { si->lightSubdivide = static_cast<float>(atoi(KeywordValue())); }},
    {"zcomp_lightmapsamplesize", ParseLightmapSampleSize},
    {"zcomp_tcgen", ParseTcGen},
    {"zcomp_vertexscale", [](ShaderInfo* si) { si->vertexScale = static_cast<float>(atof(KeywordValue())); }},
    {"zcomp_backsplash",
     [](ShaderInfo* si) {
       si->backsplashFraction = static_cast<float>(atof(KeywordValue()) * 0.01);
       si->backsplashDistance = static_cast<float>(atof(KeywordValue()));
     }},
    {"zcomp_backshader", [](ShaderInfo* si) { CopyShaderName(si->backShader, KeywordValue(), "Back shader name"); }},
    {"zcomp_flare", [](ShaderInfo* si) { CopyShaderName(si->flareShader, KeywordValue(), "Flare shader name"); }},
    {"light",
     [](ShaderInfo* si) {
       KeywordValue();
       CopyShaderName(si->flareShader, "flareshader", "Flare shader name");
     }},
    {"zcomp_sun", ParseSun},
    {"zcomp_bounce", [](ShaderInfo* si) { ParseBounce(si, "zcomp_bounce"); }},
    {"zcomp_bouncescale", [](ShaderInfo* si) { ParseBounce(si, "zcomp_bouncescale"); }},
    {"tesssize", [](ShaderInfo* si) { si->subdivisions = static_cast<float>(atof(KeywordValue())); }},
    {"cull",
     [](ShaderInfo* si) {
       if (CompareNoCase(KeywordValue(), "none") == 0) si->twoSided = true;
     }},
    {"deformVertexes",
     [](ShaderInfo* si) {
       if (CompareNoCaseN(KeywordValue(), "autosprite", 10) == 0) {
         si->autosprite = true;
         si->contentFlags = CONTENTS_DETAIL;
       }
     }},
};

// Reads the keyword in the token and its values; false when it is none the body knows.
bool ReadKeyword(ShaderInfo* si) {
  for (const ValueKeyword& keyword : kValueKeywords) {
    if (Is(keyword.name)) {
      keyword.read(si);
      return true;
    }
  }
  for (const FlagKeyword& keyword : kFlagKeywords) {
    if (Is(keyword.name)) {
      si->*(keyword.flag) = true;
      return true;
    }
  }
  return false;
}

// A stage block (the "{" read): the shader has passes; their keywords are passed over.
void SkipStage(ShaderInfo* si) {
  si->hasPasses = true;
  while (NextToken(true) && strcmp(tokenizer.token, "}") != 0) {
  }
}

// Reads the keywords of one shader up to its closing brace (or the end of the text). The rest
// of the line of an unknown keyword is passed over.
void ParseShaderBody(ShaderInfo* si) {
  while (NextToken(true)) {
    if (Is("}")) return;
    if (Is("{")) {
      SkipStage(si);
    } else if (!ReadKeyword(si) && !ReadLightKeyword(si)) {
      SkipRestOfLine();
    }
  }
}

}  // namespace

const SurfaceParm* FindSurfaceParm(const char* name) {
  for (const SurfaceParm& row : surfaceParms) {
    if (CompareNoCase(name, row.name) == 0) return &row;
  }
  return nullptr;
}

const CustomSurfaceParm* FindCustomSurfaceParm(const char* name) {
  for (const CustomSurfaceParm& row : g_customParms) {
    if (CompareNoCase(name, row.name.c_str()) == 0) return &row;
  }
  return nullptr;
}

int NumCustomSurfaceParms() { return static_cast<int>(g_customParms.size()); }

void ResetCustomSurfaceParms() { g_customParms.clear(); }

void LoadCustomSurfaceParms() {
  if (CountGameFiles(kCustomParmsFile) == 0) return;
  OpenScript(kCustomParmsFile, 0);
  g_customParms.clear();
  if (!ReadCustomBlock(true)) {
    Print("WARNING: Couldn't find valid custom contentsflag section\n");
    return;
  }
  if (!ReadCustomBlock(false)) Print("WARNING: Couldn't find valid custom surfaceflag section\n");
}

void ParseShaderScript() {
  while (NextToken(true)) {
    ShaderInfo* si = NewShaderInfo();
    CopyShaderName(si->shader, tokenizer.token, "Shader name");
    RegisterShaderName(NumShaderInfo() - 1);
    MatchToken("{");
    ParseShaderBody(si);
  }
}

void LoadShaderScripts(bool customParms) {
  if (customParms) LoadCustomSurfaceParms();

  // Every name once, in the order first met over all the lists.
  std::vector<std::string> names;
  std::unordered_set<std::string> known;
  int lists = CountGameFiles(kShaderList);
  for (int i = 0; i < lists; i++) {
    OpenScript(kShaderList, i);
    while (NextToken(true)) {
      if (known.insert(tokenizer.token).second) names.push_back(tokenizer.token);
    }
  }
  for (const std::string& name : names) {
    OpenScript(("scripts/" + name + ".shader").c_str(), 0);
    ParseShaderScript();
  }
  PrintMessage(MSG_VERBOSE, "%5i shaderInfo\n", NumShaderInfo());
}

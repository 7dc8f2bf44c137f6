// The shader table, lookups by name, and the images that give a shader its size and colour.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/console.h"
#include "common/files.h"
#include "common/images/jpeg.h"
#include "common/images/tga.h"
#include "common/paths.h"
#include "common/state.h"
#include "common/vfs.h"
#include "compiler/shaders/shaders.h"

namespace {

struct ShaderTable {
  std::vector<std::unique_ptr<ShaderInfo>> records;
  // Name folded to upper case (a-z only, like CompareNoCase) -> first record of that name.
  std::unordered_map<std::string, int> firstByName;
};

ShaderTable g_shaders;
const StateReset kReset(STATE_SHADERS, ResetShaderInfo);

std::string FoldName(const char* name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && CompareNoCase(text.c_str() + text.size() - n, suffix) == 0;
}

// Loads one image file: an ordinary file of that name first, then the game files. A name ending
// in ".jpg" (any case) is decoded as JPEG, anything else as TGA. False when neither exists.
bool LoadImageFile(const std::string& name, RgbaImage& image) {
  FileBuffer buffer;
  long size = -1;
  if (IsConfinedGameFileName(name) && FileIsReadable(name)) size = LoadFilePadded(name, buffer);
  if (size < 0) size = LoadGameFile(name, buffer, 0);
  if (size < 0) return false;
  std::string error;
  if (EndsWithNoCase(name, ".jpg")) {
    if (LoadJPEGBuffer(buffer.data(), static_cast<size_t>(size), image, &error) != 0)
      FatalError("LoadJPEG: %s: %s", name.c_str(), error.c_str());
  } else {
    error = DecodeTGA(buffer.data(), static_cast<size_t>(size), name, image);
    if (!error.empty()) FatalError("%s", error.c_str());
  }
  return true;
}

// The name as given, then (when it is missing) with its last three characters replaced by
// "jpg".
bool FindImage(const std::string& name, RgbaImage& image) {
  if (LoadImageFile(name, image)) return true;
  if (name.size() < 3) return false;
  std::string jpg = name.substr(0, name.size() - 3) + "jpg";
  return LoadImageFile(jpg, image);
}

void ImageColours(const RgbaImage& image, Vec3& color, Vec3& averageColor) {
  double sum[3] = {0, 0, 0};
  size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t i = 0; i < count; i++) {
    for (int c = 0; c < 3; c++) sum[c] += image.pixels[i * 4 + c];
  }
  for (int c = 0; c < 3; c++) {
    color[c] = static_cast<float>(sum[c]);
    averageColor[c] = count ? static_cast<float>(sum[c] / static_cast<double>(count)) : 0.0f;
  }
  NormalizeColor(color);
}

std::string WithDefaultTga(const char* path) {
  std::string name = path;
  AddDefaultExtension(name, ".tga");
  return name;
}

}  // namespace

int NumShaderInfo() { return static_cast<int>(g_shaders.records.size()); }

ShaderInfo* ShaderInfoAt(int index) { return g_shaders.records[static_cast<size_t>(index)].get(); }

ShaderInfo* NewShaderInfo() {
  if (NumShaderInfo() == MAX_SURFACE_INFO) FatalError("MAX_SURFACE_INFO");
  g_shaders.records.push_back(std::make_unique<ShaderInfo>());
  return g_shaders.records.back().get();
}

void CopyShaderName(char (&field)[SHADER_NAME_CHARS], const std::string& text, const char* what) {
  if (text.size() >= static_cast<size_t>(SHADER_NAME_CHARS)) {
    FatalError("%s too long (%zu characters, at most %i): %s", what, text.size(), SHADER_NAME_CHARS - 1, text.c_str());
  }
  memset(field, 0, sizeof(field));
  memcpy(field, text.data(), text.size());
}

void LoadShaderImage(ShaderInfo* si) {
  bool lightColours = false;
  RgbaImage image;
  if (si->lightImage[0] && FindImage(si->lightImage, image)) {
    ImageColours(image, si->color, si->averageColor);
    lightColours = true;
  }

  std::vector<std::string> candidates;
  if (si->editorImage[0]) candidates.push_back(WithDefaultTga(si->editorImage));
  candidates.push_back(std::string(si->shader) + ".tga");
  candidates.push_back(std::string(si->shader) + ".TGA");
  for (const std::string& name : candidates) {
    image = RgbaImage();
    if (!FindImage(name, image)) continue;
    si->width = image.width;
    si->height = image.height;
    if (!lightColours) ImageColours(image, si->color, si->averageColor);
    si->pixels = std::move(image.pixels);  // the one copy of the image
    return;
  }

  if (strcmp(si->shader, "noshader") != 0) Print("WARNING: Couldn't find image for shader %s\n", si->shader);
  if (!lightColours) si->color = {1.0f, 1.0f, 1.0f};
  si->width = 64;
  si->height = 64;
  si->pixels.assign(64 * 64 * 4, 255);
}

ShaderInfo* FindShaderInfo(const std::string& name) {
  std::string stripped = name;
  RemoveExtension(stripped);
  std::string folded = FoldName(stripped.c_str());
  auto found = g_shaders.firstByName.find(folded);
  if (found != g_shaders.firstByName.end()) {
    ShaderInfo* si = ShaderInfoAt(found->second);
    if (si->width == 0) LoadShaderImage(si);
    return si;
  }
  // A default record for a texture that no script describes.
  char checked[SHADER_NAME_CHARS];
  CopyShaderName(checked, stripped, "Shader name");
  ShaderInfo* si = NewShaderInfo();
  memcpy(si->shader, checked, sizeof(checked));
  RegisterShaderName(NumShaderInfo() - 1);
  LoadShaderImage(si);
  return si;
}

void RegisterShaderName(int index) { g_shaders.firstByName.emplace(FoldName(ShaderInfoAt(index)->shader), index); }

void ResetShaderInfo() {
  g_shaders.records.clear();
  g_shaders.firstByName.clear();
  ResetCustomSurfaceParms();
}

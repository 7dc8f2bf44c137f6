// The shader table, lookups by name, and the images that give a shader its size and colour.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/files.h"
#include "common/images/jpeg.h"
#include "common/images/tga.h"
#include "common/limits.h"
#include "common/paths.h"
#include "common/state.h"
#include "common/threads.h"
#include "common/vfs.h"
#include "compiler/shaders/shaders.h"

namespace {

// An image file found for a shader, read whole but not decoded yet.
struct ImageFile {
  bool found = false;
  std::string name;
  FileBuffer data;
  size_t size = 0;
};

// The files LoadShaderImage found for one record, and what decoding them reported.
struct ShaderImages {
  ShaderInfo* si = nullptr;
  bool lightColours = false;  // a light image decides the colours
  ImageFile light;
  ImageFile image;
  std::string error;
};

struct ShaderTable {
  std::vector<std::unique_ptr<ShaderInfo>> records;
  // Name folded to upper case (a-z only, like CompareNoCase) -> first record of that name.
  std::unordered_map<std::string, int> firstByName;
  // While a batch is open: the images read and waiting to be decoded, in lookup order.
  bool batching = false;
  std::vector<ShaderImages> pending;
  std::unordered_set<const ShaderInfo*> pendingRecords;
  size_t pendingBytes = 0;  // of the files waiting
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

// Reads one image file: an ordinary file of that name first, then the game files. False when
// neither exists.
bool ReadImageFile(const std::string& name, ImageFile& file) {
  long size = -1;
  if (IsConfinedGameFileName(name) && FileIsReadable(name)) size = LoadFilePadded(name, file.data);
  if (size < 0) size = LoadGameFile(name, file.data, 0);
  if (size < 0) return false;
  file.name = name;
  file.size = static_cast<size_t>(size);
  file.found = true;
  return true;
}

// The name as given, then (when it is missing) with its last three characters replaced by
// "jpg".
bool FindImageFile(const std::string& name, ImageFile& file) {
  if (ReadImageFile(name, file)) return true;
  if (name.size() < 3) return false;
  return ReadImageFile(name.substr(0, name.size() - 3) + "jpg", file);
}

// A name ending in ".jpg" (any case) is decoded as JPEG, anything else as TGA.
bool IsJpegName(const std::string& name) { return EndsWithNoCase(name, ".jpg"); }

// The decoder's error text, empty on success.
std::string DecodeImageFile(const ImageFile& file, RgbaImage& image) {
  if (IsJpegName(file.name)) {
    std::string error;
    if (LoadJPEGBuffer(file.data.data(), file.size, image, &error) == 0) return "";
    return "LoadJPEG: " + file.name + ": " + error;
  }
  return DecodeTGA(file.data.data(), file.size, file.name, image);
}

bool ReadImageSize(const ImageFile& file, int& width, int& height) {
  if (IsJpegName(file.name)) return ReadJPEGSize(file.data.data(), file.size, &width, &height);
  return ReadTGASize(file.data.data(), file.size, &width, &height);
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
  if (NumShaderInfo() == MAX_SURFACE_INFO) {
    LimitExceeded({"MAX_SURFACE_INFO", "MAX_SURFACE_INFO", NumShaderInfo() + 1, MAX_SURFACE_INFO, "shaders", ""});
  }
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

namespace {

// Decodes what LoadShaderImage found: the light image's colours, the shader image's pixels and
// (without a light image) its colours. Writes only the record's own image fields, so records
// may be decoded side by side.
void DecodeShaderImages(ShaderImages& images) {
  ShaderInfo* si = images.si;
  RgbaImage image;
  if (images.light.found) {
    images.error = DecodeImageFile(images.light, image);
    if (!images.error.empty()) return;
    ImageColours(image, si->color, si->averageColor);
    images.light = ImageFile();
  }
  if (!images.image.found) return;
  images.error = DecodeImageFile(images.image, image);
  if (!images.error.empty()) return;
  si->width = image.width;
  si->height = image.height;
  if (!images.lightColours) ImageColours(image, si->color, si->averageColor);
  si->pixels = std::move(image.pixels);  // the one copy of the image
  images.image = ImageFile();
}

// Files read and waiting are decoded once they hold this much, so a batch never holds every
// file of a large map at once.
constexpr size_t kBatchBytes = size_t{16} << 20;

// Decodes the waiting images; the first failure in lookup order is fatal, as when each image
// was decoded at its lookup.
void DecodePendingImages() {
  std::vector<ShaderImages>& pending = g_shaders.pending;
  if (!pending.empty())
    RunWorkItems(static_cast<int>(pending.size()), false,
                 [&pending](int item) { DecodeShaderImages(pending[static_cast<size_t>(item)]); });
  for (const ShaderImages& images : pending) {
    if (!images.error.empty()) FatalError("%s", images.error.c_str());
  }
  g_shaders.pending.clear();
  g_shaders.pendingRecords.clear();
  g_shaders.pendingBytes = 0;
}

}  // namespace

void LoadShaderImage(ShaderInfo* si) {
  if (g_shaders.pendingRecords.count(si)) return;  // read already, decoded when the batch ends
  ShaderImages images;
  images.si = si;
  images.lightColours = si->lightImage[0] && FindImageFile(si->lightImage, images.light);

  std::vector<std::string> candidates;
  if (si->editorImage[0]) candidates.push_back(WithDefaultTga(si->editorImage));
  candidates.push_back(std::string(si->shader) + ".tga");
  candidates.push_back(std::string(si->shader) + ".TGA");
  for (const std::string& name : candidates) {
    if (FindImageFile(name, images.image)) break;
  }

  if (!images.image.found) {
    if (strcmp(si->shader, "noshader") != 0) Print("WARNING: Couldn't find image for shader %s\n", si->shader);
    if (!images.lightColours) {
      si->color = {1.0f, 1.0f, 1.0f};
      si->averageColor = {255.0f, 255.0f, 255.0f};  // the colours of the white image it gets
    }
    si->width = 64;
    si->height = 64;
    si->pixels.assign(64 * 64 * 4, 255);
  }
  if (!images.light.found && !images.image.found) return;

  // In a batch the size comes from the file's header now, the rest when the batch ends; a
  // header that does not read is decoded at once, to fail where it always did.
  if (g_shaders.batching && (!images.image.found || ReadImageSize(images.image, si->width, si->height))) {
    g_shaders.pendingRecords.insert(si);
    g_shaders.pendingBytes += images.light.size + images.image.size;
    g_shaders.pending.push_back(std::move(images));
    if (g_shaders.pendingBytes >= kBatchBytes) DecodePendingImages();
    return;
  }
  DecodeShaderImages(images);
  if (!images.error.empty()) FatalError("%s", images.error.c_str());
}

void BeginShaderImageBatch() { g_shaders.batching = true; }

void FinishShaderImageBatch() {
  g_shaders.batching = false;
  DecodePendingImages();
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
  g_shaders.batching = false;
  g_shaders.pending.clear();
  g_shaders.pendingRecords.clear();
  g_shaders.pendingBytes = 0;
  g_shaders.records.clear();
  g_shaders.firstByName.clear();
  ResetCustomSurfaceParms();
}

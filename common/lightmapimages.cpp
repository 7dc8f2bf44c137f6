/*
 * Turns the global level's packed RGB lightmap bytes into PNG files, one for each whole page. One
 * buffer serves all the pages and is overwritten completely for each.
 */
#include "common/lightmapimages.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/png.h"

int WriteLightmapImages(const std::string& dir, const std::string& name, int scale) {
  if (scale < 1) scale = 1;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) FatalError("Cannot make the lightmap image directory %s: %s", dir.c_str(), error.message().c_str());
  // Integer division drops an incomplete last page, so no read goes past numLightBytes.
  const int pages = level.numLightBytes / LIGHTMAP_PAGE_BYTES;
  const int side = LIGHTMAP_SIZE * scale;
  std::vector<unsigned char> image(static_cast<size_t>(side) * side * 3);
  for (int page = 0; page < pages; page++) {
    const unsigned char* texels = &level.lightBytes[static_cast<size_t>(page) * LIGHTMAP_PAGE_BYTES];
    for (int y = 0; y < side; y++) {
      for (int x = 0; x < side; x++) {
        // Dividing by scale repeats the nearest texel without blending: at scale 2, pixel x 5, y 3
        // reads column 2 of row 1, byte 3 * (128 + 2) = 390.
        const unsigned char* t = texels + 3 * ((y / scale) * LIGHTMAP_SIZE + x / scale);
        unsigned char* p = &image[3 * (static_cast<size_t>(y) * side + x)];
        p[0] = t[0];
        p[1] = t[1];
        p[2] = t[2];
      }
    }
    char file[32];
    snprintf(file, sizeof(file), "_lightmap_%03d.png", page);
    std::string path = dir + "/" + name + file;
    WritePng(path, side, side, image.data());
    Print("%s\n", path.c_str());
  }
  return pages;
}

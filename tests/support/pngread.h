// Reading back the PNG images zcomp writes, through libpng, as 8-bit RGB.
#pragma once

#include <png.h>

#include <string>
#include <vector>

struct PngImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top, 3 bytes a pixel
  std::string error;               // empty when the file was read
};

inline PngImage DecodePng(const std::vector<unsigned char>& file) {
  PngImage out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    out.error = image.message;
    return out;
  }
  // Only 8-bit RGB without alpha is what zcomp writes; anything else is reported.
  if (image.format != PNG_FORMAT_RGB) {
    png_image_free(&image);
    out.error = "not 8-bit RGB";
    return out;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    out.error = image.message;
    out.rgb.clear();
  }
  return out;
}

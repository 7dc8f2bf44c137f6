/*
 * Encodes RGB pixels in memory through libpng's simplified write interface, then hands the
 * finished bytes to the file writer, so an encoding failure is fatal before the output is touched.
 */
#include "common/png.h"

#include <png.h>

#include "common/console.h"
#include "common/files.h"

std::vector<unsigned char> EncodePng(int width, int height, const unsigned char* rgb) {
  // Tested before the casts below, which would turn a negative size into a huge unsigned one.
  if (width < 1 || height < 1) FatalError("EncodePng: an image of %i x %i pixels", width, height);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The first call measures the file, the second writes it.
  png_alloc_size_t size = 0;
  // The zero row stride tells libpng the rows are packed without padding.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb, 0, nullptr))
    FatalError("EncodePng: libpng could not encode an image of %i x %i pixels: %s", width, height, image.message);
  std::vector<unsigned char> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb, 0, nullptr))
    FatalError("EncodePng: libpng could not encode an image of %i x %i pixels: %s", width, height, image.message);
  // The second call sets size to the bytes written.
  out.resize(size);
  return out;
}

void WritePng(const std::string& path, int width, int height, const unsigned char* rgb) {
  std::vector<unsigned char> bytes = EncodePng(width, height, rgb);
  WriteWholeFile(path, bytes.data(), bytes.size());
}

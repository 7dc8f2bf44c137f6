// Image sizes every decoder refuses from the header alone: none at all (a zero side) and more than
// any engine of the level format loads (decompression bombs: a few bytes of packed data claiming a
// huge image).
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <string>

#include "common/images/bmp.h"
#include "common/images/image.h"
#include "common/images/jpeg.h"
#include "common/images/lbm.h"
#include "common/images/pcx.h"
#include "common/images/tga.h"
#include "tests/common/images/imagefixtures.h"
#include "tests/support/jpegwriter.h"

namespace {

const std::string kTooLarge = "pixels: no engine of this level format loads an image larger than 8192 on a side";

// A run-length TGA whose few packets claim width x height pixels.
Bytes PackedTga(unsigned width, unsigned height) { return TgaHeader(10, width, height, 24) + Bytes{0xff, 1, 2, 3}; }

Bytes PackedLbm(unsigned width, unsigned height, unsigned compression = 1) {
  return Form("PBM ", Chunk("BMHD", LbmHeader(width, height, compression)) + Chunk("BODY", Bytes(64, 0x81)));
}

Bytes Bmp(int width, int height) {
  BmpLayout s;
  s.width = 1;
  s.height = 1;
  s.rows = {0};
  Bytes b = EncodeBmp(s);
  for (int i = 0; i < 4; i++) {
    b[18 + i] = static_cast<unsigned char>(static_cast<uint32_t>(width) >> (8 * i));
    b[22 + i] = static_cast<unsigned char>(static_cast<uint32_t>(height) >> (8 * i));
  }
  return b;
}

// A small JPEG whose frame header is changed to claim width x height.
Bytes Jpeg(unsigned width, unsigned height) {
  Bytes file = EncodeJpeg(8, 8, 3, JCS_RGB, Bytes(8 * 8 * 3, 100));
  for (size_t i = 0; i + 8 < file.size(); i++) {
    if (file[i] == 0xff && file[i + 1] == 0xc0) {
      file[i + 5] = static_cast<unsigned char>(height >> 8);
      file[i + 6] = static_cast<unsigned char>(height);
      file[i + 7] = static_cast<unsigned char>(width >> 8);
      file[i + 8] = static_cast<unsigned char>(width);
      break;
    }
  }
  return file;
}

TEST(ImageSizes, EveryDecoderRefusesImagesWithoutPixelsOrTooLarge) {
  struct Case {
    const char* what;
    std::string error;  // empty: decodes
    std::string expected;
  };
  IndexedImage indexed;
  RgbaImage rgba;
  auto tga = [&](const Bytes& b) { return DecodeTGA(b.data(), b.size(), "t.tga", rgba); };
  auto lbm = [&](const Bytes& b) { return DecodeLBM(b.data(), b.size(), "l.lbm", indexed); };
  auto bmp = [&](const Bytes& b) { return DecodeBMP(b.data(), b.size(), "b.bmp", indexed); };
  auto jpeg = [&](const Bytes& b) {
    std::string message;
    return LoadJPEGBuffer(b.data(), b.size(), rgba, &message) == 0 ? std::string() : message;
  };
  PcxLayout flat;
  flat.width = 640;
  flat.height = 1;
  flat.pixels = Bytes(640, 7);
  const Case cases[] = {
      {"TGA of width 0", tga(TgaHeader(2, 0, 5, 24)), "LoadTGA: t.tga has no pixels (0 x 5)"},
      {"TGA of height 0", tga(TgaHeader(2, 5, 0, 24)), "LoadTGA: t.tga has no pixels (5 x 0)"},
      {"run-length TGA of 16384 x 16384", tga(PackedTga(16384, 16384)), "LoadTGA: t.tga is 16384 x 16384 " + kTooLarge},
      {"TGA of 8193 x 1", tga(PackedTga(8193, 1)), "LoadTGA: t.tga is 8193 x 1 " + kTooLarge},
      // A zero width used to hand a null row to the copy of each unpacked row.
      {"LBM of width 0", lbm(PackedLbm(0, 4)), "LBM file l.lbm has no pixels (0 x 4)"},
      {"LBM of height 0", lbm(PackedLbm(4, 0)), "LBM file l.lbm has no pixels (4 x 0)"},
      {"raw LBM of width 0", lbm(PackedLbm(0, 4, 0)), "LBM file l.lbm has no pixels (0 x 4)"},
      {"packed LBM of 65535 x 65535", lbm(PackedLbm(65535, 65535)), "LBM file l.lbm is 65535 x 65535 " + kTooLarge},
      {"BMP of 9000 x 9000", bmp(Bmp(9000, 9000)), "b.bmp is 9000 x 9000 " + kTooLarge},
      {"top-down BMP of 4 x 9000", bmp(Bmp(4, -9000)), "b.bmp is 4 x 9000 " + kTooLarge},
      {"BMP of width 0", bmp(Bmp(0, 4)), "b.bmp has a bad image size"},
      {"JPEG of 9000 x 8", jpeg(Jpeg(9000, 8)), "the image is 9000 x 8 " + kTooLarge},
      {"JPEG of 8 x 65000", jpeg(Jpeg(8, 65000)), "the image is 8 x 65000 " + kTooLarge},
      // PCX limits itself to 640 x 480; its smallest image has one pixel.
      {"PCX of 640 x 1",
       [&] {
         Bytes b = EncodePcx(flat);
         return DecodePCX(b.data(), b.size(), "p.pcx", indexed);
       }(),
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error, c.expected) << c.what;
}

TEST(ImageSizes, ZeroSizedJpegIsRefused) {
  RgbaImage image;
  std::string message;
  Bytes file = Jpeg(0, 8);
  EXPECT_EQ(LoadJPEGBuffer(file.data(), file.size(), image, &message), -1);
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(image.pixels.empty());
}

}  // namespace

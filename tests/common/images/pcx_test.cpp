/*
 * Encodes PCX files in memory and checks DecodePCX for exact pixels, palette and error texts, an
 * empty string meaning success. Layout and EncodePcx produce the bytes, and Decode names them
 * p.pcx, as the messages repeat. Some cases replace everything after the 128-byte header by hand
 * to get run lengths the encoder would not write. ValidLayouts serves both the decoding and the
 * truncation test.
 */
#include "common/images/pcx.h"

#include <gtest/gtest.h>

#include "tests/common/images/imagefixtures.h"

namespace {
std::string Decode(const Bytes& file, IndexedImage& image) {
  return DecodePCX(file.data(), file.size(), "p.pcx", image);
}

// Values wrap after 255. Starting the layout palette at 7 makes its first entry (7, 8, 9), so a
// palette read from the wrong offset would not match.
Bytes Ramp(size_t n, unsigned start = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(start + i);
  return b;
}

PcxLayout Layout(int width, int height, Bytes pixels) {
  PcxLayout s;
  s.width = width;
  s.height = height;
  s.pixels = std::move(pixels);
  s.palette = Ramp(768, 7);
  return s;
}

// Literal bytes of 192 and more need a run of one; runs of a repeated value; an odd width
// whose rows carry a pad byte.
std::vector<PcxLayout> ValidLayouts() {
  // A run is written as 192 plus its length, so the first row becomes 195, 1, 193, 200. In the
  // 3-wide image, the middle row ends in 0 and its pad byte is 0 too, so one run of 2 covers both
  // and the decoder must discard the second.
  return {
      Layout(4, 2, {1, 1, 1, 200, /* */ 5, 6, 255, 255}),
      Layout(3, 3, {9, 9, 9, 0, 193, 0, 7, 7, 8}),
      Layout(1, 1, {250}),
  };
}

TEST(SkinCache, DecodesRowsTopFirstWithTheLastBytesAsPalette) {
  for (const PcxLayout& s : ValidLayouts()) {
    IndexedImage image;
    ASSERT_EQ(Decode(EncodePcx(s), image), "");
    EXPECT_EQ(image.width, s.width);
    EXPECT_EQ(image.height, s.height);
    EXPECT_EQ(image.pixels, s.pixels);
    EXPECT_EQ(image.palette, s.palette);
  }
}

TEST(SkinCache, RunsStopAtTheRowEnd) {
  // One run of 6 for a 2 x 2 image without padding: the first row takes 2, the rest is
  // dropped, and the second row is its own run.
  PcxLayout s = Layout(2, 2, {0, 0, 0, 0});
  s.bytesPerLine = 2;
  Bytes file = EncodePcx(s);
  // Keeps just the header, dropping the encoded rows, marker and palette so they can be rebuilt
  // with the overlong run.
  file.resize(128);
  Append(file, {192 + 6, 4, 192 + 2, 5, 12});
  Append(file, s.palette);
  IndexedImage image;
  ASSERT_EQ(Decode(file, image), "");
  EXPECT_EQ(image.pixels, (Bytes{4, 4, 5, 5}));
}

TEST(SkinCache, LargestSizeLoads) {
  // The exact upper limit in both directions; the next test shows 641 and 481 being refused.
  PcxLayout s = Layout(640, 480, Bytes(640 * 480, 3));
  IndexedImage image;
  ASSERT_EQ(Decode(EncodePcx(s), image), "");
  EXPECT_EQ(image.pixels, s.pixels);
}

TEST(SkinCache, RejectsBadHeadersAndShortData) {
  const std::string bad = "Bad pcx file p.pcx";
  const std::string malformed = "PCX file p.pcx was malformed";
  auto with = [](auto change) {
    PcxLayout s = Layout(2, 2, {1, 2, 3, 4});
    change(s);
    return EncodePcx(s);
  };
  // The run byte asks for 5 pixels, but its value would have to come from the first palette byte.
  // Pixel data must therefore end where the last 768 bytes begin.
  Bytes runAtEnd = EncodePcx(Layout(2, 1, {1, 2}));
  runAtEnd.resize(128);
  runAtEnd.push_back(0xc5);  // a run count as the last byte before the palette
  Append(runAtEnd, Ramp(768));
  const Bytes good = EncodePcx(Layout(2, 2, {1, 2, 3, 4}));
  const Bytes tooShort(good.begin(), good.begin() + 100);
  // xmax and ymax are the last column and row, so 640 means 641 wide. As signed 16-bit numbers,
  // 0xfff0 is -16 and 0x8000 is -32768. The smallest accepted length is 128 + 768 = 896 bytes,
  // hence the case with 895. With ymax at 479 the size is legal, but only two of the 480 rows are
  // present.
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  } cases[] = {
      {"641 wide", with([](PcxLayout& s) { s.xmax = 640; }), bad},
      {"481 high", with([](PcxLayout& s) { s.ymax = 480; }), bad},
      {"negative xmax", with([](PcxLayout& s) { s.xmax = 0xfff0; }), bad},
      {"negative ymax", with([](PcxLayout& s) { s.ymax = 0x8000; }), bad},
      {"version 4", with([](PcxLayout& s) { s.version = 4; }), bad},
      {"manufacturer 9", with([](PcxLayout& s) { s.manufacturer = 9; }), bad},
      {"not run-length encoded", with([](PcxLayout& s) { s.encoding = 0; }), bad},
      {"4 bits per pixel", with([](PcxLayout& s) { s.bits = 4; }), bad},
      {"three colour planes", with([](PcxLayout& s) { s.planes = 3; }), bad},
      {"100-byte file", tooShort, bad},
      {"one byte short of header and palette", Bytes(good.begin(), good.begin() + 128 + 767), bad},
      {"pixels reaching into the palette", with([](PcxLayout& s) { s.ymax = 479; }), malformed},
      {"run value in the palette", runAtEnd, malformed},
  };
  for (const Case& c : cases) {
    IndexedImage image;
    EXPECT_EQ(Decode(c.file, image), c.error) << c.what;
  }
}

// The palette is located from the end of the data, so a cut shifts it. A prefix that still decodes
// is accepted without looking at its pixels or colours.
TEST(SkinCache, EveryTruncatedPrefixDecodesOrFails) {
  for (const PcxLayout& s : ValidLayouts()) {
    ExpectPrefixesDecodeOrFail(EncodePcx(s),
                               [](const unsigned char* data, size_t length) {
                                 IndexedImage image;
                                 return DecodePCX(data, length, "p.pcx", image);
                               },
                               {"Bad pcx file p.pcx", "PCX file p.pcx was malformed"});
  }
}
}  // namespace

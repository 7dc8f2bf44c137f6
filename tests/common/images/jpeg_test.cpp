/*
 * Small pictures are encoded with EncodeJpeg, decoded by LoadJPEGBuffer and compared by return
 * code, message and RGBA pixels. ColourRows supplies the picture and ExpectNear reads one pixel
 * back within a tolerance, since the coding is lossy. Damaged input comes from cutting or patching
 * the encoded bytes, and must give -1, a text and an empty image. The last test goes through a
 * mounted directory to LoadJPEGFile, which ends the process on failure and therefore runs as a
 * death test.
 */
#include "common/images/jpeg.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/vfs.h"
#include "tests/common/images/imagefixtures.h"
#include "tests/support/jpegwriter.h"
#include "tests/support/testsupport.h"

namespace {
// Rows of distinct flat colours (top row red, then green, blue, grey) 8 pixels wide.
Bytes ColourRows(int width) {
  // y / 4 picks the colour, so the sixteen rows use exactly the four entries: rows 0 to 3 are red,
  // rows 12 to 15 grey.
  const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
  Bytes rgb;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < width; x++) rgb.insert(rgb.end(), colours[y / 4], colours[y / 4] + 3);
  return rgb;
}

// Lossy coding moves flat colours by a few steps at most.
void ExpectNear(const RgbaImage& image, int x, int y, int r, int g, int b) {
  // Rows are packed without padding at four bytes a pixel: in an image 8 wide, (3, 5) starts at
  // byte (5 * 8 + 3) * 4 = 172. Nothing checks the offset, so x and y must lie inside the decoded
  // image.
  const unsigned char* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
  EXPECT_NEAR(p[0], r, 6) << x << "," << y;
  EXPECT_NEAR(p[1], g, 6) << x << "," << y;
  EXPECT_NEAR(p[2], b, 6) << x << "," << y;
  // JPEG stores no alpha, so the decoder fills it in and no tolerance applies.
  EXPECT_EQ(p[3], 255) << x << "," << y;
}

TEST(LoadJPEGBuffer, DecodesColourGreyAndCmykTopRowFirst) {
  struct Case {
    const char* what;
    Bytes file;
  } colour[] = {
      {"baseline", EncodeJpeg(8, 16, 3, JCS_RGB, ColourRows(8))},
      {"progressive", EncodeJpeg(8, 16, 3, JCS_RGB, ColourRows(8), true)},
  };
  for (const Case& c : colour) {
    SCOPED_TRACE(c.what);
    RgbaImage image;
    // These are ASSERTs because ExpectNear would otherwise index a missing or smaller buffer.
    ASSERT_EQ(LoadJPEGBuffer(c.file.data(), c.file.size(), image), 0);
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 16);
    ASSERT_EQ(image.pixels.size(), 8u * 16 * 4);
    // Each sampled row lies inside its band of four. An image returned bottom row first would show
    // grey at row 1.
    ExpectNear(image, 3, 1, 255, 0, 0);
    ExpectNear(image, 3, 5, 0, 255, 0);
    ExpectNear(image, 3, 9, 0, 0, 255);
    ExpectNear(image, 3, 13, 128, 128, 128);
  }

  Bytes grey;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 3; x++) grey.push_back(y < 4 ? 40 : 200);
  // Three columns are fewer than one 8 x 8 JPEG block, so the padding columns must not reach the
  // output. The samples at rows 0 and 7 stay far from the brightness step at row 4, where the loss
  // is largest.
  Bytes file = EncodeJpeg(3, 8, 1, JCS_GRAYSCALE, grey);
  RgbaImage image;
  ASSERT_EQ(LoadJPEGBuffer(file.data(), file.size(), image), 0);
  ASSERT_EQ(image.pixels.size(), 3u * 8 * 4);
  ExpectNear(image, 1, 0, 40, 40, 40);
  ExpectNear(image, 1, 7, 200, 200, 200);

  // libjpeg writes an Adobe marker with CMYK, meaning the channels are stored inverted:
  // (255, 0, 0, 255) is red, (0, 0, 0, 255) black, (255, 255, 255, 255) white.
  Bytes cmyk;
  // y / 8 gives each ink a whole 8 x 8 block, so both blocks are flat and survive the coding
  // nearly unchanged.
  const unsigned char inks[2][4] = {{255, 0, 0, 255}, {255, 255, 255, 255}};
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 8; x++) cmyk.insert(cmyk.end(), inks[y / 8], inks[y / 8] + 4);
  file = EncodeJpeg(8, 16, 4, JCS_CMYK, cmyk);
  ASSERT_EQ(LoadJPEGBuffer(file.data(), file.size(), image), 0);
  ExpectNear(image, 2, 2, 255, 0, 0);
  ExpectNear(image, 2, 12, 255, 255, 255);
}

TEST(LoadJPEGBuffer, DecoderErrorsReturnMinusOneWithTheText) {
  // This has to be a baseline file: the search below looks for 0xff 0xc0, while a progressive
  // frame starts with 0xff 0xc2.
  Bytes good = EncodeJpeg(8, 16, 3, JCS_RGB, ColourRows(8));
  Bytes corrupt = good;
  // The start-of-frame marker replaced by an unknown one.
  for (size_t i = 0; i + 1 < corrupt.size(); i++)
    if (corrupt[i] == 0xff && corrupt[i + 1] == 0xc0) corrupt[i + 1] = 0xc3 + 0x0c;
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"not a JPEG", {'h', 'e', 'l', 'l', 'o', 0, 1, 2}},
      {"header only", Bytes(good.begin(), good.begin() + 200)},
      {"damaged frame marker", corrupt},
  };
  for (const Case& c : cases) {
    RgbaImage image;
    // A width set beforehand proves that a failed load clears the image instead of leaving it
    // untouched.
    image.width = 7;
    std::string message;
    EXPECT_EQ(LoadJPEGBuffer(c.file.data(), c.file.size(), image, &message), -1) << c.what;
    EXPECT_FALSE(message.empty()) << c.what;
    EXPECT_TRUE(image.pixels.empty() && image.width == 0 && image.height == 0) << c.what;
  }
}

TEST(LoadJPEGBuffer, EveryTruncatedPrefixDecodesOrFails) {
  for (bool progressive : {false, true}) {
    Bytes file = EncodeJpeg(8, 16, 3, JCS_RGB, ColourRows(8), progressive);
    ExpectPrefixesDecodeOrFail(file,
                               [](const unsigned char* data, size_t length) -> std::string {
                                 RgbaImage image;
                                 std::string message;
                                 // The decoder's text depends on where the cut falls, so results
                                 // are reduced to fixed words. Only "failed" is on the list passed
                                 // along; a wrong size or a failure without text is not.
                                 if (LoadJPEGBuffer(data, length, image, &message) == 0)
                                   return image.pixels.size() == 8u * 16 * 4 ? "" : "wrong size";
                                 return message.empty() ? "no message" : "failed";
                               },
                               {"failed"});
  }
}

// A few bytes claiming a large image: the decoder gives up before it costs the memory. The
// progressive form needs whole-image buffers at once (1.2 GB here), the sequential one would
// make up grey rows for the data it lacks. (Sizes stay small enough to survive a regression.)
TEST(LoadJPEGBuffer, ClaimedSizeBeyondTheDataFails) {
  struct Case {
    bool progressive;
    unsigned width, height;
    const char* message;
  } cases[] = {
      {false, 8000, 16, "Corrupt JPEG data: premature end of data segment"},
      {true, 8192, 8192, "Corrupt JPEG data: premature end of data segment"},
  };
  for (const Case& c : cases) {
    Bytes file = EncodeJpeg(8, 16, 3, JCS_RGB, ColourRows(8), c.progressive);
    for (size_t i = 0; i + 8 < file.size(); i++) {
      // Baseline or progressive frame marker. Two length bytes and one precision byte follow it,
      // so height is at i + 5 and width at i + 7, high byte first: 8192 is 0x20, 0x00.
      if (file[i] == 0xff && (file[i + 1] == 0xc0 || file[i + 1] == 0xc2)) {
        file[i + 5] = static_cast<unsigned char>(c.height >> 8);
        file[i + 6] = static_cast<unsigned char>(c.height);
        file[i + 7] = static_cast<unsigned char>(c.width >> 8);
        file[i + 8] = static_cast<unsigned char>(c.width);
        break;
      }
    }
    RgbaImage image;
    std::string message;
    EXPECT_EQ(LoadJPEGBuffer(file.data(), file.size(), image, &message), -1) << c.progressive;
    // libjpeg raises this text as a mere warning and carries on, so the loader itself must turn it
    // into a failure.
    EXPECT_EQ(message, c.message);
  }
}

TEST(LoadJPEGFileDeathTest, UndecodableFileIsFatalWithTheDecoderText) {
  TempDir dir;
  // Start-of-image followed at once by end-of-image: a JPEG by its first bytes, but with no
  // picture in it.
  WriteBinaryFile(dir / "bad.jpg", {0xff, 0xd8, 0xff, 0xd9});
  ResetVfs();
  MountDirectory(dir.path());
  RgbaImage image;
  EXPECT_EXIT((FatalMessagesToStderr(), LoadJPEGFile("bad.jpg", image)), testing::ExitedWithCode(1),
              "LoadJPEG: bad.jpg: .+");
  ResetVfs();
}
}  // namespace

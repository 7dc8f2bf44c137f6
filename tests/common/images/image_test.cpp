/*
 * Checks that LoadIndexedImage and LoadRGBAImage pick a decoder by file extension and read through
 * the mounted game directory. The fixture writes small images with known indices and palette into
 * a temporary directory and mounts it before each test. The tests then compare the decoded pixels,
 * or run a failing load in a child process and match its fatal message.
 */
#include "common/images/image.h"

#include <gtest/gtest.h>

#include "common/state.h"
#include "common/vfs.h"
#include "tests/common/images/imagefixtures.h"
#include "tests/support/testsupport.h"

namespace {
// Entry i is (10 + i, 20 + i, 30 + i) for the first four entries and black beyond, so an expanded
// pixel reveals its index: 12, 22, 32 is index 2.
Bytes Palette() {
  Bytes p(768, 0);
  for (int i = 0; i < 4; i++)
    p[static_cast<size_t>(i * 3)] = static_cast<unsigned char>(10 + i),
                              p[static_cast<size_t>(i * 3 + 1)] = static_cast<unsigned char>(20 + i),
                              p[static_cast<size_t>(i * 3 + 2)] = static_cast<unsigned char>(30 + i);
  return p;
}

// One 2 x 2 image with indices 0 1 (top row) and 2 3 (bottom row) in each indexed format,
// below a mounted game directory.
class ImageFiles : public testing::Test {
 protected:
  // The mixed-case extensions are deliberate test input. The file system state is reset before
  // mounting, so names resolve against this directory alone.
  void SetUp() override {
    PcxLayout pcx;
    pcx.pixels = {0, 1, 2, 3};
    pcx.palette = Palette();
    WriteBinaryFile(dir / "textures/a.PCX", EncodePcx(pcx));
    BmpLayout bmp;
    bmp.rows = {2, 3, 0, 1};  // bottom-up
    bmp.palette = Palette();
    WriteBinaryFile(dir / "textures/a.BmP", EncodeBmp(bmp));
    WriteBinaryFile(dir / "textures/a.lbm", Form("PBM ", Chunk("BMHD", LbmHeader(2, 2, 0)) + Chunk("CMAP", Palette()) +
                                                             Chunk("BODY", {0, 1, 2, 3})));
    Bytes tga = TgaHeader(2, 1, 1, 24);
    Append(tga, {1, 2, 3});
    WriteBinaryFile(dir / "textures/b.TGA", tga);
    ResetVfs();
    MountDirectory(dir.path());
  }
  void TearDown() override { ResetAllState(); }
  TempDir dir;
};

// Row order is not unified across formats: the same picture comes back top row first from PCX and
// LBM but bottom row first from BMP, and callers must allow for that.
TEST_F(ImageFiles, IndexedDecoderIsChosenByExtensionIgnoringCase) {
  struct Case {
    const char* name;
    Bytes pixels;
  } cases[] = {
      {"textures/a.PCX", {0, 1, 2, 3}},  // top row first
      {"textures/a.lbm", {0, 1, 2, 3}},
      {"textures/a.BmP", {2, 3, 0, 1}},  // bottom row first
  };
  for (const Case& c : cases) {
    IndexedImage image;
    LoadIndexedImage(c.name, image);
    EXPECT_EQ(image.width, 2) << c.name;
    EXPECT_EQ(image.height, 2) << c.name;
    EXPECT_EQ(image.pixels, c.pixels) << c.name;
    EXPECT_EQ(image.palette, Palette()) << c.name;
  }
}

TEST_F(ImageFiles, RgbaImagesExpandThePaletteOrReadTga) {
  RgbaImage image;
  LoadRGBAImage("textures/a.BmP", image);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 2);
  // Indices 2 3 0 1 are expanded in the BMP's bottom-first order, each with alpha 255.
  EXPECT_EQ(image.pixels, (Bytes{12, 22, 32, 255, 13, 23, 33, 255, 10, 20, 30, 255, 11, 21, 31, 255}));
  // Reuses the image, so the 16 bytes of the first load must give way to 4. The TGA stores blue,
  // green, red, so 1 2 3 becomes 3 2 1, with alpha 255 added.
  LoadRGBAImage("textures/b.TGA", image);
  EXPECT_EQ(image.pixels, (Bytes{3, 2, 1, 255}));
}

TEST_F(ImageFiles, UnknownExtensionsAndMissingFilesAreFatal) {
  // No a.gif exists in the directory, yet the extension is what gets reported, so it is judged
  // before any read. "textures/pcx" ends in the right letters but has no dot.
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"textures/a.gif", "textures/a.gif doesn't have a known image extension\n"},
      {"textures/pcx", "textures/pcx doesn't have a known image extension\n"},
      {"textures/none.pcx", "Couldn't read textures/none.pcx\n"},
      {"textures/none.bmp", "Couldn't read textures/none.bmp\n"},
      // Read through the game directories like the other formats, not as a plain path.
      {"textures/none.lbm", "Couldn't read textures/none.lbm\n"},
  };
  for (const Case& c : cases) {
    IndexedImage image;
    // The comma expression redirects fatal messages first, because EXPECT_EXIT matches only the
    // child's stderr. The expected text is a regular expression, hence the escaped asterisks of
    // the banner.
    EXPECT_EXIT((FatalMessagesToStderr(), LoadIndexedImage(c.name, image)), testing::ExitedWithCode(1),
                std::string("ERROR \\*+\n") + c.message)
        << c.name;
  }
  RgbaImage rgba;
  EXPECT_EXIT((FatalMessagesToStderr(), LoadRGBAImage("textures/a.jpg", rgba)), testing::ExitedWithCode(1),
              "textures/a.jpg doesn't have a known image extension\n");
}
}  // namespace

/*
 * Checks the path of a shader from script text to finished record: keywords are parsed into a
 * table, names are looked up in it, and images are loaded for the records, one by one or as a
 * batch. The table is global, so tests start from a reset and loops that parse several scripts
 * reset it between cases. Messages are read through CaptureOutput. Input that ends the program
 * runs in a child process, whose exit code and output are then checked. Where files are needed,
 * they are written first, then the directory is mounted, and then come parsing and lookup.
 */
#include "compiler/shaders/shaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/tokenizer.h"
#include "common/vfs.h"
#include "tests/common/fixtures.h"
#include "tests/compiler/map/mapfixtures.h"
#include "tests/support/testsupport.h"
#include "tests/support/tgawriter.h"

namespace {

// Resets on both sides, so that a test may count records from zero and leaves none to the next
// one.
class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMapReading(); }
  void TearDown() override { ResetMapReading(); }
};

// Parses the script text; the records stay in the table.
void ParseText(const std::string& text) {
  // The tokenizer is given a pointer into the text, so the parse runs to its end here, while the
  // string, often a temporary of the caller, still exists.
  OpenScriptMemory(text.data(), static_cast<int>(text.size()));
  ParseShaderScript();
}

ShaderInfo* Only(const std::string& body) {
  ParseText("textures/test/a\n{\n" + body + "\n}\n");
  EXPECT_EQ(NumShaderInfo(), 1);
  return ShaderInfoAt(0);
}

TEST_F(ShaderTest, SurfaceParmsSetContentAndSurfaceFlags) {
  // A shader body with the flags it must end up with; a shader that names no contents is
  // CONTENTS_SOLID.
  struct Case {
    const char* body;
    int contents;
    int surface;
    bool autosprite;
  };
  // Water, lava and fog replace the default solid, trans is added to whatever is there, and
  // nonsolid takes solid away. An autosprite deform ends with CONTENTS_DETAIL alone, even after
  // water, but leaves the surface flags as they are; the wave deform does neither. vxe_nocarve is
  // a known word that changes no flag, so it must not warn.
  const Case cases[] = {
      {"surfaceparm water", CONTENTS_WATER, 0, false},
      {"surfaceparm WATER", CONTENTS_WATER, 0, false},
      {"surfaceparm trans", CONTENTS_SOLID | CONTENTS_TRANSLUCENT, 0, false},
      {"surfaceparm nonsolid", 0, SURF_NONSOLID, false},
      {"surfaceparm sky\nsurfaceparm nodraw", CONTENTS_SOLID, SURF_SKY | SURF_NODRAW, false},
      {"surfaceparm fog\nsurfaceparm trans", CONTENTS_FOG | CONTENTS_TRANSLUCENT, 0, false},
      {"surfaceparm water\ndeformVertexes autosprite2", CONTENTS_DETAIL, 0, true},
      {"deformVertexes AUTOSPRITE surfaceparm sky", CONTENTS_DETAIL, SURF_SKY, true},
      {"deformVertexes wave 100 sin 0 1 0 1\nsurfaceparm lava", CONTENTS_LAVA, 0, false},
      {"surfaceparm vxe_nocarve", CONTENTS_SOLID, 0, false},
  };
  for (const Case& c : cases) {
    // Without this the second case would find two records, and Only would return the one from the
    // first.
    ResetShaderInfo();
    CaptureOutput out;
    ShaderInfo* si = Only(c.body);
    EXPECT_EQ(si->contentFlags, c.contents) << c.body;
    EXPECT_EQ(si->surfaceFlags, c.surface) << c.body;
    EXPECT_EQ(si->autosprite, c.autosprite) << c.body;
    EXPECT_EQ(out.text().find("Unknown surfaceparm"), std::string::npos) << c.body;
  }
}

TEST_F(ShaderTest, UnknownSurfaceParmWarnsAndChangesNothing) {
  CaptureOutput out;
  // The contents stay solid: a misspelt word costs a warning, not the shader.
  ShaderInfo* si = Only("surfaceparm bogus");
  EXPECT_EQ(si->contentFlags, CONTENTS_SOLID);
  EXPECT_NE(out.text().find("Unknown surfaceparm: \"bogus\"\n"), std::string::npos);
}

TEST_F(ShaderTest, CompilerKeywords) {
  CaptureOutput out;
  // One shader with many keywords, so a keyword that reads one value too many or too few spoils
  // its neighbour and shows up below. The body also holds a line with an unknown keyword and a
  // stage block, both containing "surfaceparm water", which must be skipped whole.
  ShaderInfo* si = Only(
      "zcomp_sun 1 1 0 100 90 0\n"
      "zcomp_backsplash 10 32\n"
      "vxe_editorimage textures/test/editor\n"
      "zcomp_lightimage textures/test/glow.jpg\n"
      "zcomp_surfacelight 2500\n"
      "zcomp_lightsubdivide 64.7\n"
      "zcomp_lightmapsamplesize 8\n"
      "zcomp_vertexscale 0.5\n"
      "zcomp_notjunc\nzcomp_globaltexture\nzcomp_forcesunlight\n"
      "zcomp_backshader textures/test/back\n"
      "tesssize 128\n"
      "cull none\n"
      "someunknownkeyword with surfaceparm water on its line\n"
      "{\n map $lightmap\n surfaceparm water\n}\n"
      "light 1\n");
  // The colour is scaled to unit length before the intensity is applied: 1 1 0 has length sqrt(2),
  // so red and green become 100 / 1.4142 = 70.71.
  EXPECT_NEAR(si->sunLight[0], 70.71f, 0.01f);
  EXPECT_NEAR(si->sunLight[1], 70.71f, 0.01f);
  EXPECT_NEAR(si->sunLight[2], 0.0f, 1e-4f);
  EXPECT_NEAR(si->sunDirection[0], 0.0f, 1e-6f);
  EXPECT_NEAR(si->sunDirection[1], 1.0f, 1e-6f);
  // The sun alone makes the shader a sky; no surfaceparm in the body asks for it.
  EXPECT_EQ(si->surfaceFlags, SURF_SKY);
  // The first value is a percentage: 10 becomes 0.1. The second, the distance, is kept as it is.
  EXPECT_FLOAT_EQ(si->backsplashFraction, 0.1f);
  EXPECT_FLOAT_EQ(si->backsplashDistance, 32.0f);
  // A name without an extension gets .tga added, while the light image below keeps the .jpg it was
  // given.
  EXPECT_STREQ(si->editorImage, "textures/test/editor.tga");
  EXPECT_STREQ(si->lightImage, "textures/test/glow.jpg");
  EXPECT_EQ(si->value, 2500);
  // The value is read as a whole number, so 64.7 loses its fraction.
  EXPECT_FLOAT_EQ(si->lightSubdivide, 64.0f);
  EXPECT_EQ(si->lightmapSampleSize, 8);
  EXPECT_FLOAT_EQ(si->vertexScale, 0.5f);
  // "cull none" sets twoSided and the stage block sets hasPasses; the other three come from the
  // zcomp keywords of similar names.
  EXPECT_TRUE(si->notjunc && si->globalTexture && si->forceSunLight && si->twoSided && si->hasPasses);
  EXPECT_STREQ(si->backShader, "textures/test/back");
  EXPECT_FLOAT_EQ(si->subdivisions, 128.0f);
  // "light 1" selects this fixed flare shader name; the 1 is not kept as a name.
  EXPECT_STREQ(si->flareShader, "flareshader");
  // Neither the unknown keyword's line nor the stage block changed the contents.
  EXPECT_EQ(si->contentFlags, CONTENTS_SOLID);
}

TEST_F(ShaderTest, LightmapSampleSizeBelowOneUsesTheStageSize) {
  // Both values must be stored as 0 and both must warn, so a negative size never reaches the
  // record and an explicit 0 does not pass silently.
  for (const char* size : {"-4", "0"}) {
    ResetShaderInfo();
    CaptureOutput out;
    ShaderInfo* si = Only(std::string("zcomp_lightmapsamplesize ") + size);
    EXPECT_EQ(si->lightmapSampleSize, 0) << size;
    EXPECT_NE(out.text().find("WARNING: zcomp_lightmapsamplesize"), std::string::npos) << size;
  }
}

// zcomp_bounce and its synonym zcomp_bouncescale scale what the shader's surfaces re-emit; a value
// that is missing, no number or below 0 is a warning naming the keyword, the value, the shader and
// the line, and the shader keeps 1.
TEST_F(ShaderTest, BounceScaleTakesANumberOfZeroOrMore) {
  // A line with the scale it must leave and the start of its warning.
  struct Case {
    const char* line;
    float scale;
    const char* warning;  // null: none
  };
  // Too large and too small are treated differently: 1e9 is cut to 100, while -1 is dropped and
  // the scale stays 1. A scale of 0 is valid and silent. With no value on the line the warning
  // quotes an empty string, and the closing brace on the next line must not be taken as the value.
  const Case cases[] = {
      {"zcomp_bounce 0.5", 0.5f, nullptr},
      {"zcomp_bouncescale 2", 2.0f, nullptr},
      {"zcomp_bounce 0", 0.0f, nullptr},
      {"zcomp_bounce -1", 1.0f, "WARNING: zcomp_bounce \"-1\" in shader textures/test/a on line 3"},
      {"zcomp_bouncescale bright", 1.0f, "WARNING: zcomp_bouncescale \"bright\" in shader textures/test/a on line 3"},
      {"zcomp_bounce", 1.0f, "WARNING: zcomp_bounce \"\" in shader textures/test/a on line 3"},
      {"zcomp_bounce 1e9", 100.0f, "WARNING: zcomp_bounce \"1e9\" in shader textures/test/a on line 3 is above 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResetShaderInfo();
    CaptureOutput out;
    ShaderInfo* si = Only(c.line);
    EXPECT_EQ(si->bounceScale, c.scale);
    // The null entries are checked too: a good value must not print any warning.
    if (c.warning)
      EXPECT_NE(out.text().find(c.warning), std::string::npos) << out.text();
    else
      EXPECT_EQ(out.text().find("WARNING"), std::string::npos) << out.text();
  }
}

TEST_F(ShaderTest, MergingKeywordsTakeTheirAxesOrWarnNamingShaderAndValue) {
  // The two axes are compared only where tcGen is true; the failing cases leave them empty.
  struct Case {
    const char* line;
    bool tcGen;
    float s[3], t[3];
  };
  // The parentheses are optional and need no spaces around them. Refused are a missing second
  // axis, a word in place of a number, an axis of length zero, a third axis and an empty line.
  const Case cases[] = {
      {"zcomp_tcgen ( 128 0 0 ) ( 0 64 0 )", true, {128, 0, 0}, {0, 64, 0}},
      {"zcomp_tcgen 0 0 32 1 1 0", true, {0, 0, 32}, {1, 1, 0}},
      {"zcomp_tcgen (1.5 0 0) (0 0 -2)", true, {1.5f, 0, 0}, {0, 0, -2}},
      {"zcomp_tcgen ( 128 0 0 )", false, {}, {}},
      {"zcomp_tcgen ( 128 0 0 ) ( 0 64 zero )", false, {}, {}},
      {"zcomp_tcgen ( 0 0 0 ) ( 0 64 0 )", false, {}, {}},
      {"zcomp_tcgen ( 1 0 0 ) ( 0 1 0 ) ( 0 0 1 )", false, {}, {}},
      {"zcomp_tcgen", false, {}, {}},
  };
  for (const Case& c : cases) {
    ResetShaderInfo();
    CaptureOutput out;
    // The keywords on the lines after it are still read.
    ShaderInfo* si = Only(std::string(c.line) + "\nzcomp_nonplanar\nsurfaceparm nolightmap");
    // Shows that a bad line is consumed to its end and no further: if the reader stopped early or
    // ran on, these two keywords would be lost.
    EXPECT_TRUE(si->nonplanar) << c.line;
    EXPECT_EQ(si->surfaceFlags, SURF_NOLIGHTMAP) << c.line;
    EXPECT_EQ(si->tcGen, c.tcGen) << c.line;
    if (c.tcGen) {
      for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(si->tcGenAxes[0][k], c.s[k]) << c.line;
        EXPECT_FLOAT_EQ(si->tcGenAxes[1][k], c.t[k]) << c.line;
      }
      EXPECT_EQ(out.text(), "") << c.line;
      continue;
    }
    // The warning quotes the values as they stand in the script. The keyword is cut off here, and
    // the space after it below; for the bare keyword nothing is left, and substr(1) on an empty
    // string would throw, hence the test for empty.
    const std::string value = std::string(c.line).substr(strlen("zcomp_tcgen"));
    EXPECT_NE(out.text().find("WARNING: zcomp_tcgen \"" + value.substr(value.empty() ? 0 : 1) +
                              "\" in shader textures/test/a on line 3"),
              std::string::npos)
        << c.line << "\n"
        << out.text();
  }
  // The counterpart of the loop, in which each script sets nonplanar: without the keyword it stays
  // false.
  ResetShaderInfo();
  EXPECT_FALSE(Only("surfaceparm nolightmap")->nonplanar);
}

TEST_F(ShaderTest, LookupIgnoresExtensionAndCaseAndFindsTheFirstRecord) {
  CaptureOutput out;
  // Two scripts with one name both stay in the table; the different contents tell which one a
  // lookup returns.
  ParseText("textures/base/floor\n{\nsurfaceparm water\n}\ntextures/base/floor\n{\nsurfaceparm lava\n}\n");
  ASSERT_EQ(NumShaderInfo(), 2);
  ShaderInfo* si = FindShaderInfo("textures/base/Floor.tga");
  EXPECT_EQ(si, ShaderInfoAt(0));
  EXPECT_EQ(si->contentFlags, CONTENTS_WATER);
  // The lookup found an existing record, so it must not have added one.
  EXPECT_EQ(NumShaderInfo(), 2);
  // A texture without a script gets one default record, found again afterwards.
  ShaderInfo* other = FindShaderInfo("textures/base/none");
  EXPECT_EQ(NumShaderInfo(), 3);
  // Default records are also found without regard to case; otherwise each spelling would get a
  // record of its own.
  EXPECT_EQ(FindShaderInfo("TEXTURES/BASE/NONE"), other);
  EXPECT_EQ(other->contentFlags, CONTENTS_SOLID);
}

TEST_F(ShaderTest, MissingImageGivesWhiteDefault) {
  CaptureOutput out;
  ShaderInfo* si = FindShaderInfo("textures/nowhere/x");
  EXPECT_EQ(si->width, 64);
  EXPECT_EQ(si->height, 64);
  // ASSERT, because the loop below indexes up to 64 * 64 * 4, four bytes for each pixel.
  ASSERT_EQ(si->pixels.size(), 64u * 64u * 4u);
  for (int i = 0; i < 64 * 64 * 4; i++) ASSERT_EQ(si->pixels[i], 255);
  EXPECT_FLOAT_EQ(si->color[0], 1.0f);
  EXPECT_FLOAT_EQ(si->color[2], 1.0f);
  EXPECT_NE(out.text().find("WARNING: Couldn't find image for shader textures/nowhere/x\n"), std::string::npos);
  // The name "noshader" gets the same white default, but without the warning, since it is not
  // expected to have an image.
  ShaderInfo* none = FindShaderInfo("noshader");
  EXPECT_EQ(none->width, 64);
  EXPECT_EQ(out.text().find("shader noshader"), std::string::npos);
}

TEST_F(ShaderTest, ImagesFromLooseFilesAndArchives) {
  GameTree tree;
  // The pictures differ in size and colour, so the width and colours of a record tell which file
  // it was loaded from.
  const std::string game = tree.gameDir();
  WriteBinaryFile(game + "/textures/loose/red.tga", SolidTga(2, 2, 255, 0, 0));
  // Upper-case extension on disk: found by the second candidate name.
  WriteBinaryFile(game + "/textures/loose/blue.TGA", SolidTga(4, 2, 0, 0, 200));
  // The archive writer takes its contents as strings, so the image bytes are converted; building
  // from a range keeps zero bytes.
  auto bytes = [](const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); };
  ASSERT_TRUE(WriteZip(game + "/pak0.vxa", {{"textures/packed/green.jpg", bytes(SolidJpeg(8, 8, 0, 255, 0))},
                                            {"textures/packed/editor.jpg", bytes(SolidJpeg(16, 8, 255, 255, 0))},
                                            {"textures/packed/glow.tga", bytes(SolidTga(1, 1, 0, 0, 255))}}));
  CaptureOutput out;
  // Mounted after the files and the archive are written and before anything is parsed or looked
  // up.
  MountDirectory(game);
  // The editor image names a JPEG, and the light image decides the colours.
  ParseText(
      "textures/packed/lit\n{\nvxe_editorimage textures/packed/editor.jpg\n"
      "zcomp_lightimage textures/packed/glow\n}\n");

  ShaderInfo* red = FindShaderInfo("textures/loose/red");
  EXPECT_EQ(red->width, 2);
  // color is on a scale up to 1 and averageColor on the 0 to 255 scale of the pixels, so full red
  // is 1 in one and 255 in the other.
  EXPECT_FLOAT_EQ(red->color[0], 1.0f);
  EXPECT_FLOAT_EQ(red->color[1], 0.0f);
  EXPECT_FLOAT_EQ(red->averageColor[0], 255.0f);

  ShaderInfo* blue = FindShaderInfo("textures/loose/blue");
  EXPECT_EQ(blue->width, 4);
  EXPECT_FLOAT_EQ(blue->averageColor[2], 200.0f);

  // No .tga anywhere: the .jpg of the same name in the archive.
  ShaderInfo* green = FindShaderInfo("textures/packed/green");
  EXPECT_EQ(green->width, 8);
  // JPEG is lossy, so the green may be off by a little; the TGA colours above are compared without
  // such a margin.
  EXPECT_NEAR(green->averageColor[1], 255.0f, 2.0f);

  ShaderInfo* lit = FindShaderInfo("textures/packed/lit");
  // The size comes from the 16 x 8 editor image, not from the 1 x 1 light image.
  EXPECT_EQ(lit->width, 16);
  EXPECT_EQ(lit->height, 8);
  // The editor image is yellow and the light image blue, so full blue and no red can only come
  // from the light image.
  EXPECT_FLOAT_EQ(lit->color[2], 1.0f);
  EXPECT_FLOAT_EQ(lit->color[0], 0.0f);
  EXPECT_EQ(out.text().find("Couldn't find image"), std::string::npos);
}

// A picture with some variety in it, so that the colour sums mean something.
std::vector<unsigned char> PatternJpeg(int width, int height) {
  std::vector<unsigned char> rgb;
  for (int i = 0; i < width * height; i++) {
    // Red wraps past 255 by the cast (pixel 40 gives 280, stored as 24), green rises by 5 with
    // each row, and blue runs from 200 down to 104.
    rgb.insert(rgb.end(), {static_cast<unsigned char>(i * 7), static_cast<unsigned char>(i / width * 5),
                           static_cast<unsigned char>(200 - i % 97)});
  }
  return EncodeJpeg(width, height, 3, JCS_RGB, rgb);
}

// The images of a batch, decoded together on the worker threads, are the images each lookup
// decodes on its own; their sizes are known at the lookup already.
TEST_F(ShaderTest, ImagesDecodedInABatchAreTheImagesOfSingleLookups) {
  GameTree tree;
  const std::string game = tree.gameDir();
  WriteBinaryFile(game + "/textures/b/red.tga", SolidTga(3, 5, 255, 0, 0));
  WriteBinaryFile(game + "/textures/b/wide.jpg", PatternJpeg(40, 24));
  WriteBinaryFile(game + "/textures/b/editor.jpg", PatternJpeg(16, 8));
  WriteBinaryFile(game + "/textures/b/glow.tga", SolidTga(1, 1, 0, 0, 255));
  // The first shader has both an editor and a light image. The second has a light image alone, so
  // it keeps the default size of 64 x 64 but still takes its colours from the glow.
  const std::string scripts =
      "textures/b/lit\n{\nvxe_editorimage textures/b/editor.jpg\nzcomp_lightimage textures/b/glow\n}\n"
      "textures/b/darklit\n{\nzcomp_lightimage textures/b/glow\n}\n";
  // The sizes below follow the same order. The last name is the first in upper case, so that a
  // batch also meets one image twice.
  const char* names[] = {"textures/b/red",     "textures/b/wide",    "textures/b/lit",
                         "textures/b/darklit", "textures/b/missing", "textures/b/RED"};
  const int sizes[][2] = {{3, 5}, {40, 24}, {16, 8}, {64, 64}, {64, 64}, {3, 5}};
  // A copy of what a record holds, needed because the reset at the start of the second pass clears
  // the table the records live in.
  struct Image {
    int width, height;
    std::vector<uint8_t> pixels;
    Vec3 color, averageColor;
  };
  std::vector<Image> single, batched;
  for (bool batch : {false, true}) {
    // The second pass must start from nothing, or its lookups would return records whose images
    // the first pass had already loaded.
    ResetMapReading();
    CaptureOutput out;
    MountDirectory(game);
    ParseText(scripts);
    // The batch is opened before the first lookup; from here until FinishShaderImageBatch the
    // lookups leave the pixels for later.
    if (batch) BeginShaderImageBatch();
    std::vector<ShaderInfo*> found;
    for (size_t i = 0; i < std::size(names); i++) {
      found.push_back(FindShaderInfo(names[i]));
      // Checked inside the loop, before the batch is finished, since callers may use the size of a
      // record straight after the lookup.
      EXPECT_EQ(found.back()->width, sizes[i][0]) << names[i];
      EXPECT_EQ(found.back()->height, sizes[i][1]) << names[i];
    }
    if (batch) {
      EXPECT_TRUE(found[1]->pixels.empty()) << "decoded when the batch ends";
      FinishShaderImageBatch();
    }
    // The same name in another case gives the same record, so its image is not queued under a
    // second one.
    EXPECT_EQ(found[5], found[0]);
    std::vector<Image>& images = batch ? batched : single;
    for (const ShaderInfo* si : found) {
      // Once the batch is finished the records hold their pixels, including the white default of
      // the missing image, at four bytes a pixel.
      ASSERT_EQ(si->pixels.size(), 4u * static_cast<size_t>(si->width) * static_cast<size_t>(si->height));
      images.push_back({si->width, si->height, si->pixels, si->color, si->averageColor});
    }
    EXPECT_NE(out.text().find("WARNING: Couldn't find image for shader textures/b/missing\n"), std::string::npos);
  }
  for (size_t i = 0; i < single.size(); i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(batched[i].width, single[i].width);
    EXPECT_EQ(batched[i].height, single[i].height);
    EXPECT_EQ(batched[i].pixels, single[i].pixels);
    for (int k = 0; k < 3; k++) {
      // Compared exactly and without a tolerance: the order in which the workers finish must not
      // change even the last bit of a sum.
      EXPECT_EQ(batched[i].color[k], single[i].color[k]);
      EXPECT_EQ(batched[i].averageColor[k], single[i].averageColor[k]);
    }
  }
  // Equality alone would also hold if both passes were wrong in the same way, so a few values of
  // the single pass are checked on their own.
  EXPECT_EQ(single[2].color[2], 1.0f) << "the light image decides the colours";
  EXPECT_EQ(single[3].color[2], 1.0f);
  // The blue of the pattern never falls below 104, so an average under 50 would mean that the
  // picture was not decoded.
  EXPECT_GT(single[1].averageColor[2], 50.0f);
}

// A file that does not decode ends the batch with the decoder's message, the first in lookup
// order; a header that does not read fails at the lookup, as it always did.
TEST_F(ShaderTest, ABatchFailsOnTheFirstImageThatDoesNotDecode) {
  // Static, like the cases and the index below, because the function run in the child is a lambda
  // without captures and cannot reach local variables.
  static GameTree* tree;
  GameTree game;
  tree = &game;
  std::vector<unsigned char> cut = SolidTga(8, 8, 1, 2, 3);
  // 40 bytes keep the 18-byte TGA header, so the size can still be read at the lookup and the
  // failure comes with the pixels.
  cut.resize(40);
  WriteBinaryFile(game.gameDir() + "/textures/b/good.tga", SolidTga(2, 2, 1, 2, 3));
  WriteBinaryFile(game.gameDir() + "/textures/b/cut.tga", cut);
  std::vector<unsigned char> cutJpeg = PatternJpeg(32, 32);
  cutJpeg.resize(cutJpeg.size() / 2);
  WriteBinaryFile(game.gameDir() + "/textures/b/cut2.jpg", cutJpeg);
  // Five bytes are fewer than a TGA header, so this file already fails at its lookup.
  WriteBinaryFile(game.gameDir() + "/textures/b/stub.tga", std::vector<unsigned char>(5, 0));
  struct Case {
    std::vector<const char*> names;
    const char* message;
    const char* absent;  // a text the run must not print, or null
  };
  static std::vector<Case> cases;
  // In the first case two files are damaged and cut2 is looked up before cut, so cut2 must be
  // reported whichever worker finishes first. In the last one the program ends at the stub, so the
  // name after it must not appear in the output.
  cases = {
      {{"textures/b/good", "textures/b/cut2", "textures/b/cut"}, "LoadJPEG: textures/b/cut2.jpg: ", nullptr},
      {{"textures/b/cut", "textures/b/good"}, "LoadTGA: textures/b/cut.tga is truncated", nullptr},
      {{"textures/b/stub", "textures/b/never"}, "LoadTGA: textures/b/stub.tga is truncated", "textures/b/never"},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    static size_t index;
    // Set before the child starts, which uses it to choose its case.
    index = i;
    RunResult r = RunInChild(
        [](void*) {
          // The child sets up its own state and mount, so that its lookups depend on nothing the
          // earlier cases left.
          ResetMapReading();
          MountDirectory(tree->gameDir());
          BeginShaderImageBatch();
          for (const char* name : cases[index].names) FindShaderInfo(name);
          FinishShaderImageBatch();
        },
        nullptr);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(cases[i].message), std::string::npos) << r.output;
    if (cases[i].absent) {
      EXPECT_EQ(r.output.find(cases[i].absent), std::string::npos) << r.output;
    }
  }
}

// An 8 KB archive entry of run-length packets claims a 16384 x 16384 image (1 GB of pixels):
// refused with the name and the size before anything is allocated for it. A directory where an
// image is looked up is passed over with a warning.
TEST_F(ShaderTest, HugeImagesAreRefusedAndDirectoriesPassedOver) {
  GameTree tree;
  const std::string game = tree.gameDir();
  // Starts as an 18-byte TGA header of zeros; the lines below fill in just the fields that matter.
  std::string bomb(18, '\0');
  bomb[2] = 10;  // run-length true colour
  bomb[12] = bomb[14] = 0;
  // Width and height are stored low byte first, so 0x00 0x40 is 0x4000 = 16384.
  bomb[13] = bomb[15] = 0x40;  // 16384 wide and high
  bomb[16] = 24;
  // One packet is 4 bytes: 0xff for a run of 128 pixels, then one colour. 16384 * 16384 / 128 =
  // 2097152 packets describe the whole image, so the data is complete and the size alone is the
  // reason to refuse it. None of the four bytes is zero, so appending them as a C string loses
  // nothing.
  for (int i = 0; i < 16384 * 16384 / 128; i++) bomb += "\xff\x01\x02\x03";
  ASSERT_TRUE(WriteZip(game + "/pak0.vxa", {{"textures/base/bomb.tga", bomb}}));
  // A directory that bears the first name tried, with a real picture under the second.
  std::filesystem::create_directories(game + "/textures/base/dir.tga");
  WriteBinaryFile(game + "/textures/base/dir.jpg", SolidJpeg(8, 8, 0, 255, 0));
  MountDirectory(game);

  {
    CaptureOutput out;
    ShaderInfo* si = FindShaderInfo("textures/base/dir");
    EXPECT_EQ(si->width, 8) << "the .jpg of the same name is taken";
    EXPECT_NE(out.text().find("WARNING: " + game + "/textures/base/dir.tga is a directory, not a file"),
              std::string::npos)
        << out.text();
  }
  // The child mounts nothing itself and works with the mount made above.
  RunResult run = RunInChild([](void*) { FindShaderInfo("textures/base/bomb"); }, nullptr);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("LoadTGA: textures/base/bomb.tga is 16384 x 16384 pixels: no engine of this level format "
                            "loads an image larger than 8192 on a side"),
            std::string::npos)
      << run.output;
}

TEST_F(ShaderTest, ScriptsFromEveryShaderListParsedOnce) {
  GameTree tree;
  const std::string game = tree.gameDir();
  // The loose list and the list in the archive both name "one", so reading both lists must still
  // parse that script once.
  WriteTextFile(game + "/scripts/shaderlist.txt", "one\ntwo\n");
  WriteTextFile(game + "/scripts/one.shader", "textures/a/one\n{\nsurfaceparm water\n}\n");
  WriteTextFile(game + "/scripts/two.shader", "textures/a/two\n{\n}\n");
  std::string many = "one\n";
  // More scripts than the 128 a fixed list would hold.
  for (int i = 0; i < 140; i++) {
    many += "more" + std::to_string(i) + "\n";
    WriteTextFile(game + "/scripts/more" + std::to_string(i) + ".shader",
                  "textures/more/s" + std::to_string(i) + "\n{\n}\n");
  }
  ASSERT_TRUE(WriteZip(game + "/pak0.vxa", {{"scripts/shaderlist.txt", many}}));
  CaptureOutput out;
  MountDirectory(game);
  LoadShaderScripts(false);
  // One, two and the 140 numbered scripts make 142; parsing "one" twice would give 143.
  EXPECT_EQ(NumShaderInfo(), 142);
  EXPECT_EQ(FindShaderInfo("textures/a/one")->contentFlags, CONTENTS_WATER);
  // The last record is the last script of the archive's list, so the scripts of the loose list
  // come before it and the order within a list is kept.
  EXPECT_STREQ(ShaderInfoAt(141)->shader, "textures/more/s139");
}

// A token too large for the tokenizer in a shader list says which file it is in.
TEST_F(ShaderTest, ATokenTooLargeInTheShaderListNamesTheList) {
  GameTree tree;
  // The good first entry puts the oversized token on a later line; the message must name the list,
  // not a script.
  WriteTextFile(tree.gameDir() + "/scripts/shaderlist.txt", "base\n" + std::string(1100, 'n') + "\n");
  // The path reaches the child through the context pointer, so the string has to outlive the call.
  std::string game = tree.gameDir();
  RunResult run = RunInChild(
      [](void* dir) {
        MountDirectory(*static_cast<std::string*>(dir));
        LoadShaderScripts(false);
      },
      &game);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("Token too large on line "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nin scripts/shaderlist.txt\n"), std::string::npos) << run.output;
}

TEST_F(ShaderTest, CustomParametersAddFlagsWithoutClearingSolid) {
  GameTree tree;
  const std::string game = tree.gameDir();
  // The first block holds contents flags and the second surface flags. Values are hexadecimal with
  // or without the 0x: glass becomes 0x40000000, not forty million.
  std::string custom = "{\nslippery 0x4000000\nglass 40000000\n}\n{\nsoft 0x80000\n}\n";
  // More rows than the 48 a fixed table would hold.
  std::string block = "{\n";
  // Only the opening brace and the rows are built here; the closing brace is added where the file
  // is written again further down.
  for (int i = 0; i < 60; i++) block += "c" + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
  WriteTextFile(game + "/scripts/custinfoparms.txt", custom);
  WriteTextFile(game + "/scripts/shaderlist.txt", "c\n");
  WriteTextFile(game + "/scripts/c.shader",
                "textures/c/x\n{\nsurfaceparm slippery\nsurfaceparm SOFT\nsurfaceparm glass\n}\n");
  CaptureOutput out;
  MountDirectory(game);
  LoadShaderScripts(true);
  ShaderInfo* si = FindShaderInfo("textures/c/x");
  // Each word adds its bit and CONTENTS_SOLID stays, unlike the built-in water or lava, which
  // replace it.
  EXPECT_EQ(si->contentFlags, CONTENTS_SOLID | 0x4000000 | 0x40000000);
  // Found although the script writes SOFT and the file soft.
  EXPECT_EQ(si->surfaceFlags, 0x80000);
  EXPECT_EQ(NumCustomSurfaceParms(), 3);

  ResetShaderInfo();
  // The second block is opened but never closed, so it brings the warning, while the 60 rows of
  // the complete first block still count.
  WriteTextFile(game + "/scripts/custinfoparms.txt", block + "}\n{\n");
  LoadShaderScripts(true);
  // 60 and not 63: the three rows of the earlier file are gone.
  EXPECT_EQ(NumCustomSurfaceParms(), 60);
  EXPECT_NE(out.text().find("WARNING: Couldn't find valid custom surfaceflag section\n"), std::string::npos);

  // Without the switch the file is not read.
  ResetShaderInfo();
  // The file is still on disk, so a count of 0 shows both that it was not read and that the
  // earlier rows were dropped.
  LoadShaderScripts(false);
  EXPECT_EQ(NumCustomSurfaceParms(), 0);
}

// Script text and the output it must cause. Both are plain pointers, so the strings behind them
// must live until the child has run.
struct FatalCase {
  const char* script;
  const char* expected;
};

// Has the signature RunInChild calls, with the case passed as the context pointer. Returning
// normally is what gives the exit code 0 checked for the name that fits.
void ParseInChild(void* context) {
  const FatalCase* c = static_cast<const FatalCase*>(context);
  ResetMapReading();
  ParseText(c->script);
}

TEST_F(ShaderTest, BadScriptsAreFatal) {
  // 9 characters of "textures/" and 54 more make 63, the longest shader name that is accepted; one
  // more makes it 64 and fatal.
  const std::string name63 = "textures/" + std::string(54, 'n');
  const std::string name64 = name63 + "x";
  const std::string long63 = "textures/ok\n{\n}\n" + name63 + "\n{\n}\n";
  const std::string long64 = name64 + "\n{\n}\n";
  // 60 characters are too many here because .tga is added to a name without an extension, which
  // makes 64.
  const std::string image = "textures/ok\n{\nvxe_editorimage " + std::string(60, 'i') + "\n}\n";
  const std::string back = "textures/ok\n{\nzcomp_backshader " + std::string(64, 'b') + "\n}\n";
  // In the second case the word stands on the line after surfaceparm, and values must be on the
  // same line as their keyword.
  const FatalCase cases[] = {
      {"textures/a\nsurfaceparm water\n", "MatchToken( \"{\" ) failed"},
      {"textures/a\n{\nsurfaceparm\nwater\n}\n", "Line 3 is incomplete"},
      {"textures/a\n{\nzcomp_sun 1 1 0 100\n}\n", "is incomplete"},
      {long64.c_str(), name64.c_str()},
      {image.c_str(), "Editor image name too long"},
      {back.c_str(), "Back shader name too long"},
  };
  for (const FatalCase& c : cases) {
    // The context parameter is not const, so the const is cast away here; ParseInChild puts it
    // back and never writes to the case.
    RunResult r = RunInChild(ParseInChild, const_cast<FatalCase*>(&c));
    EXPECT_EQ(r.exitCode, 1) << c.script << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.script << r.output;
  }
  // The counterpart of the name one character longer: without it, a reader that refused shorter
  // names as well would still pass the loop.
  FatalCase fits = {long63.c_str(), ""};
  RunResult ok = RunInChild(ParseInChild, &fits);
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
}

TEST_F(ShaderTest, TableLimit) {
  FatalCase c = {"", "MAX_SURFACE_INFO"};
  RunResult r = RunInChild(
      [](void*) {
        ResetMapReading();
        // The loop runs to MAX_SURFACE_INFO inclusive, so it asks for one record more than the
        // table holds, and it is that last request which must fail.
        for (int i = 0; i <= MAX_SURFACE_INFO; i++) NewShaderInfo();
      },
      &c);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("MAX_SURFACE_INFO"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ShaderTest, ImageNamesOutsideTheGameAreNotRead) {
  // A second temporary directory that is never mounted; the picture in it is valid, so nothing but
  // its place can keep it from being loaded.
  TempDir outside;
  WriteBinaryFile(outside / "image.tga", SolidTga(2, 2, 255, 0, 0));
  CaptureOutput out;
  // The absolute path has to stay below the length limit of editor image names; in a very deep
  // temporary directory the parse would end the program instead.
  ParseText("textures/a/abs\n{\nvxe_editorimage " + outside.path() + "/image.tga\n}\n");
  ShaderInfo* si = FindShaderInfo("textures/a/abs");
  // 64 is the white default; the picture outside would have given 2.
  EXPECT_EQ(si->width, 64);
  EXPECT_NE(out.text().find("Couldn't find image for shader textures/a/abs"), std::string::npos);
}

}  // namespace

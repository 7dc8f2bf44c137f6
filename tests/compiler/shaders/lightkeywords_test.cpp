// The shader keywords of light beyond the basic ones: what each sets, and the warning (naming the
// keyword, the values, the shader and the line) for a bad value.
#include "compiler/shaders/lightkeywords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/tokenizer.h"
#include "compiler/shaders/shaders.h"
#include "tests/compiler/map/mapfixtures.h"
#include "tests/support/testsupport.h"

namespace {

// Shader records are reached through global functions, so the state is reset on both sides of a
// test: nothing is inherited from an earlier one and nothing is left behind.
class LightKeywordTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMapReading(); }
  void TearDown() override { ResetMapReading(); }
};

// Parses one shader with that body; returns its record and what was printed.
ShaderInfo* Parse(const std::string& body, std::string& printed) {
  // Emptying the table first makes record 0 this shader even when a test parses twice. The record
  // of an earlier call should be read before the next call, as the sky light test does.
  ResetShaderInfo();
  const std::string text = "textures/test/a\n{\n" + body + "\n}\n";
  CaptureOutput out;
  // The script name given here is the one the warnings quote. The text is passed as a pointer and
  // a length, so it has to stay alive until the parse is over.
  OpenScriptMemory(text.data(), static_cast<int>(text.size()), "scripts/test.shader");
  ParseShaderScript();
  // Replaces the caller's string and does not append to it, so after two calls it holds the output
  // of the second alone.
  printed = out.text();
  // EXPECT, because a gtest ASSERT returns without a value and cannot be used in a function that
  // returns a pointer.
  EXPECT_EQ(NumShaderInfo(), 1);
  return ShaderInfoAt(0);
}

TEST_F(LightKeywordTest, GoodValuesSetTheShader) {
  std::string printed;
  // The upper-case keyword shows that case does not matter, and the surfaceparm at the end of the
  // zcomp_sunext line shows that its eight values are taken and no more.
  ShaderInfo* si = Parse(
      "zcomp_skylight 200 4\n"
      "zcomp_lightrgb 0.5 1 0.25\n"
      "zcomp_shadeangle 65\n"
      "ZCOMP_LIGHTMAPBRIGHTNESS 1.5\n"
      "zcomp_texturesize 128 64\n"
      "zcomp_nolightmap\n"
      "zcomp_nofog\n"
      "zcomp_sunext 1 1 0 100 90 0 2.5 16 surfaceparm nodraw",
      printed);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(si->skyLight, 200.0f);
  EXPECT_EQ(si->skyLightIterations, 4);
  EXPECT_TRUE(si->hasLightRGB);
  // The colour is kept as written, unlike the sun's, which is scaled to unit length before the
  // intensity: 1 1 0 at 100 gives 100 / sqrt(2) = 70.71.
  EXPECT_EQ(si->lightRGB[0], 0.5f);
  EXPECT_EQ(si->lightRGB[1], 1.0f);
  EXPECT_EQ(si->lightRGB[2], 0.25f);
  EXPECT_EQ(si->shadeAngle, 65.0f);
  EXPECT_EQ(si->lightmapBrightness, 1.5f);
  EXPECT_EQ(si->textureWidth, 128.0f);
  EXPECT_EQ(si->textureHeight, 64.0f);
  EXPECT_TRUE(si->noFog);
  // The sun of zcomp_sunext is zcomp_sun's, with its size; the rest of the line is read on.
  EXPECT_NEAR(si->sunLight[0], 70.71f, 0.01f);
  // 90 degrees at elevation 0 points along +y.
  EXPECT_NEAR(si->sunDirection[1], 1.0f, 1e-6f);
  EXPECT_EQ(si->sunDeviance, 2.5f);
  EXPECT_EQ(si->sunSamples, 16);
  // zcomp_nolightmap is "surfaceparm nolightmap".
  EXPECT_EQ(si->surfaceFlags, SURF_SKY | SURF_NODRAW | SURF_NOLIGHTMAP);
  // ShaderLightColor takes zcomp_lightrgb over the image's colour.
  si->color = {1.0f, 1.0f, 1.0f};
  // The image colour set just above has a blue of 1, so 0.25 can only come from the keyword.
  EXPECT_EQ(ShaderLightColor(*si)[2], 0.25f);
}

TEST_F(LightKeywordTest, ZcompSunAfterASoftSunMakesItAPlainSunAgain) {
  std::string printed;
  // The later keyword wins completely: the deviance of 3 and the 8 samples from the first line
  // must not survive under the second sun.
  ShaderInfo* si = Parse("zcomp_sunext 1 1 1 100 0 90 3 8\nzcomp_sun 1 1 1 80 0 45", printed);
  EXPECT_EQ(si->sunDeviance, 0.0f);
  EXPECT_EQ(si->sunSamples, 1);
  // The first sun stands straight up and would leave z at 1; sin 45 = 0.7071 shows that the
  // direction was replaced too.
  EXPECT_NEAR(si->sunDirection[2], std::sqrt(0.5f), 1e-6f);
}

TEST_F(LightKeywordTest, ASkyLightMakesTheShaderASky) {
  std::string printed;
  // The flag is read within the same expression, before the second Parse empties the table.
  EXPECT_EQ(Parse("zcomp_skylight 100 3", printed)->surfaceFlags, SURF_SKY);
  // An amount of 0 is no sky light, and no warning.
  ShaderInfo* si = Parse("zcomp_skylight 0 3", printed);
  // This is the output of the second parse, the one with amount 0.
  EXPECT_EQ(printed, "");
  EXPECT_EQ(si->skyLight, 0.0f);
}

TEST_F(LightKeywordTest, BadValuesWarnAndAreIgnoredOrBroughtIntoRange) {
  // A bad line with the warning it must cause and the four values left afterwards. 0, 0, 1, 0 are
  // the values of a shader on which the keyword had no effect.
  struct Case {
    const char* line;
    const char* warning;  // after "WARNING: "
    float skyLight;
    int iterations;
    int sunSamples;
    float sunDeviance;
  };
  // Two outcomes are mixed here. Too many iterations or samples, or too wide a deviance, are cut
  // to the limit and the rest of the line counts: "100 500" gives a sky light of 100 with 32
  // iterations. Other bad values drop the whole line, so "-5 3" leaves the iterations at 0 as
  // well. An amount far too large, 1e30, is dropped and not cut.
  const Case cases[] = {
      {"zcomp_skylight 100",
       "zcomp_skylight \"100\" in shader textures/test/a (scripts/test.shader, line 4): it takes "
       "AMOUNT ITERATIONS: ignored",
       0, 0, 1, 0},
      {"zcomp_skylight 100 x", "zcomp_skylight \"100 x\"", 0, 0, 1, 0},
      {"zcomp_skylight nan 3", "zcomp_skylight \"nan 3\"", 0, 0, 1, 0},
      {"zcomp_skylight -5 3", "AMOUNT must be from 0 to 1000000: ignored", 0, 0, 1, 0},
      {"zcomp_skylight 1e30 3", "AMOUNT must be from 0 to 1000000: ignored", 0, 0, 1, 0},
      {"zcomp_skylight 100 0", "ITERATIONS must be a whole number from 1 to 32: ignored", 0, 0, 1, 0},
      {"zcomp_skylight 100 2.5", "ITERATIONS must be a whole number from 1 to 32: ignored", 0, 0, 1, 0},
      {"zcomp_skylight 100 500", "ITERATIONS is above 32: using 32", 100, 32, 1, 0},
      {"zcomp_sunext 1 1 1 100 0 90 2", "it takes R G B INTENSITY DEGREES ELEVATION DEVIANCE SAMPLES: ignored", 0, 0, 1,
       0},
      {"zcomp_sunext 0 0 0 100 0 90 2 4", "R G B must be a colour (none below 0, not all 0): ignored", 0, 0, 1, 0},
      {"zcomp_sunext 1 1 1 -1 0 90 2 4", "INTENSITY must be from 0 to 1000000: ignored", 0, 0, 1, 0},
      {"zcomp_sunext 1 1 1 100 0 90 -2 4", "DEVIANCE is below 0: ignored", 0, 0, 1, 0},
      {"zcomp_sunext 1 1 1 100 0 90 120 4", "DEVIANCE is above 90 degrees: using 90", 0, 0, 4, 90},
      {"zcomp_sunext 1 1 1 100 0 90 2 0", "SAMPLES must be a whole number from 1 to 256: ignored", 0, 0, 1, 0},
      {"zcomp_sunext 1 1 1 100 0 90 2 100000", "SAMPLES is above 256: using 256", 0, 0, 256, 2},
      {"zcomp_lightrgb 1 -1 0", "zcomp_lightrgb \"1 -1 0\"", 0, 0, 1, 0},
      {"zcomp_lightrgb 0 0 0", "it must be a colour (none below 0, not all 0): ignored", 0, 0, 1, 0},
      {"zcomp_shadeangle 200", "DEGREES must be from 0 to 180: ignored", 0, 0, 1, 0},
      {"zcomp_shadeangle -1", "DEGREES must be from 0 to 180: ignored", 0, 0, 1, 0},
      {"zcomp_lightmapbrightness inf", "zcomp_lightmapbrightness \"inf\"", 0, 0, 1, 0},
      {"zcomp_lightmapbrightness -0.5", "the factor must be from 0 to 1000: ignored", 0, 0, 1, 0},
      {"zcomp_texturesize 0 64", "WIDTH and HEIGHT must be above 0 and at most 65536: ignored", 0, 0, 1, 0},
      {"zcomp_texturesize 64", "it takes WIDTH HEIGHT: ignored", 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string printed;
    // Line 4: the bad keyword stands after another one.
    ShaderInfo* si = Parse(std::string("surfaceparm sky\n") + c.line, printed);
    // The keyword is the text up to the first space; each line in the table has one.
    const std::string keyword = std::string(c.line).substr(0, std::string(c.line).find(' '));
    // The quote after the keyword ties the warning to the full keyword, followed by its values.
    EXPECT_NE(printed.find("WARNING: " + keyword + " \""), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.warning), std::string::npos) << printed;
    // Most table entries hold just a fragment of the warning, so the shader, the script and the
    // line are checked here for all of them.
    EXPECT_NE(printed.find("in shader textures/test/a (scripts/test.shader, line 4)"), std::string::npos) << printed;
    EXPECT_EQ(si->skyLight, c.skyLight);
    EXPECT_EQ(si->skyLightIterations, c.iterations);
    EXPECT_EQ(si->sunSamples, c.sunSamples);
    EXPECT_EQ(si->sunDeviance, c.sunDeviance);
    // From here on no case may change anything: bad colours, angles, brightness factors and
    // texture sizes leave the defaults, which is 1 for the brightness and 0 or false for the
    // others.
    EXPECT_FALSE(si->hasLightRGB);
    EXPECT_EQ(si->shadeAngle, 0.0f);
    EXPECT_EQ(si->lightmapBrightness, 1.0f);
    EXPECT_EQ(si->textureWidth, 0.0f);
  }
}

TEST_F(LightKeywordTest, TextureCoordinateSizeTakesTheKeyOverTheImage) {
  ShaderInfo si;
  float w, h;
  // No shader at all is allowed and gives a size of 1, so that a caller can divide by the result.
  TextureCoordinateSize(nullptr, w, h);
  EXPECT_EQ(w, 1.0f);
  si.width = 256;
  // The two axes fall back separately: the width comes from the image while the height, still 0,
  // becomes 1.
  TextureCoordinateSize(&si, w, h);
  EXPECT_EQ(w, 256.0f);
  EXPECT_EQ(h, 1.0f);  // no height: 1
  // The image width of 256 stays set, so reading 128 below proves that the key comes first.
  si.textureWidth = 128;
  si.textureHeight = 32;
  TextureCoordinateSize(&si, w, h);
  EXPECT_EQ(w, 128.0f);
  EXPECT_EQ(h, 32.0f);
}

}  // namespace

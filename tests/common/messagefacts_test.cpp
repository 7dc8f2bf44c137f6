// What the compile report reads from printed messages: banners, count lines, warnings and the
// places they name, on the texts the stages print.
#include "common/messagefacts.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace {

// A step banner has three or five dashes, the same number on both sides, and starts the line; the
// line end may be missing. Four or six dashes, or five against four, give an empty name, which
// means no step.
TEST(MessageFacts, BannersOfStepsNameTheStep) {
  const struct {
    const char* line;
    const char* step;
  } cases[] = {
      {"--- FaceBSP ---\n", "FaceBSP"},
      {"----- MakeTreePortals -----\n", "MakeTreePortals"},
      {"--- Vertex Lighting ---\n", "Vertex Lighting"},
      {"--- TraceGrid ---", "TraceGrid"},
      // The stage banners and the leak test's stop are no steps.
      {"---- zcomp ----\n", ""},
      {"---- vis ----\n", ""},
      {"----- Lighting ----\n", ""},
      {"--- MAP LEAKED, ABORTING LEAKTEST ---\n", ""},
      {"--- ---\n", ""},
      {"------ FaceBSP ------\n", ""},
      {"--- FaceBSP\n", ""},
      {"text --- FaceBSP ---\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BannerStep(c.line), c.step) << c.line;
  // The number is returned only when the closing run of # is there too; -1 stands for no model
  // banner.
  EXPECT_EQ(ModelBanner("############### model 12 ###############\n"), 12);
  EXPECT_EQ(ModelBanner("############### model x ###############\n"), -1);
  EXPECT_EQ(ModelBanner("############### model 3\n"), -1);
}

TEST(MessageFacts, CountLinesAreANumberAndWords) {
  const struct {
    const char* line;
    // The name and value expected, or nullopt for a line that is not a count. A count line needs
    // digits, a space, words and a line end; spaces around it are dropped. A second number at the
    // end, as in the size report, rules it out, and so does a missing line end. The seconds line
    // has the right form and is still refused.
    std::optional<std::pair<const char*, long long>> count;
  } cases[] = {
      {" 4680 faces\n", {{"faces", 4680}}},
      {"  144 can't order\n", {{"can't order", 144}}},
      {"100 point lights\n", {{"point lights", 100}}},
      {"470754 exact lightmap texels\n", {{"exact lightmap texels", 470754}}},
      {"      0 MB required passage memory\n", {{"MB required passage memory", 0}}},
      {"     6 active portals   \n", {{"active portals", 6}}},
      {"15 threads\n", {{"threads", 15}}},
      {"    0 seconds elapsed\n", std::nullopt},
      {"83 x 83 x 3 = 20667 grid\n", std::nullopt},
      {"visdatasize:22688\n", std::nullopt},
      {"size:     0,    0,  -16 to  5296, 5296,  272\n", std::nullopt},
      {"     1 models              40\n", std::nullopt},
      {"cluster    3 :    4 visible\n", std::nullopt},
      {"   12 faces", std::nullopt},  // a piece of a line
      {"-3 things\n", std::nullopt},
      {"12faces\n", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<CountLine> got = ParseCountLine(c.line);
    // Asserted, because the values below are read through both optionals.
    ASSERT_EQ(got.has_value(), c.count.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->name, c.count->first) << c.line;
    EXPECT_EQ(got->value, c.count->second) << c.line;
  }
}

// Names count only as whole words followed by a number, in either case: "Entity 3" gives 3, while
// "subentity 4" and "3 entitys" give nothing. A bad brush number does not spoil the entity before
// it, but "Entity 3, Brush x" is then no warning, unlike "Entity 3, Brush 12".
TEST(MessageFacts, WarningsAndThePlacesTheyName) {
  const struct {
    const char* text;
    bool warning;
    // -1 where the text names no such place.
    long long entity, brush, surface, line;
    // Three numbers after "at" or "origin", split by spaces or commas, with or without a
    // parenthesis. The leak warning holds two points, and the entity's origin, which comes first,
    // is the one expected.
    std::optional<std::array<double, 3>> position;
  } cases[] = {
      {"WARNING: Couldn't find image for shader textures/base/wall\n", true, -1, -1, -1, -1, std::nullopt},
      {"Entity 3, Brush 12: brush without sides\n", true, 3, 12, -1, -1, std::nullopt},
      {"WARNING: the map leaks: entity 1 (light, origin 272 272 224) reaches the outside of the world at -8 508 128\n",
       true,
       1,
       -1,
       -1,
       -1,
       {{272, 272, 224}}},
      {"WARNING: light at (10 -20 30.5) has missing target\n", true, -1, -1, -1, -1, {{10, -20, 30.5}}},
      {"WARNING: Entity 7: misc_model at 1 2 3 without a model key\n", true, 7, -1, -1, -1, {{1, 2, 3}}},
      {"WARNING: zcomp_lightmapsamplesize 0 in shader x on line 17 is below 1\n", true, -1, -1, -1, 17, std::nullopt},
      {"MAX_MAP_LIGHTING exceeded: surface 40 has lightmap 600\n", false, -1, -1, 40, -1, std::nullopt},
      {"MAX_INDICES exceeded for surface (terrain entity 2, map line 80)", false, 2, -1, -1, 80, std::nullopt},
      {"WARNING: areaportal brush 5 touches > 2 areas\n", true, -1, 5, -1, -1, std::nullopt},
      // Words that only begin like the names, and points that are not three numbers.
      {"  WARNING: 12 brushes and 3 entitys at the origin 1 2\n", true, -1, -1, -1, -1, std::nullopt},
      {"subentity 4 at 1,2,3\n", false, -1, -1, -1, -1, {{1, 2, 3}}},
      {"Entity 3, Brush x: text\n", false, 3, -1, -1, -1, std::nullopt},
      {"what: 3 at 1 2 three\n", false, -1, -1, -1, -1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsWarningText(c.text), c.warning);
    const MessagePlace place = FindMessagePlace(c.text);
    EXPECT_EQ(place.entity, c.entity);
    EXPECT_EQ(place.brush, c.brush);
    EXPECT_EQ(place.surface, c.surface);
    EXPECT_EQ(place.line, c.line);
    ASSERT_EQ(place.hasPosition, c.position.has_value());
    if (c.position) {
      // Compared exactly, which works because the sample numbers, 30.5 included, have exact binary
      // forms.
      for (int i = 0; i < 3; i++) EXPECT_EQ(place.position[i], (*c.position)[i]);
    }
  }
}

}  // namespace

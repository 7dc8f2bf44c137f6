// Limit errors: the old text first, then the count reached, the limit, the place and what to do.
#include "common/limits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/levelfile.h"
#include "common/state.h"
#include "tests/common/fixtures.h"
#include "tests/support/testsupport.h"

namespace {

TEST(Limits, TheMessageKeepsItsTextAndAddsFiguresPlaceAndAdvice) {
  struct Case {
    LimitHit hit;
    std::string expected;
  };
  const std::string brushAdvice = std::string("What to do: ") + LimitAdvice("MAX_MAP_BRUSHES");
  const Case cases[] = {
      {{"MAX_MAP_BRUSHES", "MAX_MAP_BRUSHES", 32769, 32768, "brushes", "entity 0, brush 7"},
       "MAX_MAP_BRUSHES\n32769 brushes reached, the limit is 32768 (entity 0, brush 7)\n" + brushAdvice},
      // A text that ends with a line end, and no place: the whole level's limit.
      {{"MAX_MAP_BRUSHES\n", "MAX_MAP_BRUSHES", 40000, 32768, "brushes", ""},
       "MAX_MAP_BRUSHES\n40000 brushes reached, the limit is 32768\n" + brushAdvice},
      // A text that states the figures already gets only the advice.
      {{"grid of 2000000 points, more than 1048575", "MAX_MAP_LIGHTGRID", 2000000, 1048575, "grid points", "", true},
       std::string("grid of 2000000 points, more than 1048575\nWhat to do: ") + LimitAdvice("MAX_MAP_LIGHTGRID")},
      // A limit without advice ends with the figures.
      {{"MAX_SOMETHING", "MAX_SOMETHING", 3, 2, "things", ""}, "MAX_SOMETHING\n3 things reached, the limit is 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hit.text);
    EXPECT_EQ(LimitMessage(c.hit), c.expected);
  }
}

// Every limit of the level format says what to do about it.
TEST(Limits, EveryLumpLimitHasAdvice) {
  for (const LumpInfo& info : lumpInfo) {
    SCOPED_TRACE(info.limitName);
    EXPECT_STRNE(LimitAdvice(info.limitName), "");
  }
}

TEST(Limits, AFullLumpNamesItsCountCapacityAndPlace) {
  ResetAllState();
  level.numBrushes = MAX_MAP_BRUSHES;
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        LumpFull(LUMP_BRUSHES, "MAX_MAP_BRUSHES", 1, BrushPlace(0, 7));
      },
      ::testing::ExitedWithCode(1),
      ::testing::HasSubstr(
          "MAX_MAP_BRUSHES\n32769 brushes reached, the limit is 32768 (entity 0, brush 7)\nWhat to do: "));
  level.numDrawVerts = MAX_MAP_DRAW_VERTS;
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        IncDrawVerts();
      },
      ::testing::ExitedWithCode(1),
      ::testing::HasSubstr("MAX_MAP_DRAW_VERTS\n524289 vertexes reached, the limit is 524288\nWhat to do: "));
  ResetAllState();
}

}  // namespace

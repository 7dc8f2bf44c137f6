/*
 * Checks the parser, accessors and writer of a level's entity text, with the text held in the
 * global level and the parsed result in the global entityTable. A typical test stores text with
 * SetEntityText, turns it into entities with ParseEntityText, edits pairs with PutKeyValue, then
 * reads back what WriteEntityText left in level.entData through WrittenText. Writing replaces the
 * text that was parsed, so a second parse reads the written form. Fatal cases run inside
 * EXPECT_EXIT, where the exit ends a child process and not the test run.
 */
#include "common/entities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/levelfile.h"
#include "common/state.h"
#include "common/tokenizer.h"
#include "tests/common/fixtures.h"
#include "tests/support/testsupport.h"

using ::testing::HasSubstr;

namespace {

// The level and the entity table are globals, so they are reset on both sides of each test;
// otherwise entities allocated in one test would shift the indices and counts of the next.
class EntitiesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllState(); }
  void TearDown() override { ResetAllState(); }
};

// Keeps the rule that the stored text ends in a zero byte and that entDataSize counts it: "{}" is
// stored as 3 bytes.
void SetEntityText(const std::string& text) {
  level.entData.assign(text.begin(), text.end());
  level.entData.push_back(0);
  level.entDataSize = static_cast<int>(text.size()) + 1;
}

// The strlen comparison holds only if the writer ended the text with a zero byte, counted that
// byte in the size and left no zero byte earlier in the text.
std::string WrittenText() {
  WriteEntityText();
  EXPECT_EQ(level.entDataSize, static_cast<int>(strlen(level.entData.data())) + 1);
  return std::string(level.entData.data());
}

TEST_F(EntitiesTest, WritingEmitsPairsInReverseTextOrderAndSkipsEmptyEntities) {
  SetEntityText(
      "{\n\"classname\" \"light\"\n\"origin\" \"1 2 3\"\n}\n"
      "{\n}\n"
      "{ \"message\" \"trailing spaces   \" \"name\" \"caf\xE9\" }");
  ParseEntityText();
  ASSERT_EQ(entityTable.numEntities, 3);
  // An entity with no pairs still takes a slot when parsed; it is dropped only on writing.
  EXPECT_EQ(entityTable.entities[1].epairs, nullptr);
  EXPECT_STREQ(GetKeyValue(&entityTable.entities[2], "message"), "trailing spaces");
  EXPECT_STREQ(GetKeyValue(&entityTable.entities[2], "name"), "caf\xE9")
      << "bytes of 128 and above are not white space here";

  // Only white space at the end is lost: "  x \t" is written as "  x", with its leading spaces
  // kept. As a new key it also comes out first.
  PutKeyValue(&entityTable.entities[0], "trailing", "  x \t");
  EXPECT_EQ(WrittenText(),
            "{\n\"trailing\" \"  x\"\n\"origin\" \"1 2 3\"\n\"classname\" \"light\"\n}\n"
            "{\n\"name\" \"caf\xE9\"\n\"message\" \"trailing spaces\"\n}\n");

  // Parsing restarts the table.
  ParseEntityText();
  // The text now holds the written form without the empty entity, so a fresh table has 2 entities;
  // appending to the old one would give 3 + 2 = 5.
  EXPECT_EQ(entityTable.numEntities, 2);
}

TEST_F(EntitiesTest, PutKeyValueReplacesInPlaceOrInsertsFirst) {
  Entity* e = AllocEntity();
  PutKeyValue(e, "classname", "info_null");
  PutKeyValue(e, "origin", "0 0 0");
  PutKeyValue(e, "classname", "light");  // existing key: keeps its position
  // The new value is the pointer GetKeyValue just returned for this same key, so replacing a value
  // must work when source and destination are one string. The next line does the same across two
  // keys.
  PutKeyValue(e, "origin", GetKeyValue(e, "origin"));
  PutKeyValue(e, "target", GetKeyValue(e, "classname"));
  EXPECT_EQ(WrittenText(), "{\n\"target\" \"light\"\n\"origin\" \"0 0 0\"\n\"classname\" \"light\"\n}\n");
}

TEST_F(EntitiesTest, Accessors) {
  Entity* e = AllocEntity();
  PutKeyValue(e, "Origin", "9 9 9");
  PutKeyValue(e, "two", "1 2");
  PutKeyValue(e, "four", "1.5 -2 3e1 4");
  PutKeyValue(e, "word", "abc");
  PutKeyValue(e, "light", "300.5");

  EXPECT_STREQ(GetKeyValue(e, "origin"), "") << "keys compare case-sensitively";
  EXPECT_STREQ(GetKeyValue(e, "Origin"), "9 9 9");
  EXPECT_FLOAT_EQ(GetKeyFloat(e, "light"), 300.5f);
  EXPECT_EQ(GetKeyFloat(e, "word"), 0);
  EXPECT_EQ(GetKeyFloat(e, "missing"), 0);

  // Missing components become 0 and surplus ones are ignored: "1 2" gives 1 2 0, and "1.5 -2 3e1
  // 4" gives 1.5 -2 30. The key "origin" is absent, since only "Origin" was stored, and gives
  // zeros.
  struct Case {
    const char* key;
    float expected[3];
  } cases[] = {{"two", {1, 2, 0}}, {"four", {1.5f, -2, 30}}, {"word", {0, 0, 0}}, {"origin", {0, 0, 0}}};
  for (const Case& c : cases) {
    // Starts from 7s so that a component GetKeyVector leaves unwritten shows up as a mismatch.
    float v[3] = {7, 7, 7};
    GetKeyVector(e, c.key, v);
    EXPECT_THAT(v, ::testing::ElementsAreArray(c.expected)) << c.key;
  }
}

// Real maps hold thousands of lights: the table grows, and entities keep their addresses (brushes,
// leafs and lights point at them) while it does.
TEST_F(EntitiesTest, TheTableGrowsAndKeepsEntityAddresses) {
  // This pointer is taken while the table holds one entity and is compared again after 4999 more
  // allocations.
  Entity* world = AllocEntity();
  PutKeyValue(world, "classname", "worldspawn");
  for (int i = 1; i < 5000; i++) PutKeyValue(AllocEntity(), "classname", "light");
  EXPECT_EQ(entityTable.numEntities, 5000);
  EXPECT_EQ(world, &entityTable.entities[0]);
  EXPECT_STREQ(GetKeyValue(world, "classname"), "worldspawn");
  EXPECT_EQ(EntityNumber(&entityTable.entities[4321]), 4321);

  // Each entity has a single pair, so the reversal of pairs on writing changes nothing and the
  // round trip must give identical text.
  std::string text = WrittenText();
  ResetEntities();
  ParseEntityText();
  EXPECT_EQ(entityTable.numEntities, 5000);
  EXPECT_EQ(WrittenText(), text);
}

// Exactly MAX_KEY_CHARS and MAX_VALUE_CHARS characters must pass; ParseErrorsAreFatal covers one
// character more.
TEST_F(EntitiesTest, LongestKeyAndValueAreAccepted) {
  const std::string key(MAX_KEY_CHARS, 'k'), value(MAX_VALUE_CHARS, 'v');
  SetEntityText("{ \"" + key + "\" \"" + value + "\" }");
  ParseEntityText();
  ASSERT_EQ(entityTable.numEntities, 1);
  EXPECT_EQ(GetKeyValue(&entityTable.entities[0], key.c_str()), value);
}

TEST_F(EntitiesTest, ParseErrorsAreFatal) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{ \"" + std::string(MAX_KEY_CHARS + 1, 'k') + "\" \"v\" }", "ParseEpar: token too long"},
      {"{ \"k\" \"" + std::string(MAX_VALUE_CHARS + 1, 'v') + "\" }", "ParseEpar: token too long"},
      {"\"classname\" \"worldspawn\"", "ParseEntity: { not found"},
      {"{ \"classname\" \"worldspawn\"\n", "ParseEntity: EOF without closing brace"},
      {"{\n\"classname\"\n\"worldspawn\"\n}", "Line 2 is incomplete\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT(
        {
          FatalMessagesToStderr();
          SetEntityText(c.text);
          ParseEntityText();
        },
        ::testing::ExitedWithCode(1), HasSubstr("************ ERROR ************\n" + c.message));
  }
}

// Messages about a level's entity text name the level file and the line.
TEST_F(EntitiesTest, ParseErrorsNameTheLevelFileAndLine) {
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        SetEntityText("{\n\"classname\" \"worldspawn\"\n}\n\"stray\" \"pair\"\n");
        ParseEntityText("maps/m.bsp");
      },
      ::testing::ExitedWithCode(1), HasSubstr("ParseEntity: { not found (maps/m.bsp (entity text), line "));
}

// The stored text includes its zero byte, and both must fit the lump.
TEST_F(EntitiesTest, EntityTextLimitCountsTheZeroByte) {
  // The text around the value takes 11 bytes, so a value of 262144 - 1 - 11 = 262132 characters
  // fills the limit exactly once the zero byte is added.
  const int overhead = static_cast<int>(strlen("{\n\"k\" \"\"\n}\n"));
  Entity* e = AllocEntity();
  PutKeyValue(e, "k", std::string(MAX_MAP_ENTSTRING - 1 - overhead, 'v').c_str());
  WriteEntityText();
  EXPECT_EQ(level.entDataSize, MAX_MAP_ENTSTRING);
  EXPECT_EQ(level.entData[MAX_MAP_ENTSTRING - 1], 0);

  // Replaces the value with one a single character longer, which makes 262145 bytes with the zero
  // byte.
  PutKeyValue(e, "k", std::string(MAX_MAP_ENTSTRING - overhead, 'v').c_str());
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        WriteEntityText();
      },
      ::testing::ExitedWithCode(1),
      HasSubstr("Entity text too long\n262145 bytes of entity text reached, the limit is 262144 (the text of 1 "
                "entity)\nWhat to do: fewer entities"));
}

// The expected text starts at a line break and includes the padding, so a count such as 110 would
// not match.
TEST(EntitiesInfo, InfoCountsTheEntitiesOfTheExampleLevel) {
  RunResult r = RunZcomp({"-info", SourcePath("examples/vexon/maingame/maps/example.bsp")});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("\n    10 entdata "));
}

}  // namespace

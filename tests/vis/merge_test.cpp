// Joining convex neighbour clusters and coplanar portals with -merge.

#include <cmath>

#include "tests/vis/vistest.h"

namespace {

using visgen::BoxWorld;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Merge, ClustersJoinOnlyWhereTheUnionStaysConvexAndNoHintLies) {
  struct Case {
    const char* name;
    BoxWorld world;
    const char* merged;
  };
  std::vector<Case> cases;
  {
    BoxWorld w;  // a straight corridor of three boxes
    for (int i = 0; i < 3; i++) w.AddBox(64 * i, 0, 0, 64 * (i + 1), 64, 64);
    w.Connect(0, 1);
    w.Connect(1, 2);
    cases.push_back({"corridor", w, "     2 leaves merged"});
  }
  {
    BoxWorld w;
    for (int i = 0; i < 3; i++) w.AddBox(64 * i, 0, 0, 64 * (i + 1), 64, 64);
    w.Connect(0, 1, 0, true);
    w.Connect(1, 2, 0, true);
    cases.push_back({"hint portals", w, "     0 leaves merged"});
  }
  {
    BoxWorld w;  // a low box opening into a taller one: the union bends inwards
    w.AddBox(0, 0, 0, 64, 64, 64);
    w.AddBox(64, 0, 0, 128, 64, 128);
    w.ConnectDoor(0, 1, 0, 64, 0, 64);
    cases.push_back({"concave", w, "     0 leaves merged"});
  }
  {
    BoxWorld w;  // 0 and 1 join; 2 is taller and stays apart
    w.AddBox(0, 0, 0, 64, 64, 64);
    w.AddBox(64, 0, 0, 128, 64, 64);
    w.AddBox(128, 0, 0, 192, 64, 128);
    w.Connect(0, 1);
    w.ConnectDoor(1, 2, 0, 64, 0, 64);
    cases.push_back({"partly", w, "     1 leaves merged"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisFixture f;
    VisOutcome out = f.Run(c.world, {"-fast", "-merge"});
    ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
    EXPECT_TRUE(Contains(out.run.output, c.merged)) << out.run.output;
    ExpectRowInvariants(c.world, out.rows);
  }
}

TEST(Merge, RowsOfAMergedGroupAreEqualAndValid) {
  BoxWorld world = visgen::WindingCorridor(30, 5, true);
  VisFixture f;
  VisOutcome merged = f.Run(world, {"-fast", "-merge"});
  ASSERT_EQ(merged.run.exitCode, 0) << merged.run.output;
  EXPECT_FALSE(Contains(merged.run.output, "     0 leaves merged")) << merged.run.output;
  ExpectRowInvariants(world, merged.rows);
  // Cells of one straight run are one convex box, so they become one cluster with one row.
  EXPECT_EQ(merged.rows.Row(2), merged.rows.Row(3));
  VisFixture g;
  VisOutcome plain = g.Run(world, {"-fast"});
  ASSERT_EQ(plain.run.exitCode, 0);
  ExpectRowsSubset(plain.rows, merged.rows);
}

// Two openings side by side in the wall between a low box and a tall one (so the boxes stay
// apart) become one portal in each direction.
BoxWorld TwoOpenings(bool hint1, bool hint2) {
  BoxWorld w;
  w.AddBox(0, 0, 0, 64, 128, 64);
  w.AddBox(64, 0, 0, 128, 128, 128);
  w.ConnectDoor(0, 1, 0, 64, 0, 64, hint1);
  w.ConnectDoor(0, 1, 64, 128, 0, 64, hint2);
  return w;
}

TEST(Merge, CoplanarPortalsJoin) {
  struct Case {
    const char* name;
    bool hint1, hint2;
    std::vector<const char*> expected;
  };
  const std::vector<Case> cases = {
      {"plain", false, false, {"     2 portals merged", "     0 hint portals merged", "     2 active portals"}},
      {"hints", true, true, {"     2 portals merged", "     2 hint portals merged", "     2 hint portals"}},
      {"hint and plain", true, false, {"     2 portals merged", "     0 hint portals merged", "     2 hint portals"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisFixture f;
    BoxWorld world = TwoOpenings(c.hint1, c.hint2);
    VisOutcome out = f.Run(world, {"-fast", "-merge"});
    ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
    for (const char* line : c.expected) EXPECT_TRUE(Contains(out.run.output, line)) << line << "\n" << out.run.output;
    ExpectRowInvariants(world, out.rows);
  }
}

// Both windings run counter-clockwise in (y, z), as the portal file writes them for a portal
// into the box at lower x. The trapezoid makes a reflex corner with the square.
TEST(Merge, ConcavePortalPairsStaySeparate) {
  struct Case {
    const char* second;
    const char* merged;
  };
  const std::vector<Case> cases = {
      {"4 0 1 1 (64 64 0 ) (64 128 -32 ) (64 128 96 ) (64 64 64 ) ", "     0 portals merged"},
      {"4 0 1 1 (64 64 0 ) (64 128 16 ) (64 128 48 ) (64 64 64 ) ", "     2 portals merged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    VisFixture f;
    BoxWorld world;
    world.AddBox(0, -64, -64, 64, 192, 192);
    world.AddBox(64, -64, -64, 128, 192, 192);
    world.WriteLevel(f.Level());
    WriteTextFile(f.Portals(), std::string("PRT1\n2\n2\n0\n4 0 1 1 (64 0 0 ) (64 64 0 ) (64 64 64 ) (64 0 64 ) \n") +
                                   c.second + "\n");
    VisOutcome out = f.RunOnFiles({"-fast", "-merge"});
    ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
    EXPECT_TRUE(Contains(out.run.output, c.merged)) << out.run.output;
  }
}

std::string Arc(int n, double from, double to) {
  std::string s;
  for (int k = 0; k < n; k++) {
    double a = from + (to - from) * k / (n - 1);
    char buf[100];
    snprintf(buf, sizeof(buf), "(64 %f %f ) ", 32 + 30 * std::cos(a), 32 + 30 * std::sin(a));
    s += buf;
  }
  return s;
}

TEST(Merge, JoiningTooManyPointsIsFatal) {
  // Two half discs of 40 and 30 points sharing their diameter; hints keep the clusters apart.
  VisFixture f;
  BoxWorld world;
  world.AddBox(0, 0, 0, 64, 64, 64);
  world.AddBox(64, 0, 0, 128, 64, 64);
  world.WriteLevel(f.Level());
  WriteTextFile(f.Portals(),
                "PRT1\n2\n2\n0\n40 0 1 1 " + Arc(40, 0, M_PI) + "\n30 0 1 1 " + Arc(30, M_PI, 2 * M_PI) + "\n");
  VisOutcome out = f.RunOnFiles({"-fast", "-merge"});
  EXPECT_EQ(out.run.exitCode, 1) << out.run.output;
  EXPECT_TRUE(Contains(out.run.output, "NewWinding: 70 points")) << out.run.output;
}

}  // namespace

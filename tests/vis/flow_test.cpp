// The exact methods (passage flow, the default, and the direct flow of -nopassage) on small
// worlds whose answer is clear, compared with -fast and across thread counts.

#include "vis/flow.h"

#include <cmath>

#include "common/console.h"
#include "tests/support/testsupport.h"
#include "tests/vis/vistest.h"
#include "vis/passage.h"

namespace {

using visgen::BoxWorld;

// Room A, a straight corridor, room B.
BoxWorld StraightCorridor() {
  BoxWorld w;
  int a = w.AddBox(0, 0, 0, 128, 128, 128);
  int c = w.AddBox(128, 32, 0, 256, 96, 96);
  int b = w.AddBox(256, 0, 0, 384, 128, 128);
  w.Connect(a, c);
  w.Connect(c, b);
  return w;
}

// Room A (0), corridor east (1), north (2), east (3), room B (4).
BoxWorld TwoBends() {
  BoxWorld w;
  int a = w.AddBox(0, 0, 0, 128, 128, 96);
  int c1 = w.AddBox(128, 32, 0, 256, 96, 96);
  int c2 = w.AddBox(192, 96, 0, 256, 352, 96);
  int c3 = w.AddBox(256, 288, 0, 384, 352, 96);
  int b = w.AddBox(384, 256, 0, 512, 384, 96);
  w.Connect(a, c1);
  w.Connect(c1, c2);
  w.Connect(c2, c3);
  w.Connect(c3, b);
  return w;
}

// A room of 5 x 5 cells of 64 units with a pillar in the middle cell; cluster of cell
// (x, y) is PillarCell(x, y).
int PillarCell(int x, int y) {
  int i = y * 5 + x;
  return i > 12 ? i - 1 : i;
}
BoxWorld PillarRoom() {
  BoxWorld w;
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++)
      if (x != 2 || y != 2) w.AddBox(64 * x, 64 * y, 0, 64 * (x + 1), 64 * (y + 1), 64);
  for (int y = 0; y < 5; y++) {
    for (int x = 0; x < 5; x++) {
      if (x == 2 && y == 2) continue;
      if (x + 1 < 5 && !(x + 1 == 2 && y == 2)) w.Connect(PillarCell(x, y), PillarCell(x + 1, y));
      if (y + 1 < 5 && !(x == 2 && y + 1 == 2)) w.Connect(PillarCell(x, y), PillarCell(x, y + 1));
    }
  }
  return w;
}

// Rooms 0, 2, 4 in a row, joined through doorways 1 and 3 that pierce 32-unit walls; the
// doorways line up or sit at opposite ends of their walls.
BoxWorld ThreeRooms(bool aligned) {
  BoxWorld w;
  double y1 = aligned ? 224 : 0;
  double y2 = aligned ? 224 : 448;
  int r0 = w.AddBox(0, 0, 0, 128, 512, 128);
  int d1 = w.AddBox(128, y1, 0, 160, y1 + 64, 96);
  int r1 = w.AddBox(160, 0, 0, 288, 512, 128);
  int d2 = w.AddBox(288, y2, 0, 320, y2 + 64, 96);
  int r2 = w.AddBox(320, 0, 0, 448, 512, 128);
  w.Connect(r0, d1);
  w.Connect(d1, r1);
  w.Connect(r1, d2);
  w.Connect(d2, r2);
  return w;
}

struct Expectation {
  int from, to;
  bool sees;
};

struct FlowCase {
  const char* name;
  BoxWorld world;
  std::vector<Expectation> exact;  // for both exact methods
  std::vector<Expectation> fast;
};

std::vector<FlowCase> ClearCutCases() {
  return {
      {"straight corridor", StraightCorridor(), {{0, 2, true}, {2, 0, true}}, {{0, 2, true}}},
      {"two bends",
       TwoBends(),
       {{0, 4, false}, {4, 0, false}, {0, 3, false}, {4, 1, false}, {0, 2, true}, {4, 2, true}},
       {{0, 4, true}}},
      {"pillar",
       PillarRoom(),
       {{PillarCell(2, 0), PillarCell(3, 4), true},
        {PillarCell(2, 0), PillarCell(1, 4), true},
        {PillarCell(2, 0), PillarCell(4, 4), true},
        {PillarCell(0, 2), PillarCell(4, 1), true},
        {PillarCell(2, 0), PillarCell(2, 4), false},
        {PillarCell(0, 2), PillarCell(4, 2), false}},
       {}},
      {"aligned doorways", ThreeRooms(true), {{0, 4, true}, {4, 0, true}, {0, 3, true}}, {}},
      {"offset doorways", ThreeRooms(false), {{0, 4, false}, {4, 0, false}, {0, 3, false}, {0, 2, true}}, {}},
  };
}

void ExpectAll(const VisRows& rows, const std::vector<Expectation>& list) {
  for (const Expectation& e : list) EXPECT_EQ(rows.Sees(e.from, e.to), e.sees) << e.from << " -> " << e.to;
}

TEST(Flow, ExactMethodsOnClearCutWorlds) {
  for (const FlowCase& c : ClearCutCases()) {
    SCOPED_TRACE(c.name);
    VisOutcome results[3];
    const std::vector<std::string> options[3] = {{"-fast"}, {}, {"-nopassage"}};
    for (int m = 0; m < 3; m++) {
      VisFixture f;
      results[m] = f.Run(c.world, options[m]);
      ASSERT_EQ(results[m].run.exitCode, 0) << results[m].run.output;
      ExpectRowInvariants(c.world, results[m].rows);
    }
    ExpectAll(results[0].rows, c.fast);
    for (int m = 1; m < 3; m++) {
      SCOPED_TRACE(options[m].empty() ? "passage" : "nopassage");
      ExpectAll(results[m].rows, c.exact);
      ExpectRowsSubset(results[m].rows, results[0].rows);
    }
    EXPECT_EQ(results[1].rows.lump, results[2].rows.lump) << "passage and -nopassage disagree";
  }
}

// The levels written with 1, 2, 4 and 16 threads are the same bytes, for generated worlds with
// several windows' worth of portals, by both exact methods and with merging.
TEST(Flow, OutputDoesNotDependOnThreads) {
  struct Input {
    const char* name;
    BoxWorld world;
  };
  const std::vector<Input> inputs = {{"grid", visgen::RoomGrid(12, 12)},
                                     {"corridor", visgen::WindingCorridor(300, 3, true)},
                                     {"pillar", PillarRoom()}};
  for (const Input& in : inputs) {
    VisFixture f;
    for (const char* method : {"", "-nopassage", "-merge"}) {
      SCOPED_TRACE(std::string(in.name) + " " + method);
      std::vector<std::string> fastOptions{"-fast"};
      if (std::string(method) == "-merge") fastOptions.push_back(method);
      VisOutcome fast = f.Run(in.world, fastOptions);
      ASSERT_EQ(fast.run.exitCode, 0);
      std::vector<unsigned char> first;
      for (const char* threads : {"1", "2", "4", "16"}) {
        std::vector<std::string> options{"-threads", threads};
        if (*method) options.push_back(method);
        VisOutcome out = f.Run(in.world, options);
        ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
        ExpectRowInvariants(in.world, out.rows);
        if (first.empty()) {
          first = out.levelBytes;
          ExpectRowsSubset(out.rows, fast.rows);
        } else {
          EXPECT_EQ(out.levelBytes, first) << threads << " threads";
        }
      }
    }
  }
}

// A corridor far longer than a recursion on a thread's stack could follow, one cell per
// cluster, between two rooms.
TEST(Flow, VeryLongChainsOfPortals) {
  BoxWorld world = visgen::WindingCorridor(1200, 1200, true);
  VisFixture f;
  VisOutcome out = f.Run(world, {"-nopassage", "-threads", "2"});
  ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
  ExpectRowInvariants(world, out.rows);
  EXPECT_TRUE(out.rows.Sees(0, world.clusters() - 1));
  EXPECT_TRUE(out.rows.Sees(world.clusters() - 1, 0));
}

// Portals of 40 points: the passage builder's working copy must hold them whole.
TEST(Flow, PortalsWithManyPoints) {
  auto circle = [](double x, int n) {
    std::string s;
    for (int k = 0; k < n; k++) {
      char buf[100];
      double a = 2 * M_PI * k / n;
      snprintf(buf, sizeof(buf), "(%g %f %f ) ", x, 64 + 30 * std::cos(a), 64 + 30 * std::sin(a));
      s += buf;
    }
    return s;
  };
  VisFixture f;
  BoxWorld world;
  for (int i = 0; i < 3; i++) world.AddBox(128 * i, 0, 0, 128 * (i + 1), 128, 128);
  world.WriteLevel(f.Level());
  WriteTextFile(f.Portals(), "PRT1\n3\n2\n0\n40 0 1 0 " + circle(128, 40) + "\n40 1 2 0 " + circle(256, 40) + "\n");
  for (const char* method : {"-saveprt", "-nopassage"}) {
    VisOutcome out = f.RunOnFiles({method});
    ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
    EXPECT_TRUE(out.rows.Sees(0, 2));
  }
}

TEST(Flow, VerboseLinesOnlyForTheDirectFlow) {
  VisFixture f;
  VisOutcome passage = f.Run(StraightCorridor(), {"-v"});
  ASSERT_EQ(passage.run.exitCode, 0) << passage.run.output;
  EXPECT_EQ(passage.run.output.find("portal:"), std::string::npos);
  EXPECT_NE(passage.run.output.find("average number of passages per leaf"), std::string::npos);
  VisOutcome direct = f.Run(StraightCorridor(), {"-v", "-nopassage"});
  ASSERT_EQ(direct.run.exitCode, 0) << direct.run.output;
  EXPECT_NE(direct.run.output.find("portal:   0  mightsee:"), std::string::npos) << direct.run.output;
  EXPECT_NE(direct.run.output.find("chains)"), std::string::npos);
}

// Clipping of the flow's stack windings.
VisWinding Polygon(std::vector<VisVec> points) {
  VisWinding w;
  for (const VisVec& p : points) w.points[w.numpoints++] = p;
  return w;
}

VisPlane Plane(float x, float y, float z, float dist) { return {{{x, y, z}}, dist}; }

TEST(StackWinding, ClipCases) {
  const VisWinding square = Polygon({{{0, 0, 0}}, {{64, 0, 0}}, {{64, 64, 0}}, {{0, 64, 0}}});
  struct Case {
    const char* name;
    VisPlane plane;
    int expect;  // 0 the input, 1 none, 2 a clipped winding
    int points;
  };
  const std::vector<Case> cases = {
      {"in the plane", Plane(0, 0, 1, 0), 0, 4},      {"wholly behind", Plane(0, 0, 1, 10), 1, 0},
      {"wholly in front", Plane(0, 0, 1, -10), 0, 4}, {"within the tolerance", Plane(0, 0, 1, 0.05f), 0, 4},
      {"halved", Plane(1, 0, 0, 32), 2, 4},           {"corner cut", Plane(0.70710678f, 0.70710678f, 0, 80), 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowStack s;
    const VisWinding* result = ChopStackWinding(&square, s, c.plane);
    if (c.expect == 0) {
      EXPECT_EQ(result, &square);
    } else if (c.expect == 1) {
      EXPECT_EQ(result, nullptr);
    }
    if (c.expect == 2) {
      ASSERT_NE(result, nullptr);
      EXPECT_NE(result, &square);
      EXPECT_EQ(result->numpoints, c.points);
    }
    int used = !s.freewindings[0] + !s.freewindings[1] + !s.freewindings[2];
    EXPECT_EQ(used, c.expect == 2 ? 1 : 0);
  }
}

TEST(StackWinding, AxialPlanesPutCrossingsExactlyOnThePlane) {
  const VisWinding tri = Polygon({{{0.3f, 0, 0}}, {{97.7f, 3, 0}}, {{11, 51.1f, 0}}});
  FlowStack s;
  const VisWinding* result = ChopStackWinding(&tri, s, Plane(-1, 0, 0, -33.3f));
  ASSERT_NE(result, nullptr);
  int onPlane = 0;
  for (int i = 0; i < result->numpoints; i++) onPlane += result->points[i].v[0] == 33.3f;
  EXPECT_EQ(onPlane, 2);
}

TEST(StackWinding, ClipNeedingAThirteenthPointKeepsTheInput) {
  // Twelve points on a circle; a plane cutting off one point adds two crossings: 13 points.
  VisWinding twelve;
  for (int k = 0; k < 12; k++) {
    float a = static_cast<float>(2 * M_PI * k / 12);
    twelve.points[twelve.numpoints++] = {{100 * std::cos(a), 100 * std::sin(a), 0}};
  }
  FlowStack s;
  EXPECT_EQ(ChopStackWinding(&twelve, s, Plane(-1, 0, 0, -95)), &twelve);
  EXPECT_TRUE(s.freewindings[0] && s.freewindings[1] && s.freewindings[2]);
  // The passage clip keeps the same limit.
  VisWinding out;
  EXPECT_EQ(ChopPassageWinding(twelve, out, Plane(-1, 0, 0, -95)), &twelve);
}

TEST(StackWinding, SlotsAreReleasedOnlyOnce) {
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        FlowStack s;
        VisWinding* w = AllocStackWinding(s);
        FreeStackWinding(w, s);
        FreeStackWinding(w, s);
      },
      ::testing::ExitedWithCode(1), "FreeStackWinding: allready free");
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        FlowStack s;
        for (int i = 0; i < 4; i++) AllocStackWinding(s);
      },
      ::testing::ExitedWithCode(1), "AllocStackWinding: failed");
  FlowStack s;
  VisWinding own;
  FreeStackWinding(&own, s);  // not one of the stack's: nothing happens
  EXPECT_TRUE(s.freewindings[0] && s.freewindings[1] && s.freewindings[2]);
}

TEST(Passages, CoplanarPortalsGiveNoSeparators) {
  const VisWinding a = Polygon({{{0, 0, 0}}, {{64, 0, 0}}, {{64, 64, 0}}, {{0, 64, 0}}});
  const VisWinding b = Polygon({{{64, 0, 0}}, {{128, 0, 0}}, {{128, 64, 0}}, {{64, 64, 0}}});
  VisPlane planes[MAX_PASSAGE_SEPARATORS];
  EXPECT_EQ(CollectSeparators(a, b, false, planes, MAX_PASSAGE_SEPARATORS), 0);
  // Two facing squares in parallel planes: one separator per source edge, each with the
  // source behind it (flip false) and the pass in front.
  const VisWinding c = Polygon({{{0, 0, 64}}, {{64, 0, 64}}, {{64, 64, 64}}, {{0, 64, 64}}});
  int n = CollectSeparators(a, c, false, planes, MAX_PASSAGE_SEPARATORS);
  EXPECT_EQ(n, 4);
  for (int i = 0; i < n; i++) {
    EXPECT_LE(VisDot(VisVec{{32, 32, 0}}, planes[i].normal) - planes[i].dist, 0.1f);
    EXPECT_GT(VisDot(VisVec{{32, 32, 64}}, planes[i].normal) - planes[i].dist, 0.1f);
  }
}

}  // namespace

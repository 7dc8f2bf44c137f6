// The schedule of the exact flows: which sets a flow uses depends on the ranks alone, so the rows
// are the same bytes at every thread count; every pair the sequential rule sees stays visible;
// the stage's flows and passages are, portal by portal, those of the plain reference flow; and
// the first branches of a flow, walked apart, make up its set.

#include "vis/schedule.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/state.h"
#include "tests/vis/flowmodel.h"
#include "tests/vis/vistest.h"
#include "vis/flow.h"
#include "vis/vis.h"
#include "vis/visdata.h"

namespace {

using visgen::BoxWorld;

void Quiet(int, const char*) {}
void NoClose() {}

// Every "(x y z )" of the text turned.
std::string Turned(const std::string& text, double turn) {
  std::string out;
  size_t at = 0;
  for (size_t open = text.find('('); open != std::string::npos; open = text.find('(', at)) {
    const size_t close = text.find(')', open);
    double p[3] = {0, 0, 0};
    sscanf(text.c_str() + open + 1, "%lf %lf %lf", &p[0], &p[1], &p[2]);
    for (int axis = 0; axis < 3; axis++) {
      const double a = turn * (axis + 1);
      double& u = p[(axis + 1) % 3];
      double& v = p[(axis + 2) % 3];
      const double nu = u * std::cos(a) - v * std::sin(a);
      v = u * std::sin(a) + v * std::cos(a);
      u = nu;
    }
    char point[96];
    snprintf(point, sizeof(point), "(%.6f %.6f %.6f )", p[0], p[1], p[2]);
    out += text.substr(at, open - at) + point;
    at = close + 1;
  }
  return out + text.substr(at);
}

// Runs the stage in this process, so that its records can be inspected afterwards.
struct InProcessRun {
  GameTree tree;
  // turn, when not 0, turns the portal file's points about the three axes by turn, 2 x turn and
  // 3 x turn radians, so that no plane of the flows is axial.
  VisRows Run(const BoxWorld& world, const std::vector<std::string>& options, FlowSchedule schedule, int threads,
              double turn = 0) {
    ResetAllState();
    flowSchedule = schedule;
    world.Write(tree.mapsDir(), "level");
    if (turn != 0) WriteTextFile(tree.mapsDir() + "/level.prt", Turned(world.PortalFileText(), turn));
    std::vector<std::string> args{"-vis", "-saveprt", "-threads", std::to_string(threads)};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(tree.mapsDir() + "/level.bsp");
    MessageSink previous = SetMessageSink(MessageSink{Quiet, NoClose});
    RunVisStage(args);
    SetMessageSink(previous);
    return ReadVisRows(tree.mapsDir() + "/level.bsp");
  }
};

struct World {
  const char* name;
  BoxWorld world;
};

std::vector<World> Worlds() {
  return {{"grid", visgen::RoomGrid(9, 8)},
          {"corridor", visgen::WindingCorridor(160, 3, true)},
          {"hall", visgen::OpenHall(11, 10, 3)}};
}

struct Method {
  const char* name;
  std::vector<std::string> options;
};

// Every portal of lower rank contributes its exact set.
const FlowSchedule kSequential{0};

const std::vector<Method> kMethods = {{"passage", {}}, {"nopassage", {"-nopassage"}}, {"merge", {"-merge"}}};

TEST(Schedule, RowsDoNotDependOnTheThreadCount) {
  for (const World& w : Worlds()) {
    for (const Method& m : kMethods) {
      SCOPED_TRACE(std::string(w.name) + " " + m.name);
      InProcessRun run;
      for (FlowSchedule schedule : {FlowSchedule{3}, FlowSchedule{16}}) {
        VisRows one = run.Run(w.world, m.options, schedule, 1);
        ExpectRowInvariants(w.world, one);
        for (int threads : {2, 4, 16}) {
          VisRows many = run.Run(w.world, m.options, schedule, threads);
          EXPECT_EQ(many.lump, one.lump) << threads << " threads, window " << schedule.window;
        }
      }
    }
  }
}

// In an open hall the passages cut nothing the direct flow keeps: both methods give the same
// rows under the sequential rule, and so they must under the window.
TEST(Schedule, PassageAndDirectFlowAgreeWhereTheSequentialRuleDoes) {
  BoxWorld hall = visgen::OpenHall(11, 10, 3);
  InProcessRun run;
  for (FlowSchedule schedule : {kSequential, FlowSchedule{16}, FlowSchedule{}}) {
    SCOPED_TRACE(schedule.window);
    VisRows passage = run.Run(hall, {}, schedule, 2);
    VisRows direct = run.Run(hall, {"-nopassage"}, schedule, 2);
    EXPECT_EQ(passage.lump, direct.lump);
  }
}

TEST(Schedule, TheWindowKeepsEveryPairTheSequentialRuleSees) {
  for (const World& w : Worlds()) {
    for (const Method& m : kMethods) {
      SCOPED_TRACE(std::string(w.name) + " " + m.name);
      InProcessRun run;
      VisRows sequential = run.Run(w.world, m.options, kSequential, 1);
      std::vector<std::string> fast = m.options;
      fast.push_back("-fast");
      VisRows mightSee = run.Run(w.world, fast, kSequential, 1);
      for (FlowSchedule schedule : {FlowSchedule{16}, FlowSchedule{}}) {
        VisRows windowed = run.Run(w.world, m.options, schedule, 4);
        ExpectRowInvariants(w.world, windowed);
        ExpectRowsSubset(sequential, windowed);
        ExpectRowsSubset(windowed, mightSee);
      }
    }
  }
}

// After a run every portal's can-see set is final, so the reference flow of any rank, given
// the same sets, must find exactly the set the stage found; the might-see sets and passages
// must be the reference's too.
void ExpectFlowsMatchReference(bool withPassages) {
  VisData& d = visdata;
  VisWords flood = d.floodBits;
  std::vector<int> counts;
  for (const VisPortal& p : d.portals) counts.push_back(p.mightSeeCount);
  std::fill(d.floodBits.begin(), d.floodBits.end(), 0);
  for (int i = 0; i < d.NumDirected(); i++) flowmodel::MightSee(i);
  EXPECT_EQ(d.floodBits, flood) << "might-see sets differ";
  for (int i = 0; i < d.NumDirected(); i++) EXPECT_EQ(d.portals[static_cast<size_t>(i)].mightSeeCount, counts[i]);

  std::vector<VisWord> vis(static_cast<size_t>(d.portalWords));
  flowmodel::Levels levels;
  int compared = 0;
  for (int k = 0; k < d.NumDirected(); k++) {
    int n = d.sorted[static_cast<size_t>(k)];
    const VisPortal& p = d.portals[static_cast<size_t>(n)];
    if (p.removed) continue;
    if (withPassages) {
      std::vector<Passage> expected = flowmodel::Passages(k);
      ASSERT_EQ(expected.size(), p.passages.size()) << "portal " << n;
      for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(expected[i].firstWord, p.passages[i].firstWord) << "portal " << n << " passage " << i;
        EXPECT_EQ(expected[i].words, p.passages[i].words) << "portal " << n << " passage " << i;
      }
    }
    std::fill(vis.begin(), vis.end(), 0);
    flowmodel::Flow(k, withPassages, ExactRankLimit(k), nullptr, vis.data(), levels);
    const VisWord* got = d.Vis(n);
    ASSERT_TRUE(std::equal(vis.begin(), vis.end(), got)) << "portal " << n << " of rank " << k;
    compared++;
  }
  EXPECT_GT(compared, 0);
}

TEST(Schedule, FlowsMatchTheReferenceFlow) {
  for (const World& w : Worlds()) {
    for (const Method& m : kMethods) {
      for (FlowSchedule schedule : {kSequential, FlowSchedule{16}}) {
        SCOPED_TRACE(std::string(w.name) + " " + m.name + " window " + std::to_string(schedule.window));
        InProcessRun run;
        run.Run(w.world, m.options, schedule, 3);
        ExpectFlowsMatchReference(m.options.empty() || m.options[0] != "-nopassage");
      }
    }
  }
}

// The flow of every rank, walked whole and as its first branches each on its own with a set of
// its own (as the schedule runs the last ranks): the union of the branches is the whole walk's
// set, on axial and on turned levels, with and without passages. Every rank is compared, not
// only those the schedule splits, and the branches reuse one scratch in both orders.
TEST(Schedule, TheFirstBranchesOfAFlowMakeItsSet) {
  for (const World& w : Worlds()) {
    for (double turn : {0.0, 0.4, 1.1}) {
      for (bool passages : {true, false}) {
        SCOPED_TRACE(std::string(w.name) + " turned " + std::to_string(turn) + (passages ? " passage" : " direct"));
        InProcessRun run;
        run.Run(w.world, passages ? std::vector<std::string>{} : std::vector<std::string>{"-nopassage"}, FlowSchedule{},
                3, turn);
        VisData& d = visdata;
        const size_t words = static_cast<size_t>(d.portalWords);
        FlowLevels levels;
        std::vector<VisWord> branch(words);
        int compared = 0;
        for (int k = 0; k < d.NumDirected(); k++) {
          const int n = d.sorted[static_cast<size_t>(k)];
          const VisPortal& p = d.portals[static_cast<size_t>(n)];
          const int branches = d.leafs[static_cast<size_t>(p.leaf)].numportals;
          if (p.removed || branches < 2) continue;
          // The whole walk writes into the portal's own set; the stage's set is put back after.
          VisWord* vis = d.Vis(n);
          const std::vector<VisWord> kept(vis, vis + words);
          std::fill(vis, vis + words, 0);
          FlowFromPortal(k, passages, levels);
          const std::vector<VisWord> whole(vis, vis + words);
          std::copy(kept.begin(), kept.end(), vis);
          for (bool reversed : {false, true}) {
            std::vector<VisWord> joined(words, 0);
            for (int i = 0; i < branches; i++) {
              std::fill(branch.begin(), branch.end(), 0);
              FlowBranch(k, reversed ? branches - 1 - i : i, passages, levels, branch.data());
              for (size_t x = 0; x < words; x++) joined[x] |= branch[x];
            }
            ASSERT_EQ(joined, whole) << "portal " << n << " of rank " << k << (reversed ? ", branches reversed" : "");
          }
          compared++;
        }
        EXPECT_GT(compared, 0);
      }
    }
  }
}

}  // namespace

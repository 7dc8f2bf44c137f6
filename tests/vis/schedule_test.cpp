// The schedule of the exact flows: which sets a flow uses depends on the ranks alone, so the rows
// are the same bytes at every thread count; every pair the sequential rule sees stays visible;
// and the stage's flows and passages are, portal by portal, those of the plain reference flow.

#include "vis/schedule.h"

#include <string>
#include <vector>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/state.h"
#include "tests/vis/flowmodel.h"
#include "tests/vis/vistest.h"
#include "vis/vis.h"
#include "vis/visdata.h"

namespace {

using visgen::BoxWorld;

void Quiet(int, const char*) {}
void NoClose() {}

// Runs the stage in this process, so that its records can be inspected afterwards.
struct InProcessRun {
  GameTree tree;
  VisRows Run(const BoxWorld& world, const std::vector<std::string>& options, FlowSchedule schedule, int threads) {
    ResetAllState();
    flowSchedule = schedule;
    world.Write(tree.mapsDir(), "level");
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

}  // namespace

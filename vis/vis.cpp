/*
 * Runs the visibility stage from its arguments to the rewritten level file. RunVisStage resets the
 * stage, lets the switches fill visdata.options, loads the level and its portals, merges on
 * request and calls ComputeVisibility, which chooses the kind of flow and has the rows built. The
 * steps pass their results through the globals visdata, level and settings rather than through
 * return values, so their order matters.
 */
#include "vis/vis.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/outputfile.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/switches.h"
#include "common/threads.h"
#include "vis/flow.h"
#include "vis/merge.h"
#include "vis/passage.h"
#include "vis/portals.h"
#include "vis/visdata.h"
#include "vis/visstats.h"

namespace {

constexpr char kUsage[] = "usage: vis [-threads #] [-level 0-4] [-fast] [-v] bspfile";

// A switch without a value that sets one option and prints "<name> = true".
Switch Flag(const char* name, bool VisOptions::*flag, const char* echo, const char* help) {
  // The member pointer lets one handler serve every bool option. The handler keeps the echo
  // pointer, not a copy of the text, so the string must outlive the table; the literals passed
  // below do.
  return {name, nullptr, help, [flag, echo](const SwitchArg&) {
            visdata.options.*flag = true;
            Print("%s = true\n", echo);
          }};
}

// The level name: the one argument after the switches.
std::string ParseOptions(const std::vector<std::string>& args) {
  // Parsing starts at 1 because args[0] is the stage switch itself.
  size_t i = ParseSwitches(VisSwitches(), args, 1);
  // Exactly one argument must remain at i: a missing level name and a stray argument after it are
  // both fatal.
  if (i + 1 != args.size())
    FatalError("%s\nThe level is the last argument, after every switch; zcomp -vis -help lists the switches", kUsage);
  return args[i];
}

// The old extension goes before the new one is added, so one level name serves for both the level
// and the portal path. inputBase is put in front as it is, which is how -tmpin moves both files
// below /tmp.
std::string StagePath(const std::string& levelName, const char* extension) {
  std::string path = visdata.options.inputBase + ExpandArgument(levelName);
  RemoveExtension(path);
  return path + extension;
}

// The steady clock never runs backwards, so a change of the system time cannot distort a measured
// step.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ComputeVisibility() {
  VisData& d = visdata;
  auto start = std::chrono::steady_clock::now();
  PackPortalPoints();
  ComputeMightSeeSets();
  // The order comes from the might-see counts, so the sets must be complete before this.
  SortPortalsByMightSee();
  visstats.mightSeeSeconds = SecondsSince(start);
  // Tested first, so -fast wins when -nopassage is given as well, and no flow runs.
  if (d.options.fastvis) {
    ApplyFastVis();
  } else if (d.options.nopassage) {
    start = std::chrono::steady_clock::now();
    RunPortalFlows(false);
    visstats.flowSeconds = SecondsSince(start);
  } else {
    ReportPassageMemory();
    start = std::chrono::steady_clock::now();
    // The passages must all be built before the flows start, as the argument true makes the flows
    // use them.
    BuildAllPassages();
    visstats.passageSeconds = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    RunPortalFlows(true);
    visstats.flowSeconds = SecondsSince(start);
  }
  start = std::chrono::steady_clock::now();
  // Runs after each of the three ways above, because the rows are made from the per-portal results
  // they leave.
  BuildClusterRows();
  visstats.rowSeconds = SecondsSince(start);
}

}  // namespace

// Each handler writes straight into visdata.options or settings while the arguments are parsed.
// Anything that resets those must therefore run before the parsing, or it would wipe the switches
// given.
SwitchTable VisSwitches() {
  return {
      .title = "the visibility stage",
      .command =
          "zcomp [general options] -vis [switches] maps/x (reads maps/x.prt, writes the visibility into maps/x.bsp)",
      .usage = kUsage,
      .helpCommand = "zcomp -vis -help",
      .switches =
          {
              {"-threads", "N", "worker threads (default: one per core)",
               [](const SwitchArg& a) { settings.numthreads = a.Int(); }},
              Flag("-fast", &VisOptions::fastvis, "fastvis",
                   "rough visibility from the portals' might-see sets only (no flow)"),
              Flag("-merge", &VisOptions::merge, "merge", "merge convex clusters and coplanar portals first"),
              Flag("-nopassage", &VisOptions::nopassage, "nopassage",
                   "the direct portal flow instead of the passage flow"),
              {"-level", "N", "kept, no effect (a whole number)",
               [](const SwitchArg& a) {
                 visdata.options.testlevel = a.Int();
                 Print("testlevel = %i\n", visdata.options.testlevel);
               }},
              {"-v", nullptr, "verbose: print every cluster's count",
               [](const SwitchArg&) {
                 settings.verbose = true;
                 Print("verbose = true\n");
               }},
              Flag("-nosort", &VisOptions::nosort, "nosort", "flow the portals in file order"),
              Flag("-saveprt", &VisOptions::saveprt, "saveprt", "keep maps/x.prt (for -vlight after -vis)"),
              {"-tmpin", nullptr, "read the level and portal file below /tmp",
               [](const SwitchArg&) { visdata.options.inputBase = "/tmp"; }},
              {"-tmpout", nullptr, "accepted, no effect",
               [](const SwitchArg&) { visdata.options.outputBase = "/tmp"; }},
          },
      .skipDoubleDash = true,
  };
}

void RunVisStage(const std::vector<std::string>& args) {
  ResetVisData();
  ResetVisStatistics();
  Print("---- vis ----\n");
  // ResetVisData does not touch settings, so a value left from before the stage is cleared here;
  // -v can then set it again.
  settings.verbose = false;
  std::string levelName = ParseOptions(args);

  double start = WallClockSeconds();
  // Comes after the parsing so that a count given with -threads is already in settings.
  SetDefaultThreadCount();

  std::string levelPath = StagePath(levelName, ".bsp");
  Print("reading %s\n", levelPath.c_str());
  LoadBSPFile(levelPath);

  std::string portalPath = StagePath(levelName, ".prt");
  Print("reading %s\n", portalPath.c_str());
  LoadPortals(portalPath, visdata.options.merge);
  // Needs the level loaded above, and compares the portals as they were read, before merging can
  // change them.
  CheckPortalsFitLevel(portalPath, levelPath);

  if (visdata.options.merge) {
    MergeConvexLeaves();
    MergeCoplanarPortals();
  }
  // Merging can remove portals, so the live ones are counted only now.
  CountLivePortals();
  Print("visdatasize:%i\n", static_cast<int>(visdata.visdatasize));

  ComputeVisibility();
  // The length must be in level before WriteBSPFile below.
  level.numVisBytes = static_cast<int>(visdata.visdatasize);

  // The portal file goes only once the level file with its new visibility is in place.
  if (!visdata.options.saveprt) RemoveOnCommit(portalPath);

  Print("writing %s\n", levelPath.c_str());
  WriteBSPFile(levelPath);
  Print("%5.0f seconds elapsed\n", WallClockSeconds() - start);
}

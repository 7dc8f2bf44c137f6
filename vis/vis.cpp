#include "vis/vis.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/outputfile.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/threads.h"
#include "vis/flow.h"
#include "vis/merge.h"
#include "vis/passage.h"
#include "vis/portals.h"
#include "vis/visdata.h"
#include "vis/visstats.h"

namespace {

constexpr char kUsage[] = "usage: vis [-threads #] [-level 0-4] [-fast] [-v] bspfile";

struct StageArguments {
  std::string inputBase;
  std::string outputBase;
  std::string levelName;
};

StageArguments ParseOptions(const std::vector<std::string>& args) {
  VisOptions& o = visdata.options;
  StageArguments result;
  size_t i = 1;
  for (; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') break;
    if (arg == "-threads" || arg == "-level") {
      if (i + 1 >= args.size()) FatalError("%s", kUsage);
      int value = atoi(args[++i].c_str());
      if (arg == "-threads") {
        settings.numthreads = value;
      } else {
        o.testlevel = value;
        Print("testlevel = %i\n", value);
      }
    } else if (arg == "-fast") {
      o.fastvis = true;
      Print("fastvis = true\n");
    } else if (arg == "-merge") {
      o.merge = true;
      Print("merge = true\n");
    } else if (arg == "-nopassage") {
      o.nopassage = true;
      Print("nopassage = true\n");
    } else if (arg == "-v") {
      settings.verbose = true;
      Print("verbose = true\n");
    } else if (arg == "-nosort") {
      o.nosort = true;
      Print("nosort = true\n");
    } else if (arg == "-saveprt") {
      o.saveprt = true;
      Print("saveprt = true\n");
    } else if (arg == "-tmpin") {
      result.inputBase = "/tmp";
    } else if (arg == "-tmpout") {
      result.outputBase = "/tmp";
    } else if (arg.compare(0, 2, "--") == 0) {
      // reserved for other tools; ignored
    } else {
      FatalError("Unknown option \"%s\"", arg.c_str());
    }
  }
  if (i + 1 != args.size()) FatalError("%s", kUsage);
  result.levelName = args[i];
  return result;
}

std::string StagePath(const StageArguments& a, const char* extension) {
  std::string path = a.inputBase + ExpandArgument(a.levelName);
  RemoveExtension(path);
  return path + extension;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ComputeVisibility() {
  VisData& d = visdata;
  int items = d.NumDirected();
  auto start = std::chrono::steady_clock::now();
  PackPortalPoints();
  ComputeMightSeeSets();
  SortPortalsByMightSee();
  visstats.mightSeeSeconds = SecondsSince(start);
  if (d.options.fastvis) {
    ApplyFastVis();
  } else if (d.options.nopassage) {
    start = std::chrono::steady_clock::now();
    RunPortalFlows(false);
    visstats.flowSeconds = SecondsSince(start);
  } else {
    ReportPassageMemory();
    start = std::chrono::steady_clock::now();
    RunWorkItems(items, true, BuildPassages);
    visstats.passageSeconds = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    RunPortalFlows(true);
    visstats.flowSeconds = SecondsSince(start);
  }
  start = std::chrono::steady_clock::now();
  BuildClusterRows();
  visstats.rowSeconds = SecondsSince(start);
}

}  // namespace

void RunVisStage(const std::vector<std::string>& args) {
  ResetVisData();
  ResetVisStatistics();
  Print("---- vis ----\n");
  settings.verbose = false;
  StageArguments a = ParseOptions(args);

  double start = WallClockSeconds();
  SetDefaultThreadCount();

  std::string levelPath = StagePath(a, ".bsp");
  Print("reading %s\n", levelPath.c_str());
  LoadBSPFile(levelPath);

  std::string portalPath = StagePath(a, ".prt");
  Print("reading %s\n", portalPath.c_str());
  LoadPortals(portalPath, visdata.options.merge);
  CheckLevelClusters(levelPath);

  if (visdata.options.merge) {
    MergeConvexLeaves();
    MergeCoplanarPortals();
  }
  CountLivePortals();
  Print("visdatasize:%i\n", static_cast<int>(visdata.visdatasize));

  ComputeVisibility();
  level.numVisBytes = static_cast<int>(visdata.visdatasize);

  // The portal file goes only once the level file with its new visibility is in place.
  if (!visdata.options.saveprt) RemoveOnCommit(portalPath);

  Print("writing %s\n", levelPath.c_str());
  WriteBSPFile(levelPath);
  Print("%5.0f seconds elapsed\n", WallClockSeconds() - start);
}

/*
 * Runs one BSP compile from its arguments to a finished level. Level arrays and draw surfaces are
 * cleared before the options are parsed, and the map reader gets its own copy of the options
 * before anything is loaded. Shaders, map, terrain, model numbers and light styles then come
 * before the models are compiled. With -onlyents the run ends early, after the entity update.
 */
#include "compiler/bspstage.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/outputfile.h"
#include "common/threads.h"
#include "compiler/compile.h"
#include "compiler/info.h"
#include "compiler/map/mapfile.h"
#include "compiler/options.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/emit.h"
#include "compiler/surfaces/entitypasses.h"
#include "compiler/surfaces/terrainsurfaces.h"
#include "compiler/tree/treestate.h"

namespace {

void SetMapOptions() {
  mapOptions.nodetail = bspOptions.nodetail;
  mapOptions.nowater = bspOptions.nowater;
  mapOptions.fulldetail = bspOptions.fulldetail;
  mapOptions.nocurves = bspOptions.nocurves;
  mapOptions.fakemap = bspOptions.fakemap;
  mapOptions.expand = bspOptions.expand;
  mapOptions.terrain.onlyents = bspOptions.onlyents;
  mapOptions.terrain.showseams = bspOptions.showseams;
}

}  // namespace

void RunBSPStage(const std::vector<std::string>& args) {
  ResetLevelData();  // the level arrays at their capacities, every count 0
  InitDrawSurfaces();
  ResetDrawSurfs();
  Print("---- zcomp ----\n");
  // Emptiness later means "no temporary map", so a name from an earlier run must not survive into
  // this parse.
  bspOptions.tempName.clear();
  size_t mapArgument = ParseBspOptions(args);

  double start = WallClockSeconds();
  SetDefaultThreadCount();
  SetMapNames(args[mapArgument]);
  SetMapOptions();

  if (bspOptions.onlyents) {
    UpdateEntitiesOnly();
    return;
  }
  if (bspOptions.onlytextures) UpdateTexturesOnly();

  LoadShaderScripts(bspOptions.custinfoparms);
  LoadMapFile(bspOptions.tempName.empty() ? bspOptions.mapName : bspOptions.tempName);
  AddTerrainDrawSurfs();
  AssignModelNumbers();
  AssignLightStyles();
  CompileAllModels();
  FinishLevelOutput(bspOptions.source + ".bsp");
  Print("%5.0f seconds elapsed\n", WallClockSeconds() - start);
  // Set by ReportLeak. An empty leakFile drops the bracketed part of the message.
  if (treeState.leaked) {
    Print("WARNING: the map leaked%s%s%s: the level was written without a portal file and keeps its outside\n",
          treeState.leakFile.empty() ? "" : " (leak line in ", treeState.leakFile.c_str(),
          treeState.leakFile.empty() ? "" : ")");
  }
  // The temporary map source goes once the level is in place (never the map itself).
  if (!bspOptions.tempName.empty()) {
    // On a failed comparison this overload returns false instead of throwing, so removal is then
    // requested too.
    std::error_code ec;
    if (!std::filesystem::equivalent(bspOptions.tempName, bspOptions.mapName, ec)) RemoveOnCommit(bspOptions.tempName);
  }
}

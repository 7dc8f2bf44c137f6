#include "compiler/bspstage.h"

#include "common/console.h"
#include "common/levelfile.h"
#include "common/threads.h"
#include "compiler/info.h"
#include "compiler/map/mapfile.h"
#include "compiler/map/shaders.h"
#include "compiler/options.h"

namespace {

void SetMapOptions() {
  mapOptions.nodetail = bspOptions.nodetail;
  mapOptions.nowater = bspOptions.nowater;
  mapOptions.fulldetail = bspOptions.fulldetail;
  mapOptions.nocurves = bspOptions.nocurves;
  mapOptions.fakemap = bspOptions.fakemap;
  mapOptions.expand = bspOptions.expand;
}

}  // namespace

void RunBSPStage(const std::vector<std::string>& args) {
  InitDrawSurfaces();
  Print("---- zcomp ----\n");
  bspOptions.tempName.clear();
  size_t mapArgument = ParseBspOptions(args);

  SetDefaultThreadCount();
  SetMapNames(args[mapArgument]);

  if (bspOptions.onlyents) FatalError("-onlyents is not available yet: entity-only updates need the map parser");
  if (bspOptions.onlytextures) UpdateTexturesOnly();

  SetMapOptions();
  LoadShaderScripts(bspOptions.custinfoparms);
  LoadMapFile(bspOptions.tempName.empty() ? mapName : bspOptions.tempName);
  FatalError("Compiling maps is not available yet in this build of zcomp");
}

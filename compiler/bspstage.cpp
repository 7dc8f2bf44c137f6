#include "compiler/bspstage.h"

#include "common/console.h"
#include "common/levelfile.h"
#include "common/threads.h"
#include "compiler/info.h"
#include "compiler/options.h"

void RunBSPStage(const std::vector<std::string>& args) {
  InitDrawSurfaces();
  Print("---- zcomp ----\n");
  bspOptions.tempName.clear();
  size_t mapArgument = ParseBspOptions(args);

  SetDefaultThreadCount();
  SetMapNames(args[mapArgument]);

  if (bspOptions.onlyents) FatalError("-onlyents is not available yet: entity-only updates need the map parser");
  if (bspOptions.onlytextures) UpdateTexturesOnly();
  FatalError("Compiling maps is not available yet in this build of zcomp");
}

// The lighting stage: its command line and its sequence of steps.
#include <cstdio>
#include <cstdlib>

#include "common/console.h"
#include "common/entities.h"
#include "common/leaknote.h"
#include "common/levelcheck.h"
#include "common/levelfile.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/threads.h"
#include "compiler/shaders/shaders.h"
#include "light/grid.h"
#include "light/light.h"
#include "light/lightpasses.h"
#include "light/lightsources.h"
#include "light/lightstate.h"
#include "light/passdata.h"
#include "light/trace.h"

namespace {

constexpr char kUsage[] =
    "usage: zcomp -light [-<switch> [-<switch> ...]] <mapname>\n\nSwitches:\n   v              = verbose output\n   "
    "threads <X>    = set number of threads to X\n   area <V>       = set the area light scale to V\n   point <W>     "
    " = set the point light scale to W\n   notrace        = don't cast any shadows\n   extra          = enable super "
    "sampling for anti-aliasing\n   extrawide      = same as extra but smoothen more\n   nogrid         = don't "
    "calculate light grid for dynamic model lighting\n   novertex       = don't calculate vertex lighting\n   "
    "samplesize <N> = set the lightmap pixel size to NxN units\n";

// A bad command line ends the process with status 1: a build script must not take it for a
// lit level.
[[noreturn]] void UsageError() { FatalError("%s", kUsage); }

// Reads the switches; returns the map name.
std::string ParseLightOptions(const std::vector<std::string>& args) {
  LightSettings& o = lightSettings;
  size_t i = 1;
  auto value = [&]() -> const std::string& {
    if (i + 1 >= args.size()) UsageError();
    return args[++i];
  };
  for (; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg == "-tempname") {
      value();
    } else if (arg == "-v") {
      settings.verbose = true;
    } else if (arg == "-threads") {
      settings.numthreads = atoi(value().c_str());
    } else if (arg == "-area") {
      o.areaScale *= static_cast<float>(atof(value().c_str()));
      Print("area light scaling at %f\n", o.areaScale);
    } else if (arg == "-point") {
      o.pointScale *= static_cast<float>(atof(value().c_str()));
      Print("point light scaling at %f\n", o.pointScale);
    } else if (arg == "-notrace") {
      o.notrace = true;
      Print("No occlusion tracing\n");
    } else if (arg == "-patchshadows") {
      o.patchShadows = true;
      Print("Patch shadow casting enabled\n");
    } else if (arg == "-extra") {
      o.extra = true;
      Print("Extra detail tracing\n");
    } else if (arg == "-extrawide") {
      o.extra = true;
      o.extraWide = true;
      Print("Extra wide detail tracing\n");
    } else if (arg == "-samplesize") {
      o.sampleSize = atoi(value().c_str());
      if (o.sampleSize < 1) o.sampleSize = 1;
      Print("lightmap sample size is %dx%d units\n", o.sampleSize, o.sampleSize);
    } else if (arg == "-novertex") {
      o.novertex = true;
      Print("no vertex lighting = true\n");
    } else if (arg == "-nogrid") {
      o.nogrid = true;
      Print("no grid lighting = true\n");
    } else if (arg == "-border") {
      o.border = true;
      Print("Adding debug border to lightmaps\n");
    } else if (arg == "-nosurf") {
      o.nosurf = true;
      Print("Not tracing against surfaces\n");
    } else if (arg == "-dump") {
      o.dump = true;
      Print("Dumping occlusion maps\n");
    } else {
      break;
    }
  }
  if (i + 1 != args.size()) UsageError();
  return args[i];
}

void SetAmbientColor() {
  if (entityTable.numEntities == 0) return;
  float colour[3];
  GetKeyVector(&entityTable.entities[0], "_color", colour);
  float ambient = GetKeyFloat(&entityTable.entities[0], "ambient");
  lightWorld.ambientColor = VectorScale({colour[0], colour[1], colour[2]}, ambient);
}

}  // namespace

void PrepareLevelForLighting(const std::string& levelPath) {
  LoadShaderScripts(false);
  Print("reading %s\n", levelPath.c_str());
  LoadBSPFile(levelPath);

  CollectSkyBrushes();
  ParseEntityText(levelPath);
  WarnIfLeaked(levelPath);
  CheckLevelReferences(levelPath);
  ReadGridSize();

  PrepareTracing();
  SetSurfaceOrigins();
  CountLightmaps();
  CreateSurfaceLights();

  SetupLightGrid();
  SetAmbientColor();
  PrintMessage(MSG_VERBOSE, "--- CreateLights ---\n");
  CreateLights();
  Print("%i point lights\n", lightStats.pointLights);
  PrintMessage(MSG_VERBOSE, "%i area lights\n", lightStats.areaLights);
  PrepareLightPasses();
}

void RunLightStage(const std::vector<std::string>& args) {
  ResetLightState();
  ResetTracing();
  ResetLightPasses();
  Print("----- Lighting ----\n");
  settings.verbose = false;
  std::string mapName = ParseLightOptions(args);

  SetDefaultThreadCount();
  double start = WallClockSeconds();
  std::string levelPath = ExpandArgument(mapName);
  RemoveExtension(levelPath);
  AddDefaultExtension(levelPath, ".bsp");

  PrepareLevelForLighting(levelPath);
  if (!lightSettings.nogrid) RunGridPass();
  RunLightmapPass();

  Print("writing %s\n", levelPath.c_str());
  WriteBSPFile(levelPath);
  Print("%5.0f seconds elapsed\n", WallClockSeconds() - start);
}

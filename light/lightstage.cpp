// The lighting stage: its command line and its sequence of steps.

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
#include "light/lightinput.h"
#include "light/lightlist.h"
#include "light/lightoptions.h"
#include "light/lightpasses.h"
#include "light/lightstate.h"
#include "light/lightworld.h"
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

LightCommandLine LightStageCommandLine() {
  LightSettings& o = lightSettings;
  return {
      .title = "the lighting stage",
      .command = "zcomp [general options] -light [switches] maps/x (lights maps/x.bsp in place)",
      .usage = kUsage,
      .helpCommand = "zcomp -light -help",
      .own =
          {
              {.name = "-tempname", .value = "FILE", .help = "accepted, no effect (the value is not used)"},
              {.name = "-notrace",
               .help = "don't cast any shadows",
               .flag = &o.notrace,
               .echo = "No occlusion tracing\n"},
              {.name = "-patchshadows",
               .help = "curved patches cast shadows",
               .flag = &o.patchShadows,
               .echo = "Patch shadow casting enabled\n"},
              {.name = "-extra",
               .help = "four samples per texel (smoother shadows)",
               .flag = &o.extra,
               .echo = "Extra detail tracing\n"},
              {.name = "-extrawide",
               .help = "as -extra, with a wider filter",
               .flag = &o.extraWide,
               .echo = "Extra wide detail tracing\n",
               .apply = [](const LightCommandLine&, const SwitchArg&) { lightSettings.extra = true; }},
              {.name = "-border",
               .help = "paint every lightmap block's edge red",
               .flag = &o.border,
               .echo = "Adding debug border to lightmaps\n"},
              {.name = "-nosurf",
               .help = "shadows from the tree only, never from surfaces",
               .flag = &o.nosurf,
               .echo = "Not tracing against surfaces\n"},
              {.name = "-dump",
               .help = "print every surface's occlusion map (which samples lie in solid)",
               .flag = &o.dump,
               .echo = "Dumping occlusion maps\n"},
          },
      .scales = &o.scales,
  };
}

}  // namespace

SwitchTable LightSwitches() { return LightSwitchTable(LightStageCommandLine()); }

std::string ParseLightOptions(const std::vector<std::string>& args) {
  return ParseLightCommandLine(args, LightStageCommandLine());
}

void PrepareLevelForLighting(const std::string& levelPath) {
  lightWorld.levelPath = levelPath;
  LoadShaderScripts(false);
  Print("reading %s\n", levelPath.c_str());
  LoadBSPFile(levelPath);

  ParseEntityText(levelPath);
  WarnIfLeaked(levelPath);
  // Before anything reads the level: the sky brushes look their shaders up by name.
  CheckLevelReferences(levelPath);
  CheckLightShaders();
  CollectSkyBrushes();
  ReadGridSize();
  ReadMinimumLight();

  PrepareTracing();
  SetSurfaceOrigins();
  CountLightmaps();
  CreateSurfaceLights();

  SetupLightGrid();
  lightWorld.ambientColor = WorldAmbientColor();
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
  if (!sharedLightSettings.nogrid) RunGridPass();
  RunLightmapPass();

  Print("writing %s\n", levelPath.c_str());
  WriteBSPFile(levelPath);
  Print("%5.0f seconds elapsed\n", WallClockSeconds() - start);
}

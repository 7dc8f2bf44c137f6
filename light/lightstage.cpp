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
#include "light/bounce.h"
#include "light/grid.h"
#include "light/light.h"
#include "light/lightinput.h"
#include "light/lightlist.h"
#include "light/lightmaps.h"
#include "light/lightoptions.h"
#include "light/lightpasses.h"
#include "light/lightstate.h"
#include "light/lightworld.h"
#include "light/passdata.h"
#include "light/reach.h"
#include "light/texellight.h"
#include "light/trace.h"

namespace {

// This text is written by hand and separate from the switch table in LightStageCommandLine, so a
// switch added to that table does not show up here by itself. It also names switches the table
// does not define, such as -nogrid and -samplesize.
constexpr char kUsage[] =
    "usage: zcomp -light [-<switch> [-<switch> ...]] <mapname>\n\nSwitches:\n   v              = verbose output\n   "
    "threads <X>    = set number of threads to X\n   area <V>       = set the area light scale to V\n   point <W>     "
    " = set the point light scale to W\n   notrace        = don't cast any shadows\n   extra          = enable super "
    "sampling for anti-aliasing\n   extrawide      = same as extra but smoothen more\n   nogrid         = don't "
    "calculate light grid for dynamic model lighting\n   novertex       = don't calculate vertex lighting\n   "
    "samplesize <N> = set the lightmap pixel size to NxN units\n   bounce <N>     = bounce the light N times off the "
    "surfaces\n   bouncescale <F> = scale the bounced light by F\n   dirty          = darken corners and creases "
    "(ambient occlusion)\n   dirtdepth <D>  = how far occlusion looks (default 128)\n   dirtscale <S>  = scale the "
    "darkening by S\n   dirtgain <G>   = sharpen the darkening by the power G\n   super <N>      = NxN samples per "
    "lightmap pixel\n   filter         = smooth every lightmap block\n   fast           = fast preview: lights skip "
    "what they barely reach\n";

// A switch's value that must lie in a range: fatal, naming the switch, the value and the range.
[[noreturn]] void OutOfRange(const SwitchArg& arg, const std::string& range) {
  // This call never returns, which is why the callers go on to use the value straight after their
  // check, without an else or a return.
  FatalError("%s %s: the value must be %s", arg.name, arg.value.c_str(), range.c_str());
}

// Zero is accepted and means no bounced light: RunLightStage then writes the level itself instead
// of running the bounce passes.
void ApplyBounce(const LightCommandLine&, const SwitchArg& arg) {
  const int passes = arg.Int();
  if (passes < 0) OutOfRange(arg, "0 or more (passes of bounced light)");
  lightSettings.bounce = passes;
  Print("bounced light: %d passes\n", passes);
}

// A number that must be `least` or more (with `above`, more than `least`).
float NumberFrom(const SwitchArg& arg, float least, bool above) {
  // The messages below spell out 0 rather than print `least`, so they are right only as long as
  // every caller passes 0.0f, as all four do now. A caller with another lower limit needs its own
  // wording.
  const float v = arg.Float();
  // With `least` at 0, a value of 0 passes for -dirtscale (`above` false) but is refused for
  // -dirtdepth (`above` true).
  if (above ? !(v > least) : v < least) OutOfRange(arg, above ? "above 0" : "0 or more");
  return v;
}

void ApplyBounceScale(const LightCommandLine&, const SwitchArg& arg) {
  lightSettings.bounceScale = NumberFrom(arg, 0.0f, false);
  // NumberFrom has already refused negative values, so only the upper end is left to test. The
  // range in the message is fixed text and has to be changed together with MAX_BOUNCE_SCALE.
  if (lightSettings.bounceScale > MAX_BOUNCE_SCALE) OutOfRange(arg, "from 0 to 100");
  Print("bounced light scaling at %f\n", lightSettings.bounceScale);
}

void ApplyDirtDepth(const LightCommandLine&, const SwitchArg& arg) {
  lightSettings.dirtDepth = NumberFrom(arg, 0.0f, true);
  Print("dirt depth is %f units\n", lightSettings.dirtDepth);
}

void ApplyDirtScale(const LightCommandLine&, const SwitchArg& arg) {
  // Zero is allowed here, unlike for the depth and the gain.
  lightSettings.dirtScale = NumberFrom(arg, 0.0f, false);
  Print("dirt scaling at %f\n", lightSettings.dirtScale);
}

void ApplyDirtGain(const LightCommandLine&, const SwitchArg& arg) {
  // Zero is refused because the gain is an exponent: anything raised to the power 0 is 1, which
  // would wipe out the differences between occlusions.
  lightSettings.dirtGain = NumberFrom(arg, 0.0f, true);
  Print("dirt gain at %f\n", lightSettings.dirtGain);
}

void ApplySuper(const LightCommandLine&, const SwitchArg& arg) {
  const int n = arg.Int();
  // The bound is on one side of the sample square, so the cost grows with its square: -super 3
  // takes 9 samples per texel and -super 4 takes 16. A value of 1 is valid and leaves -extra in
  // force, since ParseLightOptions only lets values above 1 replace it.
  if (n < 1 || n > MAX_SUPER_SAMPLES) OutOfRange(arg, "from 1 to " + std::to_string(MAX_SUPER_SAMPLES));
  lightSettings.superSamples = n;
  Print("Supersampling %dx%d samples per texel\n", n, n);
}

// Builds a fresh description on each call, but its flag and scale pointers all lead into the one
// global lightSettings, so parsing with any copy changes the same settings. A plain on/off switch
// needs only a flag and an echo; one with a value gets an apply function that checks and stores
// it. -extrawide uses both, because it must turn on `extra` as well as its own flag.
LightCommandLine LightStageCommandLine() {
  LightSettings& o = lightSettings;
  // Designated initialisers have to follow the order in which the struct declares its members, so
  // a new field cannot be put just anywhere in this list.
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
              {.name = "-bounce",
               .value = "N",
               .help =
                   "N passes of bounced light: every lightmapped surface re-emits the light it got, in its texture's "
                   "colour",
               .apply = ApplyBounce},
              {.name = "-bouncescale", .value = "F", .help = "scale the bounced light by F", .apply = ApplyBounceScale},
              {.name = "-dirty",
               .help = "ambient occlusion: darken texels by how closely the level closes around them",
               .flag = &o.dirty,
               .echo = "Ambient occlusion (dirt) enabled\n"},
              {.name = "-dirtdepth",
               .value = "D",
               .help = "how far occlusion looks, in world units (default 128)",
               .apply = ApplyDirtDepth},
              {.name = "-dirtscale",
               .value = "S",
               .help = "scale the darkening by S (default 1)",
               .apply = ApplyDirtScale},
              {.name = "-dirtgain",
               .value = "G",
               .help = "raise the occlusion to the power G (default 1; above 1 keeps the darkening to the corners)",
               .apply = ApplyDirtGain},
              {.name = "-super",
               .value = "N",
               .help = "N x N samples per texel, their mean (in place of -extra's four)",
               .apply = ApplySuper},
              {.name = "-filter",
               .help = "smooth every lightmap block (its edge texels keep their own light)",
               .flag = &o.filter,
               .echo = "Filtering lightmap blocks\n"},
              {.name = "-fast",
               .help = "fast preview: each light skips the texels it would add less than one step to",
               .flag = &o.fast,
               .echo = "Fast preview: lights skip texels out of their reach\n"},
          },
      .scales = &o.scales,
  };
}

}  // namespace

// Built from the same description that ParseLightOptions parses with, so the two cannot disagree
// about which switches exist.
SwitchTable LightSwitches() { return LightSwitchTable(LightStageCommandLine()); }

// Fills lightSettings from the arguments and returns the map name as it was given; RunLightStage
// turns it into a path.
std::string ParseLightOptions(const std::vector<std::string>& args) {
  std::string map = ParseLightCommandLine(args, LightStageCommandLine());
  LightSettings& o = lightSettings;
  // Settled after the whole line is parsed, so "-extra -super 3" and "-super 3 -extra" come out
  // the same. Testing `extra` alone also covers -extrawide, which sets both flags.
  if (o.superSamples > 1 && o.extra) {
    Print("-super %d takes the place of %s\n", o.superSamples, o.extraWide ? "-extrawide" : "-extra");
    o.extra = o.extraWide = false;
  }
  return map;
}

// Brings the global level, light list and pass tables to the state the grid and lightmap passes
// start from. The steps depend on one another, so their order matters.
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

  // Must come before CreateSurfaceLights: the polygons that surfaces shine from are taken from the
  // tracer's occluder facets.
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
  // Runs once both the surface lights and the entity lights are in the list, so that none is left
  // without a reach.
  if (lightSettings.fast) SetLightReaches(lightWorld.lights, FAST_STEP);
  // Takes the finished light list into an array for the passes, so no light may be created after
  // this point.
  PrepareLightPasses();
  PrepareTexelLight();
}

// Runs the whole stage for one map, from the arguments to the lit level file, which replaces the
// one that was read.
void RunLightStage(const std::vector<std::string>& args) {
  // Settings, tracer and pass tables are globals, so they are cleared first to keep an earlier run
  // in the same process from leaking into this one.
  ResetLightState();
  ResetTracing();
  ResetLightPasses();
  Print("----- Lighting ----\n");
  // Has to precede the parsing, which may turn verbose output on again.
  settings.verbose = false;
  std::string mapName = ParseLightOptions(args);

  SetDefaultThreadCount();
  double start = WallClockSeconds();
  std::string levelPath = ExpandArgument(mapName);
  // Dropping the extension first makes maps/x, maps/x.map and maps/x.bsp all lead to maps/x.bsp.
  RemoveExtension(levelPath);
  AddDefaultExtension(levelPath, ".bsp");

  PrepareLevelForLighting(levelPath);
  if (!sharedLightSettings.nogrid) RunGridPass();
  RunLightmapPass();

  // With bounces requested, the path is handed on and nothing is written here; only a run without
  // them saves the level directly.
  if (lightSettings.bounce > 0) {
    RunBouncePasses(levelPath);
  } else {
    Print("writing %s\n", levelPath.c_str());
    WriteBSPFile(levelPath);
  }
  Print("%5.0f seconds elapsed\n", WallClockSeconds() - start);
}

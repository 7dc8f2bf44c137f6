// The volume lighting stage: its command line and its sequence of steps.
#include "light/volume/vlstage.h"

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
#include "light/handover.h"
#include "light/light.h"
#include "light/lightinput.h"
#include "light/lightmaps.h"
#include "light/lightoptions.h"
#include "light/lightpasses.h"
#include "light/lightstate.h"
#include "light/lightworld.h"
#include "light/passdata.h"
#include "light/trace.h"
#include "light/volume/vllights.h"
#include "light/volume/vlportals.h"
#include "light/volume/vlstate.h"
#include "light/volume/vlstore.h"
#include "light/volume/vlsurfaces.h"
#include "light/volume/vlvolumes.h"

namespace {

constexpr char kUsage[] =
    "usage: zcomp -vlight [-<switch> [-<switch> ...]] <mapname>\n\nSwitches:\n   v              = verbose output\n   "
    "threads <X>    = set number of threads to X\n   area <V>       = set the area light scale to V\n   point <W>     "
    " = set the point light scale to W\n   novertex       = don't calculate vertex lighting\n   nogrid         = "
    "don't calculate light grid for dynamic model lighting\n   nostitching    = no polygon stitching before "
    "lighting\n   noalphashading = don't use alpha shading\n   nocolorshading = don't use color alpha shading\n   "
    "tracelight     = use old light algorithm by default\n   samplesize <N> = set the lightmap pixel size to NxN "
    "units\n";

// A surface the forced trace pass lights by ray tracing instead of by the volumes.
bool TraceLitSurface(int surfaceNum) {
  // Triangle soups and surfaces without a lightmap are never traced here. A surface with its
  // origin set is traced whatever its shader says; the size test covers surface numbers beyond the
  // end of that list.
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  if (IsTriangleSoup(s) || s.lightmapNum < 0) return false;
  if (static_cast<size_t>(surfaceNum) < lightWorld.surfaceOriginSet.size() && lightWorld.surfaceOriginSet[surfaceNum])
    return true;
  const ShaderInfo* si = lightPasses.surfaceShaders[surfaceNum];
  // With -tracelight a surface is traced unless its shader forces volumes; without it, only if its
  // shader forces tracing.
  return vlightSettings.defaulttracelight ? !si->forceVLight : si->forceTraceLight;
}

// The pass hands over surface numbers without knowing which ones need tracing, so the choice is
// made here for each item.
void ForcedTraceItem(int surfaceNum, RayWork& work) {
  if (TraceLitSurface(surfaceNum)) TraceLtm(surfaceNum, work);
}

}  // namespace

namespace {

// The table holds pointers straight into vlightSettings, so parsing a switch sets the stage's own
// field. They stay valid across a reset, which assigns new values to the same object.
LightCommandLine VolumeLightCommandLine() {
  VolumeLightSettings& o = vlightSettings;
  return {
      .title = "the volume lighting stage",
      .command = "zcomp [general options] -vlight [switches] maps/x (lights maps/x.bsp in place, from maps/x.prt)",
      .usage = kUsage,
      .helpCommand = "zcomp -vlight -help",
      .own =
          {
              {.name = "-nostitching",
               .help = "pixels half inside solid brushes count as open",
               .flag = &o.nostitching,
               .echo = "no stitching = true\n"},
              {.name = "-noalphashading",
               .help = "grates do not filter the light",
               .flag = &o.noalphashading,
               .echo = "no alpha shading = true\n"},
              {.name = "-nocolorshading",
               .help = "grates filter the light by their alpha test only",
               .flag = &o.nocolorshading,
               .echo = "old style alpha shading = true\n"},
              {.name = "-nobackfaceculling",
               .help = "the backs of one-sided surfaces block light too",
               .flag = &o.nobackfaceculling,
               .echo = "no backface culling = true\n"},
              {.name = "-tracelight",
               .help = "ray trace every surface whose shader lacks zcomp_vlight",
               .flag = &o.defaulttracelight,
               .echo = "default trace light = true\n"},
          },
      .scales = &o.scales,
      .echoThreads = true,
  };
}

}  // namespace

// Built from the same description as the parser below, so a switch added there appears in both.
SwitchTable VolumeLightSwitches() { return LightSwitchTable(VolumeLightCommandLine()); }

std::string ParseVolumeLightOptions(const std::vector<std::string>& args) {
  return ParseLightCommandLine(args, VolumeLightCommandLine());
}

// Needs the lights, surfaces and zeroed light floats from PrepareVolumeLighting. Casting gathers
// light as floats, storing turns them into lightmap bytes, and the forced trace pass comes last.
void LightWorldWithVolumes() {
  // Set before the storing step, which adds it to every pixel it writes.
  vlightTable.ambientColor = WorldAmbientColor();
  Print("%7i lights\n", static_cast<int>(vlightTable.lights.size()));
  CastAllLightVolumes();
  int inSolid = 0;
  // Summed only after the casting has finished, because until then each light's inSolid belongs to
  // that light's work item.
  for (const auto& light : vlightTable.lights) inSolid += light->inSolid;
  vlightStats.lightsInSolid = inSolid;
  Print("%7i light volumes casted\n", static_cast<int>(vlightStats.volumesCasted));
  Print("%7i lights in solid\n", inSolid);
  // This writes the bytes of every surface with a volume block, so it must come before the trace
  // pass: bytes already in those blocks would be overwritten.
  StoreVolumeLightmaps();
  Print("forced trace light\n");
  RunSurfaceLightItems("ForcedTraceLight", ForcedTraceItem, true);
}

// The level must be loaded before its entities are parsed and its references checked, and the
// portal file comes later still because it is checked against the level. The secondary passes run
// at the end, before any volume light exists.
void PrepareLevelForVolumeLighting(const std::string& levelPath) {
  lightWorld.levelPath = levelPath;
  LoadShaderScripts(false);
  Print("reading %s\n", levelPath.c_str());
  LoadBSPFile(levelPath);
  ParseEntityText(levelPath);
  CheckLevelReferences(levelPath);
  WarnIfLeaked(levelPath);
  CheckLightShaders();
  ReadGridSize();
  ReadMinimumLight();
  CountLightmaps();

  // The portal file is found by name beside the level: maps/x.bsp becomes maps/x, then maps/x.prt.
  std::string portalPath = levelPath;
  RemoveExtension(portalPath);
  portalPath += ".prt";
  ReadVolumePortals(portalPath, levelPath);
  SetSurfaceOrigins();

  // The lighting stage's light grid, vertex light and model light, with its own scales and
  // without ambient light.
  RunSecondaryLightPasses();
}

void PrepareVolumeLighting() {
  // One float for each lightmap byte, so a pixel's three channels share their index with
  // level.lightBytes. They start at zero because the volumes add to them.
  vlightTable.lightFloats.assign(level.numLightBytes, 0.0f);
  BuildVolumeSurfaces();
  ComputeVisiblePixelAreas();

  // The light table is only ever appended to, so without this a repeated call would light the
  // level twice. Entity, surface and sky lights then follow in that order.
  vlightTable.lights.clear();
  CreateEntityVolumeLights();
  CreateSurfaceVolumeLights();
  CreateSkyVolumeLights();
  ReportLightsInSolid();
}

// All state is reset first, so a run in the same process inherits nothing from an earlier one. The
// resets must precede the parsing, since ResetVolumeLightState also clears the settings that the
// switches fill.
void RunVolumeLightStage(const std::vector<std::string>& args) {
  ResetLightState();
  ResetTracing();
  ResetLightPasses();
  ResetVolumeLightState();
  ResetVolumePortals();
  ResetVolumeSurfaces();
  Print("----- VLighting ----\n");
  std::string mapName = ParseVolumeLightOptions(args);
  SetDefaultThreadCount();

  std::string levelPath = ExpandArgument(mapName);
  // Any extension given is dropped before .bsp is added, so maps/x, maps/x.map and maps/x.bsp all
  // name maps/x.bsp.
  RemoveExtension(levelPath);
  AddDefaultExtension(levelPath, ".bsp");
  PrepareLevelForVolumeLighting(levelPath);

  // The clock starts after the loading and the secondary passes, so the printed time covers the
  // volume lighting and the writing of the level.
  double start = WallClockSeconds();
  PrepareVolumeLighting();
  LightWorldWithVolumes();

  Print("writing %s\n", levelPath.c_str());
  // The level is written over the file it was loaded from.
  WriteBSPFile(levelPath);
  Print("%5.0f seconds elapsed\n", WallClockSeconds() - start);
}

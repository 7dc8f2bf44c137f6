/*
 * Turns a lighting stage's command line into settings and a map name. The shared switches and then
 * the stage's own are joined into one table, which ParseSwitches runs over the arguments. A
 * matched entry sets its flag, runs its apply function and prints its echo line, in that order.
 * Results go straight into the stage's LightScales, the shared light settings and the global
 * settings, so nothing but the map name is returned.
 */
#include "light/lightoptions.h"

#include <cmath>
#include <memory>

#include "common/console.h"
#include "common/settings.h"

namespace {

// Scales multiply: a product beyond the floats would light every sample with a number that is not
// finite.
void MultiplyScale(float& scale, const SwitchArg& arg) {
  // Repeated switches accumulate: from 7500, -point 2 gives 15000 and a following -point 0.5
  // brings it back to 7500.
  const float product = scale * arg.Float();
  if (!std::isfinite(product))
    FatalError("%s %s: the scale %g is not finite; give a number such as 2 or 0.5", arg.name, arg.value.c_str(),
               product);
  scale = product;
}

void ApplyThreads(const LightCommandLine& stage, const SwitchArg& arg) {
  settings.numthreads = arg.Int();
  if (stage.echoThreads) Print("num threads = %d\n", settings.numthreads);
}

void ApplyArea(const LightCommandLine& stage, const SwitchArg& arg) {
  MultiplyScale(stage.scales->area, arg);
  Print("area light scaling at %f\n", stage.scales->area);
}

void ApplyPoint(const LightCommandLine& stage, const SwitchArg& arg) {
  MultiplyScale(stage.scales->point, arg);
  Print("point light scaling at %f\n", stage.scales->point);
}

void ApplySampleSize(const LightCommandLine&, const SwitchArg& arg) {
  int& size = sharedLightSettings.sampleSize;
  size = arg.Int();
  // Zero and negative sizes become 1 before the line is printed, so it shows the size in use.
  if (size < 1) size = 1;
  Print("lightmap sample size is %dx%d units\n", size, size);
}

std::vector<LightSwitch> SharedSwitches() {
  return {
      {.name = "-v", .help = "verbose: print every step's counts", .flag = &settings.verbose},
      {.name = "-threads", .value = "N", .help = "worker threads (default: one per core)", .apply = ApplyThreads},
      {.name = "-area", .value = "V", .help = "scale the area (surface) lights by V", .apply = ApplyArea},
      {.name = "-point", .value = "W", .help = "scale the point lights by W", .apply = ApplyPoint},
      {.name = "-samplesize",
       .value = "N",
       .help = "world units per lightmap texel (default 16, at least 1): the value the level was compiled with",
       .apply = ApplySampleSize},
      {.name = "-novertex",
       .help = "don't calculate vertex lighting (the level's vertex colours are kept)",
       .flag = &sharedLightSettings.novertex,
       .echo = "no vertex lighting = true\n"},
      {.name = "-nogrid",
       .help = "don't calculate the light grid for moving models (it stays black)",
       .flag = &sharedLightSettings.nogrid,
       .echo = "no grid lighting = true\n"},
  };
}

}  // namespace

SwitchTable LightSwitchTable(const LightCommandLine& stage) {
  SwitchTable table{stage.title, stage.command, stage.usage, stage.helpCommand, {}};
  // The table's switches share the stage's description, which outlives none of them otherwise.
  auto shared = std::make_shared<const LightCommandLine>(stage);
  std::vector<LightSwitch> all = SharedSwitches();
  all.insert(all.end(), stage.own.begin(), stage.own.end());
  for (const LightSwitch& s : all) {
    // Both captures are copies: s refers into the local vector all, which is gone by the time the
    // parser calls this function.
    table.switches.push_back({s.name, s.value, s.help, [s, shared](const SwitchArg& arg) {
                                if (s.flag) *s.flag = true;
                                if (s.apply) s.apply(*shared, arg);
                                if (s.echo) Print("%s", s.echo);
                              }});
  }
  return table;
}

std::string ParseLightCommandLine(const std::vector<std::string>& args, const LightCommandLine& stage) {
  // For -light -v maps/x parsing starts at index 1 and map is 2; 2 + 1 equals the three arguments,
  // so maps/x is returned. An extra argument after it breaks that equality and ends the process.
  const size_t map = ParseSwitches(LightSwitchTable(stage), args, 1);
  // A bad command line ends the process with status 1: a build script must not take it for a lit
  // level.
  if (map + 1 != args.size()) FatalError("%s", stage.usage);
  return args[map];
}

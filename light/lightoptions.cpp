#include "light/lightoptions.h"

#include <cstdlib>

#include "common/console.h"
#include "common/settings.h"

namespace {

float FloatValue(const std::string& value) { return static_cast<float>(atof(value.c_str())); }

void ApplyThreads(const LightCommandLine& stage, const std::string& value) {
  settings.numthreads = atoi(value.c_str());
  if (stage.echoThreads) Print("num threads = %d\n", settings.numthreads);
}

void ApplyArea(const LightCommandLine& stage, const std::string& value) {
  stage.scales->area *= FloatValue(value);
  Print("area light scaling at %f\n", stage.scales->area);
}

void ApplyPoint(const LightCommandLine& stage, const std::string& value) {
  stage.scales->point *= FloatValue(value);
  Print("point light scaling at %f\n", stage.scales->point);
}

void ApplySampleSize(const LightCommandLine&, const std::string& value) {
  int& size = sharedLightSettings.sampleSize;
  size = atoi(value.c_str());
  if (size < 1) size = 1;
  Print("lightmap sample size is %dx%d units\n", size, size);
}

const LightSwitch* FindSwitch(std::span<const LightSwitch> table, const std::string& arg) {
  for (const LightSwitch& s : table)
    if (arg == s.name) return &s;
  return nullptr;
}

}  // namespace

std::string ParseLightCommandLine(const std::vector<std::string>& args, const LightCommandLine& stage) {
  const LightSwitch shared[] = {
      {.name = "-v", .flag = &settings.verbose},
      {.name = "-threads", .takesValue = true, .apply = ApplyThreads},
      {.name = "-area", .takesValue = true, .apply = ApplyArea},
      {.name = "-point", .takesValue = true, .apply = ApplyPoint},
      {.name = "-samplesize", .takesValue = true, .apply = ApplySampleSize},
      {.name = "-novertex", .flag = &sharedLightSettings.novertex, .echo = "no vertex lighting = true\n"},
      {.name = "-nogrid", .flag = &sharedLightSettings.nogrid, .echo = "no grid lighting = true\n"},
  };
  size_t i = 1;
  for (; i < args.size(); i++) {
    const LightSwitch* s = FindSwitch(shared, args[i]);
    if (!s) s = FindSwitch(stage.own, args[i]);
    if (!s) break;
    std::string value;
    if (s->takesValue) {
      // A bad command line ends the process with status 1: a build script must not take it for
      // a lit level.
      if (i + 1 >= args.size()) FatalError("%s", stage.usage);
      value = args[++i];
    }
    if (s->flag) *s->flag = true;
    if (s->apply) s->apply(stage, value);
    if (s->echo) Print("%s", s->echo);
  }
  if (i + 1 != args.size()) FatalError("%s", stage.usage);
  return args[i];
}

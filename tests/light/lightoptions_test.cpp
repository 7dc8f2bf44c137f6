// The lighting stages' command lines: the switches both take and each stage's own, read by one
// parser into the settings they share and each stage's own; each stage refuses the other's.
#include "light/lightoptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings.h"
#include "common/state.h"
#include "light/light.h"
#include "light/lightstate.h"
#include "light/volume/vlstage.h"
#include "light/volume/vlstate.h"
#include "tests/support/testsupport.h"

namespace {

const char kLightUsage[] = "usage: zcomp -light [-<switch> [-<switch> ...]] <mapname>\n";
const char kVolumeUsage[] = "usage: zcomp -vlight [-<switch> [-<switch> ...]] <mapname>\n";

// Every switch of the stage once: the lines printed in order, the shared settings, the stage's
// own scales and flags, and the other stage's scales as they were.
TEST(LightOptions, EachStageTakesTheSharedSwitchesAndItsOwn) {
  struct Case {
    std::string (*parse)(const std::vector<std::string>&);
    std::vector<std::string> args;
    const char* printed;
    int threads;
    float point;
    LightScales& scales;
    const LightScales& otherScales;
    bool (*ownFlags)();
  };
  const Case cases[] = {
      // -threads prints nothing in this stage; -tempname swallows the switch after it.
      {ParseLightOptions,
       {"-light",     "-v",          "-threads", "3",         "-area",     "2",        "-point",
        "0.5",        "-samplesize", "0",        "-novertex", "-nogrid",   "-notrace", "-patchshadows",
        "-extrawide", "-border",     "-nosurf",  "-dump",     "-tempname", "-extra",   "level"},
       "area light scaling at 0.500000\npoint light scaling at 3750.000000\nlightmap sample size is 1x1 units\n"
       "no vertex lighting = true\nno grid lighting = true\nNo occlusion tracing\nPatch shadow casting enabled\n"
       "Extra wide detail tracing\nAdding debug border to lightmaps\nNot tracing against surfaces\nDumping "
       "occlusion maps\n",
       3,
       3750.0f,
       lightSettings.scales,
       vlightSettings.scales,
       [] {
         const LightSettings& o = lightSettings;
         return o.notrace && o.patchShadows && o.extra && o.extraWide && o.border && o.nosurf && o.dump;
       }},
      {ParseVolumeLightOptions,
       {"-vlight", "-v", "-threads", "2", "-area", "2", "-point", "2", "-samplesize", "-3", "-novertex", "-nogrid",
        "-nostitching", "-noalphashading", "-nocolorshading", "-nobackfaceculling", "-tracelight", "level"},
       "num threads = 2\narea light scaling at 0.500000\npoint light scaling at 15000.000000\nlightmap sample size "
       "is 1x1 units\nno vertex lighting = true\nno grid lighting = true\nno stitching = true\nno alpha shading = "
       "true\nold style alpha shading = true\nno backface culling = true\ndefault trace light = true\n",
       2,
       15000.0f,
       vlightSettings.scales,
       lightSettings.scales,
       [] {
         const VolumeLightSettings& o = vlightSettings;
         return o.nostitching && o.noalphashading && o.nocolorshading && o.nobackfaceculling && o.defaulttracelight;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ResetAllState();
    CaptureOutput out;
    EXPECT_EQ(c.parse(c.args), "level");
    EXPECT_EQ(out.text(), c.printed);
    EXPECT_TRUE(settings.verbose);
    EXPECT_EQ(settings.numthreads, c.threads);
    EXPECT_EQ(sharedLightSettings.sampleSize, 1);
    EXPECT_TRUE(sharedLightSettings.novertex && sharedLightSettings.nogrid);
    EXPECT_EQ(c.scales.area, 0.5f);
    EXPECT_EQ(c.scales.point, c.point);
    EXPECT_TRUE(c.ownFlags());
    EXPECT_EQ(c.otherScales.point, DEFAULT_POINT_SCALE);
    EXPECT_EQ(c.otherScales.area, DEFAULT_AREA_SCALE);
  }
  ResetAllState();
}

// A switch of the other stage, like any unknown one, is refused naming it; a value left out is
// refused with the stage's usage text; both with status 1.
TEST(LightOptions, EachStageRefusesTheOthersSwitches) {
  struct Case {
    bool volume;
    std::vector<std::string> args;
    std::string expected;
  };
  auto unknown = [](const char* name, const char* stage) {
    return std::string("Unknown option \"") + name + "\"\nzcomp " + stage + " -help lists the switches";
  };
  const std::vector<Case> cases = {
      {false, {"-light", "-nostitching", "level"}, unknown("-nostitching", "-light")},
      {false, {"-light", "-noalphashading", "level"}, unknown("-noalphashading", "-light")},
      {false, {"-light", "-nocolorshading", "level"}, unknown("-nocolorshading", "-light")},
      {false, {"-light", "-nobackfaceculling", "level"}, unknown("-nobackfaceculling", "-light")},
      {false, {"-light", "-tracelight", "level"}, unknown("-tracelight", "-light")},
      {true, {"-vlight", "-tempname", "x", "level"}, unknown("-tempname", "-vlight")},
      {true, {"-vlight", "-notrace", "level"}, unknown("-notrace", "-vlight")},
      {true, {"-vlight", "-patchshadows", "level"}, unknown("-patchshadows", "-vlight")},
      {true, {"-vlight", "-extra", "level"}, unknown("-extra", "-vlight")},
      {true, {"-vlight", "-extrawide", "level"}, unknown("-extrawide", "-vlight")},
      {true, {"-vlight", "-border", "level"}, unknown("-border", "-vlight")},
      {true, {"-vlight", "-nosurf", "level"}, unknown("-nosurf", "-vlight")},
      {true, {"-vlight", "-dump", "level"}, unknown("-dump", "-vlight")},
      {true, {"-vlight", "-samplesize"}, std::string(kVolumeUsage)},
      {false, {"-light", "-v", "-point", "2", "-threads"}, std::string(kLightUsage)},
      {false, {"-light", "level", "-v"}, std::string(kLightUsage)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    RunResult r = RunInChild(
        [](void* p) {
          const Case& c = *static_cast<const Case*>(p);
          c.volume ? ParseVolumeLightOptions(c.args) : ParseLightOptions(c.args);
        },
        const_cast<Case*>(&c));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
  }
}

}  // namespace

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

// The usage text of each stage, kept apart because the two differ in the switch they name. The
// refusal cases below look for these strings in a child's output, so a change to the parser's
// wording has to be made here too.
const char kLightUsage[] = "usage: zcomp -light [-<switch> [-<switch> ...]] <mapname>\n";
const char kVolumeUsage[] = "usage: zcomp -vlight [-<switch> [-<switch> ...]] <mapname>\n";

// Every switch of the stage once: the lines printed in order, the shared settings, the stage's
// own scales and flags, and the other stage's scales as they were.
TEST(LightOptions, EachStageTakesTheSharedSwitchesAndItsOwn) {
  // The two scale members are references to the global settings, so they show what the parser
  // wrote even though the table is built before it runs. The flag check is a plain function
  // pointer for the same reason: it reads the globals when called, after the parse.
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
  // The point values fit one base of 7500: 0.5 * 7500 = 3750 for the lighting stage and 2 * 7500 =
  // 15000 for the volume stage. Sample sizes 0 and -3 are both raised to 1, which covers zero and
  // negative input. Both rows pass 2 for the area, hence the common 0.5 checked in the loop.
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
         // The extra flag is expected although -extra itself was taken as the value of -tempname:
         // it comes from -extrawide, and so the expected output has no "Extra detail tracing"
         // line.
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
         // The switch -nocolorshading is the one reported as "old style alpha shading = true" in
         // the text above.
         const VolumeLightSettings& o = vlightSettings;
         return o.nostitching && o.noalphashading && o.nocolorshading && o.nobackfaceculling && o.defaulttracelight;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Both rows write to the same globals. Without a reset here the second row would find the
    // lighting stage's point scale still at 3750 and fail the check that the other stage kept its
    // defaults.
    ResetAllState();
    CaptureOutput out;
    // The parser returns the map name, the argument left after the switches.
    EXPECT_EQ(c.parse(c.args), "level");
    EXPECT_EQ(out.text(), c.printed);
    EXPECT_TRUE(settings.verbose);
    EXPECT_EQ(settings.numthreads, c.threads);
    EXPECT_EQ(sharedLightSettings.sampleSize, 1);
    EXPECT_TRUE(sharedLightSettings.novertex && sharedLightSettings.nogrid);
    EXPECT_EQ(c.scales.area, 0.5f);
    EXPECT_EQ(c.scales.point, c.point);
    EXPECT_TRUE(c.ownFlags());
    // A parser that wrote into the wrong stage's scales would show up here, since both rows pass
    // -point and -area values that move the scales off their defaults.
    EXPECT_EQ(c.otherScales.point, DEFAULT_POINT_SCALE);
    EXPECT_EQ(c.otherScales.area, DEFAULT_AREA_SCALE);
  }
  // Puts the globals back so that a later test in the same process does not inherit these
  // switches.
  ResetAllState();
}

// A switch of the other stage, like any unknown one, is refused naming it; a value left out is
// refused with the stage's usage text; both with status 1.
TEST(LightOptions, EachStageRefusesTheOthersSwitches) {
  // The flag picks the parser: true for the volume stage, false for the lighting stage.
  struct Case {
    bool volume;
    std::vector<std::string> args;
    std::string expected;
  };
  auto unknown = [](const char* name, const char* stage) {
    return std::string("Unknown option \"") + name + "\"\nzcomp " + stage + " -help lists the switches";
  };
  // The last three rows expect the usage text: two end on a switch that lacks its value, and one
  // has a switch after the map name, which must come last.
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
    // A refusal ends the process with status 1, so the parser runs in a child and the test program
    // lives on to check the status and the output. The cast drops const just to fit the void
    // pointer; the callback restores it and changes nothing.
    RunResult r = RunInChild(
        [](void* p) {
          const Case& c = *static_cast<const Case*>(p);
          c.volume ? ParseVolumeLightOptions(c.args) : ParseLightOptions(c.args);
        },
        const_cast<Case*>(&c));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // A substring is enough because accepted switches may print first, as -point 2 can before the
    // missing value of -threads is found.
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
  }
}

}  // namespace

namespace {

// The lighting stage's switches of bounced light, occlusion, supersampling, filtering and the
// fast preview: each sets its setting and says so; -super takes the place of -extra.
TEST(LightOptions, BounceOcclusionSupersamplingAndFastSwitches) {
  ResetAllState();
  CaptureOutput out;
  // The line about -super replacing -extra is expected last, after the one for -fast, so the
  // conflict is settled once the switches have been read and not when -super is met.
  EXPECT_EQ(ParseLightOptions({"-light", "-extra", "-bounce", "3", "-bouncescale", "0.5", "-dirty", "-dirtdepth", "64",
                               "-dirtscale", "2", "-dirtgain", "1.5", "-super", "4", "-filter", "-fast", "level"}),
            "level");
  EXPECT_EQ(
      out.text(),
      "Extra detail tracing\nbounced light: 3 passes\nbounced light scaling at 0.500000\nAmbient occlusion (dirt) "
      "enabled\ndirt depth is 64.000000 units\ndirt scaling at 2.000000\ndirt gain at 1.500000\nSupersampling "
      "4x4 samples per texel\nFiltering lightmap blocks\nFast preview: lights skip texels out of their reach\n"
      "-super 4 takes the place of -extra\n");
  const LightSettings& o = lightSettings;
  EXPECT_EQ(o.bounce, 3);
  EXPECT_EQ(o.bounceScale, 0.5f);
  EXPECT_TRUE(o.dirty && o.filter && o.fast);
  EXPECT_EQ(o.dirtDepth, 64.0f);
  EXPECT_EQ(o.dirtScale, 2.0f);
  EXPECT_EQ(o.dirtGain, 1.5f);
  // The setting holds the samples along one side of a texel: 4 means 4x4, or 16 samples.
  EXPECT_EQ(o.superSamples, 4);
  EXPECT_FALSE(o.extra);
  ResetAllState();
}

// A value out of its range is refused with status 1, naming the switch, the value and the range.
TEST(LightOptions, BounceOcclusionAndSupersamplingValuesOutOfRangeAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  };
  // The rows probe the edges: 0 is refused where the value must be above 0, and 0 and 17 lie just
  // outside the 1 to 16 of -super. For -bouncescale the message depends on the side missed, a
  // negative value and one that is too large being worded differently. Text that is no number gets
  // a message of its own.
  const std::vector<Case> cases = {
      {{"-light", "-bounce", "-1", "level"}, "-bounce -1: the value must be 0 or more"},
      {{"-light", "-bouncescale", "-0.5", "level"}, "-bouncescale -0.5: the value must be 0 or more"},
      {{"-light", "-bouncescale", "1000", "level"}, "-bouncescale 1000: the value must be from 0 to 100"},
      {{"-light", "-dirtdepth", "0", "level"}, "-dirtdepth 0: the value must be above 0"},
      {{"-light", "-dirtscale", "-1", "level"}, "-dirtscale -1: the value must be 0 or more"},
      {{"-light", "-dirtgain", "0", "level"}, "-dirtgain 0: the value must be above 0"},
      {{"-light", "-super", "0", "level"}, "-super 0: the value must be from 1 to 16"},
      {{"-light", "-super", "17", "level"}, "-super 17: the value must be from 1 to 16"},
      {{"-light", "-bounce", "two", "level"}, "-bounce needs a whole number, not \"two\""},
  };
  for (const Case& c : cases) {
    // The value is part of the trace because -bounce, -bouncescale and -super each appear in two
    // rows.
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    RunResult r =
        RunInChild([](void* p) { ParseLightOptions(static_cast<const Case*>(p)->args); }, const_cast<Case*>(&c));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
  }
}

}  // namespace

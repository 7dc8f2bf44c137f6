// The command line of the lighting stages: one parser for the switches both take (-v, -threads,
// -area, -point, -samplesize, -novertex, -nogrid), extended by each stage with a table of its own.
// Switches are compared exactly and read left to right; one that takes a value consumes the next
// argument. The first argument that is no switch of the stage is the map name and must be the
// last; otherwise the stage's usage text ends the process with status 1.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "light/lightmodel.h"

struct LightCommandLine;

// One switch: its name, whether it takes a value (the next argument), the flag it sets, the
// line it prints, and for a switch with a value (or more to do) what it does with it (printing
// its own line).
struct LightSwitch {
  const char* name;
  bool takesValue = false;
  bool* flag = nullptr;
  const char* echo = nullptr;
  void (*apply)(const LightCommandLine& stage, const std::string& value) = nullptr;
};

// What a stage's command line is made of beside the shared switches.
struct LightCommandLine {
  const char* usage;
  std::span<const LightSwitch> own;
  LightScales* scales;       // what -point and -area multiply
  bool echoThreads = false;  // -threads prints "num threads = %d\n"
};

// Reads the switches after the stage switch (args[0]); returns the map name.
std::string ParseLightCommandLine(const std::vector<std::string>& args, const LightCommandLine& stage);

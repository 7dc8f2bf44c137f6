// The command line of the lighting stages: the switches both take (-v, -threads, -area, -point,
// -samplesize, -novertex, -nogrid), extended by each stage with a table of its own. Together they
// are the stage's one switch table: the parser reads the command line from it and the stage's help
// (zcomp -light -help, zcomp -help vlight) is printed from it. Switches are compared exactly and
// read left to right; one that takes a value consumes the next argument, and a value that is no
// number where one is needed is an error naming the switch. The first argument that is no switch
// is the map name and must be the last; an argument that begins with '-' and is no switch of the
// stage is an error naming it. A value left out, or a map name that is not the last argument,
// ends the process with the stage's usage text and status 1.
#pragma once

#include <string>
#include <vector>

#include "common/switches.h"
#include "light/lightmodel.h"

struct LightCommandLine;

// One switch: its name, the value's placeholder in the help (null: it takes none), one line of
// help, the flag it sets, the line it prints, and for a switch with a value (or more to do) what
// it does with it (printing its own line).
struct LightSwitch {
  const char* name;
  const char* value = nullptr;
  const char* help = "";
  bool* flag = nullptr;
  const char* echo = nullptr;
  void (*apply)(const LightCommandLine& stage, const SwitchArg& arg) = nullptr;
};

// What a stage's command line is made of beside the shared switches.
struct LightCommandLine {
  const char* title;        // "the lighting stage"
  const char* command;      // "zcomp [general options] -light [switches] maps/x"
  const char* usage;        // the stage's usage text
  const char* helpCommand;  // "zcomp -light -help"
  std::vector<LightSwitch> own;
  LightScales* scales;       // what -point and -area multiply
  bool echoThreads = false;  // -threads prints "num threads = %d\n"
};

// The shared switches and the stage's own, in that order, as one table.
SwitchTable LightSwitchTable(const LightCommandLine& stage);

// Reads the switches after the stage switch (args[0]); returns the map name.
std::string ParseLightCommandLine(const std::vector<std::string>& args, const LightCommandLine& stage);

// The process entry shared by every stage: banner, general options, game directory, mounting
// and dispatch to one stage.
#pragma once

#include <string>
#include <vector>

#include "common/switches.h"

// The general options, accepted anywhere on the command line.
struct GeneralOptions {
  std::vector<std::string> rest;  // every other argument, in order
  std::string connect;            // -connect HOST:PORT, opened once the rank is known
  std::string basePath;           // -fs_basepath
  std::string modName;            // -fs_game
  bool mpi = false;               // -mpi
  double mpiTimeout = 60;         // -mpitimeout
  std::string reportPath;         // -report
};

// The general options: what TakeGeneralOptions removes (into options) and zcomp -help lists.
SwitchTable GeneralSwitches(GeneralOptions* options);

// Removes -connect, -fs_basepath, -fs_game, -report, -mpi and -mpitimeout (with their values)
// wherever they stand.
GeneralOptions TakeGeneralOptions(const std::vector<std::string>& args);

// Runs zcomp on the arguments (without the program name); returns the exit status.
int ZcompMain(const std::vector<std::string>& args);

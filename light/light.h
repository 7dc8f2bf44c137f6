// The lighting stages.
#pragma once

#include <string>
#include <vector>

#include "common/switches.h"

// args starts at the stage switch itself.
void RunLightStage(const std::vector<std::string>& args);
void RunVolumeLightStage(const std::vector<std::string>& args);

// The stages' switch tables: what ParseLightOptions and ParseVolumeLightOptions read and
// zcomp -light -help and zcomp -vlight -help list.
SwitchTable LightSwitches();
SwitchTable VolumeLightSwitches();
// The lighting stage's switches, into the settings they set (args as for RunLightStage);
// returns the map name. The volume lighting stage's are ParseVolumeLightOptions
// (light/volume/vlstage.h).
std::string ParseLightOptions(const std::vector<std::string>& args);

// The lighting stage up to its passes, with the stage's settings as they are: loads the shader
// scripts and the level, checks it, builds the tracer, the lights, the grid and the tables of
// the passes (light/lightpasses.h). Prints as the stage does.
void PrepareLevelForLighting(const std::string& levelPath);

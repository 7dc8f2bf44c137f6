// The volume lighting stage's steps, for the stage entry (RunVolumeLightStage, light/light.h)
// and for measuring them on their own. Each prints as the stage does.
#pragma once

#include <string>
#include <vector>

// The stage's switches, into the settings they set (args as for RunVolumeLightStage); returns
// the map name.
std::string ParseVolumeLightOptions(const std::vector<std::string>& args);

// Up to the volumes: loads the shader scripts, the level and its portal file, checks them,
// and runs the lighting stage's secondary passes (grid, vertex and model light).
void PrepareLevelForVolumeLighting(const std::string& levelPath);
// The light-float buffer, the volume surfaces with their pixel areas, and the lights.
void PrepareVolumeLighting();
// The ambient colour, the casting, the storing of the lightmaps and the forced trace pass.
void LightWorldWithVolumes();

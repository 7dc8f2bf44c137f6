// What the stages after the BSP stage say about a level whose last compile leaked: the BSP stage
// leaves its leak line file ("x.lin") beside the level only then (a sealed compile removes it).
#pragma once

#include <string>

// The leak line file of the level (or portal file) at path: the path without its extension, plus ".lin".
std::string LeakFilePath(const std::string& path);

// When that file exists, a sentence saying the map leaked and where its leak line is; else "".
std::string LeakNote(const std::string& path);

// Prints the note as a warning when there is one.
void WarnIfLeaked(const std::string& path);

// The game directory, path expansion of command-line arguments and the small path-name helpers.
// Paths are owned strings: no length limit, nothing written into a caller's argument.
#pragma once

#include <string>

// Finds the game directory from the path of the map or level file: the first directory below
// the last path component whose name contains "vexon" (any case). With a mod directory
// (modGiven), a gamedir in the add-on directory is moved to the base game directory.
void SetRootdirFromPath(const std::string& path, bool modGiven);

bool IsAbsolutePath(const std::string& path);
// Absolute form of a command-line path: absolute paths unchanged, relative ones after the
// current directory.
std::string ExpandArgument(const std::string& path);
// The hook through which script files name their files; returns the path unchanged.
std::string ExpandPath(const std::string& path);
// The process's current directory with '/' separators and a trailing '/'.
std::string GetCurrentDir();

// Appends extension (with its dot) unless the last path component already has a '.'.
void AddDefaultExtension(std::string& path, const char* extension);
// Cuts the path at the last '.' of its last '/'-separated component.
void RemoveExtension(std::string& path);
// The leading part of the path up to and including its last '/' or '\'.
std::string GetFilePath(const std::string& path);
// The characters after the last '.' of the whole string.
std::string GetFileExtension(const std::string& path);

// Turns every '\' into '/'.
std::string ForwardSlashes(std::string path);

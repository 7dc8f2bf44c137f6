// Finding a model file: the loose file below the game directory first, then the name through the
// game files (every mounted directory, then the archives, in their fixed search order), so that a
// model shipped inside the game's archives is found as a loose one is. Never a name that leaves
// the game directory.
#pragma once

#include <string>

#include "common/files.h"

struct ModelFile {
  std::string path;  // where it was read: the loose path, or the game file name
  FileBuffer data;
};

// Reads the model file of that name (relative to the game directory); false when no file of that
// name exists anywhere it is looked for, or when the name is not confined to the game directory.
bool ReadModelFile(const std::string& name, ModelFile& out);

// The same for a model that must be there: fatal "File not found '%s'" naming where it was looked
// for; prints "Processing '%s'" with where it was found.
ModelFile ReadRequiredModelFile(const std::string& name);

// Where a missing model was looked for, for messages: "<gamedir><name> and 'name' in the game
// directories and archives".
std::string ModelFilePlaces(const std::string& name);

// The directory part of a game file name with its trailing '/' ("models/props/" for
// "models/props/crate.obj"; "" for a name without one).
std::string ModelDirectory(const std::string& name);

// A path named inside a model file relative to the model's directory, made a game file name:
// "." components dropped, ".." taking back one directory, '\' read as '/'. Empty when the path
// is absolute or climbs out of the game directory.
std::string ResolveModelRelativePath(const std::string& modelDirectory, const std::string& path);

// Shader names for model materials: the texture path a model file gives its material, made a name
// relative to the game directory, as every model reader does it.
#pragma once

#include <string>

// The name a surface without a material is given (the level's word for "no shader").
constexpr char MODEL_NO_SHADER[] = "noshader";

struct MaterialName {
  std::string name;       // relative to the game directory, lower case; or "(not converted: '%s')"
  bool converted = true;  // false when the path lies outside the game directory
  std::string path;       // the path as it was compared (lower case), for messages
};

// An absolute texture path, with '/' separators, as a modelling package writes it: the part after
// the game directory (found anywhere in the path, ignoring case; a drive letter on one side stands
// for a network share "//server/share" on the other), lower case.
MaterialName MaterialFromAbsolutePath(const std::string& path, const std::string& gamedir);

// A texture path of any kind ('\' or '/' separators): absolute paths as above, relative ones
// relative to the model's directory (a game file name ending in '/', or ""), lower case.
MaterialName MaterialFromTexturePath(const std::string& path, const std::string& modelDirectory,
                                     const std::string& gamedir);

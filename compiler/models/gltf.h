// glTF triangle models (".gltf" JSON with its buffers, or ".glb" binary), read through tinygltf:
// the triangles of every mesh primitive that the default scene's nodes place, each node's
// transform applied, gathered into one surface per material in the order the materials are first
// used. glTF's axes (+Y up, +Z forward) become the level's (+Z up, +X forward); faces,
// counter-clockwise in the file, are turned to the level's winding. A material's shader is its
// base colour texture's image path (made relative to the game directory as the ASE reader makes
// its bitmaps; relative paths are relative to the model's directory), else its name; primitives
// without a material get "noshader". Images are never decoded or read; buffers the file names are
// read through the caller, relative to the model's directory.
#pragma once

#include <string>

#include "compiler/models/model.h"

ModelReadResult ParseGltf(const unsigned char* data, size_t size, const std::string& fileName,
                          const std::string& modelDirectory, const std::string& gamedir,
                          const ModelFileReader& readFile);

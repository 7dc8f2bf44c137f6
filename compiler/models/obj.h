// OBJ triangle models (the Wavefront text format), read through tinyobjloader: the faces of every
// shape, polygons cut into triangles, gathered into one surface per material in the order the
// materials are first used. Vertices are taken in the level's axes (Z up); faces, counter-clockwise
// in the file, are turned to the level's winding; texture coordinates (u, v) become (u, 1 - v).
// A material's shader is its diffuse texture ("map_Kd", made relative to the game directory as
// the ASE reader makes its bitmaps; relative paths are relative to the model's directory), else
// its name; faces without a material get "noshader".
#pragma once

#include <string>
#include <string_view>

#include "compiler/models/model.h"

// Reads the text of an OBJ file. `fileName` names it in messages; `modelDirectory` is its game
// directory part (material libraries and textures are relative to it); `readFile` reads the
// material libraries it names.
ModelReadResult ParseObj(std::string_view text, const std::string& fileName, const std::string& modelDirectory,
                         const std::string& gamedir, const ModelFileReader& readFile);

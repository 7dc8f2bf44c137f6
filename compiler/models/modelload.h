// Loading a triangle model of any format by its name, into the one form insertion takes.
#pragma once

#include <memory>
#include <string>

#include "compiler/models/model.h"

enum class ModelFormat { Unknown, Vtm, Ase, Obj, Gltf };

// The format a model name asks for: a name containing ".vtm" or ".VTM" (exactly these two
// forms), else ".ase" or ".ASE", else ".obj" or ".OBJ", else ".gltf", ".GLTF", ".glb" or ".GLB".
ModelFormat ModelFormatOf(const std::string& name);

// Reads the model (its name relative to the game directory; loose file first, then the game
// directories and archives). A VTM file that is missing or damaged gives null with its warning
// printed; a file of another format that is missing or damaged is fatal, naming it.
std::unique_ptr<TriangleModel> LoadTriangleModel(const std::string& name, ModelFormat format);

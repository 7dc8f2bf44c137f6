// Triangle models placed by "misc_model" entities, baked into the world as model surfaces: VTM,
// ASE, OBJ and glTF files, scaled, turned and moved by the entity's placement keys
// (compiler/surfaces/modelplacement.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compiler/geometry/vecmath.h"
#include "compiler/models/model.h"
#include "compiler/surfaces/modelplacement.h"

constexpr int MAX_LOADED_MODELS = 1024;

// A model name (compared exactly) and its model, or null when loading it failed.
struct LoadedModel {
  std::string name;
  std::unique_ptr<TriangleModel> model;
};

// What one run of the step has loaded and inserted.
struct TriangleModelInsertion {
  std::vector<LoadedModel> cache;
  int models = 0;
  int surfaces = 0;
  int vertexes = 0;
  int indexes = 0;
};

// The step, for the world: every misc_model after the world entity, in table order.
void AddTriangleModels();

// The cached model of that name, loading it (once, failures too) on first use; fatal
// "MAX_LOADED_MODELS" when the cache is full. The name must stay below the game directory.
const TriangleModel* LoadCachedModel(TriangleModelInsertion& run, const std::string& name);
// Append the model's surfaces, placed. False (nothing appended) when a placed vertex is not finite
// or lies beyond MAP_COORDINATE_LIMIT; `problem` then says so.
bool PlaceModel(TriangleModelInsertion& run, const TriangleModel& model, const ModelPlacement& placement,
                std::string& problem);
// Load (through the cache) and place a model turned about Z by the angle (the VTM and ASE entries).
void PlaceVtmModel(TriangleModelInsertion& run, const std::string& name, const Vec3& origin, float angle);
void PlaceAseModel(TriangleModelInsertion& run, const std::string& name, const Vec3& origin, float angle);

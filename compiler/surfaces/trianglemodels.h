// Triangle models placed by "misc_model" entities, baked into the world as model surfaces:
// VTM and ASE files turned about Z by the entity's "angle" and moved to its "origin".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compiler/geometry/vecmath.h"
#include "compiler/models/vtm.h"

constexpr int MAX_LOADED_MODELS = 1024;

// A model name (compared exactly) and its model, or null when loading it failed.
struct LoadedModel {
  std::string name;
  std::unique_ptr<VtmModel> model;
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
// "MAX_LOADED_MODELS" when the cache is full.
const VtmModel* LoadCachedModel(TriangleModelInsertion& run, const std::string& name);
// Append the model's surfaces. The name must stay below the game directory.
void PlaceVtmModel(TriangleModelInsertion& run, const std::string& name, const Vec3& origin, float angle);
void PlaceAseModel(TriangleModelInsertion& run, const std::string& name, const Vec3& origin, float angle);

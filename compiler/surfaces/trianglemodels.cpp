/*
 * Bakes the models named by misc_model entities into draw surfaces of the world. AddTriangleModels
 * walks the entity table, rejects unusable names and placements, and fetches each model through a
 * cache that lives for that one run. PlaceModel then checks the whole model before it appends
 * anything, and writes placed copies of the vertices and indexes, so the surfaces don't point into
 * the cached arrays. The run object passed between these steps carries both the cache and the
 * totals printed at the end.
 */
#include "compiler/surfaces/trianglemodels.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "common/console.h"
#include "common/entities.h"
#include "common/limits.h"
#include "common/paths.h"
#include "common/vfs.h"
#include "compiler/models/modelload.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"

namespace {

// The trailing parentheses zero the index array, so an entry the caller doesn't fill reads as
// vertex 0 rather than garbage.
DrawSurf* NewModelSurface(ShaderInfo* shader, int numVerts, int numIndexes) {
  DrawSurf* ds = NewDrawSurf();
  ds->isModel = true;
  ds->shader = shader;
  ds->lightmapNum = -1;
  ds->fogNum = -1;
  AllocDrawSurfVerts(ds, numVerts);
  ds->numIndexes = numIndexes;
  ds->indexes = new int[static_cast<size_t>(numIndexes)]();
  return ds;
}

// A coordinate for messages: truncated toward zero, 0 when it is not a number of the int range.
int MessageCoordinate(float v) { return std::fabs(v) < 2147483520.0f ? static_cast<int>(v) : 0; }

bool Usable(const Vec3& v, float limit) {
  for (int k = 0; k < 3; k++) {
    // The comparison is negated so that NaN, which fails every ordered comparison, is refused
    // along with infinities and values beyond the limit.
    if (!(std::fabs(v[k]) <= limit)) return false;
  }
  return true;
}

// Every placed vertex lies in a world and every normal and texture coordinate is a number.
bool CheckPlaced(const TriangleModel& model, const ModelPlacement& placement, std::string& problem) {
  for (const ModelSurface& surface : model.surfaces) {
    for (const ModelVertex& v : surface.verts) {
      Vec3 at = PlacedPoint(placement, v.xyz);
      if (!Usable(at, MAP_COORDINATE_LIMIT)) {
        problem = FormatString("a vertex of '%s' lands at %g %g %g, outside any world", surface.name.c_str(), at[0],
                               at[1], at[2]);
        return false;
      }
      // The bound of 2 applies to each component of the normal, not to its length. Texture
      // coordinates have no range, since they may repeat far beyond 0 to 1; they need only be
      // finite.
      if (!Usable(PlacedNormal(placement, v.normal), 2) || !std::isfinite(v.st[0]) || !std::isfinite(v.st[1])) {
        problem = FormatString("a vertex of '%s' has a normal or texture coordinate that is not finite",
                               surface.name.c_str());
        return false;
      }
    }
  }
  return true;
}

// A model that failed to load is passed over without a message here; a placement that fails is
// reported and the run goes on.
void PlaceNamed(TriangleModelInsertion& run, const std::string& name, const ModelPlacement& placement) {
  const TriangleModel* model = LoadCachedModel(run, name);
  if (!model) return;
  std::string problem;
  if (!PlaceModel(run, *model, placement, problem)) {
    Print("WARNING: misc_model \"%s\": %s; the model is left out\n", name.c_str(), problem.c_str());
  }
}

}  // namespace

// The returned pointer stays good while the cache grows: the vector may move its entries, but each
// model sits in its own heap allocation. It dies with the run.
const TriangleModel* LoadCachedModel(TriangleModelInsertion& run, const std::string& name) {
  for (const LoadedModel& entry : run.cache) {
    if (entry.name == name) return entry.model.get();
  }
  // Tested after the search, so a full cache still serves the names it already holds; only a new
  // name is fatal.
  if (run.cache.size() == MAX_LOADED_MODELS) {
    LimitExceeded({"MAX_LOADED_MODELS", "MAX_LOADED_MODELS", static_cast<long long>(run.cache.size()) + 1,
                   MAX_LOADED_MODELS, "model files", "model " + name});
  }
  // A null result is stored too, so a broken file named by many entities is loaded once.
  run.cache.push_back(LoadedModel{name, LoadTriangleModel(name, ModelFormatOf(name))});
  return run.cache.back().model.get();
}

bool PlaceModel(TriangleModelInsertion& run, const TriangleModel& model, const ModelPlacement& placement,
                std::string& problem) {
  // The length is measured on a copy without its extension, and must stay below SHADER_NAME_CHARS.
  // All surfaces are tested before the first is appended.
  for (const ModelSurface& surface : model.surfaces) {
    std::string shaderName = surface.shader;
    RemoveExtension(shaderName);
    if (shaderName.size() >= static_cast<size_t>(SHADER_NAME_CHARS)) {
      FatalError("%s: the material of object '%s' is too long for a shader name (%zu characters, at most %i): %s",
                 model.file.c_str(), surface.name.c_str(), shaderName.size(), SHADER_NAME_CHARS - 1,
                 shaderName.c_str());
    }
  }
  // Must come before the counts and the first new surface: callers report a false return as a
  // model left out, so nothing of it may be in the table by then.
  if (!CheckPlaced(model, placement, problem)) return false;
  run.models++;
  run.surfaces += static_cast<int>(model.surfaces.size());

  for (const ModelSurface& surface : model.surfaces) {
    int numVerts = static_cast<int>(surface.verts.size());
    int numIndexes = static_cast<int>(surface.indexes.size());
    DrawSurf* ds = NewModelSurface(FindShaderInfo(surface.shader), numVerts, numIndexes);
    // Only whole triples are copied: with 7 indexes the loop runs for i = 0 and 3, and the seventh
    // entry keeps its zero.
    for (int i = 0; i + 2 < numIndexes; i += 3) {
      // A mirroring placement turns each triangle the other way round, so it still faces out.
      int second = placement.mirrored ? 2 : 1;
      // For a triple 4, 5, 6 a plain placement has second = 1 and copies it as it is; a mirrored
      // one has second = 2 and writes 4, 6, 5.
      ds->indexes[i] = surface.indexes[static_cast<size_t>(i)];
      ds->indexes[i + 1] = surface.indexes[static_cast<size_t>(i + second)];
      ds->indexes[i + 2] = surface.indexes[static_cast<size_t>(i + 3 - second)];
    }
    for (int i = 0; i < numVerts; i++) {
      const ModelVertex& from = surface.verts[static_cast<size_t>(i)];
      DrawVert& to = ds->verts[i];
      Vec3 at = PlacedPoint(placement, from.xyz);
      Vec3 normal = PlacedNormal(placement, from.normal);
      for (int k = 0; k < 3; k++) {
        to.xyz[k] = at[k];
        to.normal[k] = normal[k];
      }
      to.st[0] = from.st[0];
      to.st[1] = from.st[1];
      // Sets all the colour bytes to full, as no colour is taken from the model's vertex here.
      memset(to.color, 255, sizeof(to.color));
    }
    run.vertexes += numVerts;
    run.indexes += numIndexes;
  }
  return true;
}

// The loader is chosen from the name by ModelFormatOf, not by which of these two entries is
// called.
void PlaceVtmModel(TriangleModelInsertion& run, const std::string& name, const Vec3& origin, float angle) {
  PlaceNamed(run, name, TurnPlacement(origin, angle));
}

void PlaceAseModel(TriangleModelInsertion& run, const std::string& name, const Vec3& origin, float angle) {
  PlaceNamed(run, name, TurnPlacement(origin, angle));
}

void AddTriangleModels() {
  PrintMessage(MSG_VERBOSE, "----- AddTriangleModels -----\n");
  TriangleModelInsertion run;
  // Entity 0 is the world itself, so the walk starts at 1.
  for (int i = 1; i < entityTable.numEntities; i++) {
    const Entity* ent = &entityTable.entities[static_cast<size_t>(i)];
    if (CompareNoCase(GetKeyValue(ent, "classname"), "misc_model") != 0) continue;
    float origin[3];
    GetKeyVector(ent, "origin", origin);
    std::string name = GetKeyValue(ent, "model");
    int x = MessageCoordinate(origin[0]), y = MessageCoordinate(origin[1]), z = MessageCoordinate(origin[2]);

    ModelFormat format = ModelFormatOf(name);
    ModelPlacement placement;
    std::string problem;
    // The order of these tests matters: the name has to be present, of a known format and confined
    // to the game directory before LoadCachedModel may see it.
    if (name.empty()) {
      Print("WARNING: misc_model at %i %i %i without a model key\n", x, y, z);
    } else if (format == ModelFormat::Unknown) {
      Print("Unknown misc_model type: %s\n", name.c_str());
    } else if (!IsConfinedGameFileName(name)) {
      // Models are read from below the game directory only.
      const char* why = "is not below the game directory (an absolute path or a \"..\" component)";
      // A name outside the game directory stops the run for the other formats, while a VTM model
      // is skipped with a warning.
      if (format != ModelFormat::Vtm) {
        FatalError("Entity %i: misc_model at %i %i %i: model \"%s\" %s", i, x, y, z, name.c_str(), why);
      }
      Print("WARNING: Entity %i: misc_model at %i %i %i: model \"%s\" %s; skipped\n", i, x, y, z, name.c_str(), why);
    } else if (!ReadModelPlacement(ent, placement, problem)) {
      Print("WARNING: Entity %i: misc_model \"%s\": %s; the model is left out\n", i, name.c_str(), problem.c_str());
    } else {
      const TriangleModel* model = LoadCachedModel(run, name);
      // A null model gets no message here; the warning covers placement failures alone.
      if (model && !PlaceModel(run, *model, placement, problem)) {
        Print("WARNING: Entity %i: misc_model \"%s\" at %i %i %i: %s; the model is left out\n", i, name.c_str(), x, y,
              z, problem.c_str());
      }
    }
  }
  PrintMessage(MSG_VERBOSE, "%5i triangle models\n", run.models);
  Print("%5i triangle surfaces\n", run.surfaces);
  Print("%5i triangle vertexes\n", run.vertexes);
  PrintMessage(MSG_VERBOSE, "%5i triangle indexes\n", run.indexes);
}

#include "compiler/surfaces/trianglemodels.h"

#include <cmath>
#include <cstring>

#include "common/console.h"
#include "common/entities.h"
#include "common/limits.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/vfs.h"
#include "compiler/models/ase.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// A turn about Z by an angle in degrees.
struct ZTurn {
  float cy, sy;
  explicit ZTurn(float degrees) {
    float radians = degrees / 180.0f * kPi;
    cy = std::cos(radians);
    sy = std::sin(radians);
  }
  Vec3 operator()(float x, float y, float z) const { return {x * cy - y * sy, x * sy + y * cy, z}; }
};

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

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

const VtmModel* LoadCachedModel(TriangleModelInsertion& run, const std::string& name) {
  for (const LoadedModel& entry : run.cache) {
    if (entry.name == name) return entry.model.get();
  }
  if (run.cache.size() == MAX_LOADED_MODELS) {
    LimitExceeded({"MAX_LOADED_MODELS", "MAX_LOADED_MODELS", static_cast<long long>(run.cache.size()) + 1,
                   MAX_LOADED_MODELS, "model files", "model " + name});
  }
  run.cache.push_back(LoadedModel{name, R_LoadVTM(name)});
  return run.cache.back().model.get();
}

void PlaceVtmModel(TriangleModelInsertion& run, const std::string& name, const Vec3& origin, float angle) {
  ZTurn turn(angle);
  const VtmModel* model = LoadCachedModel(run, name);
  if (!model) return;
  run.models++;
  run.surfaces += static_cast<int>(model->surfaces.size());

  for (const VtmSurface& surface : model->surfaces) {
    int numVerts = static_cast<int>(surface.verts.size());
    int numIndexes = static_cast<int>(surface.indexes.size());
    DrawSurf* ds = NewModelSurface(FindShaderInfo(surface.shader), numVerts, numIndexes);
    std::copy(surface.indexes.begin(), surface.indexes.end(), ds->indexes);
    for (int i = 0; i < numVerts; i++) {
      const VtmVertex& from = surface.verts[static_cast<size_t>(i)];
      DrawVert& to = ds->verts[i];
      Vec3 turned = turn(from.xyz[0], from.xyz[1], from.xyz[2]);
      Vec3 normal = turn(from.normal[0], from.normal[1], from.normal[2]);
      for (int k = 0; k < 3; k++) {
        to.xyz[k] = origin[k] + turned[k] / 64.0f;
        to.normal[k] = normal[k];
      }
      to.st[0] = from.st[0];
      to.st[1] = from.st[1];
      memset(to.color, 255, sizeof(to.color));
    }
    run.vertexes += numVerts;
    run.indexes += numIndexes;
  }
}

void PlaceAseModel(TriangleModelInsertion& run, const std::string& name, const Vec3& origin, float angle) {
  ZTurn turn(angle);
  std::string path = settings.gamedir + name;
  AseModel model = ASE_Load(path, settings.gamedir);
  run.models++;
  run.surfaces += ASE_GetNumSurfaces(model);

  for (int i = 0; i < ASE_GetNumSurfaces(model); i++) {
    const char* surfaceName = ASE_GetSurfaceName(model, i);
    if (!surfaceName) continue;
    std::vector<AseTriangleSet> frames = ASE_GetSurfaceAnimation(model, i);
    if (frames.empty()) continue;
    const AseTriangleSet& frame = frames[0];

    std::string shaderName = frame.material;
    RemoveExtension(shaderName);
    if (shaderName.size() >= static_cast<size_t>(SHADER_NAME_CHARS)) {
      FatalError("%s: the material of object '%s' is too long for a shader name (%zu characters, at most %i): %s",
                 path.c_str(), frame.name.c_str(), shaderName.size(), SHADER_NAME_CHARS - 1, shaderName.c_str());
    }
    int count = 3 * static_cast<int>(frame.triangles.size());
    DrawSurf* ds = NewModelSurface(FindShaderInfo(frame.material), count, count);
    for (int t = 0; t < static_cast<int>(frame.triangles.size()); t++) {
      const AseTriangle& tri = frame.triangles[static_cast<size_t>(t)];
      for (int k = 0; k < 3; k++) {
        int index = 3 * t + k;
        ds->indexes[index] = index;
        DrawVert& to = ds->verts[index];
        Vec3 turned = turn(tri.xyz[k][0], tri.xyz[k][1], tri.xyz[k][2]);
        Vec3 normal = turn(tri.normal[k][0], tri.normal[k][1], tri.normal[k][2]);
        for (int a = 0; a < 3; a++) {
          to.xyz[a] = origin[a] + turned[a];
          to.normal[a] = normal[a];
        }
        to.st[0] = tri.st[k][0];
        to.st[1] = tri.st[k][1];
        memset(to.color, 255, sizeof(to.color));
      }
    }
    run.vertexes += count;
    run.indexes += count;
  }
}

void AddTriangleModels() {
  PrintMessage(MSG_VERBOSE, "----- AddTriangleModels -----\n");
  TriangleModelInsertion run;
  for (int i = 1; i < entityTable.numEntities; i++) {
    const Entity* ent = &entityTable.entities[static_cast<size_t>(i)];
    if (CompareNoCase(GetKeyValue(ent, "classname"), "misc_model") != 0) continue;
    float angle = GetKeyFloat(ent, "angle");
    Vec3 origin;
    GetKeyVector(ent, "origin", origin.v);
    std::string name = GetKeyValue(ent, "model");
    int x = static_cast<int>(origin[0]), y = static_cast<int>(origin[1]), z = static_cast<int>(origin[2]);

    bool vtm = Contains(name, ".vtm") || Contains(name, ".VTM");
    bool ase = !vtm && (Contains(name, ".ase") || Contains(name, ".ASE"));
    if (name.empty()) {
      Print("WARNING: misc_model at %i %i %i without a model key\n", x, y, z);
    } else if (!vtm && !ase) {
      Print("Unknown misc_model type: %s\n", name.c_str());
    } else if (!IsConfinedGameFileName(name)) {
      // Models are read from below the game directory only.
      const char* why = "is not below the game directory (an absolute path or a \"..\" component)";
      if (ase) FatalError("Entity %i: misc_model at %i %i %i: model \"%s\" %s", i, x, y, z, name.c_str(), why);
      Print("WARNING: Entity %i: misc_model at %i %i %i: model \"%s\" %s; skipped\n", i, x, y, z, name.c_str(), why);
    } else if (vtm) {
      PlaceVtmModel(run, name, origin, angle);
    } else {
      PlaceAseModel(run, name, origin, angle);
    }
  }
  PrintMessage(MSG_VERBOSE, "%5i triangle models\n", run.models);
  Print("%5i triangle surfaces\n", run.surfaces);
  Print("%5i triangle vertexes\n", run.vertexes);
  PrintMessage(MSG_VERBOSE, "%5i triangle indexes\n", run.indexes);
}

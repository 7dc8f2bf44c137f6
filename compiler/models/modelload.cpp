/*
 * Picks a model reader by the file name and brings its result into a TriangleModel. The VTM and
 * ASE branches convert the reader's own model type, while the OBJ and glTF branches parse bytes
 * already in memory and pass through Finish, which prints the warnings and stops on an error.
 * ReadReferencedFile is handed to those two parsers so that they can fetch further files by the
 * same search.
 */
#include "compiler/models/modelload.h"

#include "common/console.h"
#include "common/settings.h"
#include "compiler/models/ase.h"
#include "compiler/models/gltf.h"
#include "compiler/models/modelfile.h"
#include "compiler/models/obj.h"
#include "compiler/models/vtm.h"

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Files a model refers to are game files too, found as the model itself is.
bool ReadReferencedFile(const std::string& name, std::vector<unsigned char>& bytes) {
  ModelFile file;
  if (!ReadModelFile(name, file)) return false;
  bytes.assign(file.data.data(), file.data.data() + file.data.size());
  return true;
}

std::unique_ptr<TriangleModel> Finish(ModelReadResult result) {
  // Warnings are printed before the error is looked at, so that those the reader kept still appear
  // ahead of a fatal message.
  for (const std::string& message : result.messages) Print("%s", message.c_str());
  if (!result.ok) FatalError("%s", result.error.c_str());
  return std::make_unique<TriangleModel>(std::move(result.model));
}

}  // namespace

ModelFormat ModelFormatOf(const std::string& name) {
  // The text may stand anywhere in the name, so the order of the tests decides: "a.vtm.obj" is
  // taken as VTM.
  if (Contains(name, ".vtm") || Contains(name, ".VTM")) return ModelFormat::Vtm;
  if (Contains(name, ".ase") || Contains(name, ".ASE")) return ModelFormat::Ase;
  if (Contains(name, ".obj") || Contains(name, ".OBJ")) return ModelFormat::Obj;
  if (Contains(name, ".gltf") || Contains(name, ".GLTF") || Contains(name, ".glb") || Contains(name, ".GLB")) {
    return ModelFormat::Gltf;
  }
  return ModelFormat::Unknown;
}

std::unique_ptr<TriangleModel> LoadTriangleModel(const std::string& name, ModelFormat format) {
  switch (format) {
    case ModelFormat::Vtm: {
      std::unique_ptr<VtmModel> vtm = R_LoadVTM(name);
      // Null is passed on as it is, because R_LoadVTM has already printed why.
      if (!vtm) return nullptr;
      return std::make_unique<TriangleModel>(VtmTriangleModel(*vtm, name));
    }
    case ModelFormat::Ase: {
      std::string path;
      AseModel model = ASE_Load(name, settings.gamedir, &path);
      return std::make_unique<TriangleModel>(AseTriangleModel(model, path));
    }
    case ModelFormat::Obj: {
      ModelFile file = ReadRequiredModelFile(name);
      return Finish(ParseObj(std::string_view(file.data.text(), file.data.size()), file.path, ModelDirectory(name),
                             settings.gamedir, ReadReferencedFile));
    }
    case ModelFormat::Gltf: {
      ModelFile file = ReadRequiredModelFile(name);
      return Finish(ParseGltf(file.data.data(), file.data.size(), file.path, ModelDirectory(name), settings.gamedir,
                              ReadReferencedFile));
    }
    case ModelFormat::Unknown:
      break;
  }
  return nullptr;
}

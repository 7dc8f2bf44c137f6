// The one file that compiles the OBJ library; it reads only the streams given to it here.
#define TINYOBJLOADER_IMPLEMENTATION
#include "compiler/models/obj.h"

#include <tiny_obj_loader.h>

#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "common/console.h"
#include "compiler/models/materialname.h"
#include "compiler/models/modelfile.h"

namespace {

// Material libraries are read through the caller, relative to the model's directory, never by
// the library from the disk.
class GameMaterialReader : public tinyobj::MaterialReader {
 public:
  // The callback is held by reference, so it must outlive this reader; ParseObj keeps both for the
  // length of the load.
  GameMaterialReader(const std::string& directory, const ModelFileReader& readFile)
      : directory_(directory), readFile_(readFile) {}
  bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* matMap, std::string* warn, std::string* err) override {
    // An empty path means the name is absolute or climbs out of the game directory; it is reported
    // just as a missing library is.
    std::string path = ResolveModelRelativePath(directory_, name);
    std::vector<unsigned char> bytes;
    if (path.empty() || !readFile_(path, bytes)) {
      if (warn) *warn += "material library '" + name + "' not found\n";
      return false;
    }
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    tinyobj::LoadMtl(matMap, materials, &stream, warn, err);
    return true;
  }

 private:
  std::string directory_;
  const ModelFileReader& readFile_;
};

// Builds the result's surfaces from what the library parsed. An entry of corners belongs to the
// surface of the same number, so the two lists must grow together. ParseObj fills the fields by
// position, so their order matters.
struct ObjReader {
  const std::string& fileName;
  const std::string& modelDirectory;
  const std::string& gamedir;
  ModelReadResult& out;
  const tinyobj::attrib_t& attrib;
  const std::vector<tinyobj::material_t>& materials;
  std::map<int, size_t> surfaceOfMaterial;                        // material id -> surface
  std::vector<std::map<std::tuple<int, int, int>, int>> corners;  // per surface: (v, n, t) -> vertex
  int triangles = 0;

  // Leaves by exception from any depth; ParseObj catches it and turns the text into the result's
  // error.
  [[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(fileName + ": " + text); }

  std::string ShaderFor(int material) {
    if (material < 0 || static_cast<size_t>(material) >= materials.size()) return MODEL_NO_SHADER;
    const tinyobj::material_t& m = materials[static_cast<size_t>(material)];
    if (m.diffuse_texname.empty()) return m.name.empty() ? MODEL_NO_SHADER : m.name;
    MaterialName name = MaterialFromTexturePath(m.diffuse_texname, modelDirectory, gamedir);
    // The name is used even when it was not converted; the warning comes once per material, since
    // SurfaceFor asks only when it makes a surface.
    if (!name.converted) {
      out.messages.push_back(FormatString("WARNING: illegal material name '%s' (%s, material '%s')\n",
                                          name.path.c_str(), fileName.c_str(), m.name.c_str()));
    }
    return name.name;
  }

  // Material -1 (none) is a key like the others, so all faces without a material share one
  // surface. The surface keeps the name of the shape that first used it. The reference returned is
  // good only until another surface is added.
  ModelSurface& SurfaceFor(int material, const std::string& shapeName) {
    auto found = surfaceOfMaterial.find(material);
    if (found != surfaceOfMaterial.end()) return out.model.surfaces[found->second];
    if (out.model.surfaces.size() == static_cast<size_t>(MODEL_MAX_SURFACES)) {
      Fail(FormatString("more than %i materials", MODEL_MAX_SURFACES));
    }
    // The size before the push is the number the new surface will get.
    surfaceOfMaterial[material] = out.model.surfaces.size();
    ModelSurface surface;
    surface.name = shapeName;
    surface.shader = ShaderFor(material);
    out.model.surfaces.push_back(std::move(surface));
    corners.emplace_back();
    return out.model.surfaces.back();
  }

  // Three values of an attribute array, checked: present and finite.
  void Take(const std::vector<tinyobj::real_t>& values, int index, int size, const char* what, float* to) {
    // Indexes count from 0 here but from 1 in the message: with 24 position values there are 8
    // vertices, and index 8 fails as "vertex 9 of 8".
    if (index < 0 || static_cast<size_t>(index) >= values.size() / static_cast<size_t>(size)) {
      Fail(FormatString("a face uses %s %i of %zu", what, index + 1, values.size() / static_cast<size_t>(size)));
    }
    for (int k = 0; k < size; k++) {
      to[k] = values[static_cast<size_t>(index) * static_cast<size_t>(size) + static_cast<size_t>(k)];
      if (!std::isfinite(to[k])) Fail(FormatString("%s %i is not finite", what, index + 1));
    }
  }

  int Corner(size_t surfaceIndex, const tinyobj::index_t& index) {
    // Corners share a vertex only when position, normal and texture indexes all agree, so a hard
    // edge or a texture seam keeps separate vertices at one position.
    auto key = std::make_tuple(index.vertex_index, index.normal_index, index.texcoord_index);
    auto& known = corners[surfaceIndex];
    auto found = known.find(key);
    if (found != known.end()) return found->second;
    ModelVertex v = {};
    Take(attrib.vertices, index.vertex_index, 3, "vertex", v.xyz);
    if (index.normal_index >= 0) Take(attrib.normals, index.normal_index, 3, "normal", v.normal);
    // A corner without texture coordinates keeps (0, 0) and is not flipped; one with v = 0.25 gets
    // 0.75.
    if (index.texcoord_index >= 0) {
      float uv[2];
      Take(attrib.texcoords, index.texcoord_index, 2, "texture vertex", uv);
      v.st[0] = uv[0];
      v.st[1] = 1.0f - uv[1];
    }
    ModelSurface& surface = out.model.surfaces[surfaceIndex];
    int at = static_cast<int>(surface.verts.size());
    surface.verts.push_back(v);
    known.emplace(key, at);
    return at;
  }

  void AddShape(const tinyobj::shape_t& shape) {
    const tinyobj::mesh_t& mesh = shape.mesh;
    // Start of the current face in the flat index list; it moves on by the face's corner count
    // even when the face is not a triangle and is skipped.
    size_t at = 0;
    for (size_t f = 0; f < mesh.num_face_vertices.size(); f++) {
      size_t count = mesh.num_face_vertices[f];
      if (at + count > mesh.indices.size()) Fail("a face runs past the face list");
      if (count == 3) {
        // The count runs over all shapes of the file, not over each one.
        if (++triangles > MODEL_MAX_TRIANGLES) Fail(FormatString("more than %i triangles", MODEL_MAX_TRIANGLES));
        int material = f < mesh.material_ids.size() ? mesh.material_ids[f] : -1;
        SurfaceFor(material, shape.name);
        // The surface is kept by number because SurfaceFor may move the whole list when it adds
        // one.
        size_t s = surfaceOfMaterial[material];
        int a = Corner(s, mesh.indices[at]), b = Corner(s, mesh.indices[at + 1]), c = Corner(s, mesh.indices[at + 2]);
        std::vector<int>& indexes = out.model.surfaces[s].indexes;
        // Swapping the last two corners reverses the winding: 0, 1, 2 is stored as 0, 2, 1.
        indexes.insert(indexes.end(), {a, c, b});
      }
      at += count;
    }
  }
};

}  // namespace

ModelReadResult ParseObj(std::string_view text, const std::string& fileName, const std::string& modelDirectory,
                         const std::string& gamedir, const ModelFileReader& readFile) {
  ModelReadResult result;
  result.model.file = fileName;
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  // The braces matter: with parentheses this line would declare a function.
  std::istringstream stream{std::string(text)};
  GameMaterialReader materialReader(modelDirectory, readFile);
  // The last two arguments ask for polygons to be cut into triangles, which AddShape relies on,
  // and for no default vertex colours.
  bool loaded = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &stream, &materialReader, true, false);
  if (!loaded) {
    result.error = fileName + ": " + (err.empty() ? std::string("not a readable OBJ file") : err);
    while (!result.error.empty() && result.error.back() == '\n') result.error.pop_back();
    return result;
  }
  try {
    ObjReader reader{fileName, modelDirectory, gamedir, result, attrib, materials, {}, {}};
    for (const tinyobj::shape_t& shape : shapes) reader.AddShape(shape);
    if (reader.triangles == 0) reader.Fail("no faces");
  } catch (const std::runtime_error& e) {
    // Replacing the whole result drops the surfaces and warnings gathered so far, so a failed read
    // gives only its error.
    result = ModelReadResult{};
    result.error = e.what();
    return result;
  }
  // The library puts its warnings in one text; each line becomes a message of its own, after those
  // about material names.
  std::istringstream warnings(warn);
  for (std::string line; std::getline(warnings, line);) {
    if (!line.empty()) result.messages.push_back("WARNING: " + fileName + ": " + line + "\n");
  }
  result.ok = true;
  return result;
}

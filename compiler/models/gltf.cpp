// The one file that compiles the glTF library: without image decoding or writing, without
// reading external images, and with no file access of its own (the callbacks below are its only
// way to a file). Its writer needs <fstream> declared; nothing here calls it.
#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <stdexcept>

#include "common/console.h"
#include "compiler/models/gltf.h"
#include "compiler/models/materialname.h"
#include "compiler/models/modelfile.h"

namespace {

// What the file callbacks reach: game files relative to the model's directory.
struct GameFiles {
  // Both members are references, so the directory and the reader must outlive the loader calls
  // that receive this struct through the `user` pointer.
  const std::string& directory;
  const ModelFileReader& readFile;
};

// Answers by reading the whole file and dropping the bytes. A path that resolves to an empty name
// counts as absent.
bool FileExistsInGame(const std::string& path, void* user) {
  const GameFiles* files = static_cast<const GameFiles*>(user);
  std::string name = ResolveModelRelativePath(files->directory, path);
  std::vector<unsigned char> bytes;
  return !name.empty() && files->readFile(name, bytes);
}

// The loader's path expansion is left as the identity, so resolving a path is left to
// `ResolveModelRelativePath` in the callbacks.
std::string SamePath(const std::string& path, void*) { return path; }

// Text appended to `err` is what `ParseGltf` puts in its result when a buffer can't be read.
bool ReadGameFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  const GameFiles* files = static_cast<const GameFiles*>(user);
  std::string name = ResolveModelRelativePath(files->directory, path);
  if (!name.empty() && files->readFile(name, *out)) return true;
  if (err) *err += "not found below the game directory";
  return false;
}

bool NoWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "models are never written";
  return false;
}

// Images carry nothing a level needs (the material's shader names its texture).
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  // Returning true lets the load go on; false would make the loader reject the model over an
  // image.
  return true;
}

// Indexed `m[row][column]` for column vectors, with the translation in column 3. A default-made
// matrix is the identity, which `Run` passes as the parent of root nodes.
struct Matrix {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// The product applies `b` first and then `a`, so a parent's matrix belongs on the left.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      r.m[i][j] = 0;
      for (int k = 0; k < 4; k++) r.m[i][j] += a.m[i][k] * b.m[k][j];
    }
  }
  return r;
}

// Determinant of the upper 3 x 3, expanded along the first row. It is negative when the transform
// mirrors, which decides both the sign of normals and the winding of faces.
double Determinant3(const Matrix& a) {
  const auto& m = a.m;
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The inverse transpose of the upper 3 x 3 (up to a positive factor, as normals are made unit
// length afterwards): the cofactor matrix, signed by the determinant.
Matrix NormalMatrix(const Matrix& a) {
  const auto& m = a.m;
  Matrix c;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      // Wrapping the indices builds the cofactor's alternating sign into the order of the terms.
      // For i = 0, j = 1 the rows are 1, 2 and the columns 2, 0, giving m12 * m20 - m10 * m22,
      // already negated.
      int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c.m[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
    }
  }
  // Dividing by a negative determinant would flip every sign, so only that flip is applied. A
  // scale of (-1, 1, 1) has cofactors (1, -1, -1), which become (-1, 1, 1). With no division, a
  // flattening scale of determinant 0 causes no trouble here.
  if (Determinant3(a) < 0) {
    for (auto& row : c.m) {
      for (double& v : row) v = -v;
    }
  }
  return c;
}

// Walks the scene's node tree and appends its triangles to `out`, one surface per material. Errors
// leave by exception from any depth, so `out` may be half filled when `Run` throws and the caller
// has to discard it. The counters and maps are never cleared, so one reader serves one run.
class GltfReader {
 public:
  GltfReader(const tinygltf::Model& gltf, const std::string& fileName, const std::string& modelDirectory,
             const std::string& gamedir, ModelReadResult& out)
      : gltf_(gltf), fileName_(fileName), modelDirectory_(modelDirectory), gamedir_(gamedir), out_(out) {}

  void Run() {
    for (const std::string& extension : gltf_.extensionsRequired) {
      // `rfind` with position 0 is a prefix test. Material extensions leave the geometry readable,
      // whereas a required KHR_draco_mesh_compression, for example, matches neither test and ends
      // the read.
      if (extension.rfind("KHR_materials_", 0) != 0 && extension != "KHR_texture_transform") {
        Fail("needs the extension " + extension + ", which is not read");
      }
    }
    if (gltf_.scenes.empty()) Fail("has no scene");
    // A file that names no default scene has -1 here; that and an index past the end both fall
    // back to scene 0.
    int scene = gltf_.defaultScene;
    if (scene < 0 || static_cast<size_t>(scene) >= gltf_.scenes.size()) scene = 0;
    // Must be sized before the first `AddNode`, which indexes it by node number.
    placed_.assign(gltf_.nodes.size(), false);
    for (int node : gltf_.scenes[static_cast<size_t>(scene)].nodes) AddNode(node, Matrix{});
    if (triangles_ == 0) Fail("has no triangles in its scene");
  }

 private:
  const tinygltf::Model& gltf_;
  const std::string& fileName_;
  const std::string& modelDirectory_;
  const std::string& gamedir_;
  ModelReadResult& out_;
  std::vector<bool> placed_;
  // Holds positions in the surface list, not pointers, because adding a surface can move the
  // others. Primitives without a material share the key of their negative index.
  std::map<int, size_t> surfaceOfMaterial_;
  // Both totals run over the whole scene, so a mesh placed by two nodes counts twice.
  size_t vertices_ = 0;
  int triangles_ = 0;
  bool warnedMode_ = false;

  [[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(fileName_ + ": " + text); }

  // Looks up an index taken from the file, failing on a negative one or one past the end. Links
  // between glTF objects go through here before use, so an optional link must be tested for -1
  // first.
  template <class T>
  const T& At(const std::vector<T>& list, int index, const char* what) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
      Fail(FormatString("refers to %s %i of %zu", what, index, list.size()));
    }
    return list[static_cast<size_t>(index)];
  }

  // A node's explicit matrix takes precedence, and its translation, rotation and scale are then
  // not looked at. Absent parts act as the identity.
  Matrix LocalMatrix(const tinygltf::Node& node) {
    Matrix local;
    if (!node.matrix.empty()) {
      if (node.matrix.size() != 16) Fail("has a node matrix that is not 16 numbers");
      // Numbers 12, 13 and 14 of the list are the translation: c = 3, r = 0 reads 4 * 3 + 0 = 12
      // into `m[0][3]`.
      for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) local.m[r][c] = node.matrix[static_cast<size_t>(4 * c + r)];  // column-major
      }
      return local;
    }
    if ((!node.translation.empty() && node.translation.size() != 3) ||
        (!node.rotation.empty() && node.rotation.size() != 4) || (!node.scale.empty() && node.scale.size() != 3)) {
      Fail("has a node transform of the wrong size");
    }
    double x = 0, y = 0, z = 0, w = 1;
    if (!node.rotation.empty()) {
      x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
    }
    // Rotation matrix of the quaternion (x, y, z, w). A quarter turn about Z, (0, 0, 0.7071,
    // 0.7071), gives r[0][0] = 0, r[0][1] = -1 and r[1][0] = 1, so +X turns to +Y.
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    // Scaling column j scales the node's own axis j before the rotation; the translation is added
    // last and is neither rotated nor scaled by this node.
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++)
        local.m[i][j] = r[i][j] * (node.scale.empty() ? 1.0 : node.scale[static_cast<size_t>(j)]);
      if (!node.translation.empty()) local.m[i][3] = node.translation[static_cast<size_t>(i)];
    }
    return local;
  }

  // Places a node's mesh and then its children, depth first, handing down the accumulated
  // transform. Surfaces therefore appear in the order this walk first meets their materials.
  void AddNode(int index, const Matrix& parent) {
    const tinygltf::Node& node = At(gltf_.nodes, index, "node");
    // A node tree is a tree: a node reached a second time is a cycle or a shared child.
    if (placed_[static_cast<size_t>(index)]) Fail(FormatString("reaches node %i twice", index));
    // Marked before the children are visited, so a cycle is caught on its first return and the
    // recursion ends.
    placed_[static_cast<size_t>(index)] = true;
    Matrix world = Multiply(parent, LocalMatrix(node));
    // Finite inputs can still overflow when multiplied down a long chain, so the product is tested
    // at every node.
    for (const auto& row : world.m) {
      for (double v : row) {
        if (!std::isfinite(v)) Fail(FormatString("node %i has a transform that is not finite", index));
      }
    }
    if (node.mesh >= 0) {
      for (const tinygltf::Primitive& primitive : At(gltf_.meshes, node.mesh, "mesh").primitives) {
        AddPrimitive(primitive, world, At(gltf_.meshes, node.mesh, "mesh").name);
      }
    }
    for (int child : node.children) AddNode(child, world);
  }

  // The accessor's elements as doubles, `components` per element, checked against its buffer.
  std::vector<double> ReadAccessor(int index, int type, int components, bool indices, const char* what) {
    // The element type must match exactly; `indices` chooses between the component types allowed
    // for indices and those allowed for vertex attributes.
    const tinygltf::Accessor& a = At(gltf_.accessors, index, "accessor");
    if (a.sparse.isSparse) Fail(FormatString("has a sparse %s accessor, which is not read", what));
    if (a.type != type) Fail(FormatString("has a %s accessor of the wrong type", what));
    int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    bool isFloat = a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    bool isUnsigned = a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                      a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                      a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    // Indices must be unsigned integers. Attributes may be floats, or unsigned bytes or shorts
    // flagged as normalised. An unknown component type has no positive size and fails here too.
    if (size <= 0 || (indices ? !isUnsigned : !(isFloat || (a.normalized && isUnsigned && size < 4)))) {
      Fail(FormatString("has a %s accessor of component type %i, which is not read", what, a.componentType));
    }
    std::vector<double> out;
    // Leaves before the buffer view is looked up, and keeps `a.count - 1` below from wrapping
    // round.
    if (a.count == 0) return out;
    const tinygltf::BufferView& view = At(gltf_.bufferViews, a.bufferView, "buffer view");
    const tinygltf::Buffer& buffer = At(gltf_.buffers, view.buffer, "buffer");
    size_t element = static_cast<size_t>(size) * static_cast<size_t>(components);
    // A stride of 0 means the elements are tightly packed.
    size_t stride = view.byteStride ? view.byteStride : element;
    // The order matters: each unsigned subtraction is reached only once an earlier test has shown
    // it can't wrap. The last element needs its own size, not a full stride: 3 elements of 12
    // bytes at stride 16 fit in 44 bytes, as (44 - 12) / 16 = 2. The count is divided for, not
    // multiplied, so a huge one can't overflow.
    bool fits = stride >= element && view.byteOffset <= buffer.data.size() &&
                view.byteLength <= buffer.data.size() - view.byteOffset && a.byteOffset <= view.byteLength &&
                element <= view.byteLength - a.byteOffset &&
                a.count - 1 <= (view.byteLength - a.byteOffset - element) / stride;
    if (!fits) Fail(FormatString("has a %s accessor of %zu elements that runs past its buffer", what, a.count));
    out.resize(a.count * static_cast<size_t>(components));
    const unsigned char* base = buffer.data.data() + view.byteOffset + a.byteOffset;
    double scale = a.normalized ? (size == 1 ? 255.0 : 65535.0) : 1.0;
    for (size_t i = 0; i < a.count; i++) {
      for (int k = 0; k < components; k++) {
        const unsigned char* p = base + i * stride + static_cast<size_t>(k * size);
        double v;
        if (isFloat) {
          float f;
          // Copied because `p` need not be aligned for a float.
          memcpy(&f, p, 4);
          v = f;
        } else if (size == 1) {
          v = p[0];
        } else if (size == 2) {
          v = static_cast<double>(p[0] | (p[1] << 8));
        } else {
          // Bytes are joined low byte first. The casts keep a high fourth byte from being shifted
          // into the sign of an int, and a double holds every 32-bit value exactly.
          v = static_cast<double>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                  (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
        }
        if (!std::isfinite(v)) Fail(FormatString("has a %s that is not finite", what));
        out[i * static_cast<size_t>(components) + static_cast<size_t>(k)] = v / scale;
      }
    }
    return out;
  }

  // Tries the base colour image's path, then the material's name, then `MODEL_NO_SHADER`. Images
  // embedded as "data:" have no path to use and fall through to the name.
  std::string ShaderFor(int material) {
    if (material < 0) return MODEL_NO_SHADER;
    const tinygltf::Material& m = At(gltf_.materials, material, "material");
    int texture = m.pbrMetallicRoughness.baseColorTexture.index;
    if (texture >= 0) {
      const tinygltf::Texture& t = At(gltf_.textures, texture, "texture");
      if (t.source >= 0) {
        const tinygltf::Image& image = At(gltf_.images, t.source, "image");
        if (!image.uri.empty() && image.uri.rfind("data:", 0) != 0) {
          MaterialName name = MaterialFromTexturePath(image.uri, modelDirectory_, gamedir_);
          // A path outside the game directory only warns; its "(not converted: ...)" text still
          // becomes the shader.
          if (!name.converted) {
            out_.messages.push_back(FormatString("WARNING: illegal material name '%s' (%s, material '%s')\n",
                                                 name.path.c_str(), fileName_.c_str(), m.name.c_str()));
          }
          return name.name;
        }
      }
    }
    return m.name.empty() ? MODEL_NO_SHADER : m.name;
  }

  // Finds or creates the surface of a material. The reference holds only until the next surface is
  // added. The surface keeps the name of the first mesh that used the material, and since
  // `ShaderFor` runs once per material, its warning isn't repeated.
  ModelSurface& SurfaceFor(int material, const std::string& meshName) {
    auto found = surfaceOfMaterial_.find(material);
    if (found != surfaceOfMaterial_.end()) return out_.model.surfaces[found->second];
    if (out_.model.surfaces.size() == static_cast<size_t>(MODEL_MAX_SURFACES)) {
      Fail(FormatString("has more than %i materials", MODEL_MAX_SURFACES));
    }
    std::string shader = ShaderFor(material);
    // Recorded before the push, when the size equals the position the new surface will take.
    surfaceOfMaterial_[material] = out_.model.surfaces.size();
    out_.model.surfaces.push_back(ModelSurface{meshName, shader, {}, {}});
    return out_.model.surfaces.back();
  }

  // The corners of the primitive's triangles, in the file's order.
  std::vector<size_t> Triangles(const tinygltf::Primitive& primitive, size_t vertexCount) {
    std::vector<size_t> list;
    if (primitive.indices >= 0) {
      for (double v : ReadAccessor(primitive.indices, TINYGLTF_TYPE_SCALAR, 1, true, "index")) {
        // Checked here because corners are later turned into surface indexes without another test.
        if (v >= static_cast<double>(vertexCount)) {
          Fail(FormatString("has an index %.0f of %zu vertices", v, vertexCount));
        }
        list.push_back(static_cast<size_t>(v));
      }
    } else {
      for (size_t i = 0; i < vertexCount; i++) list.push_back(i);
    }
    std::vector<size_t> corners;
    // An unset mode, -1, means a triangle list. Corners left over after the last full triangle are
    // dropped: 8 corners give 2 triangles.
    if (primitive.mode == TINYGLTF_MODE_TRIANGLES || primitive.mode == -1) {
      corners.assign(list.begin(), list.end() - static_cast<std::ptrdiff_t>(list.size() % 3));
    } else {
      for (size_t i = 2; i < list.size(); i++) {
        bool strip = primitive.mode == TINYGLTF_MODE_TRIANGLE_STRIP;
        // A strip starts from the corner two back, a fan from corner 0: a fan of 0 1 2 3 gives (0,
        // 1, 2) and (0, 2, 3). Fewer than three corners give nothing.
        size_t first = strip ? list[i - 2] : list[0];
        // Every other strip triangle runs the other way round; swapping two corners keeps them alike.
        if (strip && (i & 1)) {
          // A strip of 0 1 2 3 gives (0, 1, 2) and then, at i = 3, (2, 1, 3).
          corners.insert(corners.end(), {list[i - 1], first, list[i]});
        } else {
          corners.insert(corners.end(), {first, list[i - 1], list[i]});
        }
      }
    }
    return corners;
  }

  // Reads and checks the whole primitive before touching a surface, then appends its transformed
  // vertices and its triangles.
  void AddPrimitive(const tinygltf::Primitive& primitive, const Matrix& world, const std::string& meshName) {
    int mode = primitive.mode;
    if (mode != -1 && mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
        mode != TINYGLTF_MODE_TRIANGLE_FAN) {
      if (!warnedMode_) {
        out_.messages.push_back(
            FormatString("WARNING: %s: points and lines (primitive mode %i) are left out\n", fileName_.c_str(), mode));
      }
      warnedMode_ = true;
      return;
    }
    auto attribute = [&](const char* name) {
      auto found = primitive.attributes.find(name);
      return found == primitive.attributes.end() ? -1 : found->second;
    };
    if (attribute("POSITION") < 0) Fail("has a primitive without positions");
    std::vector<double> positions = ReadAccessor(attribute("POSITION"), TINYGLTF_TYPE_VEC3, 3, false, "position");
    size_t count = positions.size() / 3;
    std::vector<double> normals, texcoords;
    if (attribute("NORMAL") >= 0) normals = ReadAccessor(attribute("NORMAL"), TINYGLTF_TYPE_VEC3, 3, false, "normal");
    if (attribute("TEXCOORD_0") >= 0) {
      texcoords = ReadAccessor(attribute("TEXCOORD_0"), TINYGLTF_TYPE_VEC2, 2, false, "texture coordinate");
    }
    // Normals have three numbers per vertex like positions, texture coordinates two. An empty list
    // is treated as an absent attribute.
    if ((!normals.empty() && normals.size() != positions.size()) ||
        (!texcoords.empty() && texcoords.size() / 2 != count)) {
      Fail("has a primitive whose attributes differ in count");
    }
    std::vector<size_t> corners = Triangles(primitive, count);
    // Vertices are limited separately, as a primitive may hold many that no triangle uses.
    if (vertices_ + count > 3 * static_cast<size_t>(MODEL_MAX_TRIANGLES) ||
        triangles_ + corners.size() / 3 > static_cast<size_t>(MODEL_MAX_TRIANGLES)) {
      Fail(FormatString("places more than %i triangles", MODEL_MAX_TRIANGLES));
    }
    vertices_ += count;
    triangles_ += static_cast<int>(corners.size() / 3);

    ModelSurface& surface = SurfaceFor(primitive.material, meshName);
    // Taken before the vertices are added, since the surface may already hold other primitives:
    // with 8 vertices present, corner 2 becomes index 10.
    size_t first = surface.verts.size();
    Matrix normalMatrix = NormalMatrix(world);
    for (size_t i = 0; i < count; i++) {
      ModelVertex v = {};
      double p[3], n[3];
      for (int r = 0; r < 3; r++) {
        // Positions start from the translation; normals start from zero, as directions don't move.
        p[r] = world.m[r][3];
        n[r] = 0;
        for (int k = 0; k < 3; k++) {
          p[r] += world.m[r][k] * positions[3 * i + static_cast<size_t>(k)];
          if (!normals.empty()) n[r] += normalMatrix.m[r][k] * normals[3 * i + static_cast<size_t>(k)];
        }
      }
      double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // Missing or degenerate normals stay zero instead of being divided by zero.
      if (length > 0) {
        for (double& c : n) c /= length;
      }
      // glTF (x, y, z) with +Y up and +Z forward is the level's (z, x, y).
      const int axis[3] = {2, 0, 1};
      // File position (1, 2, 3) is stored as (3, 1, 2). This cyclic exchange is a pure rotation,
      // so it doesn't affect the winding.
      for (int k = 0; k < 3; k++) {
        v.xyz[k] = static_cast<float>(p[axis[k]]);
        v.normal[k] = static_cast<float>(n[axis[k]]);
      }
      // Both coordinates are stored as read, without the 1 - v of the ASE reader; with none in the
      // file they stay zero.
      if (!texcoords.empty()) {
        v.st[0] = static_cast<float>(texcoords[2 * i]);
        v.st[1] = static_cast<float>(texcoords[2 * i + 1]);
      }
      surface.verts.push_back(v);
    }
    // Counter-clockwise fronts become the level's clockwise ones, unless the node mirrors them.
    bool keep = Determinant3(world) < 0;
    for (size_t t = 0; t + 2 < corners.size(); t += 3) {
      int a = static_cast<int>(first + corners[t]), b = static_cast<int>(first + corners[t + 1]),
          c = static_cast<int>(first + corners[t + 2]);
      // Corners (0, 1, 2) are stored as (0, 2, 1), or left as they are under a mirroring
      // transform, which has already turned them round.
      surface.indexes.insert(surface.indexes.end(), {a, keep ? b : c, keep ? c : b});
    }
  }
};

}  // namespace

// Loads the document with tinygltf, then lets `GltfReader` fill the result. Loader failures and
// reader failures both come back as `error` with `ok` false.
ModelReadResult ParseGltf(const unsigned char* data, size_t size, const std::string& fileName,
                          const std::string& modelDirectory, const std::string& gamedir,
                          const ModelFileReader& readFile) {
  ModelReadResult result;
  result.model.file = fileName;
  // The loader takes the length as an unsigned int, so a larger size would be cut short by the
  // casts below.
  if (size >= 0xffffffffu) {
    result.error = fileName + ": too large for a model";
    return result;
  }
  GameFiles files{modelDirectory, readFile};
  tinygltf::TinyGLTF loader;
  // Must be set before loading, since buffers named by the file are fetched during the load.
  // `files` is passed by address and lives until this function returns.
  loader.SetFsCallbacks(tinygltf::FsCallbacks{&FileExistsInGame, &SamePath, &ReadGameFile, &NoWrite, &files});
  loader.SetImageLoader(&SkipImage, nullptr);
  tinygltf::Model gltf;
  std::string err, warn;
  // A binary file begins with these four bytes; anything else is read as JSON. The size test keeps
  // the comparison inside the data.
  bool binary = size >= 4 && memcmp(data, "glTF", 4) == 0;
  bool loaded;
  try {
    loaded = binary ? loader.LoadBinaryFromMemory(&gltf, &err, &warn, data, static_cast<unsigned>(size), "")
                    : loader.LoadASCIIFromString(&gltf, &err, &warn, reinterpret_cast<const char*>(data),
                                                 static_cast<unsigned>(size), "");
  } catch (const std::exception& e) {
    loaded = false;
    err = e.what();
  }
  if (!loaded) {
    while (!err.empty() && err.back() == '\n') err.pop_back();
    result.error = fileName + ": " + (err.empty() ? std::string("not a readable glTF file") : err);
    return result;
  }
  try {
    GltfReader(gltf, fileName, modelDirectory, gamedir, result).Run();
  } catch (const std::runtime_error& e) {
    // Drops the surfaces and messages gathered before the failure, so no partial model is
    // returned.
    result = ModelReadResult{};
    result.error = e.what();
    return result;
  }
  result.ok = true;
  return result;
}

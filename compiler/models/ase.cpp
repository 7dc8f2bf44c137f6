/*
 * Reads the text of an ASE model into an AseModel and turns that into triangles. AseParser takes
 * the text word by word; Block hands the words inside braces to a handler for that kind of block,
 * and handlers open further blocks in turn. Errors are thrown as AseError and end the read, while
 * warnings collect in the result. Vertex and material indexes are checked during parsing, so the
 * ASE_GetSurface functions and AseTriangleModel can use them without checking again. ASE_Load adds
 * the file reading and makes a parse error fatal.
 */
#include "compiler/models/ase.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "common/console.h"
#include "common/files.h"
#include "compiler/models/materialname.h"
#include "compiler/models/modelfile.h"

namespace {

// Thrown by the parser to end the read; caught in ParseAse.
struct AseError {
  // The whole message, already with the file name and, where one applies, the line.
  std::string text;
};

// The cast keeps bytes above 127 from being negative and so passing as blanks where char is
// signed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// A one-pass reader over a text it does not own: the text, both names and the result must outlive
// it. The handlers share the read position, so each must consume exactly the values that belong to
// its key.
class AseParser {
 public:
  AseParser(std::string_view text, const std::string& fileName, const std::string& gamedir, AseParseResult& out)
      : text_(text), fileName_(fileName), gamedir_(gamedir), out_(out) {}

  // Handles the words outside all blocks, and makes the checks that need the whole file at the
  // end.
  void Run() {
    std::string word;
    while (Word(word)) {
      if (word == "*3DSMAX_ASCIIEXPORT" || word == "*COMMENT") {
        RestOfLine();
      } else if (word == "*SCENE") {
        Block(nullptr);
      } else if (word == "*MATERIAL_LIST") {
        Block([this](const std::string& key) { MaterialListKey(key); });
      } else if (word == "*GEOMOBJECT") {
        ReadObject();
      } else {
        // Not an error: reading goes on with the next word, so the values after an unknown token
        // are reported one by one as well.
        out_.messages.push_back(
            FormatString("Unknown token '%s' (%s, line %i)\n", word.c_str(), fileName_.c_str(), line_));
      }
    }
    // Objects that ReadObject drops by name do not count, so a file with nothing else ends here
    // too.
    if (out_.model.objects.empty()) throw AseError{FormatString("No animation data! (%s)", fileName_.c_str())};
    // Drops entries left over from before a *MATERIAL_COUNT that restarted the count.
    out_.model.materials.resize(static_cast<size_t>(materialCount_));
    // Done last because the material list may come after the objects that refer to it.
    for (const AseObject& object : out_.model.objects) CheckUsedObject(object);
  }

 private:
  std::string_view text_;
  const std::string& fileName_;
  const std::string& gamedir_;
  AseParseResult& out_;
  // Offset of the first character not yet read.
  size_t pos_ = 0;
  int line_ = 1;      // of the last word read
  int position_ = 1;  // line of the read position
  // Materials finished so far; while a *MATERIAL block is being read, also the index of that
  // material.
  int materialCount_ = 0;

  [[noreturn]] void Fail(const std::string& text, int line) {
    throw AseError{FormatString("%s (%s, line %i)", text.c_str(), fileName_.c_str(), line)};
  }
  [[noreturn]] void Fail(const std::string& text) { Fail(text, line_); }

  // Only '\n' advances the line number, so a "\r\n" pair counts once. Without crossLines it stops
  // in front of either character.
  void SkipBlanks(bool crossLines) {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) {
      if (!crossLines && (text_[pos_] == '\n' || text_[pos_] == '\r')) return;
      if (text_[pos_] == '\n') position_++;
      pos_++;
    }
  }

  // The next word; false at the end of the text.
  bool Word(std::string& word) {
    SkipBlanks(true);
    word.clear();
    if (pos_ >= text_.size()) return false;
    // Taken after the blanks are skipped, so it is the line the word stands on.
    line_ = position_;
    size_t start = pos_;
    while (pos_ < text_.size() && !IsBlank(text_[pos_])) pos_++;
    word.assign(text_.substr(start, pos_ - start));
    return true;
  }

  // Empty at the end of the text, which the number readers turn into 0. It does not stop at
  // braces, so a missing value takes whatever word follows.
  std::string NextWord() {
    std::string word;
    Word(word);
    return word;
  }

  // The rest of the current line after its blanks (never the next line).
  std::string RestOfLine() {
    SkipBlanks(false);
    line_ = position_;
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') pos_++;
    return std::string(text_.substr(start, pos_ - start));
  }

  // The next word as a decimal integer (0 when it is not one), clamped to the int range.
  int NextInt() {
    // strtoll stops at the first character that is not a digit, so "12:" reads as 12. Beyond the
    // long long range it returns the nearest limit, which the clamp below then brings into the int
    // range.
    std::string word = NextWord();
    long long value = strtoll(word.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
  }

  float NextFloat() { return strtof(NextWord().c_str(), nullptr); }

  // A declared count: never negative, never more entries than the text has characters.
  int NextCount(const char* key) {
    int count = NextInt();
    if (count < 0) Fail(FormatString("%s is negative (%i)", key, count));
    // An entry takes at least one character, so a larger count cannot be true.
    if (static_cast<size_t>(count) > text_.size()) {
      Fail(FormatString("%s %i is more than the %zu-character file can hold", key, count, text_.size()));
    }
    return count;
  }

  // Reads a braced block, handing every word inside it (but not the braces) to the handler; the
  // block ends at the brace that closes its first "{". Without a handler the block is skipped.
  // A text that ends inside the block (a partial copy of a file) is an error.
  void Block(const std::function<void(const std::string&)>& handler) {
    // Depth 0 means the first "{" has not come yet; words before it are dropped. Braces are
    // recognised only as words of their own. A handler that calls Block for a nested block
    // consumes that block's braces too, so they are not counted here; the words of a nested block
    // it does not take over reach the same handler.
    int depth = 0;
    int opened = line_;
    std::string word;
    while (Word(word)) {
      if (word == "{") {
        if (depth == 0) opened = line_;
        depth++;
      } else if (word == "}") {
        if (depth == 0) Fail("Unexpected '}'");
        if (--depth == 0) return;
      } else if (depth > 0 && handler) {
        handler(word);
      }
    }
    // Uses the read position, because line_ still names the last word. A text that ends before any
    // "{" is not an error here.
    if (depth > 0) Fail(FormatString("the file ends inside the block opened on line %i", opened), position_);
  }

  void MaterialListKey(const std::string& key) {
    if (key == "*MATERIAL_COUNT") {
      // Only checked against the limits: the number of materials comes from the *MATERIAL blocks
      // themselves.
      int count = NextInt();
      if (count > ASE_MAX_MATERIALS) Fail("Too many materials!");
      if (count < 0) Fail(FormatString("*MATERIAL_COUNT is negative (%i)", count));
      materialCount_ = 0;
    } else if (key == "*MATERIAL") {
      if (materialCount_ == ASE_MAX_MATERIALS) Fail("Too many materials!");
      std::vector<AseMaterial>& materials = out_.model.materials;
      if (materials.size() <= static_cast<size_t>(materialCount_)) materials.resize(materialCount_ + 1);
      // The slot can still hold an entry from before the count was restarted.
      materials[materialCount_] = AseMaterial{};
      // Words of deeper blocks arrive here as well, so a *MAP_DIFFUSE nested inside another block
      // counts, and the last *BITMAP read wins.
      Block([this](const std::string& k) {
        if (k == "*MAP_DIFFUSE") Block([this](const std::string& m) { MapKey(m); });
      });
      // Raised only after the block, since MapKey uses the count as the index of the current
      // material.
      materialCount_++;
      materials.resize(materialCount_);
    }
  }

  void MapKey(const std::string& key) {
    if (key != "*BITMAP") return;
    // A single word, so a path with a blank in it ends at the blank. The first character is
    // dropped as the opening quote, and the rest is cut at the closing one.
    std::string word = NextWord();
    std::string path = word.size() > 1 ? word.substr(1) : "";
    size_t quote = path.find('"');
    if (quote != std::string::npos) path.resize(quote);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    MaterialName name = MaterialFromAbsolutePath(path, gamedir_);
    AseMaterial& material = out_.model.materials[materialCount_];
    material.line = line_;
    material.name = name.name;
    // A name that could not be converted is kept and only warned about.
    if (!name.converted) {
      out_.messages.push_back(FormatString("WARNING: illegal material name '%s' (%s, line %i)\n", name.path.c_str(),
                                           fileName_.c_str(), line_));
    }
  }

  void ReadObject() {
    AseObject object;
    object.line = line_;
    Block([this, &object](const std::string& key) { ObjectKey(object, key); });
    // The name is known only once the block has been read, so an error inside an object that is
    // dropped here still ends the read.
    if (object.name.find("Bip") != std::string::npos || object.name.find("ignore_") != std::string::npos) return;
    int line = object.line;
    out_.model.objects.push_back(std::move(object));
    // Tested after adding, so reaching ASE_MAX_OBJECTS is already an error and a model holds at
    // most one fewer.
    if (out_.model.objects.size() == ASE_MAX_OBJECTS) Fail("Too many GEOMOBJECTs", line);
  }

  void ObjectKey(AseObject& object, const std::string& key) {
    if (key == "*NODE_NAME") {
      std::string rest = RestOfLine();
      std::string name = rest.size() > 1 ? rest.substr(1) : "";
      size_t quote = name.find('"');
      if (quote != std::string::npos) name.resize(quote);
      // Tag names keep a single underscore: "tag_weapon_01_x" becomes "tag_weapon_01" and then
      // "tag_weapon". Anything from the first blank on is cut as well.
      if (name.compare(0, 3, "tag") == 0) {
        while (std::count(name.begin(), name.end(), '_') > 1) name.resize(name.rfind('_'));
        size_t blank = name.find(' ');
        if (blank != std::string::npos) name.resize(blank);
      }
      object.name = name;
      object.nameLine = line_;
    } else if (key == "*NODE_PARENT" || key == "*PROP_MOTIONBLUR" || key == "*PROP_CASTSHADOW" ||
               key == "*PROP_RECVSHADOW") {
      RestOfLine();
    } else if (key == "*NODE_TM" || key == "*TM_ANIMATION" || key == "*MESH_ANIMATION") {
      // Skipped whole: otherwise the words inside would reach this handler, and a *MESH within
      // *MESH_ANIMATION would be taken for one of the object's own.
      Block(nullptr);
    } else if (key == "*MESH") {
      if (object.numMeshes >= ASE_MAX_FRAMES) Fail("Too many MESHes");
      // Saved because reading the block moves line_ on.
      int line = line_;
      if (object.frames.empty()) {
        // The first frame is the one placed; later ones are only passed over.
        object.frames.emplace_back();
        AseMesh& mesh = object.frames.back();
        mesh.line = line;
        Block([this, &mesh](const std::string& k) { MeshKey(mesh, k); });
        // Waits for the end of the block, when the counts and lists have been read.
        CheckMesh(mesh);
      } else {
        Block(nullptr);
      }
      object.numMeshes++;
      // Passed-over meshes count too, and reaching ASE_MAX_FRAMES is already an error.
      if (object.numMeshes == ASE_MAX_FRAMES) Fail("Too many animation frames", line);
    } else if (key == "*MATERIAL_REF") {
      object.materialRef = NextInt();
      object.materialRefLine = line_;
    }
  }

  void MeshKey(AseMesh& mesh, const std::string& key) {
    if (key == "*TIMEVALUE") {
      mesh.timeValue = NextInt();
    } else if (key == "*MESH_NUMVERTEX") {
      mesh.numVertexes = NextCount("*MESH_NUMVERTEX");
    } else if (key == "*MESH_NUMFACES") {
      mesh.numFaces = NextCount("*MESH_NUMFACES");
    } else if (key == "*MESH_NUMTVERTEX") {
      mesh.numTVertexes = NextCount("*MESH_NUMTVERTEX");
    } else if (key == "*MESH_NUMTVFACES") {
      // Compared at once, so *MESH_NUMFACES has to come first in the mesh.
      if (NextInt() != mesh.numFaces) Fail("MESH_NUMTVFACES != MESH_NUMFACES");
    } else if (key == "*MESH_VERTEX_LIST") {
      ReadVertexList(mesh);
    } else if (key == "*MESH_TVERTLIST") {
      ReadTVertexList(mesh);
    } else if (key == "*MESH_FACE_LIST") {
      ReadFaceList(mesh, mesh.faceList, mesh.faces, true);
    } else if (key == "*MESH_TFACELIST") {
      ReadFaceList(mesh, mesh.tfaceList, mesh.tfaces, false);
    } else if (key == "*MESH_NORMALS") {
      // Normals in the file are not used.
      Block(nullptr);
    }
  }

  // Each list holds the entries the file has: none is made for a count that is only declared.
  void ReadVertexList(AseMesh& mesh) {
    mesh.vertexes.clear();
    // The limit is fixed when the list starts, so the count must stand before its list; the same
    // holds for the other lists.
    size_t declared = static_cast<size_t>(mesh.numVertexes);
    Block([&](const std::string& k) {
      if (k != "*MESH_VERTEX") Fail(FormatString("Unknown token '%s' while parsing MESH_VERTEX_LIST", k.c_str()));
      if (mesh.vertexes.size() >= declared) Fail("pMesh->currentVertex >= pMesh->numVertexes");
      // The entry's own index is ignored: vertices are numbered by their order in the list.
      NextWord();
      float x = NextFloat(), y = NextFloat(), z = NextFloat();
      // Turns the model a quarter about the z axis: (1, 2, 3) becomes (-2, 1, 3).
      mesh.vertexes.push_back(AseVertex{{-y, x, z}, {0, 0, 0}});
    });
    // line_ is now the line of the closing brace, where an incomplete list is reported.
    mesh.vertexList = {true, line_};
  }

  void ReadTVertexList(AseMesh& mesh) {
    mesh.tvertexes.clear();
    size_t declared = static_cast<size_t>(mesh.numTVertexes);
    Block([&](const std::string& k) {
      if (k != "*MESH_TVERT") Fail(FormatString("Unknown token '%s' while parsing MESH_TVERTLIST", k.c_str()));
      if (mesh.tvertexes.size() >= declared) Fail("pMesh->currentVertex > pMesh->numTVertexes");
      NextWord();
      float u = NextFloat(), v = NextFloat();
      // The third texture coordinate is read only to get past it.
      NextFloat();
      // Flips the vertical texture direction: 0.25 becomes 0.75.
      mesh.tvertexes.push_back(AseTexVertex{{u, 1.0f - v}});
    });
    mesh.tvertexList = {true, line_};
  }

  // "*MESH_FACE 0: A: a B: b C: c ..." or "*MESH_TFACE 0 a b c"; both kept as (a, c, b).
  void ReadFaceList(const AseMesh& mesh, AseListRead& read, std::vector<AseFace>& faces, bool geometry) {
    faces.clear();
    size_t declared = static_cast<size_t>(mesh.numFaces);
    Block([&](const std::string& k) {
      if (geometry && k != "*MESH_FACE") {
        Fail(FormatString("Unknown token '%s' while parsing MESH_FACE_LIST", k.c_str()));
      }
      if (!geometry && k != "*MESH_TFACE") Fail(FormatString("Unknown token '%s' in MESH_TFACE", k.c_str()));
      if (faces.size() >= declared) Fail("pMesh->currentFace >= pMesh->numFaces");
      // Kept per face so that a bad index found by CheckMesh can be reported on the face's own
      // line.
      int line = line_;
      NextWord();  // the face label, or the texture face's index
      int corner[3];
      for (int& c : corner) {
        if (geometry) NextWord();  // A:, B:, C:
        c = NextInt();
      }
      // Whatever follows the corners must go, or the handler would fail on it as an unknown token.
      if (geometry) RestOfLine();
      // Swapping the last two corners reverses the winding. Both lists do it, so corner k of a
      // texture face still belongs to corner k of its face.
      faces.push_back(AseFace{{corner[0], corner[2], corner[1]}, line});
    });
    read = {true, line_};
  }

  // A list that ends before the count its mesh declares (a partial copy of a file), or a count
  // whose list is missing, leaves the model without what the file says it has.
  void CheckListComplete(const AseMesh& mesh, const AseListRead& read, size_t held, int declared, const char* list,
                         const char* count, const char* what) {
    // Also passes when nothing is declared and the list is absent.
    if (held == static_cast<size_t>(declared)) return;
    if (!read.present) {
      Fail(FormatString("%s declares %i %s but the mesh has no %s", count, declared, what, list), mesh.line);
    }
    Fail(FormatString("%s ends after %zu of its %i %s (%s)", list, held, declared, what, count), read.endLine);
  }

  // Every face of a finished mesh names vertices it has, and every texture face (when texture
  // coordinates are used) texture vertices it has.
  void CheckMesh(const AseMesh& mesh) {
    CheckListComplete(mesh, mesh.vertexList, mesh.vertexes.size(), mesh.numVertexes, "*MESH_VERTEX_LIST",
                      "*MESH_NUMVERTEX", "vertices");
    CheckListComplete(mesh, mesh.faceList, mesh.faces.size(), mesh.numFaces, "*MESH_FACE_LIST", "*MESH_NUMFACES",
                      "faces");
    CheckListComplete(mesh, mesh.tvertexList, mesh.tvertexes.size(), mesh.numTVertexes, "*MESH_TVERTLIST",
                      "*MESH_NUMTVERTEX", "texture vertices");
    // Texture faces are optional, even when *MESH_NUMFACES is not 0; a list that is present must
    // be complete.
    if (mesh.tfaceList.present) {
      CheckListComplete(mesh, mesh.tfaceList, mesh.tfaces.size(), mesh.numFaces, "*MESH_TFACELIST", "*MESH_NUMFACES",
                        "texture faces");
    }
    for (size_t i = 0; i < mesh.faces.size(); i++) {
      const AseFace& f = mesh.faces[i];
      for (int v : f.index) {
        if (v < 0 || static_cast<size_t>(v) >= mesh.vertexes.size()) {
          Fail(FormatString("face %zu uses vertex %i of %zu", i, v, mesh.vertexes.size()), f.line ? f.line : mesh.line);
        }
      }
    }
    // Without texture vertices the texture faces are not used, so their indexes do not matter.
    if (mesh.tvertexes.empty()) return;
    for (size_t i = 0; i < mesh.tfaces.size(); i++) {
      const AseFace& f = mesh.tfaces[i];
      for (int v : f.index) {
        if (v < 0 || static_cast<size_t>(v) >= mesh.tvertexes.size()) {
          Fail(FormatString("texture face %zu uses texture vertex %i of %zu", i, v, mesh.tvertexes.size()),
               f.line ? f.line : mesh.line);
        }
      }
    }
  }

  // An object that becomes triangles names a material that exists, and its names fit.
  void CheckUsedObject(const AseObject& object) {
    // Without a frame the object yields no triangles, so its material is never looked up.
    if (object.frames.empty()) return;
    // Falls back to the object's own line when it has no *MATERIAL_REF.
    int line = object.materialRefLine ? object.materialRefLine : object.line;
    const std::vector<AseMaterial>& materials = out_.model.materials;
    if (object.materialRef < 0 || static_cast<size_t>(object.materialRef) >= materials.size()) {
      Fail(FormatString("object '%s' refers to material %i of %zu", object.name.c_str(), object.materialRef,
                        materials.size()),
           line);
    }
    if (object.name.size() > static_cast<size_t>(ASE_MAX_NAME_CHARS)) {
      Fail(FormatString("object name too long (%zu characters, at most %i): %s", object.name.size(), ASE_MAX_NAME_CHARS,
                        object.name.c_str()),
           object.nameLine);
    }
    const AseMaterial& material = materials[static_cast<size_t>(object.materialRef)];
    if (material.name.size() > static_cast<size_t>(ASE_MAX_NAME_CHARS)) {
      Fail(FormatString("material name too long (%zu characters, at most %i): %s", material.name.size(),
                        ASE_MAX_NAME_CHARS, material.name.c_str()),
           material.line ? material.line : line);
    }
  }
};

}  // namespace

// Never lets an AseError out: a failure comes back as ok = false with its text. Messages gathered
// before the failure are kept.
AseParseResult ParseAse(std::string_view text, const std::string& fileName, const std::string& gamedir) {
  AseParseResult result;
  AseParser parser(text, fileName, gamedir, result);
  try {
    parser.Run();
    result.ok = true;
  } catch (const AseError& e) {
    result.ok = false;
    result.error = e.text;
    // Keeps a half-read model from reaching the caller.
    result.model = AseModel{};
  }
  return result;
}

int ASE_GetNumSurfaces(const AseModel& model) { return static_cast<int>(model.objects.size()); }

// Null marks an object without a mesh. The pointer belongs to the model and lasts only as long as
// the object's name does; the index must be below ASE_GetNumSurfaces.
const char* ASE_GetSurfaceName(const AseModel& model, int index) {
  const AseObject& object = model.objects[static_cast<size_t>(index)];
  return object.frames.empty() ? nullptr : object.name.c_str();
}

// Builds one set per stored frame, at most one for a parsed model, with the corners copied out of
// the shared vertex lists.
std::vector<AseTriangleSet> ASE_GetSurfaceAnimation(const AseModel& model, int index) {
  const AseObject& object = model.objects[static_cast<size_t>(index)];
  std::vector<AseTriangleSet> sets(object.frames.size());
  for (size_t f = 0; f < object.frames.size(); f++) {
    const AseMesh& mesh = object.frames[f];
    AseTriangleSet& set = sets[f];
    set.name = object.name;
    // Relies on CheckUsedObject having proved the material index for objects with frames.
    set.material = model.materials[static_cast<size_t>(object.materialRef)].name;
    set.triangles.resize(mesh.faces.size());
    bool textured = !mesh.tvertexes.empty() && !mesh.tfaces.empty();
    for (size_t t = 0; t < mesh.faces.size(); t++) {
      AseTriangle& tri = set.triangles[t];
      // The normals stay as this sets them, since only positions and texture coordinates are
      // filled in below.
      tri = AseTriangle{};
      for (int k = 0; k < 3; k++) {
        const AseVertex& v = mesh.vertexes[static_cast<size_t>(mesh.faces[t].index[k])];
        for (int a = 0; a < 3; a++) tri.xyz[k][a] = v.xyz[a];
        // Without texture data the coordinates keep their initial values.
        if (textured && t < mesh.tfaces.size()) {
          const AseTexVertex& tv = mesh.tvertexes[static_cast<size_t>(mesh.tfaces[t].index[k])];
          tri.st[k][0] = tv.st[0];
          tri.st[k][1] = tv.st[1];
        }
      }
    }
  }
  return sets;
}

AseModel ASE_Load(const std::string& name, const std::string& gamedir, std::string* foundAt) {
  ModelFile file = ReadRequiredModelFile(name);
  if (foundAt) *foundAt = file.path;
  // The parser only views the file's data, so file must live until ParseAse returns.
  AseParseResult result = ParseAse(std::string_view(file.data.text(), file.data.size()), file.path, gamedir);
  // Printed before the error check, so that the warnings appear even when the load then fails.
  for (const std::string& message : result.messages) Print("%s", message.c_str());
  if (!result.ok) FatalError("%s", result.error.c_str());
  // A member of a local is not moved by a plain return; without std::move the whole model would be
  // copied.
  return std::move(result.model);
}

// Makes one surface per object that has a mesh, taken from its first frame.
TriangleModel AseTriangleModel(const AseModel& model, const std::string& file) {
  TriangleModel out;
  out.file = file;
  for (int i = 0; i < ASE_GetNumSurfaces(model); i++) {
    if (!ASE_GetSurfaceName(model, i)) continue;
    std::vector<AseTriangleSet> frames = ASE_GetSurfaceAnimation(model, i);
    if (frames.empty()) continue;
    const AseTriangleSet& frame = frames[0];
    ModelSurface surface;
    surface.name = frame.name;
    surface.shader = frame.material;
    // Triangles share no vertices: each corner gets its own, so the indexes simply count up, and
    // corner 1 of triangle 2 is vertex 7.
    surface.verts.resize(3 * frame.triangles.size());
    surface.indexes.resize(surface.verts.size());
    for (size_t t = 0; t < frame.triangles.size(); t++) {
      const AseTriangle& tri = frame.triangles[t];
      for (size_t k = 0; k < 3; k++) {
        ModelVertex& v = surface.verts[3 * t + k];
        for (int a = 0; a < 3; a++) {
          v.xyz[a] = tri.xyz[k][a];
          v.normal[a] = tri.normal[k][a];
        }
        v.st[0] = tri.st[k][0];
        v.st[1] = tri.st[k][1];
        surface.indexes[3 * t + k] = static_cast<int>(3 * t + k);
      }
    }
    out.surfaces.push_back(std::move(surface));
  }
  return out;
}

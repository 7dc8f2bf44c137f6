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

namespace {

// Thrown by the parser to end the read; caught in ParseAse.
struct AseError {
  std::string text;
};

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool HasDriveLetter(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }
bool IsNetworkPath(const std::string& path) { return path.compare(0, 2, "//") == 0; }

// "//server/share/rest" -> "rest": the network prefix with the two components that a drive
// letter stands for.
std::string WithoutNetworkShare(const std::string& path) {
  size_t at = 2;
  for (int component = 0; component < 2 && at < path.size(); component++) {
    size_t slash = path.find('/', at);
    at = slash == std::string::npos ? path.size() : slash + 1;
  }
  return path.substr(at < path.size() ? at : path.size());
}

class AseParser {
 public:
  AseParser(std::string_view text, const std::string& fileName, const std::string& gamedir, AseParseResult& out)
      : text_(text), fileName_(fileName), gamedir_(gamedir), out_(out) {}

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
        out_.messages.push_back(
            FormatString("Unknown token '%s' (%s, line %i)\n", word.c_str(), fileName_.c_str(), line_));
      }
    }
    if (out_.model.objects.empty()) throw AseError{FormatString("No animation data! (%s)", fileName_.c_str())};
    out_.model.materials.resize(static_cast<size_t>(materialCount_));
    for (const AseObject& object : out_.model.objects) CheckUsedObject(object);
  }

 private:
  std::string_view text_;
  const std::string& fileName_;
  const std::string& gamedir_;
  AseParseResult& out_;
  size_t pos_ = 0;
  int line_ = 1;      // of the last word read
  int position_ = 1;  // line of the read position
  int materialCount_ = 0;

  [[noreturn]] void Fail(const std::string& text, int line) {
    throw AseError{FormatString("%s (%s, line %i)", text.c_str(), fileName_.c_str(), line)};
  }
  [[noreturn]] void Fail(const std::string& text) { Fail(text, line_); }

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
    line_ = position_;
    size_t start = pos_;
    while (pos_ < text_.size() && !IsBlank(text_[pos_])) pos_++;
    word.assign(text_.substr(start, pos_ - start));
    return true;
  }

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
    if (static_cast<size_t>(count) > text_.size()) {
      Fail(FormatString("%s %i is more than the %zu-character file can hold", key, count, text_.size()));
    }
    return count;
  }

  // Reads a braced block, handing every word inside it (but not the braces) to the handler; the
  // block ends at the brace that closes its first "{". Without a handler the block is skipped.
  void Block(const std::function<void(const std::string&)>& handler) {
    int depth = 0;
    std::string word;
    while (Word(word)) {
      if (word == "{") {
        depth++;
      } else if (word == "}") {
        if (depth == 0) Fail("Unexpected '}'");
        if (--depth == 0) return;
      } else if (depth > 0 && handler) {
        handler(word);
      }
    }
  }

  void MaterialListKey(const std::string& key) {
    if (key == "*MATERIAL_COUNT") {
      int count = NextInt();
      if (count > ASE_MAX_MATERIALS) Fail("Too many materials!");
      if (count < 0) Fail(FormatString("*MATERIAL_COUNT is negative (%i)", count));
      materialCount_ = 0;
    } else if (key == "*MATERIAL") {
      if (materialCount_ == ASE_MAX_MATERIALS) Fail("Too many materials!");
      std::vector<AseMaterial>& materials = out_.model.materials;
      if (materials.size() <= static_cast<size_t>(materialCount_)) materials.resize(materialCount_ + 1);
      materials[materialCount_] = AseMaterial{};
      Block([this](const std::string& k) {
        if (k == "*MAP_DIFFUSE") Block([this](const std::string& m) { MapKey(m); });
      });
      materialCount_++;
      materials.resize(materialCount_);
    }
  }

  void MapKey(const std::string& key) {
    if (key != "*BITMAP") return;
    std::string word = NextWord();
    std::string path = word.size() > 1 ? word.substr(1) : "";
    size_t quote = path.find('"');
    if (quote != std::string::npos) path.resize(quote);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    std::string gamedir = gamedir_;
    if (HasDriveLetter(path) && IsNetworkPath(gamedir)) {
      path = path.substr(2);
      gamedir = WithoutNetworkShare(gamedir);
    } else if (HasDriveLetter(gamedir) && IsNetworkPath(path)) {
      gamedir = gamedir.substr(2);
      path = WithoutNetworkShare(path);
    }
    path = Lowered(path);
    gamedir = Lowered(gamedir);
    std::string inside = gamedir.size() > 2 ? gamedir.substr(2) : "";
    size_t found = path.find(inside);
    AseMaterial& material = out_.model.materials[materialCount_];
    material.line = line_;
    if (found != std::string::npos) {
      material.name = path.substr(found + inside.size());
    } else {
      material.name = "(not converted: '" + path + "')";
      out_.messages.push_back(
          FormatString("WARNING: illegal material name '%s' (%s, line %i)\n", path.c_str(), fileName_.c_str(), line_));
    }
  }

  void ReadObject() {
    AseObject object;
    object.line = line_;
    Block([this, &object](const std::string& key) { ObjectKey(object, key); });
    if (object.name.find("Bip") != std::string::npos || object.name.find("ignore_") != std::string::npos) return;
    int line = object.line;
    out_.model.objects.push_back(std::move(object));
    if (out_.model.objects.size() == ASE_MAX_OBJECTS) Fail("Too many GEOMOBJECTs", line);
  }

  void ObjectKey(AseObject& object, const std::string& key) {
    if (key == "*NODE_NAME") {
      std::string rest = RestOfLine();
      std::string name = rest.size() > 1 ? rest.substr(1) : "";
      size_t quote = name.find('"');
      if (quote != std::string::npos) name.resize(quote);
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
      Block(nullptr);
    } else if (key == "*MESH") {
      if (object.frames.size() >= ASE_MAX_FRAMES) Fail("Too many MESHes");
      object.frames.emplace_back();
      AseMesh& mesh = object.frames.back();
      mesh.line = line_;
      Block([this, &mesh](const std::string& k) { MeshKey(mesh, k); });
      CheckMesh(mesh);
      if (object.frames.size() == ASE_MAX_FRAMES) Fail("Too many animation frames", mesh.line);
      object.numMeshes++;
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
      if (NextInt() != mesh.numFaces) Fail("MESH_NUMTVFACES != MESH_NUMFACES");
    } else if (key == "*MESH_VERTEX_LIST") {
      ReadList(mesh.vertexes, mesh.numVertexes, "*MESH_VERTEX", " while parsing MESH_VERTEX_LIST",
               "pMesh->currentVertex >= pMesh->numVertexes", [this](AseVertex& v) { ReadVertex(v); });
    } else if (key == "*MESH_TVERTLIST") {
      ReadList(mesh.tvertexes, mesh.numTVertexes, "*MESH_TVERT", " while parsing MESH_TVERTLIST",
               "pMesh->currentVertex > pMesh->numTVertexes", [this](AseTexVertex& t) { ReadTexVertex(t); });
    } else if (key == "*MESH_FACE_LIST") {
      ReadList(mesh.faces, mesh.numFaces, "*MESH_FACE", " while parsing MESH_FACE_LIST",
               "pMesh->currentFace >= pMesh->numFaces", [this](AseFace& f) { ReadFace(f); });
    } else if (key == "*MESH_TFACELIST") {
      ReadList(mesh.tfaces, mesh.numFaces, "*MESH_TFACE", " in MESH_TFACE", "pMesh->currentFace >= pMesh->numFaces",
               [this](AseFace& f) { ReadTexFace(f); });
    } else if (key == "*MESH_NORMALS") {
      Block(nullptr);
    }
  }

  // A list block of `count` entries, each the word entryKey and its values, which readEntry
  // reads into the next entry; any other word, or an entry more than the count, ends the read
  // ("Unknown token '%s'" with unknownWhere after it, or fullText).
  template <typename Entry, typename ReadEntry>
  void ReadList(std::vector<Entry>& list, int count, const char* entryKey, const char* unknownWhere,
                const char* fullText, ReadEntry readEntry) {
    list.assign(static_cast<size_t>(count), Entry{});
    size_t current = 0;
    Block([&](const std::string& k) {
      if (k != entryKey) Fail(FormatString("Unknown token '%s'%s", k.c_str(), unknownWhere));
      if (current >= list.size()) Fail(fullText);
      readEntry(list[current++]);
    });
  }

  // "*MESH_VERTEX index x y z", turned a quarter about Z.
  void ReadVertex(AseVertex& v) {
    NextWord();
    float x = NextFloat(), y = NextFloat(), z = NextFloat();
    v.xyz[0] = -y;
    v.xyz[1] = x;
    v.xyz[2] = z;
  }

  // "*MESH_TVERT index u v w".
  void ReadTexVertex(AseTexVertex& t) {
    NextWord();
    float u = NextFloat(), v = NextFloat();
    NextFloat();
    t.st[0] = u;
    t.st[1] = 1.0f - v;
  }

  // "*MESH_FACE label A: a B: b C: c" and the rest of its line; the winding is reversed.
  void ReadFace(AseFace& face) {
    int line = line_;
    NextWord();  // the face label
    NextWord();  // A:
    int a = NextInt();
    NextWord();  // B:
    int b = NextInt();
    NextWord();  // C:
    int c = NextInt();
    RestOfLine();
    face = AseFace{{a, c, b}, line};
  }

  // "*MESH_TFACE index a b c"; the winding is reversed.
  void ReadTexFace(AseFace& face) {
    int line = line_;
    NextWord();
    int a = NextInt(), b = NextInt(), c = NextInt();
    face = AseFace{{a, c, b}, line};
  }

  // Every face of a finished mesh names vertices it has, and every texture face (when texture
  // coordinates are used) texture vertices it has.
  void CheckMesh(const AseMesh& mesh) {
    for (size_t i = 0; i < mesh.faces.size(); i++) {
      const AseFace& f = mesh.faces[i];
      for (int v : f.index) {
        if (v < 0 || static_cast<size_t>(v) >= mesh.vertexes.size()) {
          Fail(FormatString("face %zu uses vertex %i of %zu", i, v, mesh.vertexes.size()), f.line ? f.line : mesh.line);
        }
      }
    }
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
    if (object.frames.empty()) return;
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

AseParseResult ParseAse(std::string_view text, const std::string& fileName, const std::string& gamedir) {
  AseParseResult result;
  AseParser parser(text, fileName, gamedir, result);
  try {
    parser.Run();
    result.ok = true;
  } catch (const AseError& e) {
    result.ok = false;
    result.error = e.text;
    result.model = AseModel{};
  }
  return result;
}

int ASE_GetNumSurfaces(const AseModel& model) { return static_cast<int>(model.objects.size()); }

const char* ASE_GetSurfaceName(const AseModel& model, int index) {
  const AseObject& object = model.objects[static_cast<size_t>(index)];
  return object.frames.empty() ? nullptr : object.name.c_str();
}

std::vector<AseTriangleSet> ASE_GetSurfaceAnimation(const AseModel& model, int index) {
  const AseObject& object = model.objects[static_cast<size_t>(index)];
  std::vector<AseTriangleSet> sets(object.frames.size());
  for (size_t f = 0; f < object.frames.size(); f++) {
    const AseMesh& mesh = object.frames[f];
    AseTriangleSet& set = sets[f];
    set.name = object.name;
    set.material = model.materials[static_cast<size_t>(object.materialRef)].name;
    set.triangles.resize(mesh.faces.size());
    bool textured = !mesh.tvertexes.empty() && !mesh.tfaces.empty();
    for (size_t t = 0; t < mesh.faces.size(); t++) {
      AseTriangle& tri = set.triangles[t];
      tri = AseTriangle{};
      for (int k = 0; k < 3; k++) {
        const AseVertex& v = mesh.vertexes[static_cast<size_t>(mesh.faces[t].index[k])];
        for (int a = 0; a < 3; a++) tri.xyz[k][a] = v.xyz[a];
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

AseModel ASE_Load(const std::string& path, const std::string& gamedir) {
  std::string reason;
  FILE* f = OpenRegularFile(path, "rb", &reason);  // never a directory, nor a pipe that would block
  if (!f) FatalError("File not found '%s' (%s)", path.c_str(), reason.c_str());
  std::unique_ptr<FILE, int (*)(FILE*)> file(f, &fclose);
  Print("Processing '%s'\n", path.c_str());
  std::string text;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) text.append(chunk, got);
  if (ferror(f)) FatalError("fread() != -1 for '%s'", path.c_str());

  AseParseResult result = ParseAse(text, path, gamedir);
  for (const std::string& message : result.messages) Print("%s", message.c_str());
  if (!result.ok) FatalError("%s", result.error.c_str());
  return std::move(result.model);
}

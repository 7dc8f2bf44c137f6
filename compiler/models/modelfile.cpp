/*
 * Finds model files and turns paths written inside them into game file names. ReadModelFile does
 * the search, and ReadRequiredModelFile wraps it for callers that cannot go on without the file.
 * ModelDirectory gives the prefix that ResolveModelRelativePath joins to an inner path before it
 * resolves the dots. The game directory setting is put in front of names as it stands, with no
 * separator added.
 */
#include "compiler/models/modelfile.h"

#include <vector>

#include "common/console.h"
#include "common/settings.h"
#include "common/vfs.h"

bool ReadModelFile(const std::string& name, ModelFile& out) {
  out = ModelFile{};
  if (!IsConfinedGameFileName(name)) return false;
  // Index -1 reads the path as an ordinary file (a directory or unreadable file is not found);
  // an empty loose file is passed over as a missing one.
  std::string loose = settings.gamedir + name;
  long size = LoadGameFile(loose, out.data, -1);
  if (size >= 1) {
    out.path = loose;
    return true;
  }
  // Here an empty file counts as found, with size 0; only a negative size means missing.
  size = LoadGameFile(name, out.data, 0);
  if (size < 0) return false;
  out.path = name;
  return true;
}

ModelFile ReadRequiredModelFile(const std::string& name) {
  ModelFile file;
  if (!ReadModelFile(name, file)) {
    FatalError("File not found '%s' (looked for %s)", (settings.gamedir + name).c_str(), ModelFilePlaces(name).c_str());
  }
  Print("Processing '%s'\n", file.path.c_str());
  return file;
}

std::string ModelFilePlaces(const std::string& name) {
  return settings.gamedir + name + " and '" + name + "' in the game directories and archives";
}

std::string ModelDirectory(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string ResolveModelRelativePath(const std::string& modelDirectory, const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':')) return "";
  std::vector<std::string> parts;
  std::string whole = modelDirectory + path;
  size_t at = 0;
  while (at <= whole.size()) {
    size_t end = whole.find_first_of("/\\", at);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(at, end - at);
    // "models/props/" with "../tex/a.mtl" drops "props" and gives "models/tex/a.mtl"; a ".." with
    // no directory left to drop would leave the game directory.
    if (part == "..") {
      if (parts.empty()) return "";
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

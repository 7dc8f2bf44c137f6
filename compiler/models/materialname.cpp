/*
 * Turns texture paths into lower-case shader names relative to the game directory. Paths are first
 * sorted into absolute and relative: absolute ones are searched for the game directory's text,
 * relative ones are resolved against the model's directory. When either way fails, the name
 * carries the path inside a "(not converted: ...)" text and `converted` is false.
 */
#include "compiler/models/materialname.h"

#include "compiler/models/modelfile.h"

namespace {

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
  // Starts after the "//": "//server/share/game/" steps past "server/" and "share/" and leaves
  // "game/".
  size_t at = 2;
  for (int component = 0; component < 2 && at < path.size(); component++) {
    size_t slash = path.find('/', at);
    at = slash == std::string::npos ? path.size() : slash + 1;
  }
  return path.substr(at < path.size() ? at : path.size());
}

MaterialName NotConverted(const std::string& path) { return {"(not converted: '" + path + "')", false, path}; }

}  // namespace

MaterialName MaterialFromAbsolutePath(const std::string& bitmap, const std::string& gamedirIn) {
  std::string path = bitmap;
  std::string gamedir = gamedirIn;
  if (HasDriveLetter(path) && IsNetworkPath(gamedir)) {
    path = path.substr(2);
    gamedir = WithoutNetworkShare(gamedir);
  } else if (HasDriveLetter(gamedir) && IsNetworkPath(path)) {
    gamedir = gamedir.substr(2);
    path = WithoutNetworkShare(path);
  }
  path = Lowered(path);
  gamedir = Lowered(gamedir);
  // Drops the drive, so only the directories have to agree: "c:/game/base/" becomes "/game/base/",
  // and "d:/game/base/textures/a.tga" yields "textures/a.tga".
  std::string inside = gamedir.size() > 2 ? gamedir.substr(2) : "";
  size_t found = path.find(inside);
  if (found == std::string::npos) return NotConverted(path);
  return {path.substr(found + inside.size()), true, path};
}

MaterialName MaterialFromTexturePath(const std::string& texture, const std::string& modelDirectory,
                                     const std::string& gamedir) {
  std::string path = texture;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || path[0] == '/' || HasDriveLetter(path)) return MaterialFromAbsolutePath(path, gamedir);
  std::string resolved = ResolveModelRelativePath(modelDirectory, path);
  if (resolved.empty()) return NotConverted(Lowered(path));
  return {Lowered(resolved), true, Lowered(path)};
}

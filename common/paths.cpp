/*
 * Turns the path named on the command line into the game directory that the rest of the program
 * reads from settings, and cuts path names apart. SetRootdirFromPath makes the path absolute,
 * searches it backwards for the marker name, takes the directory below that component and stores
 * it in settings.gamedir with forward slashes and a trailing one. The other functions work on
 * strings alone, except that relative paths also need the process's current directory.
 */
#include "common/paths.h"

#include <filesystem>

#include "common/console.h"
#include "common/settings.h"

namespace {

// What to do when the game directory cannot be found from the path of the file being compiled.
constexpr char kGameDirectoryAdvice[] =
    "The game directory is found from the path of the map or level: the directory below the last one whose name "
    "contains vexon (.../vexon/maingame/maps/x.map gives .../vexon/maingame/). Keep the map there, or name the game "
    "directory's parent with -fs_basepath DIR (the game directory is then DIR/maingame/).";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  // A drive prefix such as "c:/maps" counts as absolute on every platform; only the colon in
  // second place is tested.
  return path.size() > 1 && path[1] == ':';
}

std::string ForwardSlashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string GetCurrentDir() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) FatalError("Cannot read the current directory: %s", ec.message().c_str());
  std::string dir = ForwardSlashes(cwd.string());
  // The root directory already ends in a slash, so it gets no second one. Callers append a
  // relative name directly and rely on this ending.
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string ExpandArgument(const std::string& path) {
  if (IsAbsolutePath(path)) return path;
  return GetCurrentDir() + path;
}

std::string ExpandPath(const std::string& path) { return path; }

void SetRootdirFromPath(const std::string& given, bool modGiven) {
  std::string path = IsAbsolutePath(given) ? given : GetCurrentDir() + given;

  // The match nearest the end wins; the first character is never tested.
  size_t match = std::string::npos;
  // The index is lowered after the test, so the last value tried is 1, and an empty path skips the
  // loop without indexing.
  for (size_t i = path.size(); i-- > 1;) {
    if (CompareNoCaseN(path.c_str() + i, "vexon", 5) == 0) {
      match = i;
      break;
    }
  }
  if (match == std::string::npos) {
    FatalError("SetRootdirFromPath: no '%s' in %s\n%s", "vexon", path.c_str(), kGameDirectoryAdvice);
  }

  size_t pos = match;
  while (pos < path.size() && !IsSeparator(path[pos])) pos++;
  if (pos < path.size()) pos++;  // the separator itself
  size_t end = pos;
  while (end < path.size() && !IsSeparator(path[end])) end++;
  // The directory name must be closed by a separator: ".../vexon/maingame/" passes, while
  // ".../vexon/maingame" could be a plain file and is fatal.
  if (end >= path.size()) FatalError("No gamedir in %s\n%s", path.c_str(), kGameDirectoryAdvice);

  std::string dir = ForwardSlashes(path.substr(0, end + 1));
  if (modGiven) {
    const std::string addon = "addongame/";
    // The size test keeps the unsigned subtraction from wrapping on a short path. With it,
    // ".../vexon/addongame/" becomes ".../vexon/maingame/"; the comparison is case-sensitive.
    size_t at = dir.size() >= addon.size() ? dir.size() - addon.size() : std::string::npos;
    if (at != std::string::npos && dir.compare(at, addon.size(), addon) == 0) {
      dir = dir.substr(0, at) + "maingame/";
    } else {
      // One message of two lines, so the editor shows it as one.
      PrintMessage(MSG_ERROR,
                   "WARNING: usage of -moddir switch for a map that's not in \"addongame/\"\n"
                   "Check your setup if things don't work right\n");
    }
  }
  settings.gamedir = dir;
  Print("gamedir: %s\n", settings.gamedir.c_str());
}

void AddDefaultExtension(std::string& path, const char* extension) {
  // Index 0 is not tested, so ".x" still gets the extension, as does "a.b/x", where the separator
  // ends the search.
  for (size_t i = path.size(); i-- > 1;) {
    if (IsSeparator(path[i])) break;
    if (path[i] == '.') return;
  }
  path += extension;
}

void RemoveExtension(std::string& path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') {
      path.resize(i);
      return;
    }
    // Stops at the start of the component, so "a.b/c" stays whole while "a/b.c" becomes "a/b".
    if (i == 0 || path[i - 1] == '/') return;
  }
}

std::string GetFilePath(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  if (at == std::string::npos) return std::string();
  return path.substr(0, at + 1);
}

std::string GetFileExtension(const std::string& path) {
  size_t at = path.rfind('.');
  if (at == std::string::npos) return std::string();
  return path.substr(at + 1);
}

/*
 * Looks beside a level for the leak line file of its last compile and words the warning; the other
 * two functions both depend on the path built here.
 */
#include "common/leaknote.h"

#include <filesystem>
#include <system_error>

#include "common/console.h"
#include "common/paths.h"

std::string LeakFilePath(const std::string& path) {
  std::string base = path;
  RemoveExtension(base);
  return base + ".lin";
}

std::string LeakNote(const std::string& path) {
  const std::string leakFile = LeakFilePath(path);
  std::error_code error;
  // Given an error code, the test returns false instead of throwing, so an unreadable place counts
  // as no leak.
  if (!std::filesystem::is_regular_file(leakFile, error)) return "";
  return "The map leaked when it was compiled: " + leakFile +
         " holds the leak line, from the outside of the world to the entity that reaches it. A leaking map gets no "
         "portal file, so it has no visibility and its outside is kept. Close the gap the line passes through and "
         "compile the map again.";
}

void WarnIfLeaked(const std::string& path) {
  const std::string note = LeakNote(path);
  if (!note.empty()) Print("WARNING: %s\n", note.c_str());
}

/*
 * The first PrepareInput makes a directory for this process and installs the message sink and the
 * fatal-error hook; each call then resets the shared state. WriteInputFile needs that directory,
 * so it must run after PrepareInput, as it does inside RunInput.
 */
#include "fuzz/harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/console.h"
#include "common/state.h"

namespace {

// The harness's own directory for input files, made at the first input and removed at exit.
struct HarnessFiles {
  std::string directory;
};
// Never destroyed, so RemoveDirectory can still read the path at exit.
HarnessFiles& files = *new HarnessFiles;

void RemoveDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(files.directory, ec);
}

void Discard(int, const char*) {}
void NoConnection() {}

[[noreturn]] void StopInput(const char*) { throw FatalInput{}; }

}  // namespace

void PrepareInput() {
  if (files.directory.empty()) {
    files.directory = (std::filesystem::temp_directory_path() / ("zcomp-fuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(files.directory);
    atexit(RemoveDirectory);
    SetMessageSink({Discard, NoConnection});
    SetFatalErrorHook(StopInput);
  }
  ResetAllState();
}

std::string WriteInputFile(const uint8_t* data, size_t size, const std::string& name) {
  std::string path = files.directory + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  // An empty input skips fwrite and leaves an empty file.
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  return path;
}

std::string InputText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

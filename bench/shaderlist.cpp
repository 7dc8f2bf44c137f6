// Shader list benchmark: LoadShaderScripts over one shader list of n names (every tenth named
// twice), for growing n. The scripts themselves are missing, so the time is the list's: reading
// the names, dropping the repeats and looking each script up once. The time per name stays flat
// when dropping repeats is linear; it grows with n when it is not.
//
//   build/bench/bench_shaderlist
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/benchsupport.h"
#include "common/console.h"
#include "common/files.h"
#include "common/state.h"
#include "common/vfs.h"
#include "compiler/shaders/shaders.h"

namespace {

double Measure(const std::string& game, int names) {
  std::string list;
  for (int i = 0; i < names; i++) {
    list += "bench" + std::to_string(i) + "\n";
    if (i % 10 == 0) list += "bench" + std::to_string(i / 2) + "\n";
  }
  WriteWholeFile(game + "/scripts/shaderlist.txt", list.data(), list.size());
  ResetAllState();
  MessageSink old = SetMessageSink({[](int, const char*) {}, [] {}});
  MountDirectory(game);
  double start = NowSeconds();
  LoadShaderScripts(false);
  double seconds = NowSeconds() - start;
  SetMessageSink(old);
  return seconds;
}

}  // namespace

int main() {
  std::string game = "/tmp/zcomp-bench-shaderlist-" + std::to_string(getpid());
  std::filesystem::create_directories(game + "/scripts");
  double first = 0;
  for (int names : {10000, 20000, 40000, 80000}) {
    double seconds = Measure(game, names);
    double perName = seconds / names;
    if (first == 0) first = perName;
    Print("%6d names  %7.3f s  %6.2f us per name  %5.2f x the time per name of 10000\n", names, seconds, perName * 1e6,
          perName / first);
  }
  std::filesystem::remove_all(game);
  return 0;
}

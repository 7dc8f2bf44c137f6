// Terrain benchmark: a func_group of N x N stepped brushes read with and without "terrain" "1";
// the difference is the terrain step (alphamap, buckets, vertex merging, triangulation and normal
// smoothing). Prints the step's time per brush for growing N and its ratio to the smallest
// terrain's: a step that stays linear in the terrain's size keeps the ratio near 1.
//
//   build/bench/bench_terrain
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "common/console.h"
#include "common/files.h"
#include "common/state.h"
#include "common/tokenizer.h"
#include "common/vfs.h"
#include "compiler/map/mapfile.h"
#include "compiler/shaders/shaders.h"
#include "tests/support/mapsource.h"
#include "tests/support/tgawriter.h"

namespace {

const char* kShaders =
    "textures/common/caulk\n{\nsurfaceparm nodraw\n}\n"
    "textures/common/terrain\n{\nsurfaceparm nodraw\n}\n";

// The sides of a terrain brush in the order +Z, -X, +Y, -Z, +X, -Y.
const std::array<std::string, 6> kSides = {"common/terrain 0 0 0 0.5 0.5", "bench/rock 0 0 0 0.5 0.5",
                                           "bench/rock 0 0 0 0.5 0.5",     "common/caulk 0 0 0 0.5 0.5",
                                           "bench/rock 0 0 0 0.5 0.5",     "bench/rock 0 0 0 0.5 0.5"};

// N x N brushes 64 wide whose tops step between four heights; their walls show rock.
std::string TerrainMap(int n, bool terrain) {
  std::string text = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_group\"\n";
  if (terrain) {
    text += "\"terrain\" \"1\"\n\"shader\" \"bench/ground\"\n\"alphamap\" \"textures/bench/alpha.tga\"\n";
    text += "\"layers\" \"3\"\n";
  }
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      float x0 = static_cast<float>(x * 64), y0 = static_cast<float>(y * 64);
      const float mins[3] = {x0, y0, -64}, maxs[3] = {x0 + 64, y0 + 64, static_cast<float>(16 * ((x + 2 * y) % 4))};
      text += mapsource::BoxBrushText(mins, maxs, kSides, mapsource::kMixedOrder);
    }
  }
  return text + "}\n";
}

std::vector<unsigned char> GradientTga(int size) {
  std::vector<unsigned char> pixels;
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) pixels.insert(pixels.end(), {static_cast<unsigned char>(x * 255 / size), 0, 0, 255});
  }
  return EncodeTga(size, size, 4, pixels);
}

double LoadSeconds(const std::string& game, const std::string& map, int repeats, size_t* surfaces) {
  double best = 1e30;
  for (int r = 0; r < repeats; r++) {
    ResetAllState();
    MessageSink old = SetMessageSink({[](int, const char*) {}, [] {}});
    MountDirectory(game);
    std::string scripts = kShaders;
    OpenScriptMemory(scripts.data(), static_cast<int>(scripts.size()));
    ParseShaderScript();
    double start = NowSeconds();
    LoadMapFile(map);
    double seconds = NowSeconds() - start;
    SetMessageSink(old);
    if (seconds < best) best = seconds;
    if (surfaces) *surfaces = mapState.terrainSurfaces.size();
  }
  return best;
}

}  // namespace

int main() {
  const std::string root = "/tmp/zcomp-bench-terrain";
  const std::string game = root + "/vexon/maingame";
  std::filesystem::create_directories(game + "/textures/bench");
  std::filesystem::create_directories(game + "/maps");
  std::vector<unsigned char> tga = GradientTga(64);
  WriteWholeFile(game + "/textures/bench/alpha.tga", tga.data(), tga.size());

  double first = 0;
  for (int n : {16, 32, 64, 128}) {
    std::string plain = game + "/maps/plain.map", terrain = game + "/maps/terrain.map";
    std::string text = TerrainMap(n, false);
    WriteWholeFile(plain, text.data(), text.size());
    text = TerrainMap(n, true);
    WriteWholeFile(terrain, text.data(), text.size());
    size_t surfaces = 0;
    double without = LoadSeconds(game, plain, 3, nullptr);
    double with = LoadSeconds(game, terrain, 3, &surfaces);
    double perBrush = (with - without) / (n * n) * 1e6;
    if (first == 0) first = perBrush;
    Print("%4d x %-4d brushes  read %7.3f s  with terrain %7.3f s  terrain %6.2f us per brush (x%.2f)  %zu surfaces\n",
          n, n, without, with, perBrush, perBrush / first, surfaces);
  }
  ResetAllState();
  std::filesystem::remove_all(root);
  return 0;
}

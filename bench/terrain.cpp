// Terrain benchmark: a func_group of N x N stepped brushes read with and without "terrain" "1";
// the difference is the terrain step (alphamap, buckets, vertex merging, triangulation and normal
// smoothing). Prints the step's time per brush for growing N and its ratio to the smallest
// terrain's: a step that stays linear in the terrain's size keeps the ratio near 1.
//
//   build/bench/bench_terrain
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/files.h"
#include "common/state.h"
#include "common/tokenizer.h"
#include "common/vfs.h"
#include "compiler/map/mapfile.h"
#include "compiler/shaders/shaders.h"

namespace {

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const char* kShaders =
    "textures/common/caulk\n{\nsurfaceparm nodraw\n}\n"
    "textures/common/terrain\n{\nsurfaceparm nodraw\n}\n";

std::string Side(int axis, int sign, int d, const char* texture) {
  // Three points on the plane, listed so that the normal points out of the brush.
  static const int kU[3][2][3] = {{{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}}};
  const int* u = kU[axis][sign > 0 ? 1 : 0];
  int n[3] = {0, 0, 0};
  n[axis] = sign;
  int v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
  int p[3] = {0, 0, 0};
  p[axis] = d * sign;
  char text[256];
  snprintf(text, sizeof(text), "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 0.5 0.5\n", p[0] + 64 * u[0],
           p[1] + 64 * u[1], p[2] + 64 * u[2], p[0], p[1], p[2], p[0] + 64 * v[0], p[1] + 64 * v[1], p[2] + 64 * v[2],
           texture);
  return text;
}

// N x N brushes 64 wide whose tops step between four heights; their walls show rock.
std::string TerrainMap(int n, bool terrain) {
  std::string text = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_group\"\n";
  if (terrain) {
    text += "\"terrain\" \"1\"\n\"shader\" \"bench/ground\"\n\"alphamap\" \"textures/bench/alpha.tga\"\n";
    text += "\"layers\" \"3\"\n";
  }
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      int x0 = x * 64, y0 = y * 64, top = 16 * ((x + 2 * y) % 4);
      text += "{\n";
      text += Side(2, 1, top, "common/terrain");
      text += Side(0, -1, -x0, "bench/rock");
      text += Side(1, 1, y0 + 64, "bench/rock");
      text += Side(2, -1, 64, "common/caulk");
      text += Side(0, 1, x0 + 64, "bench/rock");
      text += Side(1, -1, -y0, "bench/rock");
      text += "}\n";
    }
  }
  return text + "}\n";
}

std::vector<unsigned char> GradientTga(int size) {
  std::vector<unsigned char> out(18, 0);
  out[2] = 2;
  out[12] = static_cast<unsigned char>(size);
  out[14] = static_cast<unsigned char>(size);
  out[16] = 32;
  out[17] = 8;
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) out.insert(out.end(), {0, 0, static_cast<unsigned char>(x * 255 / size), 255});
  }
  return out;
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
    double start = Now();
    LoadMapFile(map);
    double seconds = Now() - start;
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

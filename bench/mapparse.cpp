// Map reader benchmark: LoadMapFile on a large generated map in both brush formats, or on the
// map files given. Prints brushes, text size, time, time per 10 MB and peak memory.
//
//   build/bench/bench_mapparse                 (20,000 generated brushes per format)
//   tools/genmap --rooms 2000 -o /tmp/big.map && build/bench/bench_mapparse /tmp/big.map
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "common/console.h"
#include "common/entities.h"
#include "common/files.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/map/mapfile.h"
#include "compiler/shaders/shaders.h"

namespace {

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string Side(const int p[3][3], bool primitive, const char* texture) {
  char text[256];
  // Written last point first: the points are listed here with (p0 - p1) x (p2 - p1) pointing in.
  snprintf(text, sizeof(text), "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s%s\n", p[2][0], p[2][1], p[2][2], p[1][0],
           p[1][1], p[1][2], p[0][0], p[0][1], p[0][2], primitive ? "( ( 0.0078125 0 0 ) ( 0 0.0078125 0 ) ) " : "",
           texture);
  return text;
}

// A box, or (every fourth brush) a wedge with a sloped top, as brush text.
std::string Brush(int x, int y, int z, int size, bool wedge, bool primitive, int texture) {
  int x1 = x + size, y1 = y + size, z1 = z + size;
  char name[64];
  snprintf(name, sizeof(name), primitive ? "bench/t%d 0 0 0" : "bench/t%d 0 0 0 0.5 0.5", texture);
  std::string text = primitive ? "{\nbrushDef\n{\n" : "{\n";
  const int sides[6][3][3] = {
      {{x, y + 1, z}, {x, y, z}, {x, y, z + 1}},     // -X
      {{x1, y, z + 1}, {x1, y, z}, {x1, y + 1, z}},  // +X
      {{x, y, z + 1}, {x, y, z}, {x + 1, y, z}},     // -Y
      {{x + 1, y1, z}, {x, y1, z}, {x, y1, z + 1}},  // +Y
      {{x + 1, y, z}, {x, y, z}, {x, y + 1, z}},     // -Z
      {{x, y + 1, z1}, {x, y, z1}, {x + 1, y, z1}},  // +Z
  };
  for (int i = 0; i < 6; i++) {
    if (wedge && i == 5) {
      const int slope[3][3] = {{x, y1, z1}, {x, y, z1}, {x1, y, z + size / 2}};
      text += Side(slope, primitive, name);
    } else {
      text += Side(sides[i], primitive, name);
    }
  }
  return text + (primitive ? "}\n}\n" : "}\n");
}

std::string GenerateMap(int brushes, bool primitive) {
  std::string text = "{\n\"classname\" \"worldspawn\"\n";
  int side = 1;
  while (side * side * 4 < brushes) side++;
  for (int i = 0; i < brushes; i++) {
    int x = (i % side) * 96 - 16384, y = (i / side % side) * 96 - 16384, z = i / (side * side) * 96;
    text += Brush(x, y, z, 64, i % 4 == 3, primitive, i % 50);
  }
  text += "}\n";
  for (int i = 0; i < 200; i++) {
    char light[128];
    snprintf(light, sizeof(light), "{\n\"classname\" \"light\"\n\"origin\" \"%d 0 200\"\n\"light\" \"300\"\n}\n",
             i * 8);
    text += light;
  }
  return text;
}

void Measure(const std::string& label, const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) FatalError("cannot open %s", path.c_str());
  long bytes = FileLength(f);
  fclose(f);

  ResetPlanes();
  ResetShaderInfo();
  MessageSink old = SetMessageSink({[](int, const char*) {}, [] {}});
  double start = NowSeconds();
  LoadMapFile(path);
  double seconds = NowSeconds() - start;
  SetMessageSink(old);

  int brushes = 0;
  for (int i = 0; i < entityTable.numEntities; i++) brushes += CountBrushes(entityTable.entities[i].brushes);
  double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  Print("%-10s %7d brushes %6d planes %7.2f MB  %7.3f s  %6.3f s per 10 MB  peak %ld MB\n", label.c_str(), brushes,
        planeTable.numMapPlanes, mb, seconds, seconds * 10.0 / mb, PeakKilobytes() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; i++) Measure(argv[i], argv[i]);
    return 0;
  }
  for (bool primitive : {false, true}) {
    std::string path = std::string("/tmp/zcomp-bench-mapparse-") + (primitive ? "primitive" : "classic") + ".map";
    std::string text = GenerateMap(20000, primitive);
    WriteWholeFile(path, text.data(), text.size());
    Measure(primitive ? "primitive" : "classic", path);
    remove(path.c_str());
  }
  return 0;
}

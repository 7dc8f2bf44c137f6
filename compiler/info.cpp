#include "compiler/info.h"

#include <cstdio>
#include <cstdlib>

#include "common/console.h"
#include "common/entities.h"
#include "common/files.h"
#include "common/levelfile.h"
#include "common/lightmapimages.h"
#include "common/paths.h"
#include "common/switches.h"

namespace {

constexpr char kUsage[] = "usage: zcomp -info [-lightmaps <dir> [-lightmapscale <n>]] <files>";

struct InfoOptions {
  std::string imageDir;  // -lightmaps: write each file's lightmap pages there
  int imageScale = 1;    // -lightmapscale: pixels a texel
};

SwitchTable InfoTable(InfoOptions* o) {
  SwitchTable t;
  t.title = "the information mode";
  t.command = "zcomp [general options] -info [switches] a.bsp b.bsp ... (prints the lump counts and sizes)";
  t.usage = kUsage;
  t.helpCommand = "zcomp -info -help";
  t.switches = {
      {"-lightmaps", "DIR", "also write every lightmap page as DIR/x_lightmap_NNN.png (DIR is made)",
       [o](const SwitchArg& a) { o->imageDir = a.value; }},
      {"-lightmapscale", "N", "pixels a lightmap texel is wide in those pictures (default 1)",
       [o](const SwitchArg& a) { o->imageScale = a.Int(); }},
  };
  return t;
}

}  // namespace

SwitchTable InfoSwitches() { return InfoTable(nullptr); }

void RunInfo(const std::vector<std::string>& args) {
  InfoOptions options;
  const size_t first = ParseSwitches(InfoTable(&options), args, 0);
  const std::vector<std::string> names(args.begin() + static_cast<long>(first), args.end());
  if (names.empty()) {
    Print("No files to dump info for.\n");
    return;
  }
  for (const std::string& name : names) {
    if (!name.empty() && name[0] == '-')
      FatalError("%s\nThe switches come before the level files: %s stands after one", kUsage, name.c_str());
  }
  for (const std::string& given : names) {
    Print("---------------------\n");
    std::string name = given;
    AddDefaultExtension(name, ".bsp");
    long length = 0;
    if (FILE* f = OpenRegularFile(name, "rb")) {
      length = FileLength(f);
      fclose(f);
    }
    Print("%s: %i\n", name.c_str(), static_cast<int>(length));
    LoadBSPFile(name);
    ParseEntityText(name);  // each file reports its own entities
    PrintLevelSizes();
    if (!options.imageDir.empty()) {
      std::string base = name;
      RemoveExtension(base);
      WriteLightmapImages(options.imageDir, base.substr(GetFilePath(base).size()), options.imageScale);
    }
    Print("---------------------\n");
  }
}

void UpdateTexturesOnly() { FatalError("-onlytextures isn't working now..."); }

#include "compiler/info.h"

#include <cstdio>
#include <cstdlib>

#include "common/console.h"
#include "common/entities.h"
#include "common/files.h"
#include "common/levelfile.h"
#include "common/lightmapimages.h"
#include "common/paths.h"

void RunInfo(const std::vector<std::string>& args) {
  // -lightmaps <dir> also writes each file's lightmap pages there as PNG images, each texel
  // -lightmapscale <n> pixels wide.
  std::string imageDir;
  int imageScale = 1;
  size_t first = 0;
  for (; first < args.size(); first++) {
    bool valued = args[first] == "-lightmaps" || args[first] == "-lightmapscale";
    if (!valued) break;
    if (first + 1 >= args.size()) FatalError("usage: zcomp -info [-lightmaps <dir> [-lightmapscale <n>]] <files>");
    if (args[first] == "-lightmaps")
      imageDir = args[first + 1];
    else
      imageScale = atoi(args[first + 1].c_str());
    first++;
  }
  const std::vector<std::string> names(args.begin() + static_cast<long>(first), args.end());
  if (names.empty()) {
    Print("No files to dump info for.\n");
    return;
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
    if (!imageDir.empty()) {
      std::string base = name;
      RemoveExtension(base);
      WriteLightmapImages(imageDir, base.substr(GetFilePath(base).size()), imageScale);
    }
    Print("---------------------\n");
  }
}

void UpdateTexturesOnly() { FatalError("-onlytextures isn't working now..."); }

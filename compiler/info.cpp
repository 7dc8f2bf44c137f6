/*
 * Prints a size report for each named level and, on request, writes its lightmap pages or a
 * picture from above. RunInfo lets the switch table fill an InfoOptions, checks the remaining
 * names, then handles the files one by one. Each file is loaded before anything is reported,
 * because the printing and drawing steps are not handed the level data but work on the level
 * loaded last.
 */
#include "compiler/info.h"

#include <cstdio>
#include <cstdlib>

#include "common/console.h"
#include "common/entities.h"
#include "common/files.h"
#include "common/leaknote.h"
#include "common/levelfile.h"
#include "common/lightmapimages.h"
#include "common/paths.h"
#include "common/switches.h"
#include "compiler/levelpicture.h"
#include "compiler/shaders/shaders.h"

namespace {

constexpr char kUsage[] = "usage: zcomp -info [-lightmaps <dir> [-lightmapscale <n>]] <files>";

struct InfoOptions {
  std::string imageDir;  // -lightmaps: write each file's lightmap pages there
  int imageScale = 1;    // -lightmapscale: pixels a texel
  std::string picture;   // -picture: the top view of the level
  int pictureSize = 1024;
};

// The picture's margins come out of this size: 24 pixels on each side leave 152 of 200 for the
// level, and a size of 48 or less would leave no positive scale.
constexpr int kSmallestPicture = 200, kLargestPicture = 16384;

// Expects the level to be loaded already; levelPath serves to find its leak file and is not opened
// as a level here.
void DrawPicture(const InfoOptions& o, const std::string& levelPath) {
  PictureSummary p = WriteLevelPicture(o.picture, levelPath, o.pictureSize);
  Print("Writing %s: %i x %i pixels, %g units a pixel, scale bar %i units; %i spawn points, %i lights",
        o.picture.c_str(), p.width, p.height, p.unitsPerPixel, p.scaleBarUnits, p.spawns, p.lights);
  if (p.leakPoints) Print(", the leak line (%i points) of %s in red", p.leakPoints, LeakFilePath(levelPath).c_str());
  Print("\n");
}

// The handlers store through o only when a switch is parsed, so a null o is enough for listing the
// switches. When parsing, o must outlive the table.
SwitchTable InfoTable(InfoOptions* o) {
  return {
      .title = "the information mode",
      .command = "zcomp [general options] -info [switches] a.bsp b.bsp ... (prints the lump counts and sizes)",
      .usage = kUsage,
      .helpCommand = "zcomp -info -help",
      .switches =
          {
              {"-lightmaps", "DIR", "also write every lightmap page as DIR/x_lightmap_NNN.png (DIR is made)",
               [o](const SwitchArg& a) { o->imageDir = a.value; }},
              {"-lightmapscale", "N", "pixels a lightmap texel is wide in those pictures (default 1)",
               [o](const SwitchArg& a) { o->imageScale = a.Int(); }},
              {"-picture", "FILE",
               "also draw the level from above into FILE (PNG): surfaces, spawn points, lights, leak line",
               [o](const SwitchArg& a) { o->picture = a.value; }},
              {"-picturesize", "N", "the picture's longer side in pixels (default 1024)",
               [o](const SwitchArg& a) {
                 o->pictureSize = a.Int();
                 if (o->pictureSize < kSmallestPicture || o->pictureSize > kLargestPicture) {
                   FatalError("-picturesize %i: the picture's longer side is %i to %i pixels", o->pictureSize,
                              kSmallestPicture, kLargestPicture);
                 }
               }},
          },
  };
}

}  // namespace

// For listing only: running a handler of this table would write through a null pointer.
SwitchTable InfoSwitches() { return InfoTable(nullptr); }

void RunInfo(const std::vector<std::string>& args) {
  InfoOptions options;
  const size_t first = ParseSwitches(InfoTable(&options), args, 0);
  const std::vector<std::string> names(args.begin() + static_cast<long>(first), args.end());
  // Having no files is not an error; the run ends normally.
  if (names.empty()) {
    Print("No files to dump info for.\n");
    return;
  }
  for (const std::string& name : names) {
    // Without this check, a switch placed after a level name would be taken for another file.
    if (!name.empty() && name[0] == '-')
      FatalError("%s\nThe switches come before the level files: %s stands after one", kUsage, name.c_str());
  }
  // All levels would share the one output path, each picture replacing the one before.
  if (!options.picture.empty() && names.size() > 1)
    FatalError("-picture draws one level; %zu level files are named", names.size());
  // The texture colours of the picture come from the shaders.
  if (!options.picture.empty()) LoadShaderScripts(false);
  for (const std::string& given : names) {
    Print("---------------------\n");
    std::string name = given;
    AddDefaultExtension(name, ".bsp");
    long length = 0;
    // A file that cannot be opened here leaves the length at 0.
    if (FILE* f = OpenRegularFile(name, "rb")) {
      length = FileLength(f);
      fclose(f);
    }
    Print("%s: %i\n", name.c_str(), static_cast<int>(length));
    LoadBSPFile(name);
    ParseEntityText(name);  // each file reports its own entities
    PrintLevelSizes();
    if (!options.imageDir.empty()) {
      // Reduces a name such as maps/x.bsp to x, the prefix of the image names.
      std::string base = name;
      RemoveExtension(base);
      WriteLightmapImages(options.imageDir, base.substr(GetFilePath(base).size()), options.imageScale);
    }
    if (!options.picture.empty()) DrawPicture(options, name);
    Print("---------------------\n");
  }
}

void UpdateTexturesOnly() { FatalError("-onlytextures isn't working now..."); }

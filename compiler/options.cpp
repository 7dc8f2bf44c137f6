/*
 * Turns the BSP stage's arguments into the shared bspOptions object and derives the compile's file
 * names from the map argument. ParseBspOptions runs the table from BspSwitches over the arguments,
 * and the lambdas in that table write to bspOptions or to the general settings as their switches
 * are met. Switches that imply other options are resolved after the whole line is read. The index
 * it returns is that of the map argument, whose text SetMapNames takes to fill in source and
 * mapName and to list stale outputs for removal. A parse changes just what its switches name, so
 * ResetBspOptions has to run between two compiles in one process.
 */
#include "compiler/options.h"

#include <cstdio>
#include <cstdlib>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/outputfile.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/state.h"
#include "common/switches.h"
#include "common/threads.h"

// Allocated on the heap and not deleted here, so no destructor runs for it at exit and code
// running during static destruction can still read it.
BspOptions& bspOptions = *new BspOptions;

namespace {

const StateReset kReset(STATE_STAGE, ResetBspOptions);

constexpr char kUsage[] = "usage: zcomp [options] mapfile";

// A switch without a value that sets one flag and prints its echo (null: nothing).
Switch Flag(const char* name, bool BspOptions::*flag, const char* echo, const char* help) {
  // The lambda captures the member pointer and the echo pointer by value, so it works after Flag
  // has returned. The echo text itself isn't copied and must outlive the table, as string literals
  // do. A flag can only be switched on; giving it twice just repeats the echo.
  return {name, nullptr, help, [flag, echo](const SwitchArg&) {
            bspOptions.*flag = true;
            if (echo) Print("%s", echo);
          }};
}

// A merged surface's count limit, -maxverts or -maxindexes: a whole number from 3 to the level's
// index limit; anything else is fatal, naming the switch and the value.
Switch CountLimit(const char* name, int BspOptions::*count, const char* unit, const char* help) {
  return {name, "N", help, [count, unit](const SwitchArg& a) {
            const int value = a.Int();
            // Three vertices or indexes make one triangle, so a lower limit could not hold even
            // that: 2 is refused, 3 is accepted. The check comes before the assignment, which
            // keeps a refused value out of bspOptions.
            if (value < 3 || value > MAX_MAP_DRAW_INDEXES)
              FatalError("%s needs a whole number from 3 to %i, not \"%s\"", a.name, MAX_MAP_DRAW_INDEXES,
                         a.value.c_str());
            bspOptions.*count = value;
            Print("merged surfaces hold at most %i %s\n", value, unit);
          }};
}

}  // namespace

// Builds a new table on each call and changes no option by itself; the lambdas act when a switch
// is parsed. The defaults and ranges in the help texts are plain text, so they must be edited
// together with BspOptions and MAX_MAP_DRAW_INDEXES.
SwitchTable BspSwitches() {
  return {
      .title = "the BSP stage",
      .command = "zcomp [general options] [switches] maps/x.map (writes maps/x.bsp, and maps/x.prt or maps/x.lin)",
      .usage = kUsage,
      .helpCommand = "zcomp -help bsp",
      .switches =
          {
              {"-tempname", "FILE",
               "read the map source from FILE (deleted after a successful compile); outputs keep the map's name",
               [](const SwitchArg& a) { bspOptions.tempName = a.value; }},
              {"-threads", "N", "worker threads (default: one per core)",
               [](const SwitchArg& a) { settings.numthreads = a.Int(); }},
              Flag("-glview", &BspOptions::glview, nullptr,
                   "write the world tree's open/solid boundaries to maps/x.gl"),
              {"-v", nullptr, "verbose: print every step's counts",
               [](const SwitchArg&) {
                 // Stored in settings, as -threads is, so ResetBspOptions does not put it back.
                 settings.verbose = true;
                 Print("verbose = true\n");
               }},
              Flag("-draw", &BspOptions::drawflag, "drawflag = true\n", "accepted, no effect"),
              Flag("-nowater", &BspOptions::nowater, "nowater = true\n", "leave out every brush with liquid contents"),
              Flag("-noopt", &BspOptions::noopt, "noopt = true\n", "accepted, no effect"),
              Flag("-nofill", &BspOptions::nofill, "nofill = true\n", "accepted, no effect"),
              Flag("-nodetail", &BspOptions::nodetail, "nodetail = true\n", "leave out detail brushes"),
              Flag("-fulldetail", &BspOptions::fulldetail, "fulldetail = true\n", "make detail brushes structural"),
              Flag("-onlyents", &BspOptions::onlyents, "onlyents = true\n",
                   "replace only the entity text of the existing maps/x.bsp"),
              Flag("-onlytextures", &BspOptions::onlytextures, "onlytextures = true\n",
                   "not available (stops with an error)"),
              {"-micro", "V", "kept, no effect (a number)",
               [](const SwitchArg& a) {
                 bspOptions.microvolume = a.Float();
                 Print("microvolume = %f\n", bspOptions.microvolume);
               }},
              Flag("-nofog", &BspOptions::nofog, "nofog = true\n", "no fog volumes"),
              Flag("-nosubdivide", &BspOptions::nosubdivide, "nosubdivide = true\n",
                   "no subdivision of large surfaces"),
              Flag("-leaktest", &BspOptions::leaktest, "leaktest = true\n",
                   "stop at a leak: leak file only, no level, exit status 2"),
              Flag("-verboseentities", &BspOptions::verboseentities, "verboseentities = true\n",
                   "with -v, print the counts of every brush entity too"),
              Flag("-nocurves", &BspOptions::nocurves, "no curve brushes\n", "leave out curved patches"),
              Flag("-notjunc", &BspOptions::notjunc, "no tjunction fixing\n", "no T-junction fixing"),
              Flag("-expand", &BspOptions::expand, "Writing expanded.map.\n",
                   "write the expanded brushes to expanded.map and stop"),
              Flag("-showseams", &BspOptions::showseams, "Showing seams on terrain.\n", "show the seams of terrain"),
              Flag("-tmpout", &BspOptions::tmpout, nullptr, "write the -glview file to /tmp"),
              Flag("-fakemap", &BspOptions::fakemap, "will generate fakemap.map\n",
                   "also write the map as read to fakemap.map"),
              {"-samplesize", "N", "world units per lightmap texel (default 16, at least 1)",
               [](const SwitchArg& a) {
                 bspOptions.sampleSize = a.Int();
                 // A size below 1 is raised instead of refused, and the echo comes after that:
                 // -samplesize 0 prints 1x1.
                 if (bspOptions.sampleSize < 1) bspOptions.sampleSize = 1;
                 Print("lightmap sample size is %dx%d units\n", bspOptions.sampleSize, bspOptions.sampleSize);
               }},
              Flag("-custinfoparms", &BspOptions::custinfoparms, "custinfoparms = true\n",
                   "read scripts/custinfoparms.txt before the shader scripts"),
              Flag("-meta", &BspOptions::meta, "meta surfaces = true\n",
                   "merge nearby faces of one shader into triangle surfaces (fewer draw calls)"),
              Flag("-patchmeta", &BspOptions::patchmeta, "patch meta surfaces = true\n",
                   "also tessellate patches into triangles and merge them (implies -meta)"),
              CountLimit("-maxverts", &BspOptions::maxVerts, "vertices",
                         "the most vertices one merged surface holds (default 1000, from 3 to 524288)"),
              CountLimit("-maxindexes", &BspOptions::maxIndexes, "indexes",
                         "the most indexes one merged surface holds (default 6000, from 3 to 524288)"),
          },
  };
}

// Assigns into the existing object, so references to bspOptions stay valid while the flags,
// limits, names and outbase all return to their defaults.
void ResetBspOptions() { bspOptions = BspOptions{}; }

size_t ParseBspOptions(const std::vector<std::string>& args) {
  size_t i = ParseSwitches(BspSwitches(), args, 0);
  // Done after the loop over the switches, so the place of -tmpout on the line does not matter.
  if (bspOptions.tmpout) bspOptions.outbase = "/tmp";
  // With this, -patchmeta alone leaves both flags true, and later code can test meta by itself.
  if (bspOptions.patchmeta) bspOptions.meta = true;
  // Exactly one argument must remain. With two arguments, i = 1 passes and i = 0 is fatal; i = 2
  // means that no map was named. Adding to i instead of subtracting from size() also handles an
  // empty list, where size() - 1 would wrap around.
  if (i + 1 != args.size()) {
    FatalError("%s\nThe map file is the last argument, after every switch; zcomp -help bsp lists the switches", kUsage);
  }
  return i;
}

void SetMapNames(const std::string& mapArgument) {
  std::string mapName = ExpandArgument(mapArgument);
  // The file being compiled is never one of the outputs deleted below: a map argument that names
  // some other kind of file (a portal file, a level) is refused before anything is touched.
  size_t slash = mapName.find_last_of("/\\");
  size_t dot = mapName.rfind('.');
  // A dot counts only after the last slash: in "maps.old/x" the dot is at 4 and the slash at 8, so
  // the name has no extension.
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string extension = hasExtension ? mapName.substr(dot) : std::string();
  bool region = CompareNoCase(extension.c_str(), ".reg") == 0;
  // A name without an extension passes here and gets ".map" below.
  if (hasExtension && !region && CompareNoCase(extension.c_str(), ".map") != 0)
    FatalError("%s\n%s is not a map source: the map file ends in .map (or .reg for a region)", kUsage, mapName.c_str());

  // For maps/x.map the source becomes maps/x, the stem to which ".prt", ".lin" and ".reg" are
  // added below.
  bspOptions.source = mapName;
  RemoveExtension(bspOptions.source);
  bspOptions.mapName = mapName;
  // Stale outputs of an earlier compile; they go when this compile's outputs replace the others,
  // so a failed compile leaves every file as it was.
  RemoveOnCommit(bspOptions.source + ".prt");
  RemoveOnCommit(bspOptions.source + ".lin");
  // A region map from the editor is compiled as given; never delete the file being compiled.
  if (!region) {
    // For a region this path would be the input itself, hence the condition around it.
    RemoveOnCommit(bspOptions.source + ".reg");
    // Completes mapName when the argument was given as maps/x. A region needs no default, since it
    // was recognised by its extension.
    AddDefaultExtension(bspOptions.mapName, ".map");
  }
}

// With outbase "/tmp", the name maps/x gives /tmp/x.gl; with outbase empty it gives maps/x.gl.
// Call it after ParseBspOptions, which sets outbase.
std::string PortalViewPath(const std::string& name) {
  if (bspOptions.outbase.empty()) return name + ".gl";
  size_t slash = name.find_last_of("/\\");
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string dir = bspOptions.outbase;
  // back() needs a non-empty string, which the early return above ensures.
  if (dir.back() != '/') dir += '/';
  return dir + file + ".gl";
}

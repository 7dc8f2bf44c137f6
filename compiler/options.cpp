#include "compiler/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/outputfile.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/state.h"
#include "common/threads.h"

BspOptions& bspOptions = *new BspOptions;

namespace {

const StateReset kReset(STATE_STAGE, ResetBspOptions);

constexpr char kUsage[] = "usage: zcomp [options] mapfile";

struct FlagOption {
  const char* name;
  bool BspOptions::*flag;
  const char* echo;  // printed when given; null for none
};

// In the order options are compared.
const FlagOption kFlags[] = {
    {"-glview", &BspOptions::glview, nullptr},
    {"-v", nullptr, "verbose = true\n"},
    {"-draw", &BspOptions::drawflag, "drawflag = true\n"},
    {"-nowater", &BspOptions::nowater, "nowater = true\n"},
    {"-noopt", &BspOptions::noopt, "noopt = true\n"},
    {"-nofill", &BspOptions::nofill, "nofill = true\n"},
    {"-nodetail", &BspOptions::nodetail, "nodetail = true\n"},
    {"-fulldetail", &BspOptions::fulldetail, "fulldetail = true\n"},
    {"-onlyents", &BspOptions::onlyents, "onlyents = true\n"},
    {"-onlytextures", &BspOptions::onlytextures, "onlytextures = true\n"},
    {"-nofog", &BspOptions::nofog, "nofog = true\n"},
    {"-nosubdivide", &BspOptions::nosubdivide, "nosubdivide = true\n"},
    {"-leaktest", &BspOptions::leaktest, "leaktest = true\n"},
    {"-verboseentities", &BspOptions::verboseentities, "verboseentities = true\n"},
    {"-nocurves", &BspOptions::nocurves, "no curve brushes\n"},
    {"-notjunc", &BspOptions::notjunc, "no tjunction fixing\n"},
    {"-expand", &BspOptions::expand, "Writing expanded.map.\n"},
    {"-showseams", &BspOptions::showseams, "Showing seams on terrain.\n"},
    {"-tmpout", &BspOptions::tmpout, nullptr},
    {"-fakemap", &BspOptions::fakemap, "will generate fakemap.map\n"},
    {"-custinfoparms", &BspOptions::custinfoparms, "custinfoparms = true\n"},
    {"-meta", &BspOptions::meta, "meta surfaces = true\n"},
    {"-patchmeta", &BspOptions::patchmeta, "patch meta surfaces = true\n"},
};

const std::string& OptionValue(const std::vector<std::string>& args, size_t& i) {
  if (i + 1 >= args.size()) FatalError("%s", kUsage);
  return args[++i];
}

// A count switch's value: a whole number of at least `least`; anything else is fatal, naming
// the switch and the value.
int CountValue(const std::vector<std::string>& args, size_t& i, int least) {
  const std::string& name = args[i];
  const std::string& text = OptionValue(args, i);
  char* end = nullptr;
  errno = 0;
  long value = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || errno != 0 || value < least || value > MAX_MAP_DRAW_INDEXES)
    FatalError("%s \"%s\": give a whole number from %i to %i\n%s", name.c_str(), text.c_str(), least,
               MAX_MAP_DRAW_INDEXES, kUsage);
  return static_cast<int>(value);
}

}  // namespace

void ResetBspOptions() { bspOptions = BspOptions{}; }

size_t ParseBspOptions(const std::vector<std::string>& args) {
  size_t i = 0;
  for (; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') break;
    if (arg == "-tempname") {
      bspOptions.tempName = OptionValue(args, i);
    } else if (arg == "-threads") {
      settings.numthreads = atoi(OptionValue(args, i).c_str());
    } else if (arg == "-micro") {
      bspOptions.microvolume = static_cast<float>(atof(OptionValue(args, i).c_str()));
      Print("microvolume = %f\n", bspOptions.microvolume);
    } else if (arg == "-samplesize") {
      bspOptions.sampleSize = atoi(OptionValue(args, i).c_str());
      if (bspOptions.sampleSize < 1) bspOptions.sampleSize = 1;
      Print("lightmap sample size is %dx%d units\n", bspOptions.sampleSize, bspOptions.sampleSize);
    } else if (arg == "-maxverts") {
      bspOptions.maxVerts = CountValue(args, i, 3);
      Print("merged surfaces hold at most %i vertices\n", bspOptions.maxVerts);
    } else if (arg == "-maxindexes") {
      bspOptions.maxIndexes = CountValue(args, i, 3);
      Print("merged surfaces hold at most %i indexes\n", bspOptions.maxIndexes);
    } else {
      const FlagOption* found = nullptr;
      for (const FlagOption& option : kFlags) {
        if (arg == option.name) {
          found = &option;
          break;
        }
      }
      if (!found) FatalError("Unknown option \"%s\"", arg.c_str());
      if (found->flag)
        bspOptions.*(found->flag) = true;
      else
        settings.verbose = true;
      if (found->echo) Print("%s", found->echo);
    }
  }
  if (bspOptions.tmpout) bspOptions.outbase = "/tmp";
  if (bspOptions.patchmeta) bspOptions.meta = true;
  if (i + 1 != args.size()) FatalError("%s", kUsage);
  return i;
}

void SetMapNames(const std::string& mapArgument) {
  std::string mapName = ExpandArgument(mapArgument);
  // The file being compiled is never one of the outputs deleted below: a map argument that names
  // some other kind of file (a portal file, a level) is refused before anything is touched.
  size_t slash = mapName.find_last_of("/\\");
  size_t dot = mapName.rfind('.');
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string extension = hasExtension ? mapName.substr(dot) : std::string();
  bool region = CompareNoCase(extension.c_str(), ".reg") == 0;
  if (hasExtension && !region && CompareNoCase(extension.c_str(), ".map") != 0)
    FatalError("%s\n%s is not a map source: the map file ends in .map (or .reg for a region)", kUsage, mapName.c_str());

  bspOptions.source = mapName;
  RemoveExtension(bspOptions.source);
  bspOptions.mapName = mapName;
  // Stale outputs of an earlier compile; they go when this compile's outputs replace the others,
  // so a failed compile leaves every file as it was.
  RemoveOnCommit(bspOptions.source + ".prt");
  RemoveOnCommit(bspOptions.source + ".lin");
  // A region map from the editor is compiled as given; never delete the file being compiled.
  if (!region) {
    RemoveOnCommit(bspOptions.source + ".reg");
    AddDefaultExtension(bspOptions.mapName, ".map");
  }
}

std::string PortalViewPath(const std::string& name) {
  if (bspOptions.outbase.empty()) return name + ".gl";
  size_t slash = name.find_last_of("/\\");
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string dir = bspOptions.outbase;
  if (dir.back() != '/') dir += '/';
  return dir + file + ".gl";
}

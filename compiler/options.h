// The BSP stage's command line: its option flags and values, and the map and source names.
#pragma once

#include <string>
#include <vector>

#include "common/switches.h"

struct BspOptions {
  std::string tempName;  // read the map source from this file instead (deleted after success)
  bool glview = false;
  bool drawflag = false;
  bool nowater = false;
  bool noopt = false;
  bool nofill = false;
  bool nodetail = false;
  bool fulldetail = false;
  bool onlyents = false;
  bool onlytextures = false;
  float microvolume = 1.0f;
  bool nofog = false;
  bool nosubdivide = false;
  bool leaktest = false;
  bool verboseentities = false;
  bool nocurves = false;
  bool notjunc = false;
  bool expand = false;
  bool showseams = false;
  bool tmpout = false;
  bool fakemap = false;
  bool custinfoparms = false;
  // Merged triangle surfaces (compiler/surfaces/metasurfaces.h); -patchmeta also tessellates
  // patches into them and implies -meta.
  bool meta = false;
  bool patchmeta = false;
  // Most vertices and indexes one merged surface may hold: a model surface's limits (1000
  // vertices, 2000 triangles), which the engine's renderer draws in one go.
  int maxVerts = 1000;
  int maxIndexes = 6000;

  // The absolute map path without its extension: every output name is built from it.
  std::string source;
  // The absolute map path with its extension.
  std::string mapName;
  // Lightmap sample size in world units.
  int sampleSize = 16;
  // Directory of the debug view file with -tmpout ("/tmp"); empty: beside the map source.
  std::string outbase;
};

extern BspOptions& bspOptions;

void ResetBspOptions();

// The path of the debug view file for a source name: "<name>.gl", or with -tmpout the file part of
// the name in the temporary directory (outbase).
std::string PortalViewPath(const std::string& name);

// The stage's switches: what ParseBspOptions reads and zcomp -help bsp lists.
SwitchTable BspSwitches();

// Parses the options from args[0] on; returns the index of the map argument, which must be
// the last one (fatal usage error otherwise).
size_t ParseBspOptions(const std::vector<std::string>& args);

// Sets the source and map names from the map argument and deletes stale output files.
void SetMapNames(const std::string& mapArgument);

/*
 * Compiles the loaded entities into level models: the world through a full BSP tree, every other
 * entity with geometry as a single leaf. The world's tree is flooded from the entities; if it is
 * sealed, a second tree is built from the visible faces, and if it leaks, the first tree is kept
 * or -leaktest ends the process. Both kinds of model share the surface steps and release their
 * tree only after EndModel. The -onlyents path compiles nothing: it checks the map's brush
 * entities against an existing level and replaces its entity text.
 */
#include "compiler/compile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "common/outputfile.h"
#include "common/report.h"
#include "common/settings.h"
#include "compiler/geometry/brush.h"
#include "compiler/map/mapfile.h"
#include "compiler/options.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/emit.h"
#include "compiler/surfaces/entitypasses.h"
#include "compiler/surfaces/filter.h"
#include "compiler/surfaces/fog.h"
#include "compiler/surfaces/lightmaps.h"
#include "compiler/surfaces/metasurfaces.h"
#include "compiler/surfaces/patchmeta.h"
#include "compiler/surfaces/patchsurfs.h"
#include "compiler/surfaces/sides.h"
#include "compiler/surfaces/tjunc.h"
#include "compiler/surfaces/trianglemodels.h"
#include "compiler/tree/areas.h"
#include "compiler/tree/brushfilter.h"
#include "compiler/tree/facebsp.h"
#include "compiler/tree/flood.h"
#include "compiler/tree/leakfile.h"
#include "compiler/tree/portals.h"
#include "compiler/tree/prtfile.h"
#include "compiler/tree/tree.h"
#include "compiler/tree/treestate.h"
#include "feedback/feedback.h"

namespace {

// The surface steps every model goes through after its faces are made: subdivision, patch
// tessellation (-patchmeta), T-junctions, merging (-meta) and lightmap blocks.
void FinishModelSurfaces(Entity* ent) {
  if (!bspOptions.nosubdivide) SubdivideDrawSurfs(ent);
  MergeSides(ent);
  if (bspOptions.patchmeta) TessellatePatches(ent, bspOptions.sampleSize, bspOptions.maxVerts, bspOptions.maxIndexes);
  if (!bspOptions.notjunc) FixTJunctions(ent);
  // The limits are given as vertices, indexes, sample size, while TessellatePatches takes the
  // sample size first.
  if (bspOptions.meta) MergeMetaSurfaces(ent, {bspOptions.maxVerts, bspOptions.maxIndexes, bspOptions.sampleSize});
  // Last, so that lightmap space is given to the surfaces as subdivision, tessellation and merging
  // leave them.
  AllocateLightmaps(ent, bspOptions.sampleSize);
}

// The surface references are reached through the head node, so they must go before the tree itself
// is released.
void ReleaseModelTree(Tree* tree) {
  ReleaseSurfaceRefs(tree->headNode);
  ReleaseTree(tree);
}

// Where the leak line leads and what to do about it, after the banner.
void DescribeLeak(const LeakTrace& trace, const std::string& leakPath) {
  if (!trace.entity) {
    Print("WARNING: the map leaks: the leak line %s (%i points) could not be followed to an entity\n", leakPath.c_str(),
          trace.points);
    return;
  }
  float origin[3];
  GetKeyVector(trace.entity, "origin", origin);
  Print(
      "WARNING: the map leaks: entity %i (%s, origin %g %g %g) reaches the outside of the world at %g %g %g\n"
      "The leak line from there to the entity (%i points) is in %s: load it in the level editor, or draw it with "
      "zcomp -info -picture x.png %s.bsp, and close the gap in the walls it passes through.\n",
      EntityNumber(trace.entity), GetKeyValue(trace.entity, "classname"), origin[0], origin[1], origin[2],
      trace.outside[0], trace.outside[1], trace.outside[2], trace.points, leakPath.c_str(), bspOptions.source.c_str());
}

// The leak as the compile report holds it.
ReportedLeak ReportedLeakOf(const LeakTrace& trace, const std::string& leakFile) {
  // Without an entity only the file name is filled in; the other fields, the point count included,
  // keep their initial values.
  ReportedLeak leak;
  leak.leakFile = leakFile;
  if (!trace.entity) return leak;
  leak.entity = EntityNumber(trace.entity);
  leak.classname = GetKeyValue(trace.entity, "classname");
  GetKeyVector(trace.entity, "origin", leak.origin);
  for (int i = 0; i < 3; i++) leak.outside[i] = trace.outside[i];
  leak.points = trace.points;
  return leak;
}

// The leak report: banner, leak file, the leak line to the editor, and what it means. Every
// leak is reported here.
void ReportLeak(Tree* tree) {
  PrintMessage(MSG_CONSOLE, "**********************\n");
  PrintMessage(MSG_CONSOLE, "******* leaked *******\n");
  PrintMessage(MSG_CONSOLE, "**********************\n");
  const std::string leakPath = bspOptions.source + ".lin";
  LeakTrace trace;
  // A null result means there is no leak line; it selects the warning below and leaves leakFile
  // empty for the report and the closing message of the stage.
  FeedbackElement* polyline = LeakFile(tree, leakPath, &trace);
  FeedbackElement* message = NewFeedbackElement("message", "MAP LEAKED\n", MSG_ERROR);
  if (polyline) AddFeedbackChild(message, polyline);
  SendFeedbackElement(message);
  treeState.leaked = true;
  treeState.leakFile = polyline ? leakPath : "";
  ReportLeakFound(ReportedLeakOf(trace, treeState.leakFile));
  if (polyline) {
    DescribeLeak(trace, leakPath);
  } else {
    Print(
        "WARNING: no entity stands in the open, so nothing tells the inside of the world from the outside: every "
        "entity's origin is inside a brush, or the map has no entity but the world. Place an info_player_start "
        "inside a room. No leak file is written.\n");
  }
  // Under -leaktest the caller exits right after this, so the text about a level still being
  // written would be untrue.
  if (bspOptions.leaktest) return;
  Print(
      "The level is still written, for testing: without a portal file (-vis cannot run) and with its outside kept. "
      "With -leaktest the compile stops here with exit status 2.\n");
}

}  // namespace

void CompileWorldModel() {
  Entity* world = &entityTable.entities[0];
  ReadBlockSize(world);
  BeginModel(world);
  // Zero rather than the current count, so surfaces already in the table when the world starts are
  // counted as its own.
  world->firstDrawSurf = 0;
  PatchMapDrawSurfs(world);

  TreeFace* structural = CollectStructuralFaces(world->brushes);
  if (!structural) {
    FatalError(
        "The world (entity 0) has no structural brush faces to build its tree from (detail brushes and "
        "patches don't count)");
  }
  Tree* tree = FaceBSP(structural);
  MakeTreePortals(tree);
  // Only structural brushes are in the tree when it is flooded; detail brushes are added much
  // later, so a gap closed by detail alone still leaks.
  FilterStructuralBrushesIntoTree(world->brushes, tree);

  bool sealed = FloodEntities(tree);
  if (sealed) {
    // The order matters: the outside is filled first, the sides are clipped against what remains,
    // and only then can the visible faces be collected for the second tree. That tree starts bare,
    // so its portals and structural brushes are made again.
    FillOutside(tree->headNode);
    ClipSidesIntoTree(world, tree);
    ReleaseModelTree(tree);
    tree = FaceBSP(CollectVisibleFaces(world->brushes));
    MakeTreePortals(tree);
    FilterStructuralBrushesIntoTree(world->brushes, tree);
  } else {
    ReportLeak(tree);
    if (bspOptions.leaktest) {
      Print("--- MAP LEAKED, ABORTING LEAKTEST ---\n");
      Print("No level file is written; exit status %i.\n", EXIT_LEAKED);
      // The exit below skips the normal end of the stage, so the output set, the report and the
      // feedback connection are finished here.
      CommitOutputSet();  // the leak file
      FinishReport(EXIT_LEAKED);
      CloseFeedbackConnection();
      exit(EXIT_LEAKED);
    }
    ClipSidesIntoTree(world, tree);
  }

  NumberClusters(tree);
  if (sealed) WritePortalFile(tree, bspOptions.source + ".prt");
  if (bspOptions.glview) WritePortalView(tree, PortalViewPath(bspOptions.source));
  FloodAreas(tree);
  FilterDetailBrushesIntoTree(world->brushes, tree);
  AddTriangleModels();
  if (!bspOptions.nofog) FogDrawsurfs();
  FinishModelSurfaces(world);
  FilterDrawsurfsIntoTree(world, tree);
  EndModel(tree->headNode);
  ReleaseModelTree(tree);
}

// No faces are split and no flood is run: the whole entity becomes one leaf, which is also the
// head node of its tree.
void CompileBrushModel(int entityNum) {
  Entity* ent = &entityTable.entities[entityNum];
  BeginModel(ent);
  // Taken before this entity adds surfaces: with 40 in the table, its own start at index 40.
  ent->firstDrawSurf = drawSurfTable.numMapDrawSurfs;
  PatchMapDrawSurfs(ent);

  Node* leaf = NewNode();
  leaf->planeNum = -1;
  for (const Brush* b = ent->brushes; b; b = b->next) {
    // The leaf gets copies because its list goes with the tree, while the originals stay with the
    // entity. Prepending reverses the order: A, B, C becomes C, B, A.
    Brush* copy = DuplicateBrush(b);
    copy->next = leaf->brushList;
    leaf->brushList = copy;
  }
  Tree* tree = NewTree();
  tree->headNode = leaf;

  ClipSidesIntoTree(ent, tree);
  FinishModelSurfaces(ent);
  FilterDrawsurfsIntoTree(ent, tree);
  EndModel(leaf);
  ReleaseModelTree(tree);
}

void CompileAllModels() {
  // Without it the level would have no world model, or a brush entity in its place.
  if (entityTable.numEntities == 0 || !EntityHasGeometry(&entityTable.entities[0])) {
    FatalError("The world (entity 0) has no brushes or patches left to build a level from");
  }
  StartLevelOutput();
  // Table order with empty entities skipped is the numbering CheckModelsMatchLevel relies on:
  // geometry in entities 0, 3 and 7 gives models 0, 1 and 2.
  for (int i = 0; i < entityTable.numEntities; i++) {
    Entity* ent = &entityTable.entities[i];
    if (!EntityHasGeometry(ent)) continue;
    // The steps print their counts for the world only, unless -verboseentities asks for all.
    VerboseScope counts(settings.verbose && (i == 0 || bspOptions.verboseentities));
    PrintMessage(MSG_VERBOSE, "############### model %i ###############\n", level.numModels);
    if (i == 0)
      CompileWorldModel();
    else
      CompileBrushModel(i);
  }
}

namespace {

// The "model" keys the map's brush entities get must name the level's models: a map whose brush
// entities were added, removed, reordered or moved since the level was compiled needs a compile.
void CheckModelsMatchLevel(const std::string& path) {
  const char* advice = "the brush entities changed since the level was compiled: recompile the map (without -onlyents)";
  // Model 0 is the world, so the first brush entity is compared with model 1.
  int model = 1;
  for (int i = 1; i < entityTable.numEntities; i++) {
    const Entity* ent = &entityTable.entities[i];
    if (!EntityHasGeometry(ent)) continue;
    // Tested before the model is indexed. A level with 3 models has brush models 1 and 2, so a
    // third brush entity stops here; the count loop only serves the message.
    if (model >= level.numModels) {
      int brushModels = 0;
      for (int k = 1; k < entityTable.numEntities; k++) brushModels += EntityHasGeometry(&entityTable.entities[k]);
      FatalError("-onlyents: the map has %i brush entities but %s has %i brush models; %s", brushModels, path.c_str(),
                 std::max(level.numModels - 1, 0), advice);
    }
    Vec3 mins, maxs;
    ModelBounds(ent, mins, maxs);
    const LevelModel& m = level.models[model];
    for (int k = 0; k < 3; k++) {
      // Each axis may differ by up to 0.01 unit: a shift of 0.005 passes, one of 0.02 is fatal.
      if (std::fabs(mins[k] - m.mins[k]) > 0.01f || std::fabs(maxs[k] - m.maxs[k]) > 0.01f) {
        FatalError(
            "-onlyents: entity %i (%s) spans %g %g %g to %g %g %g, but model *%i of %s spans %g %g %g to %g %g %g; %s",
            i, GetKeyValue(ent, "classname"), mins[0], mins[1], mins[2], maxs[0], maxs[1], maxs[2], model, path.c_str(),
            m.mins[0], m.mins[1], m.mins[2], m.maxs[0], m.maxs[1], m.maxs[2], advice);
      }
    }
    model++;
  }
  // Catches the opposite case, a level with models left over. Two brush entities leave model at 3,
  // so a level with 4 models fails, reported as 2 against 3.
  if (model != level.numModels)
    FatalError("-onlyents: the map has %i brush entities but %s has %i brush models; %s", model - 1, path.c_str(),
               std::max(level.numModels - 1, 0), advice);
}

}  // namespace

// The same path is read and written. The fatal checks come before the write, so a map that does
// not match leaves the level as it was.
void UpdateEntitiesOnly() {
  std::string path = bspOptions.source + ".bsp";
  LoadBSPFile(path);
  entityTable.numEntities = 0;  // the loaded text is not parsed: the map gives the entities
  LoadShaderScripts(bspOptions.custinfoparms);
  LoadMapFile(bspOptions.mapName);
  CheckModelsMatchLevel(path);
  AssignModelNumbers();
  AssignLightStyles();
  WriteEntityText();
  WriteBSPFile(path);
}

/*
 * Builds the text of a limit error and ends the run with it. The limit's name in a LimitHit is
 * looked up in a fixed table of advice, and LimitMessage joins the caller's text, the figures and
 * that advice into lines. LimitExceeded hands the hit to the report first and then stops with the
 * same message.
 */
#include "common/limits.h"

#include <cstring>

#include "common/console.h"
#include "common/report.h"

namespace {

// One row of the advice table. Both pointers refer to string literals, so what LimitAdvice returns
// stays valid for the life of the process.
struct Advice {
  // Compared by content and case with LimitHit::limit, so renaming a limit here or at a caller
  // alone silently loses its advice.
  const char* limit;
  const char* advice;
};

// What a designer can change in the map, its shaders or the command line to stay within each limit.
const Advice kAdvice[] = {
    {"MAX_MAP_ENTSTRING",
     "fewer entities, or shorter key values (long messages and targetnames, keys nothing reads); or split the map"},
    {"MAX_MAP_SHADERS", "use fewer different shaders in the map"},
    {"MAX_MAP_PLANES",
     "fewer different planes: keep brushes on the grid and angled faces on shared planes, and make curved brush "
     "work of patches; or split the map"},
    {"MAX_MAP_NODES", "make small and decorative brushes detail (they then do not cut the tree), or split the map"},
    {"MAX_MAP_LEAFS", "make small and decorative brushes detail (they then do not cut the tree), or split the map"},
    {"MAX_MAP_LEAFFACES",
     "fewer surfaces in each part of the world: make small brushes detail, merge faces, or split the map"},
    {"MAX_MAP_LEAFBRUSHES",
     "fewer brushes reaching across many parts of the world: split long brushes, or split the map"},
    {"MAX_MAP_MODELS", "fewer brush entities (doors, platforms, other func_ entities); a func_group joins the world"},
    {"MAX_MAP_BRUSHES",
     "fewer brushes: merge small ones, and make decoration of patches or triangle models; or split the map"},
    {"MAX_MAP_BRUSHSIDES",
     "fewer brush sides: simplify cut and rotated brushes, make round shapes of patches; or split the map"},
    {"MAX_MAP_DRAW_VERTS",
     "fewer vertices: coarser patches and terrain, simpler triangle models, -notjunc; or split the map"},
    {"MAX_MAP_DRAW_INDEXES",
     "fewer triangles: coarser patches and terrain, simpler triangle models, -notjunc; or split the map"},
    {"MAX_MAP_FOGS", "fewer fog volumes (brushes with a fog shader)"},
    {"MAX_MAP_DRAW_SURFS",
     "fewer surfaces: fewer different shaders side by side, larger faces (-nosubdivide, or a larger tesssize in the "
     "shaders); or split the map"},
    {"MAX_MAP_LIGHTING",
     "raise the lightmap sample size (-samplesize N for the whole map, zcomp_lightmapsamplesize in the shaders of "
     "large surfaces), or give surfaces that need no lightmap a vertex-lit shader"},
    {"MAX_MAP_LIGHTGRID", "raise the world entity's \"gridsize\" (default \"64 64 128\") so the grid has fewer points"},
    {"MAX_MAP_VISIBILITY",
     "fewer clusters: make small and decorative brushes detail so that they no longer cut the world into clusters, "
     "raise the world entity's \"_blocksize\", or split the map"},
    {"MAX_PORTAL_FILE_RECORDS",
     "fewer portals: make small and decorative brushes detail so that they no longer cut the world, or split the map"},
    {"MAX_PORTALS_ON_LEAF",
     "a cluster opens onto too many others: make the small structural brushes around it detail, or add walls that "
     "close it in"},
    {"MAX_FACES_ON_LEAF", "a cluster has too many faces: make the small structural brushes in it detail"},
    {"MAX_POINTS_ON_WINDING",
     "a face has more corners than a polygon may hold: simplify the brush it belongs to (very many edges, or a nearly "
     "flat brush)"},
    {"MAX_BUILD_SIDES", "the brush has too many sides: cut it into simpler brushes"},
    {"MAX_BRUSH_SIDES", "a fog brush meets too many sides: make the fog volume a simpler box"},
    {"MAX_PATCH_SIZE", "the patch is too large: cut it into smaller patches, or make it coarser (fewer subdivisions)"},
    {"MAX_EXPANDED_AXIS",
     "the patch is too large: cut it into smaller patches, or make it coarser (fewer subdivisions)"},
    {"MAX_INDICES", "the surface has too many triangles: cut it (the terrain or the face) into smaller pieces"},
    {"MAX_SURFACE_INFO", "fewer shaders in the shader scripts the shader list names"},
    {"MAX_LOADED_MODELS", "fewer different model files in the map's misc_model entities"},
    {"MAX_SWITCHED_LIGHTS", "fewer differently named switched lights (lights with a targetname)"},
    {"MAX_EDGE_LINES", "compile with -notjunc, or make the map's faces fewer"},
    {"MAX_ORIGINAL_EDGES", "compile with -notjunc, or make the map's faces fewer"},
    {"MAX_INCLUDES", "the shader scripts include each other too deeply: flatten the includes"},
    {"MAX_SEPERATORS", "run -vis with -nopassage, or -fast"},
    {"MAX_TRACE_NODES",
     "the world's tree is too large to trace: make small and decorative brushes detail, or split the map"},
    {"MAX_VOLUME_CLUSTERS", "the portal file is damaged or of another level: compile the map again"},
};

}  // namespace

// Scans the table from the top and returns the first match, so a second row for the same name
// would never be reached. The name goes straight to strcmp and must not be null.
const char* LimitAdvice(const char* limit) {
  for (const Advice& a : kAdvice) {
    if (strcmp(a.limit, limit) == 0) return a.advice;
  }
  // An empty string and not null, because LimitMessage dereferences the result to see whether
  // there is advice.
  return "";
}

// Both numbers are printed as passed, with no offset added.
std::string BrushPlace(int entityNumber, int brushNumber) {
  return "entity " + std::to_string(entityNumber) + ", brush " + std::to_string(brushNumber);
}

// Each part ends its own line before the next is added. For text "MAX_MAP_FOGS", count 257, unit
// "fogs", capacity 256 and no place, the second line reads "257 fogs reached, the limit is 256"
// and the third starts with "What to do:".
std::string LimitMessage(const LimitHit& hit) {
  std::string out = hit.text;
  // The text may come with or without its line end; an empty text adds no blank line.
  if (!out.empty() && out.back() != '\n') out += '\n';
  // This branch also holds the place, so a text that has its own figures must name the place
  // itself: where is ignored for it.
  if (!hit.textHasFigures) {
    out += std::to_string(hit.count) + " " + hit.unit + " reached, the limit is " + std::to_string(hit.capacity);
    if (!hit.where.empty()) out += " (" + hit.where + ")";
    out += '\n';
  }
  const char* advice = LimitAdvice(hit.limit);
  if (*advice) out += std::string("What to do: ") + advice;
  // Without advice the last part still ends in a newline. It is taken off so that the message ends
  // the same way whether or not advice follows.
  if (out.back() == '\n') out.pop_back();
  return out;
}

void LimitExceeded(const LimitHit& hit) {
  // Must come before FatalError, which does not return.
  ReportLimit(hit);
  // The message is passed as an argument and not as the format, so a percent sign in the text or
  // the place is printed as it stands.
  FatalError("%s", LimitMessage(hit).c_str());
}

// Reading patch blocks of the map source.
#include "compiler/map/patch.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"
#include "common/entities.h"
#include "common/tokenizer.h"
#include "compiler/map/mapfile.h"
#include "compiler/shaders/shaders.h"
#include "feedback/feedback.h"

namespace {

// The patch code works on grids of 2n + 1 points per axis.
bool UsableSize(int n) { return n >= 3 && (n & 1) == 1; }

}  // namespace

// Each token of the block is read before the patch may be dropped, so on every return the
// tokenizer stands behind the closing braces and the map can be read on from there.
void ParsePatch() {
  MatchToken("{");
  if (!NextToken(true)) FatalError("ParseEntity: EOF without closing brace");
  // Kept here because scriptLine moves on with the points, while the warning below names the line
  // of the shader.
  int nameLine = tokenizer.scriptLine;
  std::string name = MapTextureName(tokenizer.token, nameLine);
  CountSideOrPatch();

  float info[5];
  ParseVector1D(5, info);
  // Compared as floats first so that huge or non-finite numbers never reach an int.
  if (!(info[0] > -1 && info[0] < MAX_PATCH_SIZE + 1) || !(info[1] > -1 && info[1] < MAX_PATCH_SIZE + 1)) {
    FatalError("ParsePatch: bad size (%s, line %i: %g x %g points; each size must be 0 to %i)", CurrentScriptName(),
               tokenizer.scriptLine, info[0], info[1], MAX_PATCH_SIZE);
  }
  // Fractions are cut off: 32.9 passes the test above and gives 32, -0.5 gives 0.
  int width = static_cast<int>(info[0]);
  int height = static_cast<int>(info[1]);
  Mesh* mesh = NewMesh(width, height);

  MatchToken("(");
  for (int i = 0; i < width; i++) {
    MatchToken("(");
    // The source lists points column by column, the mesh stores rows: in a grid 3 wide the second
    // point read (i = 0, j = 1) goes to index 3.
    for (int j = 0; j < height; j++) {
      float v[5];
      ParseMapNumbers(5, v, 3, "patch control point");
      DrawVert& dv = mesh->verts[j * width + i];
      dv.xyz[0] = v[0];
      dv.xyz[1] = v[1];
      dv.xyz[2] = v[2];
      dv.st[0] = v[3];
      dv.st[1] = v[4];
    }
    MatchToken(")");
  }
  MatchToken(")");

  // Outside the classic format one more block may stand before the brace. It is parsed only to get
  // past it, and the result is deleted.
  if (NextToken(true)) {
    if (mapState.format != BRUSH_FORMAT_CLASSIC && strcmp(tokenizer.token, "}") != 0) {
      delete ParseEpar();
    } else {
      PushBackToken();
    }
  }
  // The first brace closes the block opened above, the second the one around it.
  MatchToken("}");
  MatchToken("}");

  if (!UsableSize(width) || !UsableSize(height)) {
    char text[160];
    snprintf(text, sizeof(text), "patch of %i x %i points on line %i dropped (each size must be odd and at least 3)",
             width, height, nameLine);
    FeedbackSelect(text, mapState.entityNumber, mapState.brushNumber, false);
    DestroyMesh(mesh);
    return;
  }
  if (mapOptions.nocurves) {
    DestroyMesh(mesh);
    return;
  }

  MapPatch* patch = static_cast<MapPatch*>(safe_malloc_tagged(sizeof(MapPatch), "MapPatch"));
  // Zeroing also sets grouped to 0.
  memset(static_cast<void*>(patch), 0, sizeof(*patch));
  patch->mesh = mesh;
  patch->shader = FindShaderInfo(name);
  patch->entityNumber = mapState.entityNumber;
  patch->patchNumber = mapState.brushNumber;
  Entity* ent = CurrentMapEntity();
  patch->next = ent->patches;
  ent->patches = patch;
}

// The bounds are only grown, so the caller has to set them up first; an entity without patches
// leaves them unchanged.
void ExtendBoundsByPatches(const Entity* ent, Vec3& mins, Vec3& maxs) {
  for (const MapPatch* p = ent->patches; p; p = p->next) {
    for (const DrawVert& v : p->mesh->verts) ExtendBounds({v.xyz[0], v.xyz[1], v.xyz[2]}, mins, maxs);
  }
}

void ReleasePatchList(MapPatch* first) {
  while (first) {
    // Read before the record that holds it is freed.
    MapPatch* next = first->next;
    DestroyMesh(first->mesh);
    free(first);
    first = next;
  }
}

/*
 * Checks the stage that turns surfaces, trees, shaders and entities into the level arrays. Strip
 * and fan tests append a polygon to those arrays by hand and inspect the indexes that
 * OutputAsStrip adds. Tree tests follow the order the output needs: StartLevelOutput, BeginModel
 * for an entity, references and brushes placed in leafs, then EndModel. One test runs the whole
 * path from a brush to a level file and has the file checked. The arrays, their counters and the
 * entity table are shared, so expected numbers such as leaf 3 or surface 2 depend on what the same
 * test wrote before.
 */
#include "compiler/surfaces/emit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compiler/surfaces/entitypasses.h"
#include "compiler/surfaces/lightmaps.h"
#include "tests/compiler/surfaces/fixtures.h"
#include "tests/support/levelcheck.h"
#include "tests/support/testsupport.h"

namespace surfacetest {
namespace {

using Emission = SurfaceTest;

// A level surface over the given vertex positions, written to the level arrays.
LevelSurface* PolygonSurface(const std::vector<Vec3>& points) {
  LevelSurface* out = &AppendLevelRecord(level.drawSurfaces, level.numDrawSurfaces);
  *out = LevelSurface{};
  // The vertices appended below must follow one another from here, since a surface names its
  // vertices by first index and count.
  out->firstVert = level.numDrawVerts;
  out->numVerts = static_cast<int>(points.size());
  for (const Vec3& p : points) {
    IncDrawVerts();
    // Looked up after IncDrawVerts has raised the count, so the new vertex is the last one.
    DrawVert& v = level.drawVerts[level.numDrawVerts - 1];
    for (int k = 0; k < 3; k++) v.xyz[k] = p[k];
    v.normal[2] = 1;
    // A nonzero colour on each corner lets the fan test see that the added centre takes the
    // corners' average.
    v.color[0] = 100;
  }
  return out;
}

// The values are relative to the surface's firstVert, not positions in level.drawVerts.
std::vector<int> Indexes(const LevelSurface* s) {
  return std::vector<int>(level.drawIndexes.begin() + s->firstIndex,
                          level.drawIndexes.begin() + s->firstIndex + s->numIndexes);
}

// Each triangle adds half the length of its cross product, which is positive whichever way the
// triangle winds. A gap makes the sum smaller than the polygon's area and an overlap makes it
// larger, so comparing the two checks the coverage.
float TriangleAreaSum(const LevelSurface* s) {
  float sum = 0;
  const DrawVert* v = &level.drawVerts[s->firstVert];
  for (int i = 0; i + 2 < s->numIndexes; i += 3) {
    const int* t = &level.drawIndexes[s->firstIndex + i];
    Vec3 a = {v[t[0]].xyz[0], v[t[0]].xyz[1], v[t[0]].xyz[2]};
    Vec3 b = {v[t[1]].xyz[0], v[t[1]].xyz[1], v[t[1]].xyz[2]};
    Vec3 c = {v[t[2]].xyz[0], v[t[2]].xyz[1], v[t[2]].xyz[2]};
    sum += 0.5f * VectorLength(CrossProduct(VectorSubtract(b, a), VectorSubtract(c, a)));
  }
  return sum;
}

TEST_F(Emission, StripsAndFans) {
  LevelSurface* square = PolygonSurface({{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}});
  OutputAsStrip(square);
  // Four points give two triangles, which zigzag between the two ends of the outline: 3, 0, 2 and
  // then 2, 0, 1.
  EXPECT_EQ(Indexes(square), (std::vector<int>{3, 0, 2, 2, 0, 1}));

  // A sliver: every strip has a triangle thinner than the limit, so a fan around a centre.
  LevelSurface* sliver = PolygonSurface({{0, 0, 0}, {100, 0, 0}, {200, 0.01f, 0}, {100, 0.02f, 0}});
  int vertsBefore = level.numDrawVerts;
  OutputAsStrip(sliver);
  // The centre becomes a fifth vertex, and each of the 4 edges forms a triangle with it, hence 12
  // indexes. Its x is (0 + 100 + 200 + 100) / 4 = 100.
  EXPECT_EQ(sliver->numVerts, 5);
  EXPECT_EQ(sliver->numIndexes, 12);
  EXPECT_EQ(level.numDrawVerts, vertsBefore + 1);
  const DrawVert& centre = level.drawVerts[sliver->firstVert + 4];
  EXPECT_FLOAT_EQ(centre.xyz[0], 100);
  EXPECT_EQ(centre.color[0], 100);
  // The first triangle starts at the centre, which was appended as vertex 4.
  EXPECT_EQ(Indexes(sliver)[0], 4);
  EXPECT_EQ(GetSurfaceOutputCounts().fanFaces, 1);

  // A 64-gon: 62 triangles whose areas add up to the polygon's.
  std::vector<Vec3> ring;
  for (int i = 0; i < 64; i++) {
    // The negative angle makes the ring clockwise seen from +z, so the signed area below comes out
    // negative and needs fabs.
    float a = -2 * 3.14159265f * i / 64;
    ring.push_back({512 * std::cos(a), 512 * std::sin(a), 0});
  }
  LevelSurface* round = PolygonSurface(ring);
  OutputAsStrip(round);
  EXPECT_EQ(round->numIndexes, 186);
  float area = 0;
  // Shoelace sum over the edges; the modulo joins point 63 back to point 0.
  for (int i = 0; i < 64; i++) area += 0.5f * (ring[i][0] * ring[(i + 1) % 64][1] - ring[(i + 1) % 64][0] * ring[i][1]);
  EXPECT_NEAR(TriangleAreaSum(round), std::fabs(area), std::fabs(area) * 1e-4);
  // An index of 64 would mean that a centre vertex was added, so this also shows that the face
  // stayed a strip.
  for (int index : Indexes(round)) EXPECT_LT(index, 64);
}

// Counterclockwise seen from +z, starting at (radius, 0, 0).
std::vector<Vec3> RegularPolygon(int n, float radius) {
  std::vector<Vec3> ring;
  for (int i = 0; i < n; i++) {
    float a = 2 * 3.14159265f * i / n;
    ring.push_back({radius * std::cos(a), radius * std::sin(a), 0});
  }
  return ring;
}

// Odd faces are strips of n - 2 triangles as well; only a face that no rotation can cut
// without a thin triangle becomes a fan.
TEST_F(Emission, OddFacesAreStripsUnlessEveryRotationHasAThinTriangle) {
  struct Case {
    const char* what;
    std::vector<Vec3> points;
    std::vector<int> strip;  // empty: a fan
  };
  // A strip over n points has n - 2 triangles, so the pentagon lists 9 indexes and the heptagon
  // 15. The pentagon with the thin first rotation expects the plain pentagon's list with each
  // index raised by one modulo 5: 4, 0, 3 becomes 0, 1, 4. That is rotation 1, the next start
  // tried.
  const Case cases[] = {
      {"triangle", {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, {2, 0, 1}},
      {"pentagon", RegularPolygon(5, 256), {4, 0, 3, 3, 0, 1, 3, 1, 2}},
      {"heptagon", RegularPolygon(7, 256), {6, 0, 5, 5, 0, 1, 5, 1, 4, 4, 1, 2, 4, 2, 3}},
      // Points 1, 2 and 3 almost on a line: rotation 0 ends with the thin triangle 3, 1, 2.
      {"pentagon with a thin first rotation",
       {{0, 0, 0}, {100, 0, 0}, {100.05f, 50, 0}, {100, 100, 0}, {0, 100, 0}},
       {0, 1, 4, 4, 1, 2, 4, 2, 3}},
      {"thin triangle", {{0, 0, 0}, {100, 0, 0}, {200, 0.01f, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counters run on from case to case, so each case is measured against its own snapshot.
    SurfaceOutputCounts before = GetSurfaceOutputCounts();
    int n = static_cast<int>(c.points.size());
    LevelSurface* s = PolygonSurface(c.points);
    OutputAsStrip(s);
    SurfaceOutputCounts after = GetSurfaceOutputCounts();
    if (c.strip.empty()) {
      // A fan adds one centre vertex and makes a triangle per edge: the thin triangle ends with 4
      // vertices and 9 indexes.
      EXPECT_EQ(after.fanFaces, before.fanFaces + 1);
      EXPECT_EQ(s->numVerts, n + 1);
      EXPECT_EQ(s->numIndexes, 3 * n);
      continue;
    }
    EXPECT_EQ(after.stripFaces, before.stripFaces + 1);
    EXPECT_EQ(after.fanFaces, before.fanFaces);
    // An unchanged vertex count shows that no centre was added.
    EXPECT_EQ(s->numVerts, n);
    EXPECT_EQ(Indexes(s), c.strip);
    float area = 0;
    for (int i = 0; i < n; i++) {
      const Vec3& a = c.points[i];
      const Vec3& b = c.points[(i + 1) % n];
      area += 0.5f * (a[0] * b[1] - b[0] * a[1]);
    }
    EXPECT_NEAR(TriangleAreaSum(s), std::fabs(area), std::fabs(area) * 1e-4);
  }
}

TEST_F(Emission, PointReferencesReachBothSidesNearAPlane) {
  Node* front = Leaf(false);
  Node* back = Leaf(false);
  Tree* tree = TreeWith(Split({1, 0, 0}, 0, front, back));
  // The return value is the number of leafs that gained the reference. A point 0.05 in front of
  // the plane counts as touching both sides, while one 5 units away reaches the front leaf alone.
  EXPECT_EQ(AddPointRef(0, {0.05f, 0, 0}, tree->headNode), 2);
  EXPECT_EQ(AddPointRef(0, {0.05f, 0, 0}, tree->headNode), 0);  // already listed
  EXPECT_EQ(AddPointRef(1, {5, 0, 0}, tree->headNode), 1);
  // New references go to the head of a leaf's list, so the front leaf shows surface 1 and the back
  // leaf still shows surface 0.
  EXPECT_EQ(front->surfaceRefs->outputNumber, 1);
  EXPECT_EQ(back->surfaceRefs->outputNumber, 0);
  FreeTree(tree);
}

TEST_F(Emission, TreeNodesInPreOrderAndLeafsWithMapBrushNumbers) {
  ShaderInfo* wall = Shader("wall");
  Brush* a = Box({-64, 0, 0}, {64, 64, 64}, wall);
  Brush* b = Box({0, 128, 0}, {64, 192, 64}, wall);
  Entity* e = EntityWith({a, b});
  StartLevelOutput();
  BeginModel(e);
  // Brush numbers follow the entity's brush order, and each box adds six sides.
  EXPECT_EQ(a->outputNumber, 0);
  EXPECT_EQ(b->outputNumber, 1);
  EXPECT_EQ(level.numBrushSides, 12);

  // x = 0 splits; its front has a y = 100 node. Brush a is split across x = 0.
  Node* frontFront = Leaf(false);
  Node* frontBack = Leaf(true);
  Node* back = Leaf(false);
  Tree* tree = TreeWith(Split({1, 0, 0}, 0, Split({0, 1, 0}, 100, frontFront, frontBack), back));
  for (Node* leaf : {frontBack, back}) {
    // Each leaf gets its own copy of brush a, as a split would leave it. Both copies must still be
    // written as map brush 0 and not as new brushes.
    Brush* piece = DuplicateBrush(a);
    piece->next = leaf->brushList;
    leaf->brushList = piece;
  }
  // The point lies behind x = 0, so the reference ends up in the leaf called back, which is
  // written as leaf 3.
  AddPointRef(0, {-10, 10, 10}, tree->headNode);
  EndModel(tree->headNode);

  EXPECT_EQ(level.numNodes, 2);
  // A child of zero or more is a node number; a negative child stands for leaf -(child + 1), so -4
  // is leaf 3 and -2 is leaf 1.
  EXPECT_EQ(level.nodes[0].children[0], 1);
  EXPECT_EQ(level.nodes[0].children[1], -4);  // leafs 1, 2 below node 1, then 3
  EXPECT_EQ(level.nodes[1].children[0], -2);
  EXPECT_EQ(level.nodes[1].children[1], -3);
  // The tree has three leafs, but their numbers start at 1, so the count includes a leaf 0 ahead
  // of them.
  EXPECT_EQ(level.numLeafs, 4);
  EXPECT_EQ(level.leafs[2].numLeafBrushes, 1);
  EXPECT_EQ(level.leafs[3].numLeafBrushes, 1);
  EXPECT_EQ(level.leafBrushes[level.leafs[3].firstLeafBrush], 0);
  EXPECT_EQ(level.leafs[3].numLeafSurfaces, 1);
  EXPECT_EQ(level.leafs[2].numLeafSurfaces, 0);  // opaque
  EXPECT_EQ(level.numModels, 1);
  EXPECT_EQ(level.models[0].numBrushes, 2);
  EXPECT_FLOAT_EQ(level.models[0].mins[0], -64);
  FreeTree(tree);

  // A brush model: one leaf, no node, head reference -(leaf + 1).
  Brush* door = Box({0, 0, 0}, {8, 64, 96}, wall);
  Entity* doorEntity = EntityWith({door});
  BeginModel(doorEntity);
  Tree* single = TreeWith(Leaf(false));
  single->headNode->brushList = DuplicateBrush(door);
  // Called directly to see the head reference it returns. The next leaf is number 4, which gives
  // -5, and no node is added.
  EXPECT_EQ(WriteDrawNodes_r(single->headNode), -5);
  EXPECT_EQ(level.numNodes, 2);
  // Brush numbers continue across models: the world used 0 and 1, so the door is brush 2.
  EXPECT_EQ(level.leafBrushes[level.leafs[4].firstLeafBrush], 2);
  FreeTree(single);
}

TEST_F(Emission, ShaderNamesShareEntriesIgnoringCase) {
  ShaderInfo* upper = Shader("textures/base/Floor");
  ShaderInfo* lower = Shader("textures/base/floor");
  upper->surfaceFlags = SURF_SLICK;
  // The first call creates entry 0 with the slick flag, and the name that differs in case finds
  // the same entry. A null shader gets an entry of its own under the name "noshader".
  EXPECT_EQ(OutputShaderIndex(upper), 0);
  EXPECT_EQ(OutputShaderIndex(lower), 0);
  EXPECT_EQ(OutputShaderIndex(nullptr), 1);
  EXPECT_STREQ(level.shaders[1].shader, "noshader");
  EXPECT_EQ(level.shaders[0].surfaceFlags, SURF_SLICK);
  EXPECT_EQ(level.numShaders, 2);
}

TEST_F(Emission, VertexAlphaAndFlaresTakeTheFaceFog) {
  ShaderInfo* shader = Shader("model");
  DrawSurf* model = NewDrawSurf();
  model->shader = shader;
  model->isModel = true;
  AllocDrawSurfVerts(model, 3);
  model->verts[0].color[3] = 128;
  model->numIndexes = 3;
  model->indexes = new int[3]{0, 1, 2};
  WriteModelSurface(model);
  // A model surface keeps the alpha of its vertices, while the colour is written as full white.
  EXPECT_EQ(level.drawVerts[0].color[3], 128);
  EXPECT_EQ(level.drawVerts[0].color[0], 255);
  EXPECT_EQ(level.drawSurfaces[0].surfaceType, SURFACE_TRIANGLES);

  // The same record is written again as a 3 by 1 patch. Its vertices start at 3, behind the
  // model's three, and the alpha of 128 must now come out as 255.
  model->isModel = false;
  model->isPatch = true;
  model->patchWidth = 3;
  model->patchHeight = 1;
  WritePatchSurface(model);
  EXPECT_EQ(level.drawVerts[3].color[3], 255);
  EXPECT_EQ(level.drawSurfaces[1].patchWidth, 3);

  ShaderInfo* lamp = Shader("lamp");
  strcpy(lamp->flareShader, "flares/lamp");
  lamp->color = {1, 0.5f, 0};
  DrawSurf* face = NewDrawSurf();
  face->shader = lamp;
  face->fogNum = -1;
  AllocDrawSurfVerts(face, 4);
  const float corners[4][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
  for (int i = 0; i < 4; i++) {
    face->verts[i].xyz[0] = corners[i][0];
    face->verts[i].xyz[1] = corners[i][1];
  }
  // This third vector is the face normal. The flare sits at the middle of the corners, (32, 32,
  // 0), moved 2 units along it, which gives z = 2.
  face->lightmapVecs[2] = {0, 0, 1};
  DrawSurf* flare = MakeFlareSurf(face);
  EXPECT_TRUE(flare->isFlare);
  EXPECT_FLOAT_EQ(flare->lightmapOrigin[0], 32);
  EXPECT_FLOAT_EQ(flare->lightmapOrigin[2], 2);
  WriteFlareSurface(flare);
  const LevelSurface& out = level.drawSurfaces[2];
  EXPECT_EQ(out.surfaceType, SURFACE_FLARE);
  EXPECT_EQ(out.fogNum, -1);  // the face's: a level without fog has no fog 0
  // A flare has no vertices; its colour travels in the first lightmap vector, so the lamp's green
  // of 0.5 is found there.
  EXPECT_FLOAT_EQ(out.lightmapVecs[0][1], 0.5f);
  EXPECT_EQ(out.numVerts, 0);
}

TEST_F(Emission, FilteringAnEntityWritesFacesAndFlares) {
  ShaderInfo* lamp = Shader("lamp");
  strcpy(lamp->flareShader, "flares/lamp");
  Brush* b = Box({0, 0, 8}, {64, 64, 72}, lamp);
  Entity* e = EntityWith({b});
  StartLevelOutput();
  BeginModel(e);
  Tree* tree = FloorTree();
  // Order matters from here: clipping makes the faces, lightmaps are allocated for them, and
  // filtering writes them to the level before EndModel writes the leafs that list them.
  ClipSidesIntoTree(e, tree);
  AllocateLightmaps(e, 16);
  FilterDrawsurfsIntoTree(e, tree);
  EndModel(tree->headNode);
  // Six faces, then the six flares they made, each facing the way its face does.
  EXPECT_EQ(level.numDrawSurfaces, 12);
  // Flare 6 + i belongs to face i because the flares come out in the order of their faces.
  for (int i = 0; i < 6; i++) {
    const LevelSurface &face = level.drawSurfaces[i], &flare = level.drawSurfaces[6 + i];
    EXPECT_EQ(flare.surfaceType, SURFACE_FLARE);
    EXPECT_EQ(flare.lightmapNum, -1);
    Vec3 normal = {flare.lightmapVecs[2][0], flare.lightmapVecs[2][1], flare.lightmapVecs[2][2]};
    EXPECT_FLOAT_EQ(VectorLength(normal), 1.0f) << i;
    for (int k = 0; k < 3; k++) EXPECT_EQ(flare.lightmapVecs[2][k], face.lightmapVecs[2][k]) << i;
  }
  EXPECT_EQ(level.leafs[1].numLeafSurfaces, 12);
  EXPECT_EQ(level.leafSurfaces[level.leafs[1].firstLeafSurface], 11);  // most recent first
  TempDir dir;
  FinishLevelOutput(dir / "box.bsp");
  std::vector<std::string> problems = CheckLevelFile(dir / "box.bsp");
  // front() on an empty vector is undefined, but the streamed message is evaluated only when the
  // expectation fails, and then the list has an entry.
  EXPECT_TRUE(problems.empty()) << problems.front();
  FreeTree(tree);
}

TEST_F(Emission, ModelNumbersAndLightStyles) {
  struct EntityCase {
    const char* classname;
    const char* targetname;
    bool brushes;
    const char* model;
    const char* style;
  };
  // Model numbers count entities with brushes after the world, so func_plat gets *2 although it is
  // entity 5. Styles start at 32 and go to named entities whose classname begins with "light" in
  // either case, which lets "lightning" in and leaves info_null out. Equal target names share a
  // style, but "A" differs from "a" and gets 34.
  const EntityCase cases[] = {
      {"worldspawn", "", true, "", ""},     {"func_door", "", true, "*1", ""}, {"light", "a", false, "", "32"},
      {"Light_spot", "b", false, "", "33"}, {"info_null", "a", false, "", ""}, {"func_plat", "", true, "*2", ""},
      {"light", "a", false, "", "32"},      {"light", "", false, "", ""},      {"lightning", "A", false, "", "34"},
  };
  // Stands in for real brushes: a non-null list is enough to mark an entity as a brush model.
  Brush dummy = {};
  for (const EntityCase& s : cases) {
    Entity* e = AllocEntity();
    PutKeyValue(e, "classname", s.classname);
    if (s.targetname[0]) PutKeyValue(e, "targetname", s.targetname);
    if (s.brushes) e->brushes = &dummy;
  }
  AssignModelNumbers();
  AssignLightStyles();
  for (int i = 0; i < entityTable.numEntities; i++) {
    // Entity i matches case i only if the entity table was empty when the test began.
    EXPECT_STREQ(GetKeyValue(&entityTable.entities[i], "model"), cases[i].model) << i;
    EXPECT_STREQ(GetKeyValue(&entityTable.entities[i], "style"), cases[i].style) << i;
    // The dummy lives on this function's stack, so the table must not keep a pointer to it after
    // the test returns.
    entityTable.entities[i].brushes = nullptr;
  }
}

void ThirtyThreeSwitchedLights(void*) {
  ResetEntities();
  AllocEntity();
  for (int i = 0; i < 33; i++) {
    Entity* e = AllocEntity();
    PutKeyValue(e, "classname", "light");
    // The names must differ, because lights with the same target name share one style and would
    // never reach the limit.
    PutKeyValue(e, "targetname", ("t" + std::to_string(i)).c_str());
  }
  AssignLightStyles();
}

TEST_F(Emission, TooManySwitchedLightsIsFatal) {
  RunResult r = RunInChild(ThirtyThreeSwitchedLights, nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("stylenum == MAX_SWITCHED_LIGHTS"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace surfacetest

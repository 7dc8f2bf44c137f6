// The world's tree steps on small rooms: sealed, leaking, empty, areaportals, detail.
#include <gtest/gtest.h>

#include "compiler/tree/treestate.h"
#include "tests/compiler/tree/treefixture.h"

namespace {

using namespace treefixture;

// The middle of the 256-unit room and 64 above its floor, so it lies in the open and can start the
// flood.
const PointEntity kPlayer = {"info_player_start", {128, 128, 64}};

class World : public TreeTest {};

TEST_F(World, SealedBoxWritesPortalFileWithConsistentClusters) {
  MakeWorld(BoxRoom(false), {kPlayer});
  // Has to exist before the compile runs, or the messages checked below would not be captured.
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  EXPECT_TRUE(r.sealed);
  EXPECT_EQ(r.leakLine, nullptr);
  EXPECT_FALSE(FileExists(bspOptions.source + ".lin"));
  CheckTreeAndPortals(r.tree, true);
  ASSERT_TRUE(FileExists(bspOptions.source + ".prt"));
  PortalFile prt = ReadPortalFile(bspOptions.source + ".prt");
  // The header in the file must agree with the counters in memory, while ReadPortalFile has
  // already checked it against the lines.
  EXPECT_EQ(prt.clusters, treeState.numVisClusters);
  EXPECT_EQ(prt.portals, treeState.numVisPortals);
  EXPECT_EQ(prt.faces, treeState.numVisFaces);
  EXPECT_GT(prt.clusters, 0);
  // A portal line holds the point count, two clusters and the hint flag before its first point, so
  // " 0 (" means the flag is clear. No brush here is a hint.
  for (const std::string& line : prt.portalLines) EXPECT_NE(line.find(" 0 ("), std::string::npos) << line;
  EXPECT_NE(out.text().find("leafs filled\n"), std::string::npos);
  // One room: every open leaf of the final tree has an area, no warnings.
  EXPECT_EQ(out.text().find("WARNING"), std::string::npos) << out.text();
  std::vector<Node*> leafs;
  int interior = 0;
  CollectLeafs(r.tree->headNode, leafs, interior);
  for (Node* leaf : leafs) {
    if (!leaf->opaque) {
      EXPECT_GE(leaf->area, 0);
    }
  }
  ReleaseTree(r.tree);
}

TEST_F(World, SealedBoxGivesTheSameFilesTwice) {
  std::string first;
  for (int run = 0; run < 2; run++) {
    // Planes, entities and tree state are all cleared so both runs start alike. On the first pass
    // there is nothing to release.
    ResetPlanes();
    ReleaseWorld();
    ResetTreeState();
    MakeWorld(BoxRoom(false), {kPlayer});
    CaptureOutput out;
    WorldResult r = CompileWorldTree();
    ReleaseTree(r.tree);
    std::string text = ReadTextFile(bspOptions.source + ".prt");
    if (run == 0)
      first = text;
    else
      EXPECT_EQ(text, first);
  }
}

TEST_F(World, BoxWithHoleLeaksAndTheLineRunsThroughTheHole) {
  MakeWorld(BoxRoom(true), {kPlayer});
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  EXPECT_FALSE(r.sealed);
  EXPECT_NE(out.text().find("entity reached from outside -- no filling\n"), std::string::npos);
  EXPECT_FALSE(FileExists(bspOptions.source + ".prt"));
  // Clusters are numbered for a leaking world too, so they can be checked here.
  CheckTreeAndPortals(r.tree, true);

  std::vector<Vec3> line = ReadLeakLine(bspOptions.source + ".lin");
  ASSERT_GE(line.size(), 2u);
  // Starts on the outer box (8 outside the faces' bounds -8..264), ends at the entity.
  const Vec3& first = line.front();
  bool onOuterBox = false;
  // The bounds -8..264 widened by 8 give -16 and 272. Both are exact in a float, so plain equality
  // works.
  for (int i = 0; i < 3; i++) onOuterBox |= first[i] == -16.0f || first[i] == 272.0f;
  EXPECT_TRUE(onOuterBox) << first[0] << " " << first[1] << " " << first[2];
  EXPECT_TRUE(VectorsEqual(line.back(), kPlayer.origin));
  // The leading line break shows that the entity's point stands on a line of its own after the
  // first one.
  EXPECT_NE(ReadTextFile(bspOptions.source + ".lin").find("\n128.000000 128.000000 64.000000\n"), std::string::npos);
  // Every segment lies in an open leaf, so it crosses the wall's middle only inside the hole.
  int crossings = 0;
  for (size_t i = 0; i + 1 < line.size(); i++) {
    // The wall spans x 256..264, so 260 is its middle and the signs of a and b tell the side of
    // each end. An end exactly at 260 counts as outside, so a line with a point there is not
    // counted twice.
    float a = line[i][0] - 260, b = line[i + 1][0] - 260;
    if ((a < 0) == (b < 0)) continue;
    crossings++;
    // The signs differ, so a - b is not zero. From x 272 to x 128, a is 12 and b is -132, so t is
    // 12 / 144 and the crossing lies a twelfth of the way along.
    float t = a / (a - b);
    for (int k = 1; k < 3; k++) {
      float c = line[i][k] + t * (line[i + 1][k] - line[i][k]);
      EXPECT_GE(c, 112.0f);
      EXPECT_LE(c, 144.0f);
    }
  }
  // The line runs from the outside to the entity and so passes the wall once. A count of zero
  // would mean the range checks above never ran.
  EXPECT_EQ(crossings, 1);
  char expected[32];
  // %5i pads the count to five places, so the expected text includes the leading spaces.
  std::snprintf(expected, sizeof(expected), "%5i point linefile\n", static_cast<int>(line.size()));
  EXPECT_NE(out.text().find(expected), std::string::npos);

  // The polyline for the editor holds the same points.
  ASSERT_NE(r.leakLine, nullptr);
  SendFeedbackElement(r.leakLine);
  std::string document = FeedbackDocumentText();
  size_t points = 0;
  // Each search starts one character past the last hit, or it would find the same tag forever.
  for (size_t at = document.find("<point>"); at != std::string::npos; at = document.find("<point>", at + 1)) points++;
  EXPECT_EQ(points, line.size());
  ReleaseTree(r.tree);
}

TEST_F(World, BoxWithoutEntitiesIsNotSealedAndWritesNoLeakLine) {
  // An entity at the exact origin is no flood source either.
  MakeWorld(BoxRoom(false), {{"light", {0, 0, 0}}});
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  EXPECT_FALSE(r.sealed);
  // FloodEntities returns false for two different reasons, and the message tells them apart: here
  // nothing started a flood, while a leak reports an entity reached from outside.
  EXPECT_NE(out.text().find("no entities in open -- no filling\n"), std::string::npos);
  // CompileWorldTree still calls LeakFile for any unsealed world, so this checks that LeakFile
  // itself gives no line and writes no file when there was no flood.
  EXPECT_EQ(r.leakLine, nullptr);
  EXPECT_FALSE(FileExists(bspOptions.source + ".lin"));
  EXPECT_FALSE(FileExists(bspOptions.source + ".prt"));
  CheckTreeAndPortals(r.tree, true);
  ReleaseTree(r.tree);
}

TEST_F(World, EntityInsideSolidFloodsNothing) {
  // The -x wall fills x -8..0, so x -4 puts the light in the middle of it.
  MakeWorld(BoxRoom(false), {{"light", {-4, 128, 128}}});
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  EXPECT_FALSE(r.sealed);
  EXPECT_NE(out.text().find("    0 flooded leafs\n"), std::string::npos);
  EXPECT_NE(out.text().find("no entities in open -- no filling\n"), std::string::npos);
  ReleaseTree(r.tree);
}

TEST_F(World, EntityNextToTheOutsideGivesATwoPointLine) {
  // A lone block: the entity's leaf touches the outer box directly.
  MakeWorld({{{0, 0, 0}, {64, 64, 64}}}, {{"light", {70, 32, 31}}});
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  EXPECT_FALSE(r.sealed);
  std::vector<Vec3> line = ReadLeakLine(bspOptions.source + ".lin");
  // The first point lies on the way in from the outer box and the second is the entity itself.
  // With no leaf between them, there is nothing else to record.
  ASSERT_EQ(line.size(), 2u);
  EXPECT_TRUE(VectorsEqual(line[1], {70, 32, 31}));
  EXPECT_NE(out.text().find("    2 point linefile\n"), std::string::npos);
  SendFeedbackElement(r.leakLine);
  ReleaseTree(r.tree);
}

TEST_F(World, LeakWalkStopsWhenNoNeighbourIsCloser) {
  MakeWorld(BoxRoom(true), {kPlayer});
  CaptureOutput out;
  Brush* brushes = entityTable.entities[0].brushes;
  // The steps are run by hand instead of through CompileWorldTree, because the flood marks must be
  // changed after FloodEntities and before LeakFile.
  Tree* tree = FaceBSP(CollectStructuralFaces(brushes));
  MakeTreePortals(tree);
  FilterStructuralBrushesIntoTree(brushes, tree);
  ASSERT_FALSE(FloodEntities(tree));
  // Break the flood marks: nothing next to the outside is closer than the outside itself.
  std::vector<Node*> leafs;
  int interior = 0;
  CollectLeafs(tree->headNode, leafs, interior);
  for (Node* leaf : leafs) {
    // Leafs the flood did not reach keep their zero. Those it reached all get the same number,
    // which the outside node shares, so no step can lead to a lower one.
    if (leaf->occupied) leaf->occupied = 7;
  }
  tree->outsideNode.occupied = 7;
  FeedbackElement* line = LeakFile(tree, bspOptions.source + ".lin");
  EXPECT_NE(out.text().find("WARNING: LeakFile: no portal leads closer"), std::string::npos);
  // The file is still created, but the walk ended before it had a point to write.
  EXPECT_EQ(ReadTextFile(bspOptions.source + ".lin"), "");
  SendFeedbackElement(line);
  ReleaseTree(tree);
}

// Two rooms side by side; the wall between them has a doorway at y 96..160, z 0..128.
std::vector<BoxSpec> TwoRooms(bool areaportalInDoor) {
  // The rooms span x 0..256 and 264..520, so the +x wall of the first and the -x wall of the
  // second would fill the same 8 units. Both are erased, and one wall with the doorway takes their
  // place.
  std::vector<BoxSpec> boxes = RoomWalls({0, 0, 0}, {256, 256, 256});
  boxes.erase(boxes.begin() + 3);  // the shared wall is built below
  std::vector<BoxSpec> second = RoomWalls({264, 0, 0}, {520, 256, 256});
  second.erase(second.begin() + 2);
  boxes.insert(boxes.end(), second.begin(), second.end());
  boxes.push_back({{256, -8, 0}, {264, 96, 256}});
  boxes.push_back({{256, 160, 0}, {264, 264, 256}});
  boxes.push_back({{256, 96, 128}, {264, 160, 256}});
  // Added last so that a test can find it at the end of the world's brush list.
  if (areaportalInDoor) boxes.push_back({{256, 96, 0}, {264, 160, 128}, CONTENTS_AREAPORTAL});
  return boxes;
}

TEST_F(World, AreaportalInTheDoorwayMakesTwoAreas) {
  MakeWorld(TwoRooms(true), {kPlayer, {"light", {392, 128, 64}}});
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  ASSERT_TRUE(r.sealed);
  EXPECT_EQ(treeState.numAreas, 2);
  // Walks to the last brush, which is the areaportal TwoRooms added. The check of its contents
  // below guards against a change in that order.
  const Brush* portal = entityTable.entities[0].brushes;
  while (portal->next) portal = portal->next;
  ASSERT_EQ(portal->contentFlags, CONTENTS_AREAPORTAL);
  // Which room gets which number depends on the order the leafs are visited, so only the pair is
  // checked, not its order.
  EXPECT_EQ(std::min(portal->portalAreas[0], portal->portalAreas[1]), 0);
  EXPECT_EQ(std::max(portal->portalAreas[0], portal->portalAreas[1]), 1);
  EXPECT_EQ(out.text().find("WARNING"), std::string::npos) << out.text();
  // Each room is one area: the entities' leafs differ.
  std::vector<Node*> leafs;
  int interior = 0;
  CollectLeafs(r.tree->headNode, leafs, interior);
  std::set<int> areas;
  for (Node* leaf : leafs) {
    // Leafs inside the areaportal separate the areas and belong to neither room, so their area is
    // not collected.
    if (!leaf->opaque && !leaf->areaPortal) areas.insert(leaf->area);
  }
  EXPECT_EQ(areas, (std::set<int>{0, 1}));
  CheckTreeAndPortals(r.tree, true);
  // Called for the checks inside it, so the result is dropped.
  ReadPortalFile(bspOptions.source + ".prt");
  ReleaseTree(r.tree);
}

TEST_F(World, OpenDoorwayIsOneArea) {
  MakeWorld(TwoRooms(false), {kPlayer});
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  ASSERT_TRUE(r.sealed);
  // With nothing in the doorway the area flood runs from one room into the other, and both end up
  // with the same number.
  EXPECT_EQ(treeState.numAreas, 1);
  ReleaseTree(r.tree);
}

TEST_F(World, AreaportalTouchingOneAreaIsReported) {
  std::vector<BoxSpec> boxes = BoxRoom(false);
  // The cube hangs in the middle of the room, so open space of the same area surrounds it and no
  // second area can be found.
  boxes.push_back({{96, 96, 96}, {160, 160, 160}, CONTENTS_AREAPORTAL});
  MakeWorld(boxes, {kPlayer});
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  ASSERT_TRUE(r.sealed);
  EXPECT_EQ(treeState.numAreas, 1);
  // The six walls are brushes 0 to 5, which makes the areaportal number 6. It brings a warning
  // only: the world still counts as sealed.
  EXPECT_NE(out.text().find("WARNING: areaportal brush 6 doesn't touch two areas\n"), std::string::npos) << out.text();
  ReleaseTree(r.tree);
}

TEST_F(World, DetailBrushDoesNotSplitTheTree) {
  // The results leave through references because ASSERT_TRUE returns from the enclosing function
  // without a value, so the lambda has to return void.
  auto compile = [&](bool pillar, int& leafs, int& clusters, std::string& prt) {
    std::vector<BoxSpec> boxes = BoxRoom(false);
    if (pillar) boxes.push_back({{100, 100, 0}, {140, 140, 256}, CONTENTS_SOLID | CONTENTS_DETAIL, true});
    MakeWorld(boxes, {kPlayer});
    CaptureOutput out;
    WorldResult r = CompileWorldTree();
    ASSERT_TRUE(r.sealed);
    std::vector<Node*> all;
    int interior = 0;
    CollectLeafs(r.tree->headNode, all, interior);
    leafs = static_cast<int>(all.size());
    clusters = treeState.numVisClusters;
    prt = ReadTextFile(bspOptions.source + ".prt");
    if (pillar) {
      // The pillar sits in the leafs it fills, and no node splits on its sides.
      int holding = 0;
      for (Node* leaf : all) {
        // Adds one for each leaf that lists a detail brush. The pillar may lie in several leafs,
        // so the test asks only for more than zero.
        for (Brush* b = leaf->brushList; b; b = b->next) holding += b->isDetail;
      }
      EXPECT_GT(holding, 0);
      const Brush* last = entityTable.entities[0].brushes;
      while (last->next) last = last->next;
      std::set<int> pillarPlanes;
      // Clearing the lowest bit turns each side's plane into the even number that nodes store.
      // Without it, a side on the odd plane of its pair would never match a node.
      for (int i = 0; i < last->sideCount; i++) {
        // Its top and bottom lie on the floor and the ceiling; its four walls are its own.
        if (planeTable.mapPlanes[last->sides[i].planeNum].normal[2] == 0)
          pillarPlanes.insert(last->sides[i].planeNum & ~1);
      }
      // The walls at x 100 and 140 and y 100 and 140 give four distinct planes. With fewer, the
      // search below could pass while missing a wall.
      ASSERT_EQ(pillarPlanes.size(), 4u);
      std::vector<Node*> stack = {r.tree->headNode};
      while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->planeNum == -1) continue;
        EXPECT_EQ(pillarPlanes.count(n->planeNum), 0u);
        stack.push_back(n->children[0]);
        stack.push_back(n->children[1]);
      }
    }
    ReleaseTree(r.tree);
    // Empties the entity table, so the second call does not add its world behind the first one,
    // which CompileWorldTree would find at entity 0.
    ReleaseWorld();
  };
  int leafsPlain, clustersPlain, leafsPillar, clustersPillar;
  std::string prtPlain, prtPillar;
  compile(false, leafsPlain, clustersPlain, prtPlain);
  compile(true, leafsPillar, clustersPillar, prtPillar);
  EXPECT_EQ(leafsPillar, leafsPlain);
  EXPECT_EQ(clustersPillar, clustersPlain);
  // Comparing the whole text is stricter than comparing counts: the same clusters, portals and
  // points must appear in the same order.
  EXPECT_EQ(prtPillar, prtPlain);
}

TEST_F(World, HintFaceMarksItsNodeAndPortalLine) {
  std::vector<BoxSpec> boxes = BoxRoom(false);
  // The brush has no contents and spans the room's full y and z, so only its faces at x 120 and
  // 136 lie inside the open space.
  boxes.push_back({{120, 0, 0}, {136, 256, 256}, 0, false, SURF_HINT | SURF_NODRAW});
  MakeWorld(boxes, {kPlayer});
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  ASSERT_TRUE(r.sealed);
  PortalFile prt = ReadPortalFile(bspOptions.source + ".prt");
  // The hint brush cuts the room in three: both portals lie on its faces and carry the flag.
  ASSERT_EQ(prt.portalLines.size(), 2u);
  for (const std::string& line : prt.portalLines) {
    std::istringstream words(line);
    int n, a, b, hint;
    char paren;
    float x;
    // Reads up to the x of the first point. Both portals lie in planes of constant x, so one point
    // is enough to tell which face a portal is on.
    words >> n >> a >> b >> hint >> paren >> x;
    EXPECT_EQ(hint, 1) << line;
    EXPECT_TRUE(x == 120 || x == 136) << line;
  }
  ReleaseTree(r.tree);
}

}  // namespace

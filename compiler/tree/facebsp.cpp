/*
 * Turns brush sides into a list of faces and builds a BSP tree from it. FaceBSP measures the
 * faces, refuses a grid that is too fine, and starts the recursion, which picks a plane for each
 * node, sorts or cuts the faces to its two sides and stops where no plane is found. Grid lines are
 * used up before face planes. Each face belongs to one list at a time, so the caller must not
 * touch its list after FaceBSP. ReadBlockSize has to run earlier for the map's own grid size to
 * count.
 */
#include "compiler/tree/facebsp.h"

#include <cmath>
#include <cstdlib>

#include "common/console.h"
#include "common/entities.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/shaders/shaders.h"
#include "compiler/tree/splitchoice.h"
#include "compiler/tree/tree.h"

namespace {

// Crossing faces are cut with this tolerance.
constexpr float kFaceClipEpsilon = 0.2f;

// The face gets its own copy of the winding, so it can be freed without touching the brush side.
TreeFace* NewFace(const Winding* w, int planeNum, bool hint) {
  TreeFace* f = new TreeFace();
  f->planeNum = planeNum;
  f->hint = hint;
  f->winding = DuplicateWinding(w);
  return f;
}

void ReleaseFace(TreeFace* f) {
  FreeWinding(f->winding);
  delete f;
}

TreeFace* CollectFaces(const Brush* brushes, bool visibleHulls) {
  TreeFace* list = nullptr;
  for (const Brush* b = brushes; b; b = b->next) {
    if (b->isDetail) continue;
    for (int i = 0; i < b->sideCount; i++) {
      const BrushSide& side = b->sides[i];
      const Winding* w = visibleHulls ? side.visibleHull : side.winding;
      if (!w) continue;
      // Clearing the lowest bit turns 7 into 6, so faces on either orientation of a plane are used
      // up by the same split.
      TreeFace* f = NewFace(w, side.planeNum & ~1, (side.surfaceFlags & SURF_HINT) != 0);
      f->next = list;
      list = f;
    }
  }
  return list;
}

// The grid line above mins on the axis when the node reaches past it.
bool GridSplit(const Node* node, int axis, int& planeNum) {
  if (treeState.blockSize <= 0) return false;
  double size = treeState.blockSize;
  // Adding 1 after the floor gives the first line strictly above mins: with size 1024, mins of 100
  // gives 1024 and mins of -1024 gives 0. A child that begins on a line therefore does not choose
  // that line again.
  double boundary = size * (std::floor(static_cast<double>(node->mins[axis]) / size) + 1.0);
  // The line must lie strictly inside the node; written as a negation, the test also refuses a
  // bound that is not a number.
  if (!(static_cast<double>(node->maxs[axis]) > boundary)) return false;
  Vec3 normal = {0, 0, 0};
  normal[axis] = 1.0f;
  float dist = static_cast<float>(boundary);
  planeNum = FloatPlane(normal, dist);
  return true;
}

// The grid cuts the bounds into blocks before any face splits, each cut one level deeper than
// the one before it on that axis. A block size far too small for the map would build a tree
// deeper than the stack and with more nodes than a level holds: refuse it before building.
constexpr double kMaxGridLines = 4096;

void CheckGridSize(const Vec3& mins, const Vec3& maxs) {
  if (treeState.blockSize <= 0) return;
  double size = treeState.blockSize, lines[2] = {0, 0};
  for (int axis = 0; axis < 2; axis++) {
    // Counts the lines strictly inside the bounds. From -1000 to 3000 with size 1024, first is 0
    // and last is 2, which makes 3 lines and 4 blocks. When no line lies inside, last is below
    // first and the count stays 0.
    double first = std::floor(static_cast<double>(mins[axis]) / size) + 1.0;
    double last = std::ceil(static_cast<double>(maxs[axis]) / size) - 1.0;
    if (last >= first) lines[axis] = last - first + 1.0;
  }
  double blocks = (lines[0] + 1.0) * (lines[1] + 1.0);
  // Lines and blocks are limited separately, because a long strip one block wide has few blocks
  // for the depth of its tree.
  if (lines[0] + lines[1] > kMaxGridLines || blocks > MAX_MAP_NODES) {
    FatalError(
        "\"_blocksize\" %i cuts the world (%.0f x %.0f units) into %.0f x %.0f blocks, more than a level "
        "holds: use a larger block size, or 0 for no grid",
        treeState.blockSize, static_cast<double>(maxs[0] - mins[0]), static_cast<double>(maxs[1] - mins[1]),
        lines[0] + 1.0, lines[1] + 1.0);
  }
}

void BuildTreeFromFaces_r(Node* node, TreeFace* faces) {
  bool hint = false;
  int planeNum = ChooseSplitPlane(node, faces, hint);
  if (planeNum == -1) {
    node->planeNum = -1;
    treeState.faceLeafs++;
    return;
  }
  node->planeNum = planeNum;
  node->hint = hint;
  const Plane& plane = planeTable.mapPlanes[planeNum];

  TreeFace* childLists[2] = {nullptr, nullptr};
  // The next pointer is read first, because the face may be freed or relinked into a child list
  // before the loop moves on.
  for (TreeFace* f = faces; f;) {
    TreeFace* next = f->next;
    // Faces in the split plane are used up here, so a split by a face plane leaves its children
    // one plane fewer to choose from. This is what ends the recursion.
    if (f->planeNum == planeNum) {
      ReleaseFace(f);
      f = next;
      continue;
    }
    int side = ClassifyTreeFace(f, plane);
    if (side == SIDE_CROSS) {
      Winding* parts[2] = {nullptr, nullptr};
      ClipWinding(f->winding, plane.normal, plane.dist, kFaceClipEpsilon, &parts[0], &parts[1]);
      for (int i = 0; i < 2; i++) {
        if (!parts[i]) continue;
        // The piece takes over the clipped winding directly; NewFace would copy it and leave this
        // one to be freed. Its bounds start as unknown and are not inherited from the uncut face.
        TreeFace* piece = new TreeFace();
        piece->planeNum = f->planeNum;
        piece->hint = f->hint;
        piece->winding = parts[i];
        piece->next = childLists[i];
        childLists[i] = piece;
      }
      ReleaseFace(f);
    } else if (side == SIDE_FRONT || side == SIDE_BACK) {
      int i = side == SIDE_FRONT ? 0 : 1;
      f->next = childLists[i];
      childLists[i] = f;
    } else {
      ReleaseFace(f);
    }
    f = next;
  }

  for (int i = 0; i < 2; i++) {
    Node* child = NewNode();
    child->parent = node;
    child->mins = node->mins;
    child->maxs = node->maxs;
    node->children[i] = child;
  }
  // Only a plane whose normal is exactly +1 on an axis tightens the bounds; after any other plane
  // both children keep the node's box. Grid splitting depends on this step: without it a child
  // would find the same line again and recurse without end.
  for (int axis = 0; axis < 3; axis++) {
    if (plane.normal[axis] == 1.0f) {
      node->children[0]->mins[axis] = plane.dist;
      node->children[1]->maxs[axis] = plane.dist;
      break;
    }
  }
  BuildTreeFromFaces_r(node->children[0], childLists[0]);
  BuildTreeFromFaces_r(node->children[1], childLists[1]);
}

}  // namespace

void ReadBlockSize(const Entity* world) {
  const char* value = GetKeyValue(world, "_blocksize");
  // An empty value keeps the block size that treeState already holds.
  if (!value[0]) return;
  int size = std::atoi(value);
  if (size < 0)
    FatalError("\"_blocksize\" is %i: the grid block size must not be negative (0 turns the grid off)", size);
  treeState.blockSize = size;
  Print("block size = %i\n", treeState.blockSize);
}

TreeFace* CollectStructuralFaces(const Brush* brushes) { return CollectFaces(brushes, false); }

TreeFace* CollectVisibleFaces(const Brush* brushes) { return CollectFaces(brushes, true); }

void ReleaseFaceList(TreeFace* faces) {
  while (faces) {
    TreeFace* next = faces->next;
    ReleaseFace(faces);
    faces = next;
  }
}

int ChooseSplitPlane(const Node* node, TreeFace* faces, bool& hint) {
  hint = false;
  // Only x and y have grid lines, so the blocks are columns over the full height. A grid plane
  // leaves hint false.
  for (int axis = 0; axis < 2; axis++) {
    int planeNum;
    if (GridSplit(node, axis, planeNum)) return planeNum;
  }

  TreeFace* best = ChooseSplitFace(faces);
  if (!best) return -1;
  hint = best->hint;
  return best->planeNum;
}

Tree* FaceBSP(TreeFace* faces) {
  PrintMessage(MSG_VERBOSE, "--- FaceBSP ---\n");
  Tree* tree = NewTree();
  int count = 0;
  for (TreeFace* f = faces; f; f = f->next) {
    count++;
    for (int i = 0; i < f->winding->numPoints; i++) ExtendBounds(f->winding->p[i], tree->mins, tree->maxs);
  }
  PrintMessage(MSG_VERBOSE, "%5i faces\n", count);

  // Needs the finished bounds from the loop above and must come before any node is built.
  CheckGridSize(tree->mins, tree->maxs);
  tree->headNode = NewNode();
  tree->headNode->mins = tree->mins;
  tree->headNode->maxs = tree->maxs;
  treeState.faceLeafs = 0;
  BuildTreeFromFaces_r(tree->headNode, faces);
  PrintMessage(MSG_VERBOSE, "%5i leafs\n", treeState.faceLeafs);
  return tree;
}

// Building the BSP tree of the world from brush faces: the face records, the grid block size
// and the split-plane choice.
#pragma once

#include "compiler/geometry/winding.h"
#include "compiler/tree/treestate.h"

struct Brush;
struct Entity;
struct Tree;

// A face offered to the tree builder.
struct TreeFace {
  TreeFace* next;
  int planeNum;  // lowest bit cleared: both orientations of a plane share one number
  bool checked;  // scratch flag of the split choice
  bool hint;
  Winding* winding;  // owned; never changed once the face is made

  // The bounds of the winding's points, found when first needed (splitchoice.h).
  bool boundsKnown;
  bool boundsUsable;  // the winding has points, all of them finite
  Vec3 mins, maxs;
};

// Takes the world's "_blocksize" when the key has a value and prints "block size = %i\n".
// A negative value is fatal (it would cut the world forever); 0 means no grid.
void ReadBlockSize(const Entity* world);

// One face per side with a winding of every non-detail brush, the last side of the last brush
// first.
TreeFace* CollectStructuralFaces(const Brush* brushes);
// The same from the sides' visible hulls (sides without one give none).
TreeFace* CollectVisibleFaces(const Brush* brushes);
void ReleaseFaceList(TreeFace* faces);

// The split plane for a node covering node->mins..maxs holding these faces: a grid line first,
// then the best face plane; -1 when there is no face. hint tells whether it came from a hint face.
struct Node;
int ChooseSplitPlane(const Node* node, TreeFace* faces, bool& hint);

// Builds the tree; the faces are consumed.
Tree* FaceBSP(TreeFace* faces);

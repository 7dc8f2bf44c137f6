// The BSP tree of one model: nodes and leafs, the tree itself and the portals between leafs.
#pragma once

#include "compiler/geometry/planes.h"
#include "compiler/geometry/vecmath.h"
#include "compiler/geometry/winding.h"

struct Brush;
struct Entity;
struct Portal;
struct SurfaceRef;

// An interior node or, with planeNum -1, a leaf. A new node is all zero.
struct Node {
  int planeNum;  // the even plane of its pair; -1 marks a leaf
  Node* parent;
  Vec3 mins, maxs;
  Node* children[2];  // 0 in front of the plane, 1 behind
  bool hint;          // the split plane came from a hint face
  int tinyPortals;    // tiny portal fragments dropped next to this node
  Vec3 referencePoint;

  // Leafs only.
  bool opaque;
  bool areaPortal;
  int cluster;
  int area;
  Brush* brushList;         // the brush fragments filling the leaf
  SurfaceRef* surfaceRefs;  // the draw surfaces touching the leaf
  int occupied;             // flood distance, 0 while unreached
  Entity* occupant;         // the entity whose flood reached the leaf first

  Portal* portals;  // the portals bounding the node
};

struct Tree {
  Node* headNode;
  Node outsideNode;  // a leaf standing for everything outside the world
  Vec3 mins, maxs;   // bounds of the faces the tree was built from
};

struct Portal {
  Plane plane;            // the normal points into nodes[0]
  Node* onNode;           // the node whose plane made the portal; null for the outer portals
  Node* nodes[2];         // in front of the plane (0) and behind it (1)
  Portal* nextInNode[2];  // the next portal in the list of nodes[0] and of nodes[1]
  Portal* prevInNode[2];  // the one before it in those lists, null at the head
  Winding* winding;       // owned
  bool hint;
};

Node* NewNode();
// A zeroed tree with reset bounds.
Tree* NewTree();
// Releases every portal (with its winding), every node with its leaf brush list, and the tree.
void ReleaseTree(Tree* tree);

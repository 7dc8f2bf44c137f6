/*
 * Builds the portals, the polygons through which neighbouring leafs touch. Six portals first box
 * in the head node against the outside node. Going down, each split node gets a portal in its own
 * plane between its children, and then its old portals are cut by that plane and passed on to
 * them, so that in the end portals join only leafs and the outside node. A portal hangs in the
 * lists of both its nodes, and a walk along one list must ask at each portal which of its two
 * links to follow.
 */
#include "compiler/tree/portals.h"

#include <memory>

#include "common/console.h"
#include "compiler/geometry/planes.h"
#include "compiler/geometry/winding.h"
#include "compiler/tree/tree.h"
#include "compiler/tree/treestate.h"
#include "feedback/feedback.h"

namespace {

// The outer box lies this far outside the faces.
constexpr float kOuterMargin = 8.0f;
constexpr float kOuterClipEpsilon = 0.1f;
constexpr float kParentClipEpsilon = 0.001f;
constexpr float kNodePortalClipEpsilon = 0.1f;
constexpr float kSplitEpsilon = 0.001f;

Portal* NewPortal() { return new Portal(); }

Plane PlaneRecord(const Vec3& normal, float dist) { return {normal, dist, ClassifyPlaneType(normal), -1}; }

void MakeOuterPortals(Tree* tree) {
  Vec3 bounds[2];
  for (int i = 0; i < 3; i++) {
    bounds[0][i] = tree->mins[i] - kOuterMargin;
    bounds[1][i] = tree->maxs[i] + kOuterMargin;
    // The margin gives even a flat tree some thickness: bounds 0 to 0 become -8 to 8. Bounds still
    // backwards after it, or not a number, are fatal.
    if (!(bounds[0][i] < bounds[1][i])) FatalError("Backwards tree volume");
  }

  Node* outside = &tree->outsideNode;
  outside->planeNum = -1;
  outside->brushList = nullptr;
  outside->portals = nullptr;
  // The outside node must be open, or the entity flood could not mark it and no leak would show.
  outside->opaque = false;

  Portal* portals[6];
  for (int axis = 0; axis < 3; axis++) {
    for (int side = 0; side < 2; side++) {
      Vec3 normal = {0, 0, 0};
      float dist;
      // The normals point into the box: a low side at -8 gets normal +1 and distance -8, a high
      // side at 72 gets -1 and -72. The head node is thus in front of all six planes and is linked
      // as nodes[0].
      if (side == 0) {
        normal[axis] = 1.0f;
        dist = bounds[0][axis];
      } else {
        normal[axis] = -1.0f;
        dist = -bounds[1][axis];
      }
      Portal* p = NewPortal();
      p->plane = PlaneRecord(normal, dist);
      p->winding = BaseWindingForPlane(normal, dist);
      AddPortalToNode(p, tree->headNode, outside);
      portals[axis * 2 + side] = p;
    }
  }
  // Each base winding reaches past the box and is trimmed by the other five planes. This waits for
  // a second loop because it needs all six planes.
  for (int i = 0; i < 6; i++) {
    for (int j = 0; j < 6; j++) {
      if (i == j || !portals[i]->winding) continue;
      ClipWindingInPlace(portals[i]->winding, portals[j]->plane.normal, portals[j]->plane.dist, kOuterClipEpsilon);
    }
  }
}

// Replaces the node's earlier bounds with those of its portal windings. Without any points they
// stay backwards, which is what the volume test in MakeTreePortals_r finds.
void ComputeNodeBounds(Node* node) {
  ResetBounds(node->mins, node->maxs);
  for (Portal* p = node->portals; p;) {
    int side = PortalSide(p, node, "ComputeNodeBounds");
    if (p->winding) {
      for (int i = 0; i < p->winding->numPoints; i++) ExtendBounds(p->winding->p[i], node->mins, node->maxs);
    }
    p = p->nextInNode[side];
  }
}

Winding* NodeSplitWinding(const Node* node) {
  const Plane& plane = planeTable.mapPlanes[node->planeNum];
  Winding* w = BaseWindingForPlane(plane.normal, plane.dist);
  // Climbs to the root and cuts by each ancestor's plane, so only the part inside this node
  // remains. The clip keeps the front side, so for a back child both normal and distance are
  // negated. The winding becomes null when nothing is left.
  for (const Node* n = node; n->parent && w; n = n->parent) {
    const Node* parent = n->parent;
    const Plane& cut = planeTable.mapPlanes[parent->planeNum];
    if (parent->children[0] == n) {
      ClipWindingInPlace(w, cut.normal, cut.dist, kParentClipEpsilon);
    } else {
      ClipWindingInPlace(w, VectorNegate(cut.normal), -cut.dist, kParentClipEpsilon);
    }
  }
  return w;
}

void CutNodePortals_r(Node* node) {
  Winding* w = NodeSplitWinding(node);
  // The node's own portals add limits that no ancestor's plane gives, such as the outer box. Their
  // planes face nodes[0], so they are turned over when this node is nodes[1].
  for (Portal* p = node->portals; p && w;) {
    int side;
    if (p->nodes[0] == node) {
      side = 0;
      ClipWindingInPlace(w, p->plane.normal, p->plane.dist, kNodePortalClipEpsilon);
    } else if (p->nodes[1] == node) {
      side = 1;
      ClipWindingInPlace(w, VectorNegate(p->plane.normal), -p->plane.dist, kNodePortalClipEpsilon);
    } else {
      FatalError("CutNodePortals_r: mislinked portal");
    }
    p = p->nextInNode[side];
  }
  // No winding means the plane misses the node's volume; the children then simply have no portal
  // between them.
  if (!w) return;
  if (IsTinyWinding(w)) {
    treeState.tinyPortals++;
    FreeWinding(w);
    return;
  }
  Portal* portal = NewPortal();
  portal->plane = planeTable.mapPlanes[node->planeNum];
  portal->onNode = node;
  portal->winding = w;
  portal->hint = node->hint;
  // The front child goes in first because the portal's plane faces it, and later clipping relies
  // on that order.
  AddPortalToNode(portal, node->children[0], node->children[1]);
}

// Which of its two lists a neighbouring portal keeps the node in.
int SideInList(const Portal* neighbour, const Node* node) {
  if (neighbour->nodes[0] == node) return 0;
  if (neighbour->nodes[1] == node) return 1;
  FatalError("RemovePortalFromNode: portal not bounding leaf");
}

void NoteTinyFragment(Node* node, const Winding* w) {
  // Only the first fragment sets the point, which lets the warning about a node without a volume
  // say where it was.
  if (node->tinyPortals == 0) node->referencePoint = w->p[0];
  node->tinyPortals++;
}

void SplitNodePortals(Node* node) {
  const Plane& plane = planeTable.mapPlanes[node->planeNum];
  Node* front = node->children[0];
  Node* back = node->children[1];
  for (Portal* p = node->portals; p;) {
    int side = PortalSide(p, node, "SplitNodePortals");
    // The next link and the neighbour must be read now, because unlinking clears both.
    Portal* next = p->nextInNode[side];
    Node* other = p->nodes[!side];
    RemovePortalFromNode(p, p->nodes[0]);
    RemovePortalFromNode(p, p->nodes[1]);

    Winding* frontPart = nullptr;
    Winding* backPart = nullptr;
    ClipWinding(p->winding, plane.normal, plane.dist, kSplitEpsilon, &frontPart, &backPart);
    if (frontPart && IsTinyWinding(frontPart)) {
      NoteTinyFragment(front, frontPart);
      NoteTinyFragment(other, frontPart);
      FreeWinding(frontPart);
      frontPart = nullptr;
      treeState.tinyPortals++;
    }
    if (backPart && IsTinyWinding(backPart)) {
      NoteTinyFragment(back, backPart);
      NoteTinyFragment(other, backPart);
      FreeWinding(backPart);
      backPart = nullptr;
      treeState.tinyPortals++;
    }

    // The child takes the side its parent had, so the portal's plane still faces nodes[0].
    auto link = [side, other](Portal* portal, Node* child) {
      if (side == 0)
        AddPortalToNode(portal, child, other);
      else
        AddPortalToNode(portal, other, child);
    };
    if (!frontPart && !backPart) {
      // Dropped: nothing of it is left on either side. It stays unlinked.
      FreeWinding(p->winding);
      delete p;
    } else if (!frontPart) {
      // The portal keeps its whole winding and only the clipped copy is freed, so a sliver dropped
      // as tiny does not shorten its edge.
      FreeWinding(backPart);
      link(p, back);
    } else if (!backPart) {
      FreeWinding(frontPart);
      link(p, front);
    } else {
      // The copy brings along plane, onNode and hint. Its node slots are empty because the portal
      // was unlinked first, as AddPortalToNode demands, and its winding pointer is replaced so
      // that the two never own the same one.
      Portal* newPortal = NewPortal();
      *newPortal = *p;
      newPortal->winding = backPart;
      FreeWinding(p->winding);
      p->winding = frontPart;
      link(p, front);
      link(newPortal, back);
    }
    p = next;
  }
  node->portals = nullptr;
}

void MakeTreePortals_r(Node* node) {
  ComputeNodeBounds(node);
  if (node->mins[0] >= node->maxs[0]) {
    Print("WARNING: node without a volume\n");
    Print("node has %d tiny portals\n", node->tinyPortals);
    Print("node reference point %1.2f %1.2f %1.2f\n", node->referencePoint[0], node->referencePoint[1],
          node->referencePoint[2]);
  }
  for (int i = 0; i < 3; i++) {
    if (node->mins[i] < -WORLD_EXTENT || node->maxs[i] > WORLD_EXTENT) {
      const Portal* p = node->portals;
      if (p && p->winding) {
        int count = p->winding->numPoints;
        auto points = std::make_unique<float[][3]>(static_cast<size_t>(count));
        for (int j = 0; j < count; j++) {
          for (int k = 0; k < 3; k++) points[j][k] = p->winding->p[j][k];
        }
        FeedbackWinding("WARNING: Node With Unbounded Volume", points.get(), count, false);
      }
      // One report per node is enough, even when several axes are out of range.
      break;
    }
  }
  if (node->planeNum == -1) return;
  // The new portal must be cut first, while the old ones still hang in this node's list and can
  // trim it. It is linked to the children at once, so SplitNodePortals does not meet it.
  CutNodePortals_r(node);
  SplitNodePortals(node);
  MakeTreePortals_r(node->children[0]);
  MakeTreePortals_r(node->children[1]);
}

}  // namespace

void AddPortalToNode(Portal* portal, Node* front, Node* back) {
  if (portal->nodes[0] || portal->nodes[1]) FatalError("AddPortalToNode: allready included");
  Node* nodes[2] = {front, back};
  for (int side = 0; side < 2; side++) {
    Node* node = nodes[side];
    Portal* head = node->portals;
    portal->nodes[side] = node;
    portal->nextInNode[side] = head;
    portal->prevInNode[side] = nullptr;
    // The old head may hold this node in either slot, whichever side the new portal uses, so its
    // back link has to be looked up.
    if (head) head->prevInNode[SideInList(head, node)] = portal;
    node->portals = portal;
  }
}

// Unlinks the portal from the node's list in place: the lists are doubly linked, so a node with
// thousands of portals costs no walk.
void RemovePortalFromNode(Portal* portal, Node* node) {
  int side;
  if (portal->nodes[0] == node)
    side = 0;
  else if (portal->nodes[1] == node)
    side = 1;
  else
    FatalError("RemovePortalFromNode: portal not in leaf");
  Portal* prev = portal->prevInNode[side];
  Portal* next = portal->nextInNode[side];
  // A portal without a predecessor must be the head of the list; otherwise the links are damaged
  // and going on would lose portals.
  if (prev)
    prev->nextInNode[SideInList(prev, node)] = next;
  else if (node->portals == portal)
    node->portals = next;
  else
    FatalError("RemovePortalFromNode: portal not in leaf");
  if (next) next->prevInNode[SideInList(next, node)] = prev;
  // Clearing the slot lets the portal be linked again and makes a second removal from this node
  // fatal.
  portal->nodes[side] = nullptr;
  portal->nextInNode[side] = portal->prevInNode[side] = nullptr;
}

// With result 1 the list goes on at nextInNode[1] and the neighbour is nodes[0]. A node on neither
// side is fatal.
int PortalSide(const Portal* portal, const Node* node, const char* caller) {
  if (portal->nodes[0] == node) return 0;
  if (portal->nodes[1] == node) return 1;
  FatalError("%s: mislinked portal", caller);
}

bool Portal_EntityFlood(const Portal* portal) {
  // Portals of the outer box have no onNode, so a flood using this test stays inside the world,
  // unlike the leak flood.
  if (!portal->onNode) return false;
  // Brush filtering marks only leafs as opaque, so the flag of a split node would give no useful
  // answer.
  if (portal->nodes[0]->planeNum != -1 || portal->nodes[1]->planeNum != -1) {
    FatalError("Portal_EntityFlood: not a leaf");
  }
  return !portal->nodes[0]->opaque && !portal->nodes[1]->opaque;
}

void MakeTreePortals(Tree* tree) {
  PrintMessage(MSG_VERBOSE, "----- MakeTreePortals -----\n");
  MakeOuterPortals(tree);
  MakeTreePortals_r(tree->headNode);
  PrintMessage(MSG_VERBOSE, "%6d tiny portals\n", treeState.tinyPortals);
}

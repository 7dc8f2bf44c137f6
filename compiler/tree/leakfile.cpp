/*
 * Writes the leak line and a debug view of the open and opaque boundaries. LeakFile follows the
 * flood marks downwards from the outside node, adding the centre of each portal it crosses and
 * finally the entity's origin to both the text and the polyline, so it needs the marks of
 * FloodEntities unchanged. WritePortalView walks the leafs and writes the portals with exactly one
 * opaque side. Both gather the text in memory, write it in one go at the end, and treat a failed
 * open or write as fatal.
 */
#include "compiler/tree/leakfile.h"

#include "common/console.h"
#include "common/entities.h"
#include "compiler/tree/portals.h"
#include "compiler/tree/textout.h"
#include "compiler/tree/tree.h"
#include "compiler/tree/treestate.h"

namespace {

constexpr int kShadeStep = 28;

void AppendPointLine(std::string& out, const float p[3]) {
  for (int i = 0; i < 3; i++) {
    AppendFixed(out, p[i], 6);
    out += i < 2 ? ' ' : '\n';
  }
}

struct ViewWriter {
  std::string text;
  int faces = 0;
};

void AppendViewPolygon(ViewWriter& view, const Winding* w) {
  // The shade grows by 28 for each polygon and wraps at 256, so successive polygons differ: from 0
  // it runs 28, 56 and so on to 252, then 24.
  treeState.viewShade += kShadeStep;
  double grey = static_cast<double>(treeState.viewShade & 255) / 255.0;
  AppendInt(view.text, w->numPoints);
  view.text += '\n';
  for (int i = 0; i < w->numPoints; i++) {
    for (int k = 0; k < 3; k++) {
      AppendFixed(view.text, w->p[i][k], 3, 6);
      view.text += ' ';
    }
    for (int k = 0; k < 3; k++) {
      AppendFixed(view.text, grey, 3, 6);
      view.text += k < 2 ? ' ' : '\n';
    }
  }
  view.text += '\n';
  view.faces++;
}

void WriteViewLeafs_r(const Node* node, ViewWriter& view) {
  if (node->planeNum != -1) {
    WriteViewLeafs_r(node->children[0], view);
    WriteViewLeafs_r(node->children[1], view);
    return;
  }
  for (const Portal* p = node->portals; p;) {
    int side = PortalSide(p, node, "WritePortalView");
    // A portal hangs in the lists of both its leafs, so taking it from side 0 alone writes it
    // once. The onNode test leaves out the outer box, whose portals have no node.
    if (side == 0 && p->onNode && p->winding && p->nodes[0]->opaque != p->nodes[1]->opaque) {
      if (!p->nodes[0]->opaque) {
        AppendViewPolygon(view, p->winding);
      } else {
        // The stored winding suits an open nodes[0]; with the open leaf on the other side it is
        // turned over, so the polygons keep the same facing towards their open leaf.
        Winding* reversed = ReversedWinding(p->winding);
        AppendViewPolygon(view, reversed);
        FreeWinding(reversed);
      }
    }
    p = p->nextInNode[side];
  }
}

}  // namespace

FeedbackElement* LeakFile(const Tree* tree, const std::string& path, LeakTrace* trace) {
  LeakTrace found;
  const Node* node = &tree->outsideNode;
  // Returning before the file is opened also leaves the caller's trace as it was.
  if (!node->occupied) return nullptr;

  PrintMessage(MSG_VERBOSE, "--- LeakFile ---\n");
  OutputFile f;
  if (!OpenTextOutput(f, path)) FatalError("Couldn't open %s\n%s", path.c_str(), f.error().c_str());

  FeedbackElement* polyline = NewFeedbackElement("polyline", nullptr, -1);
  std::string out;
  int count = 0;
  bool broken = false;
  // Mark 1 is the leaf where the flood began, so the line is complete there.
  while (node->occupied > 1) {
    int best = node->occupied;
    const Portal* nextPortal = nullptr;
    const Node* nextNode = nullptr;
    for (const Portal* p = node->portals; p;) {
      int side = PortalSide(p, node, "LeakFile");
      const Node* other = p->nodes[!side];
      // Mark 0 means not reached and would otherwise win as the lowest. At mark 9 with neighbours
      // 0, 8 and 4 the line goes to 4, a shortcut past the winding path of the depth-first walk.
      // Each step lowers the mark, so the loop must end.
      if (other->occupied && other->occupied < best) {
        best = other->occupied;
        nextPortal = p;
        nextNode = other;
      }
      p = p->nextInNode[side];
    }
    if (!nextPortal) {
      // Every flooded leaf but the first is entered from a neighbour one step closer, so this
      // means the flood marks were changed after the flood.
      Print(
          "WARNING: LeakFile: no portal leads closer to the entity from a leaf at distance %i; the leak line stops "
          "here\n",
          node->occupied);
      broken = true;
      break;
    }
    node = nextNode;
    Vec3 centre = ComputeWindingCenter(nextPortal->winding);
    if (count == 0) found.outside = centre;
    AppendPointLine(out, centre.v);
    AddFeedbackChild(polyline, FeedbackPoint(centre.v));
    count++;
  }
  // After a broken line the node is not the entity's leaf, so no origin is added and found.entity
  // stays null.
  if (!broken && node->occupant) {
    float origin[3];
    GetKeyVector(node->occupant, "origin", origin);
    AppendPointLine(out, origin);
    AddFeedbackChild(polyline, FeedbackPoint(origin));
    // No portal was crossed when the outside node itself has mark 1, so the origin is the line's
    // first point.
    if (count == 0) found.outside = Vec3{origin[0], origin[1], origin[2]};
    count++;
    found.entity = node->occupant;
  }
  found.points = count;
  if (trace) *trace = found;
  PrintMessage(MSG_VERBOSE, "%5i point linefile\n", count);
  if (!FinishTextOutput(f, out)) FatalError("Couldn't write %s\n%s", path.c_str(), f.error().c_str());
  return polyline;
}

void WritePortalView(const Tree* tree, const std::string& path) {
  Print("Writing %s\n", path.c_str());
  OutputFile f;
  if (!OpenTextOutput(f, path)) FatalError("Couldn't open %s: %s", path.c_str(), f.error().c_str());
  ViewWriter view;
  WriteViewLeafs_r(tree->headNode, view);
  if (!FinishTextOutput(f, view.text)) FatalError("Couldn't write %s: %s", path.c_str(), f.error().c_str());
  Print("%5i c_glfaces\n", view.faces);
}

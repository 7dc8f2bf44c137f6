/*
 * Turns the open leafs of a finished tree into numbered clusters and writes them as a text portal
 * file. NumberClusters walks the tree first, storing cluster numbers in the nodes and totals in
 * treeState. WritePortalFile then puts those totals in the header and walks the same tree twice,
 * once for passable portals and once for blocking faces. It must therefore follow NumberClusters
 * on the same tree, with neither the portals nor the counts changed in between.
 */
#include "compiler/tree/prtfile.h"

#include <cmath>

#include "common/console.h"
#include "compiler/tree/portals.h"
#include "compiler/tree/textout.h"
#include "compiler/tree/tree.h"
#include "compiler/tree/treestate.h"

namespace {

void NumberLeafs_r(Node* node) {
  if (node->planeNum != -1) {
    node->cluster = -99;
    NumberLeafs_r(node->children[0]);
    NumberLeafs_r(node->children[1]);
    return;
  }
  node->area = -1;
  if (node->opaque) {
    node->cluster = -1;
    return;
  }
  // Numbers run from 0 without gaps in walk order, front child before back; opaque leafs use none
  // up.
  node->cluster = treeState.numVisClusters++;
  for (const Portal* p = node->portals; p;) {
    int side = PortalSide(p, node, "NumberClusters");
    // A portal hangs in the lists of both its leafs. A passable one is counted only from side 0,
    // so once; a blocking one counts as a face for each open leaf that meets it, since opaque
    // leafs have already returned.
    if (side == 0) {
      if (Portal_EntityFlood(p))
        treeState.numVisPortals++;
      else
        treeState.numVisFaces++;
    } else if (!Portal_EntityFlood(p)) {
      treeState.numVisFaces++;
    }
    p = p->nextInNode[side];
  }
}

void WritePoint(std::string& out, const Vec3& point) {
  out += "(";
  for (int i = 0; i < 3; i++) WritePortalCoordinate(out, point[i]);
  out += ") ";
}

void WritePortals_r(const Node* node, std::string& out) {
  if (node->planeNum != -1) {
    WritePortals_r(node->children[0], out);
    WritePortals_r(node->children[1], out);
    return;
  }
  if (node->opaque) return;
  for (const Portal* p = node->portals; p;) {
    int side = PortalSide(p, node, "WritePortalFile");
    const Winding* w = p->winding;
    if (w && side == 0 && Portal_EntityFlood(p)) {
      Vec3 normal;
      float dist;
      ComputeWindingPlane(w, normal, dist);
      int first = 0, second = 1;
      // The cluster order must agree with the winding's own direction, not the portal plane's.
      // With a portal normal of (0,0,1) and a winding normal of (0,0,-1) the dot product is -1, so
      // nodes[1] is written first.
      if (!(DotProduct(p->plane.normal, normal) >= 0.99f)) {
        first = 1;
        second = 0;
      }
      AppendInt(out, w->numPoints);
      out += ' ';
      AppendInt(out, p->nodes[first]->cluster);
      out += ' ';
      AppendInt(out, p->nodes[second]->cluster);
      out += p->hint ? " 1 " : " 0 ";
      for (int i = 0; i < w->numPoints; i++) WritePoint(out, w->p[i]);
      out += '\n';
    }
    p = p->nextInNode[side];
  }
}

void WriteFaces_r(const Node* node, std::string& out) {
  if (node->planeNum != -1) {
    WriteFaces_r(node->children[0], out);
    WriteFaces_r(node->children[1], out);
    return;
  }
  if (node->opaque) return;
  for (const Portal* p = node->portals; p;) {
    int side = PortalSide(p, node, "WritePortalFile");
    const Winding* w = p->winding;
    // No side test here, unlike the portals: each open leaf gets its own face line.
    if (w && !Portal_EntityFlood(p)) {
      AppendInt(out, w->numPoints);
      out += ' ';
      AppendInt(out, node->cluster);
      out += ' ';
      if (side == 0) {
        for (int i = 0; i < w->numPoints; i++) WritePoint(out, w->p[i]);
      } else {
        // Seen from nodes[1] the winding runs the other way round, so points a b c are written c b
        // a.
        for (int i = w->numPoints - 1; i >= 0; i--) WritePoint(out, w->p[i]);
      }
      out += '\n';
    }
    p = p->nextInNode[side];
  }
}

}  // namespace

void WritePortalCoordinate(std::string& out, float value) {
  float rounded = RoundToNearest(value);
  // 63.9995 is 0.0005 from 64 and becomes "64 ", while 63.5 becomes "63.500000 ".
  if (std::fabs(value - rounded) < 0.001f) {
    AppendInt(out, static_cast<long long>(rounded));
  } else {
    AppendFixed(out, value, 6);
  }
  out += ' ';
}

void NumberClusters(Tree* tree) {
  // NumberLeafs_r only adds to these, so a second run would otherwise continue the old numbering.
  treeState.numVisClusters = treeState.numVisPortals = treeState.numVisFaces = 0;
  PrintMessage(MSG_VERBOSE, "--- NumberClusters ---\n");
  NumberLeafs_r(tree->headNode);
  PrintMessage(MSG_VERBOSE, "%5i visclusters\n", treeState.numVisClusters);
  PrintMessage(MSG_VERBOSE, "%5i visportals\n", treeState.numVisPortals);
  PrintMessage(MSG_VERBOSE, "%5i solidfaces\n", treeState.numVisFaces);
}

void WritePortalFile(const Tree* tree, const std::string& path) {
  PrintMessage(MSG_VERBOSE, "--- WritePortalFile ---\n");
  // "PRT1 0 0 0" would be refused by the visibility stage, and the level has nowhere to stand.
  if (treeState.numVisClusters == 0) {
    FatalError(
        "WritePortalFile: the sealed world ends with no cluster for %s: every leaf of its final tree is solid, so "
        "it has no open space to see from or stand in (look for thin or overlapping brushes around the entities' "
        "room)",
        path.c_str());
  }
  Print("writing %s\n", path.c_str());
  OutputFile f;
  if (!OpenTextOutput(f, path)) FatalError("Error opening %s: %s", path.c_str(), f.error().c_str());

  std::string out = "PRT1\n";
  AppendInt(out, treeState.numVisClusters);
  out += '\n';
  AppendInt(out, treeState.numVisPortals);
  out += '\n';
  AppendInt(out, treeState.numVisFaces);
  out += '\n';
  // Portal lines precede face lines, in the order of their counts in the header.
  WritePortals_r(tree->headNode, out);
  WriteFaces_r(tree->headNode, out);
  if (!FinishTextOutput(f, out)) FatalError("Error writing %s: %s", path.c_str(), f.error().c_str());
}

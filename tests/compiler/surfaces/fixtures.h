// Brushes, shaders and small trees built in code for the surface tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "common/entities.h"
#include "common/levelfile.h"
#include "common/state.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/map/mapfile.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/filter.h"
#include "compiler/surfaces/sides.h"
#include "compiler/tree/tree.h"

namespace surfacetest {

inline int PlaneNum(Vec3 normal, float dist) {
  NormalizeVector(normal);
  return FloatPlane(normal, dist);
}

// An axial box; every side gets the shader and the classic mapping s = x, t = y (scaled by
// the image size later).
inline Brush* Box(Vec3 mins, Vec3 maxs, ShaderInfo* shader) {
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  const float dists[6] = {maxs[0], -mins[0], maxs[1], -mins[1], maxs[2], -mins[2]};
  Brush* b = NewBrush(6);
  for (int i = 0; i < 6; i++) {
    BrushSide& side = b->sides[b->sideCount++];
    side.planeNum = PlaneNum(normals[i], dists[i]);
    side.shader = shader;
    side.contentFlags = shader ? shader->contentFlags : 0;
    side.surfaceFlags = shader ? shader->surfaceFlags : 0;
    side.textureVectors[0][0] = 1;
    side.textureVectors[1][1] = 1;
  }
  b->sourceBrush = b;
  b->contentShader = shader;
  b->contentFlags = shader ? shader->contentFlags : CONTENTS_SOLID;
  b->isOpaque = !(b->contentFlags & CONTENTS_TRANSLUCENT);
  b->portalAreas[0] = b->portalAreas[1] = -1;
  BuildBrushWindings(b);
  return b;
}

inline Node* Leaf(bool opaque) {
  Node* n = NewNode();
  n->planeNum = -1;
  n->opaque = opaque;
  n->mins = {-1024, -1024, -1024};
  n->maxs = {1024, 1024, 1024};
  return n;
}

// A node on the plane (normal, dist) with the two children.
inline Node* Split(Vec3 normal, float dist, Node* front, Node* back) {
  Node* n = NewNode();
  int plane = PlaneNum(normal, dist);
  Node* children[2] = {front, back};
  if (plane & 1) {  // nodes carry the even plane of a pair
    plane ^= 1;
    std::swap(children[0], children[1]);
  }
  n->planeNum = plane;
  n->children[0] = children[0];
  n->children[1] = children[1];
  children[0]->parent = children[1]->parent = n;
  n->mins = {-1024, -1024, -1024};
  n->maxs = {1024, 1024, 1024};
  return n;
}

inline Tree* TreeWith(Node* head) {
  Tree* t = NewTree();
  t->headNode = head;
  return t;
}

// A room floor at z = 0: everything below is solid (an opaque leaf).
inline Tree* FloorTree() { return TreeWith(Split({0, 0, 1}, 0, Leaf(false), Leaf(true))); }

inline void FreeTree(Tree* t) {
  ReleaseSurfaceRefs(t->headNode);
  ReleaseTree(t);
}

inline float SurfaceArea(const DrawSurf* ds) {
  Winding* w = WindingFromDrawSurf(ds);
  float area = ComputeWindingArea(w);
  FreeWinding(w);
  return area;
}

inline Vec3 SurfaceNormal(const DrawSurf* ds) {
  Winding* w = WindingFromDrawSurf(ds);
  Vec3 n;
  float d;
  ComputeWindingPlane(w, n, d);
  FreeWinding(w);
  return n;
}

// Every test starts with empty tables and checks that no winding leaked.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllState();
    mapState.format = BRUSH_FORMAT_CLASSIC;
    windingsBefore = WindingsInUse();
  }
  void TearDown() override {
    for (Entity& e : testEntities) {
      // Visible hulls belong to the map brushes, which the stage keeps to the end.
      for (Brush* b = e.brushes; b; b = b->next) {
        for (int i = 0; i < b->sideCount; i++) {
          if (b->sides[i].visibleHull) FreeWinding(b->sides[i].visibleHull);
        }
      }
      ReleaseBrushList(e.brushes);
    }
    testEntities.clear();
    ResetDrawSurfs();
    ResetSurfaceState();
    EXPECT_EQ(WindingsInUse(), windingsBefore) << "windings leaked";
  }
  ShaderInfo* Shader(const char* name, int width = 64, int height = 64) {
    ShaderInfo* s = NewShaderInfo();
    CopyShaderName(s->shader, name, "Shader name");
    RegisterShaderName(NumShaderInfo() - 1);
    s->width = width;  // no image to look for
    s->height = height;
    return s;
  }
  // An entity (not in the table) owning the brushes, first listed first.
  Entity* EntityWith(std::vector<Brush*> brushes, Vec3 origin = {0, 0, 0}) {
    Entity& e = testEntities.emplace_back();
    for (size_t i = brushes.size(); i-- > 0;) {
      brushes[i]->next = e.brushes;
      e.brushes = brushes[i];
    }
    for (int k = 0; k < 3; k++) e.origin[k] = origin[k];
    e.firstDrawSurf = drawSurfTable.numMapDrawSurfs;
    return &e;
  }
  std::deque<Entity> testEntities;
  long windingsBefore = 0;
};

}  // namespace surfacetest

// The leak line of a leaking world and the debug view of the boundaries between open and
// opaque leafs.
#pragma once

#include <string>

#include "compiler/geometry/vecmath.h"
#include "feedback/feedback.h"

struct Entity;
struct Tree;

// What the leak line says: the entity whose flood reached the outside and where the line leaves
// the world.
struct LeakTrace {
  const Entity* entity = nullptr;  // null when the line could not be followed to an entity
  Vec3 outside = {};               // the line's first point: the portal through which the flood reached the outside
  int points = 0;                  // points written
};

// Writes the leak line file at path: the line from the outside through the portals of the flood path to
// the entity whose flood leaked, and returns the same line as a "polyline" element for the
// editor. Null (and no file) when the outside node was not reached. Fills trace when given.
FeedbackElement* LeakFile(const Tree* tree, const std::string& path, LeakTrace* trace = nullptr);

// Writes every boundary between an open and an opaque leaf as a grey polygon.
void WritePortalView(const Tree* tree, const std::string& path);

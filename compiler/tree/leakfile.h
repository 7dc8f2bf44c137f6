// The leak line of a leaking world and the debug view of the boundaries between open and
// opaque leafs.
#pragma once

#include <string>

#include "feedback/feedback.h"

struct Tree;

// Writes the leak line file at path: the line from the outside through the portals of the flood path to
// the entity whose flood leaked, and returns the same line as a "polyline" element for the
// editor. Null (and no file) when the outside node was not reached.
FeedbackElement* LeakFile(const Tree* tree, const std::string& path);

// Writes every boundary between an open and an opaque leaf as a grey polygon.
void WritePortalView(const Tree* tree, const std::string& path);

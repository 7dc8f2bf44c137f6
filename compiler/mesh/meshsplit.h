// Splitting a patch's control grid in two along a plane, between two columns.
#pragma once

#include <optional>

#include "compiler/mesh/mesh.h"

struct MeshSplit {
  std::optional<Mesh> front;  // the part on the plane's front side, if any
  std::optional<Mesh> back;
};

// Splits the grid between the two columns where its first row crosses the plane (trying the
// grid turned a quarter, rows for columns, when the columns do not cross); a crossing point is
// added to both parts, and a part of even width is padded with a copy of it so that both stay
// odd. A grid that lies on one side of the plane (within 0.1) comes back whole on that side;
// one that the plane does not cross along a single column comes back whole in front, with a
// message. A part wider than MAX_PATCH_SIZE is fatal "MAX_PATCH_SIZE after split".
MeshSplit SplitMeshAlongPlane(const Mesh& in, const Vec3& normal, float dist);

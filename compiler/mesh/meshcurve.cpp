#include "compiler/mesh/meshcurve.h"

namespace {

// The eight neighbour directions as (column step, row step), in turning order.
constexpr int kDirections[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

Vec3 Position(const DrawVert& v) { return {v.xyz[0], v.xyz[1], v.xyz[2]}; }

// The point of the curve at the middle of a control point and its two neighbours.
void ProjectBetween(DrawVert& middle, const DrawVert& before, const DrawVert& after) {
  for (int k = 0; k < 3; k++) {
    middle.xyz[k] = ((middle.xyz[k] + after.xyz[k]) * 0.5f + (middle.xyz[k] + before.xyz[k]) * 0.5f) * 0.5f;
  }
}

// First and last points of every row (rows) or column (!rows) at most 1 apart.
bool Wraps(const Mesh& mesh, bool rows) {
  int lines = rows ? mesh.height : mesh.width;
  int length = rows ? mesh.width : mesh.height;
  if (length < 2) return false;
  for (int n = 0; n < lines; n++) {
    const DrawVert& first = rows ? mesh.at(0, n) : mesh.at(n, 0);
    const DrawVert& last = rows ? mesh.at(length - 1, n) : mesh.at(n, length - 1);
    if (VectorLength(VectorSubtract(Position(first), Position(last))) > 1.0f) return false;
  }
  return true;
}

// An index stepped past the edge of a wrapping axis continues on the other side of its seam
// (the duplicated seam point is skipped); false when it stays outside.
bool WrapIndex(int& index, int size, bool wraps) {
  if (wraps) {
    if (index < 0) {
      index = size - 1 + index;
    } else if (index >= size) {
      index = index - size + 1;
    }
  }
  return index >= 0 && index < size;
}

}  // namespace

void ProjectMeshOntoCurve(Mesh& mesh) {
  for (int i = 0; i < mesh.width; i++) {
    for (int j = 1; j + 1 < mesh.height; j += 2) ProjectBetween(mesh.at(i, j), mesh.at(i, j - 1), mesh.at(i, j + 1));
  }
  for (int j = 0; j < mesh.height; j++) {
    for (int i = 1; i + 1 < mesh.width; i += 2) ProjectBetween(mesh.at(i, j), mesh.at(i - 1, j), mesh.at(i + 1, j));
  }
}

void ComputeMeshNormals(Mesh& mesh) {
  bool wrapColumns = Wraps(mesh, true);
  bool wrapRows = Wraps(mesh, false);
  for (int j = 0; j < mesh.height; j++) {
    for (int i = 0; i < mesh.width; i++) {
      Vec3 base = Position(mesh.at(i, j));
      Vec3 around[8];
      bool good[8] = {};
      for (int k = 0; k < 8; k++) {
        for (int distance = 1; distance <= 3; distance++) {
          int column = i + kDirections[k][0] * distance;
          int row = j + kDirections[k][1] * distance;
          if (!WrapIndex(column, mesh.width, wrapColumns) || !WrapIndex(row, mesh.height, wrapRows)) break;
          Vec3 offset = VectorSubtract(Position(mesh.at(column, row)), base);
          if (NormalizeVector(offset) == 0.0f) continue;
          around[k] = offset;
          good[k] = true;
          break;
        }
      }
      Vec3 sum = {0, 0, 0};
      for (int k = 0; k < 8; k++) {
        int next = (k + 1) & 7;
        if (!good[k] || !good[next]) continue;
        Vec3 normal = CrossProduct(around[next], around[k]);
        if (NormalizeVector(normal) == 0.0f) continue;
        sum = VectorAdd(sum, normal);
      }
      NormalizeVector(sum);
      DrawVert& v = mesh.at(i, j);
      for (int k = 0; k < 3; k++) v.normal[k] = sum[k];
    }
  }
}

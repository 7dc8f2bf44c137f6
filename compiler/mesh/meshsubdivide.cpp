/*
 * Refines and thins patch grids one axis at a time: a pass works on columns, the axes are swapped,
 * the same pass runs on what were the rows, and the axes are swapped back. The passes edit a
 * WorkGrid in place and shift the entries of a source table in step with its columns, so a column
 * can still be traced to the control grid. PatchLightmapMesh chains the passes over one set of
 * tables, and SubdivideMeshByError has to come first because it alone gives the tables their
 * starting values.
 */
#include "compiler/mesh/meshsubdivide.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/console.h"
#include "common/limits.h"
#include "compiler/mesh/meshcurve.h"

namespace {

Vec3 Position(const DrawVert& v) { return {v.xyz[0], v.xyz[1], v.xyz[2]}; }

float Distance(const DrawVert& a, const DrawVert& b) { return VectorLength(VectorSubtract(Position(a), Position(b))); }

// A working copy of a mesh with room for MAX_EXPANDED_AXIS columns in every row, so that
// columns can be inserted and deleted in place. Rows are handled by working on the mesh with
// its axes swapped.
class WorkGrid {
 public:
  // Needs an input that fits MAX_EXPANDED_AXIS columns, which CheckFits ensures for the callers; a
  // wider row would run into the next one.
  explicit WorkGrid(const Mesh& in)
      : width(in.width), height(in.height), points_(static_cast<size_t>(in.height) * MAX_EXPANDED_AXIS) {
    for (int j = 0; j < height; j++) {
      for (int i = 0; i < width; i++) at(i, j) = in.at(i, j);
    }
  }
  // The row stride is fixed and does not follow width, so changing width leaves the other points
  // where they are.
  DrawVert& at(int column, int row) { return points_[static_cast<size_t>(row) * MAX_EXPANDED_AXIS + column]; }
  // Moves the columns from `column` on right by count (the caller fills the gap).
  void OpenColumns(int column, int count) {
    // Goes from right to left so that a column is moved before its old place is overwritten. The
    // caller keeps width + count within MAX_EXPANDED_AXIS.
    for (int j = 0; j < height; j++) {
      for (int i = width - 1; i >= column; i--) at(i + count, j) = at(i, j);
    }
    width += count;
  }
  void DeleteColumn(int column) {
    for (int j = 0; j < height; j++) {
      for (int i = column; i + 1 < width; i++) at(i, j) = at(i + 1, j);
    }
    width--;
  }
  // Packs the columns in use, leaving out the spare room at the end of each row.
  Mesh ToMesh() {
    Mesh out;
    out.width = width;
    out.height = height;
    out.verts.resize(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; j++) {
      for (int i = 0; i < width; i++) out.at(i, j) = at(i, j);
    }
    return out;
  }

  int width;
  int height;

 private:
  std::vector<DrawVert> points_;
};

void CheckFits(const Mesh& in, const char* function) {
  if (in.width > MAX_EXPANDED_AXIS || in.height > MAX_EXPANDED_AXIS) {
    LimitExceeded({FormatString("%s: a mesh of %i x %i points exceeds MAX_EXPANDED_AXIS (%i)", function, in.width,
                                in.height, MAX_EXPANDED_AXIS),
                   "MAX_EXPANDED_AXIS", in.width > in.height ? in.width : in.height, MAX_EXPANDED_AXIS, "points", "",
                   true});
  }
}

// The column pass of SubdivideMeshByError; rows are the same pass on the swapped mesh.
Mesh SubdivideColumnsByError(const Mesh& in, float maxError, float minLength, int source[MAX_EXPANDED_AXIS]) {
  WorkGrid grid(in);
  for (int j = 0; j + 2 < grid.width;) {
    bool needed = false;
    // One row that needs it is enough, since columns are inserted through all rows.
    for (int r = 0; r < grid.height && !needed; r++) {
      const DrawVert &p0 = grid.at(j, r), &p1 = grid.at(j + 1, r), &p2 = grid.at(j + 2, r);
      if (Distance(p1, p0) > minLength || Distance(p2, p1) > minLength) {
        needed = true;
        break;
      }
      // The midpoint of the two midpoints is the quadratic curve's middle: heights 0, 16, 0 give
      // 8, so p1 is 8 away, which a maxError of 8 still accepts.
      DrawVert curve = MeshMidpoint(MeshMidpoint(p0, p1), MeshMidpoint(p1, p2));
      if (Distance(p1, curve) > maxError) needed = true;
    }
    if (grid.width + 2 >= MAX_EXPANDED_AXIS) break;  // no more room in this direction
    if (!needed) {
      j += 2;
      continue;
    }
    int newWidth = grid.width + 2;
    // Runs downwards so that entries are read before they are replaced. With j = 0, sources 0, 1,
    // 2 become 0, 0, 1, 1, 2.
    for (int k = newWidth - 1; k >= j + 4; k--) source[k] = source[k - 2];
    source[j + 3] = source[j + 1];
    source[j + 2] = source[j + 1];
    source[j + 1] = source[j];
    grid.OpenColumns(j + 2, 2);  // P2 and everything after it move right by two
    for (int r = 0; r < grid.height; r++) {
      // After the move the old P1 is still at j + 1 and P2 is at j + 4. Both midpoints are taken
      // before P1 is overwritten; the two new triples describe the same curve as the old one.
      DrawVert prev = MeshMidpoint(grid.at(j, r), grid.at(j + 1, r));
      DrawVert next = MeshMidpoint(grid.at(j + 1, r), grid.at(j + 4, r));
      grid.at(j + 1, r) = prev;
      grid.at(j + 2, r) = MeshMidpoint(prev, next);
      grid.at(j + 3, r) = next;
    }
    // The same j again: the new triple P0, prev, mid may need more.
  }
  return grid.ToMesh();
}

Mesh RemoveStraightColumns(const Mesh& in, int source[MAX_EXPANDED_AXIS]) {
  WorkGrid grid(in);
  for (int j = 1; j < grid.width - 1;) {
    float largest = 0;
    for (int r = 0; r < grid.height; r++) {
      Vec3 p = Position(grid.at(j, r));
      Vec3 onLine = ProjectPointOnLine(p, Position(grid.at(j - 1, r)), Position(grid.at(j + 1, r)));
      largest = std::max(largest, VectorLength(VectorSubtract(p, onLine)));
    }
    if (largest >= 0.1f) {
      j++;
      continue;
    }
    // j stays, because the next column has slid into its place and must be tested against the same
    // left neighbour.
    grid.DeleteColumn(j);
    for (int k = j; k < grid.width; k++) source[k] = source[k + 1];
  }
  return grid.ToMesh();
}

Mesh SubdivideColumnsIntoQuads(const Mesh& in, float minLength, int maxSize, std::vector<int>* table,
                               int source[MAX_EXPANDED_AXIS]) {
  WorkGrid grid(in);
  int spans = in.width - 1;
  // Room is shared equally among the spans: width 5 and maxSize 128 allow (128 - 5) / 4 = 30 new
  // columns each, so at most 125 in all.
  int limit = spans > 0 ? std::max(0, (maxSize - in.width) / spans) : 0;
  if (table) table->assign(std::max(spans, 0), 1);
  for (int w = 0, j = 0; w < spans; w++) {
    float length = 0;
    for (int r = 0; r < grid.height; r++) length = std::max(length, Distance(grid.at(j + 1, r), grid.at(j, r)));
    // A minLength of 0 would divide by zero; it asks for as many columns as the limit allows, or
    // none for a span without length.
    float parts = minLength > 0 ? length / minLength : (length > 0 ? std::numeric_limits<float>::infinity() : 0.0f);
    // Compared as floats first, since converting a value too large for int is undefined. Length 40
    // with minLength 16 gives 2.5, so 2 columns and 3 quads.
    int count = parts < static_cast<float>(limit) ? static_cast<int>(parts) : limit;
    if (table) (*table)[w] = count + 1;
    if (count > 0) {
      int newWidth = grid.width + count;
      for (int k = newWidth - 1; k >= j + count + 1; k--) source[k] = source[k - count];
      for (int k = 1; k <= count; k++) source[j + k] = source[j];
      grid.OpenColumns(j + 1, count);
      for (int r = 0; r < grid.height; r++) {
        const DrawVert a = grid.at(j, r), b = grid.at(j + count + 1, r);
        for (int k = 1; k <= count; k++) {
          grid.at(j + k, r) = BlendDrawVerts(a, b, static_cast<float>(k) / static_cast<float>(count + 1));
        }
      }
    }
    // Steps over the inserted columns to the next column of the input.
    j += count + 1;
  }
  return grid.ToMesh();
}

}  // namespace

Mesh SubdivideMeshByError(const Mesh& in, float maxError, float minLength, MeshSourceTables* source) {
  CheckFits(in, "SubdivideMeshByError");
  MeshSourceTables local;
  MeshSourceTables& tables = source ? *source : local;
  // Each column and row starts as its own source.
  for (int k = 0; k < MAX_EXPANDED_AXIS; k++) tables.meshSourceColumn[k] = tables.meshSourceRow[k] = k;
  Mesh wide = SubdivideColumnsByError(in, maxError, minLength, tables.meshSourceColumn);
  Mesh tall = SubdivideColumnsByError(SwapMeshAxes(wide), maxError, minLength, tables.meshSourceRow);
  return SwapMeshAxes(tall);
}

Mesh RemoveStraightMeshLines(const Mesh& in, MeshSourceTables* source) {
  CheckFits(in, "RemoveStraightMeshLines");
  MeshSourceTables local;
  MeshSourceTables& tables = source ? *source : local;
  Mesh narrow = RemoveStraightColumns(in, tables.meshSourceColumn);
  return SwapMeshAxes(RemoveStraightColumns(SwapMeshAxes(narrow), tables.meshSourceRow));
}

Mesh SubdivideMeshQuads(const Mesh& in, float minLength, int maxSize, std::vector<int>* widthTable,
                        std::vector<int>* heightTable, MeshSourceTables* source) {
  if (maxSize > MAX_EXPANDED_AXIS) {
    LimitExceeded({"SubdivideMeshQuads: maxsize > MAX_EXPANDED_AXIS", "MAX_EXPANDED_AXIS", maxSize, MAX_EXPANDED_AXIS,
                   "points", ""});
  }
  CheckFits(in, "SubdivideMeshQuads");
  MeshSourceTables local;
  MeshSourceTables& tables = source ? *source : local;
  Mesh wide = SubdivideColumnsIntoQuads(in, minLength, maxSize, widthTable, tables.meshSourceColumn);
  Mesh tall = SubdivideColumnsIntoQuads(SwapMeshAxes(wide), minLength, maxSize, heightTable, tables.meshSourceRow);
  return SwapMeshAxes(tall);
}

Mesh PatchLightmapMesh(const Mesh& controlGrid, float sampleSize, MeshSourceTables* source) {
  Mesh curve = SubdivideMeshByError(controlGrid, 8, 999, source);
  // Must come before lines are removed: it relies on control points sitting at the odd rows and
  // columns, an alternation that removal breaks.
  ProjectMeshOntoCurve(curve);
  ComputeMeshNormals(curve);
  Mesh straight = RemoveStraightMeshLines(curve, source);
  return SubdivideMeshQuads(straight, sampleSize, LIGHTMAP_SIZE, nullptr, nullptr, source);
}

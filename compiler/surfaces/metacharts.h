// The lightmap charts of a merged surface: rectangles of luxels, one per set of faces that lie
// side by side in one plane (laid out by the plane's projection, as a face's block is) and one
// per tessellated patch, packed side by side into the surface's single block. A chart's luxels
// reach at most one luxel past its points (the range runs from the luxel of the lowest point to
// the luxel of the highest), so a luxel that a point of one chart is drawn with is nearer to
// that chart's triangles than to any other's.
#pragma once

#include <vector>

#include "compiler/geometry/vecmath.h"

// The luxels a face covers in its plane's projection: the plane's dominant axis is dropped (as
// lightmap allocation does) and the other two, s then t, are counted in luxels of the sample size
// from the world origin; the range runs from the luxel of the lowest point to that of the highest.
struct LuxelRect {
  int axis = 0;  // the dropped axis
  int s0 = 0, t0 = 0, s1 = 0, t1 = 0;
  int width() const { return s1 - s0 + 1; }
  int height() const { return t1 - t0 + 1; }
  long long area() const { return static_cast<long long>(width()) * height(); }
};
// The rectangle of points lying in a plane with this normal.
LuxelRect FaceLuxels(const Vec3& normal, const Vec3& mins, const Vec3& maxs, int sampleSize);
// The axes s and t of a projection that drops `axis`.
void ProjectionAxes(int axis, int& s, int& t);

// The charts of one merged surface as faces and meshes are added.
struct ChartSet {
  struct Chart {
    int plane = -1;         // the faces' plane; -1 for a tessellated patch
    LuxelRect rect;         // faces: the union of their rectangles
    long long members = 0;  // faces: the sum of their own rectangles' areas
    int width = 0, height = 0;
    int x = 0, y = 0;        // the chart's corner in the block, once packed
    std::vector<int> parts;  // the numbers the faces and meshes were added with
  };
  std::vector<Chart> charts;
  long long area = 0;  // of all the charts

  // Adds face number `part` of that plane: to the first chart of the plane it touches or overlaps
  // when their union wastes little (at most a quarter more than the faces' own rectangles), else
  // as a new chart; then charts that the grown one now touches join it on the same terms.
  void AddFace(int part, int plane, const LuxelRect& rect);
  // Adds a tessellated patch's grid of width x height luxels as a chart of its own.
  void AddMesh(int part, int width, int height);
  // True when the charts may still go into one block: none is larger than a page, and together
  // they fit (packing them when it is close).
  bool MayFit() const;

 private:
  // Whether a face (or chart) of that plane, rectangle and faces' area joins chart a.
  static bool Joins(const Chart& a, int plane, const LuxelRect& rect, long long members);
};

// True when the charts fit side by side into one page-sized block (PackCharts then finds a block).
bool ChartsFit(const std::vector<ChartSet::Chart>& charts);
// Packs the charts side by side into one block as nearly square as it finds: true with every
// chart's x and y and the block's size when they fit into LIGHTMAP_SIZE x LIGHTMAP_SIZE. Larger
// charts go first; equal ones keep their order.
bool PackCharts(std::vector<ChartSet::Chart>& charts, int& blockWidth, int& blockHeight);

/*
 * Gathers faces and meshes into rectangular charts and packs the charts into one lightmap block.
 * FaceLuxels turns a face's bounds into a luxel rectangle, and AddFace joins it to a chart of the
 * same plane or starts a new one. MayFit is a quick estimate that can accept a set which does not
 * pack, so PackCharts has the last word and sets each chart's x and y. ChartSet keeps area equal
 * to the summed width times height of its charts.
 */
#include "compiler/surfaces/metacharts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/levelfile.h"

namespace {

// A chart's union with a face may cover this much more than the faces' own rectangles.
constexpr long long kWasteNumerator = 5, kWasteDenominator = 4;
// Below this share of a page the charts are taken to fit without packing them; the surface's
// final packing checks it.
constexpr long long kSurelyFitsDenominator = 2;
// Block widths tried between the narrowest and a page.
constexpr int kPackingTries = 16;

long long Area(int width, int height) { return static_cast<long long>(width) * height; }

// Ends are inclusive and direct neighbours count: a rect ending at 4 touches one starting at 5,
// but not one starting at 6.
bool Touches(const LuxelRect& a, const LuxelRect& b) {
  return a.s0 <= b.s1 + 1 && b.s0 <= a.s1 + 1 && a.t0 <= b.t1 + 1 && b.t0 <= a.t1 + 1;
}

LuxelRect Union(const LuxelRect& a, const LuxelRect& b) {
  // The axis is kept from a, which suits both because Joins pairs only rects of one plane.
  LuxelRect u = a;
  u.s0 = std::min(a.s0, b.s0);
  u.t0 = std::min(a.t0, b.t0);
  u.s1 = std::max(a.s1, b.s1);
  u.t1 = std::max(a.t1, b.t1);
  return u;
}

// Skyline packing within width columns: false when some chart would end below LIGHTMAP_SIZE.
bool PackInWidth(std::vector<ChartSet::Chart>& charts, const std::vector<size_t>& order, int width, int& usedWidth,
                 int& usedHeight) {
  std::vector<int> heights(width, 0);
  usedWidth = usedHeight = 0;
  for (size_t n : order) {
    ChartSet::Chart& c = charts[n];
    const int w = c.width, h = c.height;
    int best = LIGHTMAP_SIZE + 1, bestX = -1;
    for (int x = 0; x + w <= width; x++) {
      int row = 0, k = 0;
      for (; k < w; k++) {
        if (heights[x + k] >= best) break;
        row = std::max(row, heights[x + k]);
      }
      if (k == w) {
        best = row;
        bestX = x;
      }
    }
    // Charts placed before a failure have already lost their old x and y, so callers work on a
    // copy or keep the best result aside.
    if (bestX < 0 || best + h > LIGHTMAP_SIZE) return false;
    for (int k = 0; k < w; k++) heights[bestX + k] = best + h;
    c.x = bestX;
    c.y = best;
    usedWidth = std::max(usedWidth, bestX + c.width);
    usedHeight = std::max(usedHeight, best + c.height);
  }
  return true;
}

}  // namespace

// Axes 0, 1 and 2 give (1, 2), (0, 2) and (0, 1), the same pairs AllocateFlatLightmap uses.
void ProjectionAxes(int axis, int& s, int& t) {
  s = axis == 0 ? 1 : 0;
  t = axis == 2 ? 1 : 2;
}

LuxelRect FaceLuxels(const Vec3& n, const Vec3& mins, const Vec3& maxs, int sampleSize) {
  LuxelRect r;
  const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  r.axis = ax >= ay && ax >= az ? 0 : (ay >= ax && ay >= az ? 1 : 2);
  int s, t;
  ProjectionAxes(r.axis, s, t);
  const float ss = static_cast<float>(sampleSize);
  // With a sample size of 16, a span from 10 to 50 gives luxels 0 to 4. The sample size must not
  // be 0.
  r.s0 = static_cast<int>(std::floor(mins[s] / ss));
  r.s1 = static_cast<int>(std::ceil(maxs[s] / ss));
  r.t0 = static_cast<int>(std::floor(mins[t] / ss));
  r.t1 = static_cast<int>(std::ceil(maxs[t] / ss));
  return r;
}

bool ChartSet::Joins(const Chart& a, int plane, const LuxelRect& rect, long long members) {
  if (a.plane != plane || plane < 0 || !Touches(a.rect, rect)) return false;
  // Two rects of 40 luxels each may share a union of up to 100, since 100 * 4 = 80 * 5. Overlap
  // counts twice in members.
  return Union(a.rect, rect).area() * kWasteDenominator <= (a.members + members) * kWasteNumerator;
}

void ChartSet::AddFace(int part, int plane, const LuxelRect& rect) {
  // An index equal to charts.size() means that no chart took the face; it also ends the search at
  // the first match.
  size_t grown = charts.size();
  for (size_t i = 0; i < charts.size() && grown == charts.size(); i++) {
    if (Joins(charts[i], plane, rect, rect.area())) grown = i;
  }
  if (grown == charts.size()) {
    Chart c;
    c.plane = plane;
    c.rect = rect;
    c.members = rect.area();
    c.width = rect.width();
    c.height = rect.height();
    c.parts.push_back(part);
    charts.push_back(c);
    area += Area(c.width, c.height);
    return;
  }
  Chart& c = charts[grown];
  // width and height still hold the old size here, so this takes out exactly what was added
  // before; the new size is added at the end.
  area -= Area(c.width, c.height);
  c.rect = Union(c.rect, rect);
  c.members += rect.area();
  c.parts.push_back(part);
  // The grown chart may now reach charts of its plane that it did not touch before.
  for (size_t i = 0; i < charts.size(); i++) {
    if (i == grown || !Joins(charts[grown], charts[i].plane, charts[i].rect, charts[i].members)) continue;
    Chart& g = charts[grown];
    area -= Area(charts[i].width, charts[i].height);
    g.rect = Union(g.rect, charts[i].rect);
    g.members += charts[i].members;
    g.parts.insert(g.parts.end(), charts[i].parts.begin(), charts[i].parts.end());
    // Erasing shifts later charts down, so grown must follow when it lies behind, and references
    // into the vector are taken anew.
    charts.erase(charts.begin() + static_cast<long>(i));
    if (i < grown) grown--;
    // Wraps to 0 at the loop's i++.
    i = static_cast<size_t>(-1);  // look at every chart again
  }
  Chart& g = charts[grown];
  g.width = g.rect.width();
  g.height = g.rect.height();
  area += Area(g.width, g.height);
}

void ChartSet::AddMesh(int part, int width, int height) {
  Chart c;
  c.width = width;
  c.height = height;
  c.parts.push_back(part);
  charts.push_back(c);
  area += Area(width, height);
}

bool ChartSet::MayFit() const {
  for (const Chart& c : charts)
    if (c.width > LIGHTMAP_SIZE || c.height > LIGHTMAP_SIZE) return false;
  // Tests go from cheap to costly: a lone chart within page size fits, too much area cannot, and
  // only sets between half a page and a full one are packed.
  if (charts.size() <= 1) return true;
  const long long page = static_cast<long long>(LIGHTMAP_SIZE) * LIGHTMAP_SIZE;
  if (area > page) return false;
  if (area * kSurelyFitsDenominator <= page) return true;
  return ChartsFit(charts);
}

namespace {

// Larger charts first; equal ones keep their order.
std::vector<size_t> PackingOrder(const std::vector<ChartSet::Chart>& charts) {
  std::vector<size_t> order(charts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (charts[a].height != charts[b].height) return charts[a].height > charts[b].height;
    return charts[a].width > charts[b].width;
  });
  return order;
}

}  // namespace

bool ChartsFit(const std::vector<ChartSet::Chart>& charts) {
  // Packing writes x and y, so a copy keeps the caller's charts unchanged.
  std::vector<ChartSet::Chart> copy = charts;
  int w, h;
  return PackInWidth(copy, PackingOrder(copy), LIGHTMAP_SIZE, w, h);
}

bool PackCharts(std::vector<ChartSet::Chart>& charts, int& blockWidth, int& blockHeight) {
  const std::vector<size_t> order = PackingOrder(charts);
  long long area = 0;
  int widest = 0;
  for (const ChartSet::Chart& c : charts) {
    if (c.width < 1 || c.height < 1 || c.width > LIGHTMAP_SIZE || c.height > LIGHTMAP_SIZE) return false;
    area += Area(c.width, c.height);
    widest = std::max(widest, c.width);
  }
  // The narrowest block that holds them all, then wider ones up to a page: the smallest wins.
  const int most = LIGHTMAP_SIZE;
  // A square of the total area is the starting guess, never narrower than the widest chart: area
  // 100 with widest 8 starts at 10.
  const int least = std::min(most, std::max(widest, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(area))))));
  const int step = std::max(1, (most - least) / kPackingTries);
  long long bestArea = -1;
  int bestWidth = 0;
  std::vector<ChartSet::Chart> best;
  // The step is clamped so that the full page width is always the last one tried.
  for (int width = least; width <= most; width = width == most ? most + 1 : std::min(most, width + step)) {
    int w, h;
    if (!PackInWidth(charts, order, width, w, h)) continue;
    // Only a strictly smaller block replaces the best, so the narrowest try wins a tie.
    if (bestArea >= 0 && static_cast<long long>(w) * h >= bestArea) continue;
    bestArea = static_cast<long long>(w) * h;
    bestWidth = width;
    best = charts;
    blockWidth = w;
    blockHeight = h;
  }
  if (bestArea < 0) return false;
  // charts holds the positions of the last try, so the best ones are put back. bestWidth is 0 only
  // for an empty set, which yields a 0 x 0 block.
  if (bestWidth) charts = best;
  return true;
}

// The lightmap charts of merged surfaces: which faces share a chart, and packing charts into a
// block without overlap.
#include "compiler/surfaces/metacharts.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/levelfile.h"

namespace {

// Both ends are inclusive, so Rect(0, 0, 8, 8) spans 9 x 9 luxels. The axis is the same for every
// rectangle, which leaves plane and position as the only differences between faces.
LuxelRect Rect(int s0, int t0, int s1, int t1) {
  LuxelRect r;
  r.axis = 2;
  r.s0 = s0;
  r.t0 = t0;
  r.s1 = s1;
  r.t1 = t1;
  return r;
}

TEST(MetaCharts, FacesOfAPlaneShareAChartWhenTheirUnionWastesLittle) {
  struct Face {
    int plane;
    LuxelRect rect;
  };
  struct Case {
    const char* what;
    std::vector<Face> faces;
    size_t charts;
  };
  const Case cases[] = {
      {"side by side", {{0, Rect(0, 0, 8, 8)}, {0, Rect(9, 0, 17, 8)}}, 1},
      {"sharing a column", {{0, Rect(0, 0, 8, 8)}, {0, Rect(8, 0, 16, 8)}}, 1},
      {"a luxel apart", {{0, Rect(0, 0, 8, 8)}, {0, Rect(10, 0, 18, 8)}}, 2},
      {"touching at a corner only", {{0, Rect(0, 0, 8, 8)}, {0, Rect(9, 9, 17, 17)}}, 2},
      {"in two planes", {{0, Rect(0, 0, 8, 8)}, {2, Rect(9, 0, 17, 8)}}, 2},
      // The third face fills the corner the first two left: all four make one square.
      {"an L closed into a square",
       {{0, Rect(0, 0, 8, 8)}, {0, Rect(9, 9, 17, 17)}, {0, Rect(9, 0, 17, 8)}, {0, Rect(0, 9, 8, 17)}},
       1},
  };
  for (const Case& c : cases) {
    ChartSet set;
    long long members = 0;
    for (size_t k = 0; k < c.faces.size(); k++) {
      // The face's index doubles as its id, so the chart's parts can index `seen` below.
      set.AddFace(static_cast<int>(k), c.faces[k].plane, c.faces[k].rect);
      members += c.faces[k].rect.area();
    }
    EXPECT_EQ(set.charts.size(), c.charts) << c.what;
    // Counting per face catches both a face lost in a merge and one left in two charts.
    std::vector<int> seen(c.faces.size(), 0);
    long long area = 0;
    for (const ChartSet::Chart& chart : set.charts) {
      area += static_cast<long long>(chart.width) * chart.height;
      for (int part : chart.parts) seen[part]++;
    }
    EXPECT_EQ(seen, std::vector<int>(c.faces.size(), 1)) << c.what << ": every face in one chart";
    EXPECT_EQ(set.area, area) << c.what;
    // Merging may not cost luxels. Side by side, 18 x 9 = 162 equals two faces of 81; with a luxel
    // between them, 19 x 9 = 171 exceeds it, so they stay apart.
    EXPECT_LE(area, members) << c.what;
  }
}

TEST(MetaCharts, PackedChartsLieInsideTheirBlockApart) {
  struct Case {
    std::vector<std::pair<int, int>> sizes;
    bool fits;
  };
  // The failing pairs have area to spare but no room in either direction: 100 + 100 across and 100
  // + 30 down both pass 128. The 65 x 1 strip would fit only if turned on its side, so charts must
  // keep their orientation.
  const Case cases[] = {
      {{{33, 33}}, true},
      {{{128, 128}}, true},
      {{{5, 2}, {5, 2}, {9, 3}, {2, 9}, {17, 9}, {1, 1}, {64, 10}}, true},
      {{{100, 100}, {100, 30}}, false},
      {{{65, 128}, {65, 1}}, false},
      {{{129, 2}}, false},
  };
  for (const Case& c : cases) {
    std::vector<ChartSet::Chart> charts;
    for (const auto& [w, h] : c.sizes) {
      ChartSet::Chart chart;
      chart.width = w;
      chart.height = h;
      charts.push_back(chart);
    }
    EXPECT_EQ(ChartsFit(charts), c.fits) << c.sizes.size() << " charts";
    int width = 0, height = 0;
    // The packer must agree with ChartsFit. It writes positions into the charts and the block's
    // size into width and height, which are checked only after a success.
    ASSERT_EQ(PackCharts(charts, width, height), c.fits) << c.sizes.size() << " charts";
    if (!c.fits) continue;
    EXPECT_LE(width, LIGHTMAP_SIZE);
    EXPECT_LE(height, LIGHTMAP_SIZE);
    // One cell per luxel of the block, row by row; -1 marks a free one.
    std::vector<int> owner(static_cast<size_t>(width) * height, -1);
    for (size_t k = 0; k < charts.size(); k++) {
      const ChartSet::Chart& chart = charts[k];
      // These bounds are asserted, not just expected, because the loops below index `owner` with
      // them.
      ASSERT_GE(chart.x, 0);
      ASSERT_GE(chart.y, 0);
      ASSERT_LE(chart.x + chart.width, width);
      ASSERT_LE(chart.y + chart.height, height);
      for (int x = chart.x; x < chart.x + chart.width; x++)
        for (int y = chart.y; y < chart.y + chart.height; y++) {
          int& o = owner[static_cast<size_t>(y) * width + x];
          EXPECT_EQ(o, -1) << "charts " << o << " and " << k << " overlap";
          o = static_cast<int>(k);
        }
    }
  }
}

}  // namespace

// The drawing primitives of the level pictures.
#include "common/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Triangles that share an edge cover every pixel between them once, whichever way round each is
// given, and the weights at a pixel centre rebuild that centre.
TEST(Canvas, TrianglesSharingAnEdgeCoverEachPixelOnce) {
  const int size = 32;
  struct Case {
    float x[4], y[4];  // a quadrilateral a b c d, cut along a-c
  };
  const Case cases[] = {
      {{0, 32, 32, 0}, {0, 0, 32, 32}},              // the whole canvas, edges on pixel borders
      {{3.5f, 28.2f, 30, 1}, {2, 4.5f, 29.5f, 25}},  // edges through pixel centres and between them
      {{16, 31, 16, 1}, {1, 16, 31, 16}},            // a diamond
  };
  for (const Case& c : cases) {
    std::vector<int> hits(size * size, 0);
    const float first[2][3] = {{c.x[0], c.x[1], c.x[2]}, {c.y[0], c.y[1], c.y[2]}};
    const float second[2][3] = {{c.x[0], c.x[3], c.x[2]}, {c.y[0], c.y[3], c.y[2]}};  // the other winding
    for (const auto* t : {&first, &second}) {
      VisitTrianglePixels(size, size, (*t)[0], (*t)[1], [&](int px, int py, const float w[3]) {
        hits[py * size + px]++;
        float x = 0, y = 0;
        for (int k = 0; k < 3; k++) {
          x += w[k] * (*t)[0][k];
          y += w[k] * (*t)[1][k];
        }
        EXPECT_NEAR(x, px + 0.5f, 1e-3f);
        EXPECT_NEAR(y, py + 0.5f, 1e-3f);
      });
    }
    for (int h : hits) EXPECT_LE(h, 1);
    // The whole-canvas case covers every pixel.
    if (c.x[1] == 32) {
      for (int h : hits) EXPECT_EQ(h, 1);
    }
  }
}

TEST(Canvas, DrawingOutsideTheImageIsClipped) {
  Canvas c = NewCanvas(8, 8, {1, 2, 3});
  DrawLine(c, -20, -20, 40, 40, 3, {9, 9, 9});
  FillDisc(c, 40, 4, 35, {7, 7, 7});
  FillRect(c, -5, -5, 2, 100, {5, 5, 5});
  DrawDigits(c, 6, 6, "8", 2, {4, 4, 4});
  const float x[3] = {-100, 100, 0}, y[3] = {-100, -100, 100};
  VisitTrianglePixels(c.width, c.height, x, y,
                      [&](int px, int py, const float*) { ASSERT_TRUE(px >= 0 && px < 8 && py >= 0 && py < 8); });
  EXPECT_EQ(c.rgb.size(), 8u * 8 * 3);
  EXPECT_EQ(PixelAt(c, 0, 7).r, 5);
  EXPECT_EQ(PixelAt(c, 7, 0).r, 7);
}

TEST(Canvas, DigitsAreThreeByFiveCells) {
  Canvas c = NewCanvas(20, 10, {0, 0, 0});
  EXPECT_EQ(DrawDigits(c, 1, 1, "10", 1, {255, 255, 255}), 7);
  // "1": the middle column is lit all the way down; "0" has a hole in its middle.
  for (int row = 0; row < 5; row++) EXPECT_EQ(PixelAt(c, 2, 1 + row).r, 255) << row;
  EXPECT_EQ(PixelAt(c, 6, 3).r, 0);
  EXPECT_EQ(PixelAt(c, 5, 3).r, 255);
}

}  // namespace

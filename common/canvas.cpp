/*
 * Rasterises simple shapes into a packed RGB byte array, testing pixel centres against each shape.
 * Triangles are not coloured here: the visitor gets each covered pixel with its corner weights and
 * decides what to do. The other shapes end in PutPixel, which does the final clipping, with discs
 * drawn as lines of no length and digits built from filled rectangles. The loops are also clamped
 * to the image beforehand, so a shape reaching far outside costs no time there.
 */
#include "common/canvas.h"

#include <algorithm>
#include <cmath>

namespace {

// Rows of the digits 0-9, three cells wide, the leftmost cell the highest bit.
constexpr unsigned char kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Twice the signed area of (a, b, p): positive when p lies to the left of a -> b.
float EdgeFunction(float ax, float ay, float bx, float by, float px, float py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// The top-left rule: a pixel centre on an edge belongs to one of the two triangles sharing it.
bool OwnsEdge(float ax, float ay, float bx, float by, bool counterClockwise) {
  // Clockwise edges are reversed first, so both windings follow one rule. Two triangles on either
  // side of a shared edge then see it in opposite directions, and exactly one of them owns it.
  // With rows growing downwards, dy < 0 is a left edge and a level edge with dx > 0 is a top one.
  float dx = bx - ax, dy = by - ay;
  if (!counterClockwise) {
    dx = -dx;
    dy = -dy;
  }
  return dy < 0 || (dy == 0 && dx > 0);
}

}  // namespace

Canvas NewCanvas(int width, int height, Rgb background) {
  Canvas c;
  c.width = width;
  c.height = height;
  c.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < c.rgb.size(); i += 3) {
    c.rgb[i] = background.r;
    c.rgb[i + 1] = background.g;
    c.rgb[i + 2] = background.b;
  }
  return c;
}

void PutPixel(Canvas& c, int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
  unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
}

// Unlike PutPixel this does no bounds check, so the caller must pass a position inside the image.
Rgb PixelAt(const Canvas& c, int x, int y) {
  const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
  return {p[0], p[1], p[2]};
}

void VisitTrianglePixels(int width, int height, const float x[3], const float y[3],
                         const std::function<void(int px, int py, const float weights[3])>& visit) {
  const float area = EdgeFunction(x[0], y[0], x[1], y[1], x[2], y[2]);
  // The weights are divided by the area, so a triangle collapsed to a line or point is dropped
  // here, as is one whose area is not finite.
  if (area == 0 || !std::isfinite(area)) return;
  const bool ccw = area > 0;
  const int minX = std::max(0, static_cast<int>(std::floor(std::min({x[0], x[1], x[2]}))));
  const int maxX = std::min(width - 1, static_cast<int>(std::ceil(std::max({x[0], x[1], x[2]}))));
  const int minY = std::max(0, static_cast<int>(std::floor(std::min({y[0], y[1], y[2]}))));
  const int maxY = std::min(height - 1, static_cast<int>(std::ceil(std::max({y[0], y[1], y[2]}))));
  bool owns[3];
  // Edge e is the one opposite corner e, the same numbering the weights use below.
  for (int e = 0; e < 3; e++) owns[e] = OwnsEdge(x[(e + 1) % 3], y[(e + 1) % 3], x[(e + 2) % 3], y[(e + 2) % 3], ccw);
  for (int py = minY; py <= maxY; py++) {
    for (int px = minX; px <= maxX; px++) {
      const float cx = px + 0.5f, cy = py + 0.5f;
      float w[3];
      bool inside = true;
      for (int e = 0; e < 3 && inside; e++) {
        // The weight of corner e is the area opposite it.
        float f = EdgeFunction(x[(e + 1) % 3], y[(e + 1) % 3], x[(e + 2) % 3], y[(e + 2) % 3], cx, cy);
        // Flipping the sign for clockwise triangles makes inside positive for both windings, so
        // the weights come out positive too.
        if (!ccw) f = -f;
        inside = f > 0 || (f == 0 && owns[e]);
        w[e] = f / std::fabs(area);
      }
      // The edge loop stops at the first failed test and leaves later weights unset, so w is
      // complete only when inside is still true.
      if (inside) visit(px, py, w);
    }
  }
}

void DrawLine(Canvas& c, float x0, float y0, float x1, float y1, float width, Rgb colour) {
  const float r = width / 2;
  const int minX = std::max(0, static_cast<int>(std::floor(std::min(x0, x1) - r)));
  const int maxX = std::min(c.width - 1, static_cast<int>(std::ceil(std::max(x0, x1) + r)));
  const int minY = std::max(0, static_cast<int>(std::floor(std::min(y0, y1) - r)));
  const int maxY = std::min(c.height - 1, static_cast<int>(std::ceil(std::max(y0, y1) + r)));
  const float dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
  for (int py = minY; py <= maxY; py++) {
    for (int px = minX; px <= maxX; px++) {
      const float cx = px + 0.5f - x0, cy = py + 0.5f - y0;
      // t is the position along the line of the point nearest the pixel centre, and clamping it to
      // 0..1 produces the round ends. For a line from (0, 0) to (10, 0) of width 2, pixel (10, 0)
      // has t = 1.05, clamped to 1. Its centre is then 0.5 off on each axis, and 0.5 <= 1 draws
      // it. A line of no length takes t = 0, which avoids dividing by zero and leaves a disc.
      float t = length2 > 0 ? (cx * dx + cy * dy) / length2 : 0;
      t = std::clamp(t, 0.0f, 1.0f);
      const float ex = cx - t * dx, ey = cy - t * dy;
      if (ex * ex + ey * ey <= r * r) PutPixel(c, px, py, colour);
    }
  }
}

void FillDisc(Canvas& c, float cx, float cy, float radius, Rgb colour) {
  DrawLine(c, cx, cy, cx, cy, 2 * radius, colour);
}

void FillRect(Canvas& c, int x0, int y0, int x1, int y1, Rgb colour) {
  for (int y = std::max(0, y0); y < std::min(c.height, y1); y++) {
    for (int x = std::max(0, x0); x < std::min(c.width, x1); x++) PutPixel(c, x, y, colour);
  }
}

int DrawDigits(Canvas& c, int x, int y, const std::string& text, int scale, Rgb colour) {
  int at = x;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      for (int row = 0; row < 5; row++) {
        for (int col = 0; col < 3; col++) {
          // 4 >> col tests the cells from left to right: a row value of 6 fills the first two and
          // leaves the third.
          if (kDigitRows[ch - '0'][row] & (4 >> col))
            FillRect(c, at + col * scale, y + row * scale, at + (col + 1) * scale, y + (row + 1) * scale, colour);
        }
      }
    }
    // Three cells of digit and one of gap; other characters advance by the same amount.
    at += 4 * scale;
  }
  // The gap after the last character is not counted: two digits at scale 2 advance 16 and return
  // 14.
  return at - x - scale;
}

// Drawing into an RGB image: triangles (visited pixel by pixel with their weights), lines, discs,
// rectangles and numbers in a small built-in digit font. Pixel centres lie at (x + 0.5, y + 0.5);
// row 0 is the top. Everything outside the image is clipped.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Rgb {
  unsigned char r, g, b;
};

struct Canvas {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top, 3 bytes a pixel
};

Canvas NewCanvas(int width, int height, Rgb background);
void PutPixel(Canvas& c, int x, int y, Rgb colour);
Rgb PixelAt(const Canvas& c, int x, int y);

// Calls visit for every pixel whose centre lies inside the triangle (or on its top or left edge),
// with the weights of the three corners at that centre (they sum to 1).
void VisitTrianglePixels(int width, int height, const float x[3], const float y[3],
                         const std::function<void(int px, int py, const float weights[3])>& visit);

// A line of the given width with round ends.
void DrawLine(Canvas& c, float x0, float y0, float x1, float y1, float width, Rgb colour);
void FillDisc(Canvas& c, float cx, float cy, float radius, Rgb colour);
void FillRect(Canvas& c, int x0, int y0, int x1, int y1, Rgb colour);  // x1, y1 excluded

// The digits of text (other characters leave a gap) with their top left corner at (x, y), each
// digit 3 x 5 cells of scale pixels and a cell apart. Returns the width drawn.
int DrawDigits(Canvas& c, int x, int y, const std::string& text, int scale, Rgb colour);

// Synthetic inputs for the visibility stage, shared by the tests and the benchmarks: a world of
// axis-aligned boxes (each box one cluster) joined by rectangular openings, written as a
// portal file (portals for the openings, solid faces for the rest of every box side) and a
// matching level file whose leafs name the clusters.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/levelfile.h"

namespace visgen {

struct Box {
  double mins[3];
  double maxs[3];
};

// An axis-aligned rectangle in the plane x[axis] = coord, spanning [lo, hi] on the other two
// axes, taken in the order (axis + 1) % 3, (axis + 2) % 3.
struct Rect {
  int axis = 0;
  double coord = 0;
  double lo[2] = {0, 0};
  double hi[2] = {0, 0};
};

struct Opening {
  int a = 0;
  int b = 0;
  Rect rect;
  bool hint = false;
};

inline std::string Number(double v) {
  char buf[64];
  double r = static_cast<double>(static_cast<long long>(v < 0 ? v - 0.5 : v + 0.5));
  if (v - r < 0.001 && r - v < 0.001)
    snprintf(buf, sizeof(buf), "%lld ", static_cast<long long>(r));
  else
    snprintf(buf, sizeof(buf), "%f ", v);
  return buf;
}

// Points of the rectangle, ordered so that the normal the visibility stage computes from the
// first three, (p0 - p1) x (p2 - p1), points along sign * axis.
inline std::vector<std::vector<double>> RectPoints(const Rect& r, int sign) {
  int u = (r.axis + 1) % 3;
  int v = (r.axis + 2) % 3;
  double corners[4][2] = {{r.lo[0], r.lo[1]}, {r.hi[0], r.lo[1]}, {r.hi[0], r.hi[1]}, {r.lo[0], r.hi[1]}};
  std::vector<std::vector<double>> pts;
  for (auto& c : corners) {
    std::vector<double> p(3);
    p[static_cast<size_t>(r.axis)] = r.coord;
    p[static_cast<size_t>(u)] = c[0];
    p[static_cast<size_t>(v)] = c[1];
    pts.push_back(p);
  }
  // (p0 - p1) x (p2 - p1) along the axis: with this corner order it is -(u x v) = -axis.
  if (sign > 0) std::reverse(pts.begin(), pts.end());
  return pts;
}

inline std::string PointsText(const std::vector<std::vector<double>>& pts) {
  std::string s;
  for (auto& p : pts) s += "(" + Number(p[0]) + Number(p[1]) + Number(p[2]) + ") ";
  return s;
}

class BoxWorld {
 public:
  int AddBox(double x0, double y0, double z0, double x1, double y1, double z1) {
    boxes_.push_back(Box{{x0, y0, z0}, {x1, y1, z1}});
    return static_cast<int>(boxes_.size()) - 1;
  }
  int clusters() const { return static_cast<int>(boxes_.size()); }
  const std::vector<Opening>& openings() const { return openings_; }

  // The shared area of two touching boxes, shrunk by inset on every side (a doorway), or with
  // an explicit rectangle. Returns false when the boxes do not touch.
  bool Connect(int a, int b, double inset = 0, bool hint = false) {
    Rect r;
    if (!SharedRect(a, b, r)) return false;
    for (int k = 0; k < 2; k++) {
      r.lo[k] += inset;
      r.hi[k] -= inset;
    }
    openings_.push_back(Opening{a, b, r, hint});
    return true;
  }
  bool ConnectRect(int a, int b, const Rect& r, bool hint = false) {
    openings_.push_back(Opening{a, b, r, hint});
    return true;
  }
  // A doorway on the shared wall spanning [lo, hi] along the wall's first in-plane axis and
  // [lo2, hi2] along its second.
  bool ConnectDoor(int a, int b, double lo, double hi, double lo2, double hi2, bool hint = false) {
    Rect r;
    if (!SharedRect(a, b, r)) return false;
    r.lo[0] = lo;
    r.hi[0] = hi;
    r.lo[1] = lo2;
    r.hi[1] = hi2;
    openings_.push_back(Opening{a, b, r, hint});
    return true;
  }

  bool SharedRect(int a, int b, Rect& out) const {
    const Box& A = boxes_[static_cast<size_t>(a)];
    const Box& B = boxes_[static_cast<size_t>(b)];
    for (int axis = 0; axis < 3; axis++) {
      double coord;
      if (A.maxs[axis] == B.mins[axis])
        coord = A.maxs[axis];
      else if (B.maxs[axis] == A.mins[axis])
        coord = A.mins[axis];
      else
        continue;
      Rect r;
      r.axis = axis;
      r.coord = coord;
      bool ok = true;
      for (int k = 0; k < 2; k++) {
        int c = (axis + 1 + k) % 3;
        r.lo[k] = std::max(A.mins[c], B.mins[c]);
        r.hi[k] = std::min(A.maxs[c], B.maxs[c]);
        if (r.hi[k] <= r.lo[k]) ok = false;
      }
      if (ok) {
        out = r;
        return true;
      }
    }
    return false;
  }

  std::string PortalFileText(bool withFaces = true) const {
    std::vector<std::string> faces;
    if (withFaces) faces = FaceLines();
    std::string s = "PRT1\n" + std::to_string(clusters()) + "\n" + std::to_string(openings_.size()) + "\n" +
                    std::to_string(faces.size()) + "\n";
    for (const Opening& o : openings_) {
      // The winding's normal points into the first cluster.
      const Box& A = boxes_[static_cast<size_t>(o.a)];
      int sign = A.maxs[o.rect.axis] <= o.rect.coord ? -1 : 1;
      s += "4 " + std::to_string(o.a) + " " + std::to_string(o.b) + " " + (o.hint ? "1 " : "0 ") +
           PointsText(RectPoints(o.rect, sign)) + "\n";
    }
    for (const std::string& f : faces) s += f;
    return s;
  }

  // Leaf 0 is solid; leaf i + 1 is cluster i.
  void WriteLevel(const std::string& path) const {
    ResetLevelData();
    const char ents[] = "{\n\"classname\" \"worldspawn\"\n}\n";
    level.entData.assign(ents, ents + sizeof(ents));
    level.entDataSize = static_cast<int>(sizeof(ents));
    for (int i = 0; i < clusters() + 1; i++) {
      LevelLeaf& leaf = AppendLevelRecord(level.leafs, level.numLeafs);
      leaf.cluster = i - 1;
      leaf.area = i == 0 ? -1 : 0;
    }
    WriteBSPFile(path);
  }

  void Write(const std::string& dir, const std::string& name, bool withFaces = true) const {
    WriteLevel(dir + "/" + name + ".bsp");
    std::string text = PortalFileText(withFaces);
    FILE* f = fopen((dir + "/" + name + ".prt").c_str(), "wb");
    if (f) {
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
    }
  }

 private:
  // Every box side minus the openings on it, cut into rectangles.
  std::vector<std::string> FaceLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < clusters(); i++) {
      const Box& B = boxes_[static_cast<size_t>(i)];
      for (int axis = 0; axis < 3; axis++) {
        for (int side = 0; side < 2; side++) {
          Rect s;
          s.axis = axis;
          s.coord = side ? B.maxs[axis] : B.mins[axis];
          for (int k = 0; k < 2; k++) {
            int c = (axis + 1 + k) % 3;
            s.lo[k] = B.mins[c];
            s.hi[k] = B.maxs[c];
          }
          std::vector<Rect> holes;
          for (const Opening& o : openings_) {
            if ((o.a != i && o.b != i) || o.rect.axis != axis || o.rect.coord != s.coord) continue;
            holes.push_back(o.rect);
          }
          // Faces wind so that their normal points into the box.
          int sign = side ? -1 : 1;
          for (const Rect& r : Subtract(s, holes))
            lines.push_back("4 " + std::to_string(i) + " " + PointsText(RectPoints(r, sign)) + "\n");
        }
      }
    }
    return lines;
  }

  static std::vector<Rect> Subtract(const Rect& s, const std::vector<Rect>& holes) {
    std::vector<double> cuts{s.lo[0], s.hi[0]};
    for (const Rect& h : holes) {
      if (h.lo[0] > s.lo[0] && h.lo[0] < s.hi[0]) cuts.push_back(h.lo[0]);
      if (h.hi[0] > s.lo[0] && h.hi[0] < s.hi[0]) cuts.push_back(h.hi[0]);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Rect> out;
    for (size_t k = 0; k + 1 < cuts.size(); k++) {
      double u0 = cuts[k];
      double u1 = cuts[k + 1];
      std::vector<std::pair<double, double>> covered;
      for (const Rect& h : holes)
        if (h.lo[0] <= u0 && h.hi[0] >= u1) covered.push_back({h.lo[1], h.hi[1]});
      std::sort(covered.begin(), covered.end());
      double v = s.lo[1];
      auto emit = [&](double v0, double v1) {
        if (v1 <= v0) return;
        Rect r = s;
        r.lo[0] = u0;
        r.hi[0] = u1;
        r.lo[1] = v0;
        r.hi[1] = v1;
        out.push_back(r);
      };
      for (auto& c : covered) {
        emit(v, c.first);
        v = std::max(v, c.second);
      }
      emit(v, s.hi[1]);
    }
    return out;
  }

  std::vector<Box> boxes_;
  std::vector<Opening> openings_;
};

// A grid of square rooms (size units, height 128) joined to every neighbour through a doorway
// 64 wide and 96 high whose position along the wall varies from wall to wall.
inline BoxWorld RoomGrid(int columns, int rows, double size = 256, unsigned seed = 1) {
  BoxWorld w;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++) w.AddBox(c * size, r * size, 0, (c + 1) * size, (r + 1) * size, 128);
  unsigned state = seed;
  auto next = [&]() {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  auto doorStart = [&](double wallStart) {
    double room = size - 64 - 32;
    return wallStart + 16 + static_cast<double>(next() % static_cast<unsigned>(room / 16 + 1)) * 16;
  };
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < columns; c++) {
      int i = r * columns + c;
      if (c + 1 < columns) {  // wall x = const: in-plane axes y, z
        double y0 = doorStart(r * size);
        w.ConnectDoor(i, i + 1, y0, y0 + 64, 0, 96);
      }
      if (r + 1 < rows) {  // wall y = const: in-plane axes z, x
        double x0 = doorStart(c * size);
        w.ConnectDoor(i, i + columns, 0, 96, x0, x0 + 64);
      }
    }
  }
  return w;
}

// A corridor of square cells (64 units) that turns by a right angle every `straight` cells,
// alternately east and north, like a staircase; optionally with a room at each end.
inline BoxWorld WindingCorridor(int cells, int straight, bool rooms = false) {
  BoxWorld w;
  const double s = 64;
  int x = 0;
  int y = 0;
  int dir = 0;  // 0 east, 1 north
  std::vector<int> ids;
  if (rooms) ids.push_back(w.AddBox(-4 * s, -1.5 * s, 0, 0, 2.5 * s, 64));
  for (int k = 0; k < cells; k++) {
    ids.push_back(w.AddBox(x * s, y * s, 0, (x + 1) * s, (y + 1) * s, 64));
    if ((k + 1) % straight == 0) dir ^= 1;
    if (dir == 0)
      x++;
    else
      y++;
  }
  if (rooms) {
    // x, y is where the next cell would be: the end room starts there.
    if (dir == 0)
      ids.push_back(w.AddBox(x * s, (y - 1.5) * s, 0, (x + 4) * s, (y + 2.5) * s, 64));
    else
      ids.push_back(w.AddBox((x - 1.5) * s, y * s, 0, (x + 2.5) * s, (y + 4) * s, 64));
  }
  for (size_t k = 0; k + 1 < ids.size(); k++) {
    Rect r;
    if (w.SharedRect(ids[k], ids[k + 1], r)) w.ConnectRect(ids[k], ids[k + 1], r);
  }
  return w;
}

// An open hall of columns x rows cells of 64 units, every cell its own cluster and joined to
// its neighbours through the whole shared side, with a solid pillar in every cell whose
// coordinates are both multiples of pillarEvery (0: no pillars).
inline BoxWorld OpenHall(int columns, int rows, int pillarEvery = 0) {
  BoxWorld w;
  auto pillar = [&](int c, int r) { return pillarEvery > 0 && c % pillarEvery == 1 && r % pillarEvery == 1; };
  std::vector<int> id(static_cast<size_t>(columns * rows), -1);
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++)
      if (!pillar(c, r))
        id[static_cast<size_t>(r * columns + c)] = w.AddBox(c * 64, r * 64, 0, (c + 1) * 64, (r + 1) * 64, 64);
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < columns; c++) {
      int i = id[static_cast<size_t>(r * columns + c)];
      if (i < 0) continue;
      if (c + 1 < columns && id[static_cast<size_t>(r * columns + c + 1)] >= 0)
        w.Connect(i, id[static_cast<size_t>(r * columns + c + 1)]);
      if (r + 1 < rows && id[static_cast<size_t>((r + 1) * columns + c)] >= 0)
        w.Connect(i, id[static_cast<size_t>((r + 1) * columns + c)]);
    }
  }
  return w;
}

}  // namespace visgen

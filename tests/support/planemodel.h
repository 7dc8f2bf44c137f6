// A reference for the plane table: the plane numbers a literal search over 1024 buckets keyed
// by |dist| / 8 gives. Tests compare the table with it; the geometry benchmark times it.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "compiler/geometry/planes.h"

// The plane numbers of a literal search over 1024 buckets keyed by |dist| / 8.
struct BucketModel {
  std::vector<Plane> planes;
  std::vector<int> heads = std::vector<int>(1024, -1);

  static int Key(float dist) { return (static_cast<int>(std::fabs(dist)) / 8) & 1023; }
  int Find(Vec3 n, float d) {
    SnapPlaneEquation(n, d);
    int key = Key(d);
    for (int b : {(key - 1) & 1023, key, (key + 1) & 1023}) {
      for (int i = heads[b]; i >= 0; i = planes[i].hashChain) {
        if (PlaneMatches(planes[i], n, d)) return i;
      }
    }
    if (VectorLength(n) < 0.5f) return -1;
    int type = ClassifyPlaneType(n);
    int base = static_cast<int>(planes.size());
    planes.push_back({n, d, type, -1});
    planes.push_back({VectorSubtract(Vec3{0, 0, 0}, n), -d, type, -1});
    int result = base;
    if (type < 3 && (n[0] < 0 || n[1] < 0 || n[2] < 0)) {
      std::swap(planes[base], planes[base + 1]);
      result = base + 1;
    }
    for (int i = base; i < base + 2; i++) {
      int k = Key(planes[i].dist);
      planes[i].hashChain = heads[k];
      heads[k] = i;
    }
    return result;
  }
};

// The junction line table of T-junction fixing: the infinite lines that surface edges lie on,
// each with the points of every edge registered on it, sorted along the line.
//
// An edge belongs to the first line (in creation order) whose two planes both pass within 0.25
// of both of its ends; a new line is made when there is none. The table answers that question
// without a walk over every line: lines of one direction share their two plane normals and are
// indexed by their two plane distances, and directions are indexed on a grid of the unit cube,
// so a long edge only looks at the directions it can be parallel to. The answer is the same as
// the walk's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "compiler/geometry/vecmath.h"

// Most lines one model may make.
constexpr int MAX_EDGE_LINES = 65536;

struct JunctionPoint {
  float intercept;  // dot(position - line origin, line dir)
  Vec3 position;
};

struct JunctionLine {
  Vec3 normals[2];  // two unit planes containing the line, perpendicular to each other
  float dists[2];
  Vec3 origin;                        // the first point that made the line
  Vec3 dir;                           // unit
  std::vector<JunctionPoint> points;  // by increasing intercept, no two closer than 0.25
};

class JunctionLineTable {
 public:
  int size() const { return static_cast<int>(lines_.size()); }
  const JunctionLine& line(int n) const { return lines_[n]; }

  // The first line that both points lie on (within 0.25 of both planes), or -1.
  int FindLine(const Vec3& a, const Vec3& b) const;
  // A new line through a along the unit direction; fatal "MAX_EDGE_LINES" past the limit.
  int AddLine(const Vec3& a, const Vec3& dir);
  // Adds the point to the line unless one lies within 0.25 of it along the line.
  void InsertPoint(int line, const Vec3& position);

 private:
  // Lines whose direction has the very same bits: their planes have the same normals.
  struct DirectionGroup {
    Vec3 normals[2];
    std::unordered_map<uint64_t, std::vector<int>> cells;  // by whole plane distances
  };
  struct DirectionKey {
    uint32_t bits[3];
    bool operator==(const DirectionKey& o) const {
      return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
    }
  };
  struct DirectionKeyHash {
    std::size_t operator()(const DirectionKey& k) const;
  };

  void SearchGroup(const DirectionGroup& group, const Vec3& a, const Vec3& b, int& best) const;
  bool LiesOn(const JunctionLine& line, const Vec3& p) const;

  std::vector<JunctionLine> lines_;
  std::vector<DirectionGroup> groups_;
  std::unordered_map<DirectionKey, int, DirectionKeyHash> groupOfDirection_;
  // The groups by their direction's cell of the cube [-1, 1]^3.
  std::vector<std::vector<int>> directionCells_;
};

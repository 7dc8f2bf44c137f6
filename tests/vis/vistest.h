// Running the visibility stage on generated or hand-written inputs and reading its rows back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/levelfile.h"
#include "tests/support/testsupport.h"
#include "tests/support/visgen.h"

struct VisRows {
  int clusters = 0;
  int rowBytes = 0;
  int lumpBytes = 0;
  std::vector<unsigned char> lump;
  bool Sees(int from, int to) const {
    return (lump[static_cast<size_t>(8 + from * rowBytes + to / 8)] >> (to % 8)) & 1;
  }
  std::vector<unsigned char> Row(int i) const {
    auto begin = lump.begin() + 8 + static_cast<long>(i) * rowBytes;
    return std::vector<unsigned char>(begin, begin + rowBytes);
  }
};

inline VisRows ReadVisRows(const std::string& levelPath) {
  LoadBSPFile(levelPath);
  VisRows rows;
  rows.lumpBytes = level.numVisBytes;
  rows.lump.assign(level.visBytes.begin(), level.visBytes.begin() + level.numVisBytes);
  if (level.numVisBytes >= 8) {
    memcpy(&rows.clusters, rows.lump.data(), 4);
    memcpy(&rows.rowBytes, rows.lump.data() + 4, 4);
  }
  return rows;
}

struct VisOutcome {
  RunResult run;
  VisRows rows;
  std::vector<unsigned char> levelBytes;
};

// A game tree with one level in its maps folder.
struct VisFixture {
  GameTree tree;
  std::string Level(const std::string& name = "level") const { return tree.mapsDir() + "/" + name + ".bsp"; }
  std::string Portals(const std::string& name = "level") const { return tree.mapsDir() + "/" + name + ".prt"; }

  // Writes the world, runs "-vis" with the options (the portal file is kept) and reads the rows.
  VisOutcome Run(const visgen::BoxWorld& world, std::vector<std::string> options, bool withFaces = true) {
    world.Write(tree.mapsDir(), "level", withFaces);
    return RunOnFiles(std::move(options));
  }
  VisOutcome RunOnFiles(std::vector<std::string> options) {
    std::vector<std::string> args{"-vis", "-saveprt"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Level());
    VisOutcome out;
    out.run = RunZcomp(args);
    if (out.run.exitCode == 0) {
      out.rows = ReadVisRows(Level());
      out.levelBytes = ReadBinaryFile(Level());
    }
    return out;
  }
};

// Invariants every method keeps: header words, lump size, padding bits zero, each cluster
// sees itself and the clusters its portals lead to.
inline void ExpectRowInvariants(const visgen::BoxWorld& world, const VisRows& rows) {
  int clusters = world.clusters();
  int rowBytes = ((clusters + 63) / 64) * 8;
  ASSERT_EQ(rows.clusters, clusters);
  ASSERT_EQ(rows.rowBytes, rowBytes);
  ASSERT_EQ(rows.lumpBytes, 8 + clusters * rowBytes);
  for (int i = 0; i < clusters; i++) {
    EXPECT_TRUE(rows.Sees(i, i)) << "cluster " << i << " does not see itself";
    for (int bit = clusters; bit < rowBytes * 8; bit++)
      EXPECT_FALSE(rows.Sees(i, bit)) << "padding bit " << bit << " of row " << i;
  }
  for (const visgen::Opening& o : world.openings()) {
    EXPECT_TRUE(rows.Sees(o.a, o.b)) << o.a << " must see its neighbour " << o.b;
    EXPECT_TRUE(rows.Sees(o.b, o.a)) << o.b << " must see its neighbour " << o.a;
  }
}

// Every bit of sub is also set in super.
inline void ExpectRowsSubset(const VisRows& sub, const VisRows& super) {
  ASSERT_EQ(sub.clusters, super.clusters);
  for (int i = 0; i < sub.clusters; i++)
    for (int j = 0; j < sub.clusters; j++)
      if (sub.Sees(i, j)) {
        EXPECT_TRUE(super.Sees(i, j)) << i << " sees " << j << " only in the subset";
      }
}

// The cluster portal graph of the volume lighting stage and the leaf of a point.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/light/volume/vltest.h"

namespace {

using vltest::Entity;
using vltest::HollowRoom;
using vltest::VolumeFixture;
using vltest::World;

std::string PortalRecord(int points, int from, int to, float radius) {
  std::string text = std::to_string(points) + " " + std::to_string(from) + " " + std::to_string(to) + " 0 ";
  for (int i = 0; i < points; i++) {
    double a = 2.0 * 3.14159265358979 * i / points;
    char p[96];
    snprintf(p, sizeof(p), "(0 %.6f %.6f ) ", radius * std::cos(a), radius * std::sin(a));
    text += p;
  }
  return text + "\n";
}

// Leafs of the clusters 0 .. n - 1 (and no tree), so a portal file of n clusters fits.
void LevelOfClusters(int n) {
  for (int i = 0; i < n; i++) AppendLevelRecord(level.leafs, level.numLeafs).cluster = i;
}

// A record of 64 points (the most a portal file holds) becomes two directed portals: the first
// from its first cluster into the second with the points as read, facing into the second; the
// other the way back, its points reversed.
TEST(VolumePortals, EveryRecordIsAPortalEachWay) {
  ResetAllState();
  LevelOfClusters(3);
  TempDir dir;
  WriteTextFile(dir / "level.prt", "PRT1\n3\n1\n0\n" + PortalRecord(64, 2, 0, 100));
  {
    CaptureOutput out;
    ReadVolumePortals(dir / "level.prt", dir / "level.bsp");
    EXPECT_NE(out.text().find("     3 portalclusters\n     1 numportals\n     0 numfaces\n"), std::string::npos);
  }
  const ClusterPortalGraph& g = volumePortals;
  ASSERT_EQ(g.numClusters, 3);
  ASSERT_EQ(g.portals.size(), 2u);
  ASSERT_EQ(g.clusterPortals[2], std::vector<int>{0});
  ASSERT_EQ(g.clusterPortals[0], std::vector<int>{1});
  EXPECT_TRUE(g.clusterPortals[1].empty());
  const ClusterPortal& out = g.portals[0];
  const ClusterPortal& back = g.portals[1];
  EXPECT_EQ(out.cluster, 0);
  EXPECT_EQ(back.cluster, 2);
  ASSERT_EQ(out.winding.numPoints, 64);
  ASSERT_EQ(back.winding.numPoints, 64);
  EXPECT_EQ(out.winding.p[0][1], 100.0f);
  EXPECT_EQ(back.winding.p[63][1], 100.0f);
  EXPECT_EQ(back.winding.p[0][1], out.winding.p[63][1]);
  // Opposite planes through x = 0, the centre at the middle and the radius the circle's.
  EXPECT_NEAR(std::fabs(out.plane.normal[0]), 1.0f, 1e-6f);
  EXPECT_EQ(out.plane.normal[0], -back.plane.normal[0]);
  EXPECT_NEAR(out.centre[1], 0.0f, 1e-3f);
  EXPECT_NEAR(out.radius, 100.0f, 1e-3f);
}

// A cluster that opens onto very many others (a generated map of 1,824 rooms has one of 344
// portals) lists them all.
TEST(VolumePortals, AClusterListsEveryPortalItHas) {
  ResetAllState();
  LevelOfClusters(2);
  TempDir dir;
  std::string text = "PRT1\n2\n400\n0\n";
  for (int i = 0; i < 400; i++) text += PortalRecord(3, 0, 1, 10);
  WriteTextFile(dir / "level.prt", text);
  {
    CaptureOutput out;
    ReadVolumePortals(dir / "level.prt", dir / "level.bsp");
  }
  EXPECT_EQ(volumePortals.clusterPortals[0].size(), 400u);
  EXPECT_EQ(volumePortals.clusterPortals[1].size(), 400u);
  EXPECT_EQ(volumePortals.clusterPortals[1][399], 799);
}

// A level may have as many clusters as leafs, beyond the 16,384 the volumes once held.
TEST(VolumePortals, ClustersUpToTheLevelsLeafs) {
  ResetAllState();
  LevelOfClusters(20000);
  TempDir dir;
  WriteTextFile(dir / "level.prt", "PRT1\n20000\n1\n0\n" + PortalRecord(3, 19999, 17000, 10));
  {
    CaptureOutput out;
    ReadVolumePortals(dir / "level.prt", dir / "level.bsp");
  }
  EXPECT_EQ(volumePortals.numClusters, 20000);
  EXPECT_EQ(volumePortals.clusterPortals[19999], std::vector<int>{0});
}

// On a node plane the open side's leaf wins; inside solid the cluster is -1.
TEST(VolumePortals, TheLeafOfAPointPrefersTheOpenSideOfANodePlane) {
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128)) +
                   Entity({{"classname", "info_null"}, {"origin", "128 128 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  f.Load();
  struct Case {
    Vec3 point;
    bool open;
  };
  const Case cases[] = {{{128, 128, 64}, true}, {{128, 128, 0}, true},    {{128, 128, 0.05f}, true},
                        {{0, 128, 64}, true},   {{128, 128, -8}, false},  {{128, 128, -16}, false},
                        {{-8, 128, 64}, false}, {{128, 128, 1000}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point[0] << " " << c.point[1] << " " << c.point[2]);
    EXPECT_EQ(LightClusterForPoint(c.point) != -1, c.open);
  }
}

// A brush side whose plane lies outside the level's planes is refused with the record named.
TEST(VolumePortals, BrushSidePlanesAreCheckedBeforeAnyIsUsed) {
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128)) +
                   Entity({{"classname", "info_null"}, {"origin", "128 128 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  ResetAllState();
  LoadBSPFile(f.Level());
  level.brushSides[3].planeNum = level.numPlanes + 7;
  WriteBSPFile(f.Level());
  RunResult r = RunZcomp({"-vlight", f.Level()});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("brush side 3 has plane " + std::to_string(level.numPlanes + 7) + " out of range"),
            std::string::npos)
      << r.output;
}

}  // namespace

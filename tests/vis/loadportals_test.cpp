// Reading portal files: every malformed input stops the stage with its message before
// anything indexes past an array, and well-formed edge inputs load.

#include <cmath>
#include <cstdio>

#include "common/console.h"
#include "common/platform.h"
#include "tests/vis/vistest.h"
#include "vis/portals.h"
#include "vis/visdata.h"

namespace {

// Gives the points alone, in the plane at x; callers put the point count and clusters in front, so
// one text serves portals and faces.
std::string Square(double x) {
  char buf[200];
  snprintf(buf, sizeof(buf), "(%g 0 0 ) (%g 64 0 ) (%g 64 64 ) (%g 0 64 ) ", x, x, x, x);
  return buf;
}

// A polygon of n points on a circle in the plane x = 0.
std::string Circle(int n) {
  std::string s;
  for (int k = 0; k < n; k++) {
    char buf[100];
    // Even steps round the circle keep the polygon convex for any n, so the point count is the one
    // thing the 64 and 65 point cases vary.
    double a = 2 * M_PI * k / n;
    snprintf(buf, sizeof(buf), "(0 %f %f ) ", 100 * std::cos(a), 100 * std::sin(a));
    s += buf;
  }
  return s;
}

// Copies of one valid record push a leaf to its limit or one past it without adding any other
// error.
std::string Repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += line;
  return s;
}

// Two cubes that meet at x = 0, where Square(0) puts the portal; Square(-64) lies on the outer
// wall of cluster 0.
visgen::BoxWorld TwoBoxes() {
  visgen::BoxWorld w;
  w.AddBox(-64, 0, 0, 0, 64, 64);
  w.AddBox(0, 0, 0, 64, 64, 64);
  w.Connect(0, 1);
  return w;
}

// The expected text is looked for anywhere in the output, so it can be just the part of the
// message that matters.
struct LoaderCase {
  const char* name;
  std::string portalFile;
  std::vector<std::string> options;
  const char* expected;  // nullptr: the stage succeeds
};

// The inputs are written first, then the program runs on all of them, then each result is checked
// against the case of the same index.
TEST(LoadPortals, MalformedFilesAreFatalAndEdgeFilesLoad) {
  // Four points between clusters 0 and 1 with hint 0. A face record has one cluster and no hint.
  const std::string portal = "4 0 1 0 " + Square(0) + "\n";
  const std::string face = "4 0 " + Square(-64) + "\n";
  // The header gives clusters, portals and faces in that order. Most cases break one thing in an
  // otherwise valid file. Limits are tried from both sides: 64 and 65 points, 128 and 129 portals
  // in a leaf, 3.4e38 and 1e39 around the largest float. Surplus faces are an error only with
  // -merge, so the same file appears twice.
  const std::vector<LoaderCase> cases = {
      {"valid", "PRT1\n2\n1\n0\n" + portal, {}, nullptr},
      {"other spacing", "PRT1 2 1 0\n4 0 1 0 (0 0 0) (0 64 0) (0 64 64)(0 0 64)", {}, nullptr},
      {"bad magic", "PRX1\n2\n1\n0\n" + portal, {}, "LoadPortals: not a portal file"},
      {"short header", "PRT1\n2\n1\n", {}, "LoadPortals: failed to read header"},
      {"negative clusters", "PRT1\n-2\n1\n0\n" + portal, {}, "LoadPortals: failed to read header"},
      {"negative portals", "PRT1\n2\n-1\n0\n", {}, "LoadPortals: failed to read header"},
      {"negative faces", "PRT1\n2\n1\n-5\n" + portal, {}, "LoadPortals: failed to read header"},
      {"too many records", "PRT1\n2\n2000000\n0\n" + portal, {}, "2000000 portals exceed the limit"},
      {"count beyond the file", "PRT1\n2\n900000\n0\n" + portal, {}, "LoadPortals: reading portal 1"},
      {"65 points", "PRT1\n2\n1\n0\n65 0 1 0 " + Circle(65) + "\n", {}, "LoadPortals: portal 0 has too many points"},
      {"64 points", "PRT1\n2\n1\n0\n64 0 1 0 " + Circle(64) + "\n", {}, nullptr},
      {"2 points", "PRT1\n2\n1\n0\n2 0 1 0 (0 0 0 ) (0 64 0 ) \n", {}, "LoadPortals: reading portal 0"},
      {"negative points", "PRT1\n2\n1\n0\n-3 0 1 0 \n", {}, "LoadPortals: reading portal 0"},
      {"cluster = count", "PRT1\n2\n1\n0\n4 0 2 0 " + Square(0) + "\n", {}, "LoadPortals: reading portal 0"},
      {"negative cluster", "PRT1\n2\n1\n0\n4 -1 1 0 " + Square(0) + "\n", {}, "LoadPortals: reading portal 0"},
      {"same cluster twice", "PRT1\n2\n1\n0\n4 1 1 0 " + Square(0) + "\n", {}, "LoadPortals: reading portal 0"},
      {"missing hint", "PRT1\n2\n1\n0\n4 0 1 " + Square(0) + "\n", {}, "LoadPortals: reading hint state"},
      {"short point",
       "PRT1\n2\n1\n0\n4 0 1 0 (0 0 0 ) (0 64 ) (0 64 64 ) (0 0 64 ) \n",
       {},
       "LoadPortals: reading portal 0"},
      {"coordinate beyond float range",
       "PRT1\n2\n1\n0\n4 0 1 0 (0 0 0 ) (0 64 1e39 ) (0 64 64 ) (0 0 64 ) \n",
       {},
       "LoadPortals: reading portal 0: coordinate 1e+39 is not a float"},
      {"nan coordinate",
       "PRT1\n2\n1\n0\n4 0 1 0 (0 0 0 ) (0 64 nan ) (0 64 64 ) (0 0 64 ) \n",
       {},
       "LoadPortals: reading portal 0: coordinate nan is not a float"},
      {"infinite face coordinate",
       "PRT1\n2\n1\n1\n" + portal + "4 0 (-64 0 0 ) (-64 inf 0 ) (-64 64 64 ) (-64 0 64 ) \n",
       {},
       "LoadPortals: reading portal 0: coordinate inf is not a float"},
      {"largest float coordinate",
       "PRT1\n2\n1\n0\n4 0 1 0 (0 0 0 ) (0 64 3.4e38 ) (0 64 64 ) (0 0 64 ) \n",
       {},
       nullptr},
      {"129 portals in a leaf", "PRT1\n2\n129\n0\n" + Repeat(portal, 129), {}, "Leaf with too many portals"},
      {"128 portals in a leaf", "PRT1\n2\n128\n0\n" + Repeat(portal, 128), {}, nullptr},
      {"face cluster out of range",
       "PRT1\n2\n1\n1\n" + portal + "4 5 " + Square(-64) + "\n",
       {},
       "LoadPortals: reading portal 0"},
      {"face with 2 points",
       "PRT1\n2\n1\n1\n" + portal + "2 0 (0 0 0 ) (0 1 0 ) \n",
       {},
       "LoadPortals: reading portal 0"},
      {"face with 65 points", "PRT1\n2\n1\n1\n" + portal + "65 0 " + Circle(65) + "\n", {}, "NewWinding: 65 points"},
      {"129 faces unused", "PRT1\n2\n1\n129\n" + portal + Repeat(face, 129), {}, nullptr},
      {"129 faces merged", "PRT1\n2\n1\n129\n" + portal + Repeat(face, 129), {"-merge"}, "Leaf with too many faces"},
      {"stale portal file", "PRT1\n1\n0\n0\n", {}, "has leafs in cluster 1, but its portal file has only 1 clusters"},
      {"more clusters than the level", "PRT1\n3\n1\n0\n" + portal, {}, "has 2 clusters, but its portal file has 3"},
      {"a record more than the header counts",
       "PRT1\n2\n1\n0\n" + portal + portal,
       {},
       "its header counts 1 portals and 0 faces, but more records follow them"},
      {"a face more than the header counts",
       "PRT1\n2\n1\n1\n" + portal + face + face,
       {},
       "its header counts 1 portals and 1 faces, but more records follow them"},
  };
  visgen::BoxWorld world = TwoBoxes();
  // Every case has its own game tree; the runs go at once.
  std::vector<VisFixture> fixtures(cases.size());
  // The level's bytes before the run, to prove that a failed run did not write to it.
  std::vector<std::vector<unsigned char>> before;
  std::vector<std::vector<std::string>> commands;
  for (size_t i = 0; i < cases.size(); i++) {
    VisFixture& f = fixtures[i];
    world.WriteLevel(f.Level());
    WriteTextFile(f.Portals(), cases[i].portalFile);
    before.push_back(ReadBinaryFile(f.Level()));
    std::vector<std::string> args{"-vis", "-saveprt"};
    // A case's own options go ahead of -fast, and the level path stays last.
    args.insert(args.end(), cases[i].options.begin(), cases[i].options.end());
    args.push_back("-fast");
    args.push_back(f.Level());
    commands.push_back(args);
  }
  std::vector<RunResult> results = RunZcompAll(commands);
  for (size_t i = 0; i < cases.size(); i++) {
    const LoaderCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // Failure means exit code 1 and the message, so a crash does not pass as a rejected file.
    if (c.expected) {
      EXPECT_EQ(results[i].exitCode, 1) << results[i].output;
      EXPECT_NE(results[i].output.find(c.expected), std::string::npos) << results[i].output;
      // The message names the file it is about: the portal file, or the level it does not fit.
      const std::string named =
          std::string(c.name) == "stale portal file" ? fixtures[i].Level() : fixtures[i].Portals();
      // The search starts at the error banner, so a path printed earlier as progress does not
      // count. With no banner the start is npos, and the search fails as it should.
      EXPECT_NE(results[i].output.find(named, results[i].output.find("************ ERROR")), std::string::npos)
          << results[i].output;
      EXPECT_EQ(ReadBinaryFile(fixtures[i].Level()), before[i]) << "a failed stage must leave the level file alone";
    } else {
      EXPECT_EQ(results[i].exitCode, 0) << results[i].output;
      // Reading the rows back shows that the stage really wrote its result for both clusters.
      EXPECT_EQ(ReadVisRows(fixtures[i].Level()).clusters, 2);
    }
  }
}

// 4095 bits need 512 bytes, and 4095 * 512 plus the 8 byte header is 2,096,648. One more cluster
// gives 4096 * 512 + 8 = 2,097,160, which is 8 bytes over the limit of 2,097,152.
TEST(LoadPortals, VisibilityDataLimit) {
  // 4095 clusters make 2,096,648 bytes of rows, the most that fits; 4096 are too many.
  for (int clusters : {4095, 4096}) {
    SCOPED_TRACE(clusters);
    VisFixture f;
    visgen::BoxWorld boxes;
    for (int i = 0; i < clusters; i++) boxes.AddBox(64 * i, 0, 0, 64 * i + 64, 64, 64);
    boxes.WriteLevel(f.Level());
    // No portals at all, so the size of the rows is the only thing tested and a cluster sees just
    // itself.
    WriteTextFile(f.Portals(), "PRT1\n" + std::to_string(clusters) + "\n0\n0\n");
    VisOutcome out = f.RunOnFiles({"-fast"});
    if (clusters == 4095) {
      ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
      EXPECT_EQ(out.rows.lumpBytes, 2096648);
      EXPECT_EQ(out.rows.rowBytes, 512);
      // The last cluster's bit for itself sits in the last row, so this reads at the far end of
      // the lump.
      EXPECT_TRUE(out.rows.Sees(4094, 4094));
      EXPECT_FALSE(out.rows.Sees(4094, 0));
    } else {
      EXPECT_EQ(out.run.exitCode, 1);
      // The numbers are part of the check: the size reached, the limit, the cluster count and the
      // row size must agree with the sum above.
      EXPECT_NE(out.run.output.find("MAX_MAP_VISIBILITY exceeded\n2097160 bytes of visibility reached, the limit is "
                                    "2097152 (4096 clusters, a row of 512 bytes each, in " +
                                    f.Portals() +
                                    ")\nWhat to do: fewer clusters: make small and decorative brushes "
                                    "detail"),
                std::string::npos)
          << out.run.output;
    }
  }
}

// The largest file the reader takes (4095 clusters of 128 portals each) needs about 64 GB of
// flood and vis vectors: more than the machine has is fatal, naming the file, not a failed
// allocation.
TEST(LoadPortals, VectorsBeyondTheMachinesMemoryAreFatal) {
  const int clusters = 4095;
  const long long records = 64LL * clusters;
  // 262,080 records make 524,160 directed portals. A row of that many bits is 8190 words or 65,520
  // bytes, and two such rows per portal come to 68,685,926,400 bytes.
  const long long vectorBytes = 2 * (2 * records) * (((2 * records + 63) / 64) * 8);
  // A machine with that much memory would go on and really allocate it, and one whose size is
  // unknown (0) cannot be predicted, so both skip the test.
  if (PhysicalMemoryBytes() == 0 || PhysicalMemoryBytes() >= vectorBytes) GTEST_SKIP() << "machine too large";
  VisFixture f;
  // This level has 2 clusters against the file's 4095, so the test also needs the memory check to
  // come ahead of the comparison with the level.
  TwoBoxes().WriteLevel(f.Level());
  std::string text = "PRT1\n" + std::to_string(clusters) + "\n" + std::to_string(records) + "\n0\n";
  for (int i = 0; i < clusters; i++) {
    // Cluster i is joined to the 64 after it, wrapping at the end: 4094 goes on to 0. With the 64
    // records from the clusters before it, each has exactly 128 portals, so the leaf limit does
    // not stop the file first.
    for (int k = 1; k <= 64; k++)
      text += "4 " + std::to_string(i) + " " + std::to_string((i + k) % clusters) + " 0 " + Square(i) + "\n";
  }
  WriteTextFile(f.Portals(), text);
  const std::vector<unsigned char> before = ReadBinaryFile(f.Level());
  VisOutcome out = f.RunOnFiles({"-fast"});
  EXPECT_EQ(out.run.exitCode, 1) << out.run.output;
  // The program must end by itself with its message, not be killed by a signal when memory runs
  // out.
  EXPECT_EQ(out.run.signal, 0);
  EXPECT_NE(out.run.output.find("LoadPortals: " + f.Portals() + ": 262080 portals need"), std::string::npos)
      << out.run.output;
  // The level must be untouched here too, as after any other rejected portal file.
  EXPECT_EQ(ReadBinaryFile(f.Level()), before);
}

// The average divides by the cluster count, so an empty world must still print 0 and exit
// normally. The lump is then the 8 byte header with no rows.
TEST(LoadPortals, ZeroClustersNeedNoDivision) {
  VisFixture f;
  visgen::BoxWorld empty;
  empty.WriteLevel(f.Level());
  WriteTextFile(f.Portals(), "PRT1\n0\n0\n0\n");
  VisOutcome out = f.RunOnFiles({});
  ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
  EXPECT_NE(out.run.output.find("Average clusters visible: 0"), std::string::npos) << out.run.output;
  EXPECT_EQ(out.rows.lumpBytes, 8);
}

// Portal 2i keeps the file's point order and the negated winding plane, leading to the second
// cluster; 2i + 1 has the points reversed and the winding plane, leading to the first.
TEST(LoadPortals, DirectedPortalsOfARecord) {
  // LoadPortals runs inside the test process here and fills the global level and visdata, so
  // whatever an earlier test left there must be cleared first.
  ResetLevelData();
  ResetVisData();
  TempDir dir;
  // The first cluster is 2 and the second 0, so a mix-up of the two shows in the leaf checks
  // below; hint 1 differs from the default of the other records.
  WriteTextFile(dir / "a.prt", "PRT1\n3\n1\n0\n4 2 0 1 (0 0 0 ) (0 64 0 ) (0 64 64 ) (0 0 64 ) \n");
  LoadPortals(dir / "a.prt", false);
  ASSERT_EQ(visdata.portals.size(), 2u);
  const VisPortal& forward = visdata.portals[0];
  const VisPortal& backward = visdata.portals[1];
  // (p0 - p1) x (p2 - p1) = (0,-64,0) x (0,0,64) = (-4096, 0, 0): the plane normal is -x.
  EXPECT_FLOAT_EQ(backward.plane.normal.v[0], -1);
  EXPECT_FLOAT_EQ(forward.plane.normal.v[0], 1);
  EXPECT_EQ(forward.leaf, 0);
  EXPECT_EQ(backward.leaf, 2);
  EXPECT_EQ(forward.hint, 1);
  EXPECT_FLOAT_EQ(forward.winding->points[1].v[1], 64);
  EXPECT_FLOAT_EQ(backward.winding->points[1].v[2], 64);  // point 2 of the file
  EXPECT_FLOAT_EQ(backward.winding->points[1].v[1], 64);
  EXPECT_FLOAT_EQ(backward.winding->points[0].v[1], 0);  // point 3 of the file: (0 0 64)
  EXPECT_FLOAT_EQ(backward.winding->points[0].v[2], 64);
  // The centre of y values 0, 64, 64 and 0.
  EXPECT_FLOAT_EQ(forward.origin.v[1], 32);
  // The distance from the centre (0, 32, 32) to a corner, about 45.25. The flows use this sphere
  // to decide cases without clipping, so it has to reach the corners.
  EXPECT_FLOAT_EQ(forward.radius, std::sqrt(2.0f * 32 * 32));
  // A portal is listed in the leaf it leads out of, while its leaf field names the one it leads
  // into. Forward goes from 2 to 0 and so stands in the list of leaf 2.
  EXPECT_EQ(visdata.leafs[2].numportals, 1);
  EXPECT_EQ(visdata.leafs[2].portals[0], &forward);
  EXPECT_EQ(visdata.leafs[0].portals[0], &backward);
  // Copied out because the bytes have no alignment for int32_t. The header holds the cluster count
  // and then the offset or size value 8 that follows from it.
  int32_t header[2];
  memcpy(header, level.visBytes.data(), 8);
  EXPECT_EQ(header[0], 3);
  EXPECT_EQ(header[1], 8);
}

// The file is put in place of the process's standard input, which stays redirected after the test.
TEST(LoadPortals, DashReadsStandardInput) {
  ResetLevelData();
  ResetVisData();
  TempDir dir;
  WriteTextFile(dir / "in.prt", "PRT1\n2\n1\n0\n4 0 1 0 (0 0 0 ) (0 64 0 ) (0 64 64 ) (0 0 64 ) \n");
  ASSERT_NE(freopen((dir / "in.prt").c_str(), "r", stdin), nullptr);
  LoadPortals("-", false);
  EXPECT_EQ(visdata.portalclusters, 2);
  // One record gives two directed portals, so the whole record was read from the stream and not
  // just the header.
  EXPECT_EQ(visdata.portals.size(), 2u);
}

}  // namespace

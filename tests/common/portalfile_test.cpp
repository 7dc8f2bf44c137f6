// The portal file reader: the records it parses at once on the worker threads are, bit for bit,
// those it reads record by record (as it reads standard input), whatever the form of the file;
// the plain form the BSP stage writes is parsed at once.

#include "common/portalfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/settings.h"
#include "tests/support/testsupport.h"
#include "tests/support/visgen.h"

namespace {

struct Contents {
  PortalFileHeader header;
  std::vector<PortalFileRecord> portals;
  std::vector<PortalFileFace> faces;
  bool atOnce = false;
};

Contents ReadAll(const std::string& path) {
  PortalFileReader reader(path);
  Contents c;
  c.header = reader.ReadHeader();
  for (int i = 0; i < c.header.portals; i++) reader.ReadPortal(i, c.portals.emplace_back());
  for (int i = 0; i < c.header.faces; i++) reader.ReadFace(i, c.faces.emplace_back());
  reader.ReadEnd();
  c.atOnce = reader.ParsedAtOnce();
  return c;
}

void ExpectSamePoints(const std::vector<PortalFilePoint>& a, const std::vector<PortalFilePoint>& b) {
  ASSERT_EQ(a.size(), b.size());
  // Bit for bit: -0 is not 0.
  EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(PortalFilePoint)), 0);
}

void ExpectSameContents(const Contents& a, const Contents& b) {
  EXPECT_EQ(a.header.clusters, b.header.clusters);
  ASSERT_EQ(a.portals.size(), b.portals.size());
  ASSERT_EQ(a.faces.size(), b.faces.size());
  for (size_t i = 0; i < a.portals.size(); i++) {
    SCOPED_TRACE(testing::Message() << "portal " << i);
    EXPECT_EQ(a.portals[i].clusters[0], b.portals[i].clusters[0]);
    EXPECT_EQ(a.portals[i].clusters[1], b.portals[i].clusters[1]);
    EXPECT_EQ(a.portals[i].hint, b.portals[i].hint);
    ExpectSamePoints(a.portals[i].points, b.portals[i].points);
  }
  for (size_t i = 0; i < a.faces.size(); i++) {
    SCOPED_TRACE(testing::Message() << "face " << i);
    EXPECT_EQ(a.faces[i].cluster, b.faces[i].cluster);
    ExpectSamePoints(a.faces[i].points, b.faces[i].points);
  }
}

// The text read from a file (at once where it can be) and from standard input (record by record).
Contents ReadBothWays(const std::string& text, bool atOnce, int threads) {
  TempDir dir;
  const std::string path = dir / "a.prt";
  WriteTextFile(path, text);
  settings.numthreads = 1;
  EXPECT_NE(freopen(path.c_str(), "r", stdin), nullptr);
  Contents streamed = ReadAll("-");
  EXPECT_FALSE(streamed.atOnce);
  settings.numthreads = threads;
  Contents file = ReadAll(path);
  settings.numthreads = -1;
  EXPECT_EQ(file.atOnce, atOnce);
  ExpectSameContents(file, streamed);
  return file;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

TEST(PortalFile, RecordsParsedAtOnceAreTheRecordsReadOneByOne) {
  CaptureOutput quiet;
  // Over 1 MB of records: many pieces, each on a worker.
  const std::string grid = visgen::RoomGrid(30, 30).PortalFileText();
  struct Case {
    const char* name;
    std::string text;
    bool alone;   // parsed at once by one thread
    bool atOnce;  // parsed at once in pieces on several threads
  };
  const std::vector<Case> cases = {
      {"as the BSP stage writes it", grid, true, true},
      {"other white space", Replace(Replace(grid, "\n", "\r\n\t\n"), " )", ")"), true, true},
      {"no file end", grid.substr(0, grid.size() - 1), true, true},
      // Pieces begin at line starts, here in the middle of records: read one by one.
      {"records over two lines", Replace(grid, " (", "\n("), true, false},
      {"a sign +", "PRT1\n2\n1\n0\n4 0 1 0 (0 0 0 ) (0 64 0 ) (0 +64 64 ) (0 0 64 )\n", false, false},
      {"a ten-digit integer", "PRT1\n2\n1\n0\n4 0 1 1234567890 (0 0 0 ) (0 64 0 ) (0 64 64 ) (0 0 64 )\n", false,
       false},
      {"octal and hexadecimal integers", "PRT1\n9\n1\n0\n4 010 0x1 07 (0 0 0 ) (0 64 0 ) (0 64 64 ) (0 0 64 )\n", false,
       false},
      {"hexadecimal and bare fractions", "PRT1\n2\n1\n0\n4 0 1 0 (0x1p3 0 .5 ) (0 64 0 ) (0 64 64 ) (0 0 64 )\n", false,
       false},
      {"exponents, negative zero, a float underflow, long digits",
       "PRT1\n2\n1\n1\n4 0 1 0 (1e2 -0 1E-320 ) (0 64.5 -0.000 ) (12345678901234567890 1.00000000000000000001 5. ) "
       "(0 0 2.5e+1 )\n3 1 (1 2 3 ) (4 5 6 ) (-7 -8 -9 )\n",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadBothWays(c.text, c.atOnce, 4);
    ReadBothWays(c.text, c.alone, 1);
  }
}

// Decimals of every length and form round as strtod rounds them.
TEST(PortalFile, DecimalsAtOnceRoundAsTheRecordByRecordReading) {
  CaptureOutput quiet;
  std::mt19937 random(7);
  std::string text;
  const int records = 2000;
  for (int i = 0; i < records; i++) {
    text += "3 0 1 0 ";
    for (int k = 0; k < 9; k++) {
      double v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random),
                            std::uniform_int_distribution<int>(-30, 60)(random));
      char buf[64];
      static const char* const forms[] = {"%.0f", "%.3f", "%.9f", "%.17f", "%.20f", "%.1e", "%.16e", "%g"};
      snprintf(buf, sizeof(buf), forms[random() % 8], v);
      text += (k % 3 == 0 ? "(" : "") + std::string(buf) + (k % 3 == 2 ? " ) " : " ");
    }
    text += "\n";
  }
  text = "PRT1\n2\n" + std::to_string(records) + "\n0\n" + text;
  Contents c = ReadBothWays(text, true, 3);
  EXPECT_EQ(c.portals.size(), static_cast<size_t>(records));
}

}  // namespace

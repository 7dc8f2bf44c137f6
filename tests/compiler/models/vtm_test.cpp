// The VTM reader on files written by the tests: what a sound file decodes to, and every kind of
// damaged file refused (the sanitizer builds catch any read outside the file's bytes).
#include "compiler/models/vtm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/modelfiles.h"

namespace {

using namespace modelfiles;

// The default name is the one the damage cases expect to find in their messages, so a test that
// passes none can still check that the file is named.
VtmDecodeResult Decode(const std::vector<unsigned char>& bytes, const std::string& name = "models/cube.vtm") {
  // An exact copy, so any read past the end is outside the allocation.
  std::vector<unsigned char> exact(bytes);
  return DecodeVtm(exact.data(), exact.size(), name);
}

TEST(DecodeVtm, DecodesFrameZeroOfEverySurface) {
  VtmTestSurface cube = VtmCube("models/cube/skin", 32);
  // The cube gets three frames, so the decoder has to pick one set of vertices out of several;
  // taking a later one would move vertex 7 away from the position checked below.
  cube.frames = 3;
  // A vertex here is a position in file steps, the two packed normal bytes and the texture
  // coordinates; the three vertices differ so that a swapped field or vertex shows up.
  VtmTestSurface tri{
      "models/cube/tri", {{64, 0, 0, 64, 64, 0.5f, 0.25f}, {0, 64, 0, 0, 0, 1, 1}, {0, 0, 64, 0, 0, 0, 0}}, {0, 1, 2}};
  VtmDecodeResult r = Decode(WriteVtm({cube, tri}, nullptr, 2));
  // ASSERT and not EXPECT, because the lines below index into the surfaces and would read past an
  // empty vector after a failed decode.
  ASSERT_EQ(r.status, VtmStatus::Loaded) << r.message;
  ASSERT_EQ(r.model.surfaces.size(), 2u);

  const VtmSurface& a = r.model.surfaces[0];
  EXPECT_EQ(a.shader, "models/cube/skin");
  ASSERT_EQ(a.verts.size(), 8u);
  // The expected indexes are rebuilt as a vector of int so that the two sides have the same type
  // and compare whole, in order and length.
  EXPECT_EQ(a.indexes, std::vector<int>(cube.indexes.begin(), cube.indexes.end()));
  // Vertex 7 is (+32, +32, +32) units in frame 0 (later frames are moved up).
  EXPECT_EQ(a.verts[7].xyz[0], 2048);
  // Positions come out in whole file steps, 64 to a unit, not as scaled floats: 32 units are 32 *
  // 64 = 2048.
  EXPECT_EQ(a.verts[7].xyz[1], 2048);
  EXPECT_EQ(a.verts[7].xyz[2], 2048);
  // Texture coordinates outside 0 to 1, negative ones included, must come through unwrapped and
  // unclamped.
  EXPECT_EQ(a.verts[3].st[0], 3.0f);
  EXPECT_EQ(a.verts[3].st[1], -3.0f);

  const VtmSurface& b = r.model.surfaces[1];
  EXPECT_EQ(b.shader, "models/cube/tri");
  EXPECT_EQ(b.verts[0].st[0], 0.5f);
  EXPECT_EQ(b.verts[0].st[1], 0.25f);
  // Packed normals: (lat 64, lng 64) is +y, (0, 64) is +x, (0, 0) is +z.
  EXPECT_NEAR(b.verts[0].normal[1], 1.0f, 1e-6f);
  // Raising the second byte from 0 to 64 turns +z into +x, so 64 steps are a quarter turn; sine
  // and cosine are not exact there in float, hence the tolerance.
  EXPECT_NEAR(a.verts[0].normal[0], 1.0f, 1e-6f);
  EXPECT_NEAR(b.verts[1].normal[2], 1.0f, 1e-6f);
  for (const VtmSurface& s : r.model.surfaces) {
    for (const VtmVertex& v : s.verts) {
      EXPECT_NEAR(std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]), 1.0f,
                  1e-6f);
    }
  }
}

TEST(DecodeVtm, SurfacesAtTheLimitsAreAccepted) {
  // Exactly 1000 vertices and 2000 triangles must load; the damage table holds the other side of
  // both limits, 1001 and 2001, which are fatal.
  VtmTestSurface big{"models/big", std::vector<VtmTestVertex>(1000, VtmTestVertex{0, 0, 0, 0, 0, 0, 0}), {}};
  // The remainder keeps each index below the vertex count: triangle 999 uses vertices 999, 0 and
  // 1. Without it the file would be refused for its indexes and say nothing about the limit.
  for (int t = 0; t < 2000; t++) big.indexes.insert(big.indexes.end(), {t % 1000, (t + 1) % 1000, (t + 2) % 1000});
  VtmDecodeResult r = Decode(WriteVtm({big}));
  ASSERT_EQ(r.status, VtmStatus::Loaded) << r.message;
  EXPECT_EQ(r.model.surfaces[0].indexes.size(), 6000u);
}

// One way to spoil a sound file and the answer expected for it. Fatal belongs to counts above the
// vertex and triangle limits; the other damage in the table is Refused.
struct DamageCase {
  const char* what;
  // A std::function, so that the closures made by at() and the lambdas written in the table fit in
  // the same field.
  std::function<void(std::vector<unsigned char>&, const VtmLayout&)> damage;
  VtmStatus status;
  const char* message;  // part of the message
};

TEST(DecodeVtm, DamagedFilesAreRefusedOrFatalNamingTheFile) {
  VtmLayout layout;
  // Two surfaces, so that damage can also sit in the second one and the message has to give the
  // right surface number after a sound surface 0.
  std::vector<VtmTestSurface> surfaces = {VtmCube("models/a", 8), VtmCube("models/b", 4)};
  const std::vector<unsigned char> sound = WriteVtm(surfaces, &layout);
  const size_t s0 = layout.surfaceStarts[0], s1 = layout.surfaceStarts[1];
  // Makes a damage step that overwrites one 32-bit field. It captures by value because the closure
  // runs in the loop below, long after the offset and value parameters are gone.
  auto at = [](size_t offset, int32_t value) {
    return [=](std::vector<unsigned char>& b, const VtmLayout&) { PutInt(b, offset, value); };
  };
  // The two index cases skip the surface header and 68 bytes (the 64-byte shader name and 4 more),
  // then 4 bytes for each index. Index 5 is the last corner of triangle 1, and index 35, the last
  // of the 36, belongs to triangle 11 (35 / 3). The vertex frame total is 0x7fffffff * 8 =
  // 17179869176.
  const DamageCase cases[] = {
      {"shorter than the header", [](auto& b, auto&) { b.resize(100); }, VtmStatus::Refused,
       "models/cube.vtm: 100 bytes, shorter than the 108-byte header; the model is skipped\n"},
      {"wrong version", at(kVtmVersion, 14), VtmStatus::Refused,
       "R_LoadVTM: models/cube.vtm has wrong version (14 should be 15)\n"},
      {"no frames", at(kVtmFrameCount, 0), VtmStatus::Refused, "R_LoadVTM: models/cube.vtm has no frames\n"},
      {"negative surface count", at(kVtmSurfaceCount, -1), VtmStatus::Refused, "negative surface count (-1)"},
      {"frames past the end", at(kVtmFrameCount, 1000), VtmStatus::Refused, "its 1000 frames at byte 108 run past"},
      {"surfaces past the end", at(kVtmSurfacesOffset, 1 << 30), VtmStatus::Refused,
       "surface 0 starts at byte 1073741824, outside"},
      {"negative surface offset", at(kVtmSurfacesOffset, -8), VtmStatus::Refused, "surface 0 starts at byte -8"},
      {"negative vertex count", at(s0 + kSurfVertexCount, -1), VtmStatus::Refused,
       "surface 0 has a negative vertex count (-1)"},
      {"negative triangle count", at(s1 + kSurfTriangleCount, -5), VtmStatus::Refused,
       "surface 1 has a negative triangle count (-5)"},
      {"no vertex frames", at(s0 + kSurfFrameCount, 0), VtmStatus::Refused, "surface 0 has no vertex frames (0)"},
      {"no shader", at(s0 + kSurfShaderCount, 0), VtmStatus::Refused, "surface 0 has no shader (0)"},
      {"triangles past the end", at(s1 + kSurfTrianglesOffset, 1 << 20), VtmStatus::Refused,
       "surface 1: its 12 triangles at byte"},
      {"triangles before the file", at(s0 + kSurfTrianglesOffset, -100000), VtmStatus::Refused,
       "surface 0: its 12 triangles at byte"},
      {"shaders past the end", at(s0 + kSurfShaderCount, 1 << 24), VtmStatus::Refused, "shaders at byte"},
      {"texture coordinates past the end", at(s1 + kSurfTexCoordsOffset, 2000000000), VtmStatus::Refused,
       "texture coordinates at byte"},
      // Each frame's vertices fit, all of them do not: frames x vertices is checked in 64 bits.
      {"vertex frames past the end", at(s0 + kSurfFrameCount, 0x7fffffff), VtmStatus::Refused,
       "surface 0: its 17179869176 vertices"},
      {"shader name without its end", [s0](auto& b, auto&) { memset(&b[s0 + kSurfHeaderBytes], 'x', 64); },
       VtmStatus::Refused, "surface 0: its shader name does not end within its 64 bytes"},
      {"index equal to the vertex count", at(s0 + kSurfHeaderBytes + 68 + 4 * 5, 8), VtmStatus::Refused,
       "surface 0: triangle 1 uses vertex 8 of 8"},
      {"negative index", at(s1 + kSurfHeaderBytes + 68 + 4 * 35, -1), VtmStatus::Refused,
       "surface 1: triangle 11 uses vertex -1 of 8"},
      {"surface ending inside its header", at(s0 + kSurfEndOffset, 0), VtmStatus::Refused,
       "surface 0 ends 0 bytes after its start, inside its own 108-byte header"},
      {"a third surface that is not there", at(kVtmSurfaceCount, 3), VtmStatus::Refused, "surface 2 starts at byte"},
      {"too many vertices", at(s1 + kSurfVertexCount, 1001), VtmStatus::Fatal,
       "R_LoadVTM: models/cube.vtm has more than 1000 verts on a surface (1001)"},
      {"too many triangles", at(s0 + kSurfTriangleCount, 2001), VtmStatus::Fatal,
       "R_LoadVTM: models/cube.vtm has more than 2000 triangles on a surface (2001)"},
      // Three times this count wraps to 2 in 32 bits.
      {"a triangle count whose triple wraps", at(s0 + kSurfTriangleCount, 0x55555556), VtmStatus::Fatal,
       "has more than 2000 triangles on a surface (1431655766)"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that the damage of one never hides or adds to that of the
    // next.
    std::vector<unsigned char> bytes = sound;
    c.damage(bytes, layout);
    VtmDecodeResult r = Decode(bytes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    // Checked apart from the message, since many of the expected texts are fragments that leave
    // out the file name.
    EXPECT_NE(r.message.find("models/cube.vtm"), std::string::npos) << r.message;
    // Nothing half-read may be handed out, even when surface 0 was sound and the damage sits in a
    // later surface.
    EXPECT_TRUE(r.model.surfaces.empty());
  }
}

TEST(DecodeVtm, EveryTruncatedFileIsRefused) {
  std::vector<unsigned char> sound = WriteVtm({VtmCube("models/a", 8), VtmCube("models/b", 4)});
  // Tries each length from 0 to one byte short of the whole file. At 0 the decoder gets an empty
  // vector, whose data() may be null.
  for (size_t n = 0; n < sound.size(); n++) {
    std::vector<unsigned char> prefix(sound.begin(), sound.begin() + static_cast<long>(n));
    VtmDecodeResult r = Decode(prefix);
    // Stops at the first length that is not refused and prints it, instead of repeating the
    // failure for the lengths after it.
    ASSERT_EQ(r.status, VtmStatus::Refused) << n;
  }
}

}  // namespace

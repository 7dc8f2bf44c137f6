// The OBJ and glTF readers on files written by the tests: surfaces per material with their
// shaders, the level's axes and winding, node transforms and normals, the files they refer to
// read only through the caller, and damaged files refused naming the file.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "compiler/models/gltf.h"
#include "compiler/models/obj.h"
#include "tests/support/modelfiles.h"

namespace {

using namespace modelfiles;

const std::string kGame = "/home/maker/vexon/maingame/";

// Game files the readers may ask for; every request is remembered.
struct Files {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  ModelFileReader Reader() {
    return [this](const std::string& name, std::vector<unsigned char>& bytes) {
      asked.push_back(name);
      auto found = files.find(name);
      if (found == files.end()) return false;
      bytes.assign(found->second.begin(), found->second.end());
      return true;
    };
  }
};

ModelReadResult Obj(const std::string& text, Files& files) {
  return ParseObj(text, kGame + "models/props/crate.obj", "models/props/", kGame, files.Reader());
}

const std::string kCrateMtl =
    "newmtl wood\nmap_Kd ../../textures/base/Wood.tga\n"
    "newmtl metal\nmap_Kd C:\\home\\maker\\vexon\\maingame\\textures\\base\\metal.tga\n"
    "newmtl named\nKd 1 1 1\n";

TEST(ParseObj, FacesGatherPerMaterialInTheLevelsWinding) {
  Files files;
  files.files["models/props/crate.mtl"] = kCrateMtl;
  const std::string text =
      "mtllib crate.mtl\nv 0 0 0\nv 16 0 0\nv 16 16 0\nv 0 16 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0.25 1\n"
      "vn 0 0 1\nf 1 2 3\nusemtl wood\nf 1/1/1 2/2/1 3/3/1 4/4/1\nusemtl metal\nf 1 3 4\n"
      "usemtl wood\nf 4/4/1 3/3/1 2/2/1\nusemtl named\nf 2 3 4\n";
  ModelReadResult r = Obj(text, files);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.messages.empty()) << r.messages.front();
  EXPECT_EQ(files.asked, std::vector<std::string>{"models/props/crate.mtl"});
  ASSERT_EQ(r.model.surfaces.size(), 4u);
  // In the order the materials are first used; relative textures are relative to the model.
  EXPECT_EQ(r.model.surfaces[0].shader, "noshader");
  EXPECT_EQ(r.model.surfaces[1].shader, "textures/base/wood.tga");
  EXPECT_EQ(r.model.surfaces[2].shader, "textures/base/metal.tga");
  EXPECT_EQ(r.model.surfaces[3].shader, "named");

  // The quad becomes two triangles, and both wood faces share the corners they have in common.
  const ModelSurface& wood = r.model.surfaces[1];
  ASSERT_EQ(wood.verts.size(), 4u);
  ASSERT_EQ(wood.indexes.size(), 9u);
  // "f 1 2 3" (counter-clockwise seen from +Z) is stored as 1, 3, 2.
  const ModelSurface& none = r.model.surfaces[0];
  EXPECT_EQ(none.indexes, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(none.verts[1].xyz[0], 16.0f);
  for (int k = 0; k < 3; k++) EXPECT_EQ(none.verts[0].normal[k], 0.0f);
  // Texture vertex (0.25, 1) of the corner at (0, 16, 0) is (0.25, 0); the normal is read.
  int corner = -1;
  for (size_t v = 0; v < wood.verts.size(); v++) {
    if (wood.verts[v].xyz[0] == 0 && wood.verts[v].xyz[1] == 16) corner = static_cast<int>(v);
  }
  ASSERT_GE(corner, 0);
  EXPECT_EQ(wood.verts[corner].st[0], 0.25f);
  EXPECT_EQ(wood.verts[corner].st[1], 0.0f);
  EXPECT_EQ(wood.verts[corner].normal[2], 1.0f);
}

TEST(ParseObj, DamagedFilesAreRefusedNamingTheFile) {
  const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {square + "f 1 2 9\n", "a face uses vertex 9 of 3"},
      {square + "vn 0 0 1\nf 1//1 2//2 3//1\n", "a face uses normal 2 of 1"},
      {"v 0 0 0\nv 1e39 0 0\nv 1 1 0\nf 1 2 3\n", "vertex 2 is not finite"},
      {square, "no faces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Files files;
    ModelReadResult r = Obj(c.text, files);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kGame + "models/props/crate.obj: " + c.error);
  }
  // A material library that is missing, or that would leave the game directory, is a warning.
  Files files;
  ModelReadResult r = Obj("mtllib ../../../outside.mtl\n" + square + "usemtl wood\nf 1 2 3\n", files);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(files.asked.empty());
  ASSERT_FALSE(r.messages.empty());
  EXPECT_NE(r.messages[0].find("WARNING: " + kGame + "models/props/crate.obj: material library"), std::string::npos)
      << r.messages[0];
}

GltfTestMesh Panel() {
  GltfTestMesh m;
  m.positions = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
  m.normals = {{{0.6f, 0.8f, 0}}, {{0, 0, 1}}, {{0, 0, 1}}};
  m.st = {{{0, 0}}, {{1, 0}}, {{0, 0.5f}}};
  m.indices = {0, 1, 2};
  m.imageUri = "../../textures/base/Panel.png";
  return m;
}

ModelReadResult Gltf(const std::vector<unsigned char>& bytes, Files& files) {
  return ParseGltf(bytes.data(), bytes.size(), kGame + "models/props/panel.gltf", "models/props/", kGame,
                   files.Reader());
}
ModelReadResult Gltf(const std::string& text, Files& files) {
  return Gltf(std::vector<unsigned char>(text.begin(), text.end()), files);
}

TEST(ParseGltf, NodesPlaceTheMeshInTheLevelsAxesAndWinding) {
  GltfTestMesh m = Panel();
  // Scaled by 2 on glTF's x, then moved 8 up (glTF +Y).
  m.nodeFields = "\"translation\":[0,8,0],\"scale\":[2,1,1]";
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    Files files;
    ModelReadResult r = binary ? Gltf(Glb(m), files) : Gltf(GltfText(m), files);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(files.asked.empty());  // the image is never read
    ASSERT_EQ(r.model.surfaces.size(), 1u);
    const ModelSurface& s = r.model.surfaces[0];
    EXPECT_EQ(s.shader, "textures/base/panel.png");
    ASSERT_EQ(s.verts.size(), 3u);
    // glTF (x, y, z) is the level's (z, x, y).
    const float want[3][3] = {{0, 0, 8}, {0, 2, 8}, {0, 0, 9}};
    for (int v = 0; v < 3; v++) {
      for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(s.verts[v].xyz[k], want[v][k]) << v << k;
    }
    // The normal (0.6, 0.8, 0) under a scale of 2 on x follows the inverse transpose:
    // (0.3, 0.8, 0) made unit length, in the level's axes.
    double length = std::sqrt(0.3 * 0.3 + 0.8 * 0.8);
    EXPECT_NEAR(s.verts[0].normal[0], 0.0, 1e-6);
    EXPECT_NEAR(s.verts[0].normal[1], 0.3 / length, 1e-6);
    EXPECT_NEAR(s.verts[0].normal[2], 0.8 / length, 1e-6);
    EXPECT_EQ(s.verts[2].st[1], 0.5f);
    EXPECT_EQ(s.indexes, (std::vector<int>{0, 2, 1}));
  }
  // A mirroring node keeps the file's order, so the faces still point out.
  m.nodeFields = "\"scale\":[-1,1,1]";
  Files files;
  ModelReadResult mirrored = Gltf(GltfText(m), files);
  ASSERT_TRUE(mirrored.ok) << mirrored.error;
  EXPECT_EQ(mirrored.model.surfaces[0].indexes, (std::vector<int>{0, 1, 2}));
  // A strip of four corners is two triangles facing the same way.
  m = Panel();
  m.positions.push_back({{1, 1, 0}});
  m.normals.push_back({{0, 0, 1}});
  m.st.push_back({{1, 1}});
  m.indices = {0, 1, 2, 3};
  m.mode = 5;
  ModelReadResult strip = Gltf(GltfText(m), files);
  ASSERT_TRUE(strip.ok) << strip.error;
  EXPECT_EQ(strip.model.surfaces[0].indexes, (std::vector<int>{0, 2, 1, 2, 3, 1}));
}

TEST(ParseGltf, ExternalBuffersAreGameFilesBesideTheModel) {
  GltfTestMesh m = Panel();
  std::vector<unsigned char> buffer = GltfBuffer(m);
  Files files;
  files.files["models/props/panel.bin"] = std::string(buffer.begin(), buffer.end());
  ModelReadResult r = Gltf(GltfJson(m, "panel.bin"), files);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_FALSE(files.asked.empty());
  for (const std::string& name : files.asked) EXPECT_EQ(name, "models/props/panel.bin");
  // A buffer outside the game directory is never asked for.
  Files none;
  ModelReadResult outside = Gltf(GltfJson(m, "../../../../etc/passwd"), none);
  EXPECT_FALSE(outside.ok);
  EXPECT_TRUE(none.asked.empty());
}

TEST(ParseGltf, DamagedFilesAreRefusedNamingTheFile) {
  struct Case {
    const char* what;
    std::string text, error;
  };
  GltfTestMesh far = Panel();
  far.indices = {0, 1, 7};
  std::string text = GltfText(Panel());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  const Case cases[] = {
      {"an index past the vertices", GltfText(far), "has an index 7 of 3 vertices"},
      {"an accessor past its buffer", replaced("\"count\":3,\"type\":\"VEC3\"", "\"count\":300,\"type\":\"VEC3\""),
       "has a position accessor of 300 elements that runs past its buffer"},
      {"a node that is its own child", replaced("\"nodes\":[{\"mesh\":0", "\"nodes\":[{\"children\":[0],\"mesh\":0"),
       "reaches node 0 twice"},
      {"a compression it does not read",
       replaced("{\"asset\"", "{\"extensionsRequired\":[\"KHR_draco_mesh_compression\"],\"asset\""),
       "needs the extension KHR_draco_mesh_compression, which is not read"},
      {"no scene", replaced("\"scene\":0,\"scenes\":[{\"nodes\":[0]}],", ""), "has no scene"},
      {"not JSON", "{\"asset\":", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files files;
    ModelReadResult r = Gltf(c.text, files);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(kGame + "models/props/panel.gltf: " + c.error, 0), 0u) << r.error;
  }
}

}  // namespace

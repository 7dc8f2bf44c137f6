// The ASE reader on texts written by the tests: a pyramid of two objects and two materials, the
// naming and path rules, and every kind of malformed text rejected with its file and line.
#include "compiler/models/ase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/modelfiles.h"

namespace {

// Builds small ASE texts in memory, runs them through Parse and compares the resulting model,
// messages or error with values worked out by hand. Well-formed texts are checked through the
// surface accessors or the stored frames, and broken ones go through ExpectFatal as tables of text
// and expected error. The tests share only constants and string builders, so they can run in any
// order. The expected line numbers are counted from the layout of those builders: adding or
// removing a line in one of them shifts the numbers in the tables.
const std::string kGame = "/home/maker/vexon/maingame/";
const std::string kFile = "/home/maker/vexon/maingame/models/pyramid.ase";
// "Stone" has a capital letter so that the lower-case name expected later proves the conversion
// took place.
const std::string kTextures[2] = {"textures/base/Stone", "textures/base/moss"};

// 16 is half the side of the base and 24 the height of the apex: the tests below expect base
// corners at plus or minus 16 and an apex at z = 24.
std::string Pyramid() { return modelfiles::AsePyramid("/home/maker/vexon/maingame", kTextures, 16, 24); }

// kFile is the name that errors and warnings must quote. It lies under kGame, and only the bitmap
// path test passes another game directory.
AseParseResult Parse(const std::string& text, const std::string& gamedir = kGame) {
  return ParseAse(text, kFile, gamedir);
}

// A file of one object whose mesh block holds `mesh` (counts declared by the caller) and whose
// material list is `materials`.
std::string OneObject(const std::string& mesh, const std::string& object = "*MATERIAL_REF 0\n",
                      const std::string& materials =
                          "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n"
                          "*BITMAP \"/home/maker/vexon/maingame/textures/a.tga\"\n}\n}\n}\n") {
  return materials + "*GEOMOBJECT {\n*NODE_NAME \"box\"\n*MESH {\n" + mesh + "}\n" + object + "}\n";
}

const std::string kTriangle =
    "*MESH_NUMVERTEX 3\n*MESH_NUMFACES 1\n"
    "*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 10 20 30\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n}\n"
    "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n}\n";

TEST(ParseAse, ReadsThePyramidsObjectsMaterialsAndTriangles) {
  AseParseResult r = Parse(Pyramid());
  ASSERT_TRUE(r.ok) << r.error;
  // The streamed front() is evaluated only when the expectation fails, that is when messages is
  // not empty, so it does not touch an empty vector.
  EXPECT_TRUE(r.messages.empty()) << r.messages.front();
  ASSERT_EQ(r.model.materials.size(), 2u);
  // Relative to the game directory, lower case, with forward slashes.
  EXPECT_EQ(r.model.materials[0].name, "textures/base/stone.tga");
  EXPECT_EQ(r.model.materials[1].name, "textures/base/moss.tga");
  ASSERT_EQ(ASE_GetNumSurfaces(r.model), 2);
  EXPECT_STREQ(ASE_GetSurfaceName(r.model, 0), "base");
  EXPECT_STREQ(ASE_GetSurfaceName(r.model, 1), "sides");

  // Each entry of the returned vector is the triangle set of one frame, so a single frame gives a
  // size of 1.
  std::vector<AseTriangleSet> base = ASE_GetSurfaceAnimation(r.model, 0);
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base[0].material, "textures/base/stone.tga");
  ASSERT_EQ(base[0].triangles.size(), 2u);
  std::vector<AseTriangleSet> sides = ASE_GetSurfaceAnimation(r.model, 1);
  EXPECT_EQ(sides[0].material, "textures/base/moss.tga");
  ASSERT_EQ(sides[0].triangles.size(), 4u);

  // Face (0, 2, 1) becomes corners (0, 1, 2); vertex (x, y, z) becomes (-y, x, z); texture
  // vertex (u, v) becomes (u, 1 - v).
  const AseTriangle& t = base[0].triangles[0];
  // Worked back through the turn, (16, -16, 0) comes from file vertex (-16, -16, 0), (16, 16, 0)
  // from (16, -16, 0) and (-16, 16, 0) from (16, 16, 0). These values are exact in a float, so
  // plain equality is enough.
  const float corners[3][3] = {{16, -16, 0}, {16, 16, 0}, {-16, 16, 0}};  // vertices 0, 1, 2 turned
  const float st[3][2] = {{0, 1}, {1, 1}, {1, 0}};
  for (int k = 0; k < 3; k++) {
    for (int a = 0; a < 3; a++) {
      EXPECT_EQ(t.xyz[k][a], corners[k][a]) << k << a;
      // Normals come back as zero: the reader does not derive them from the corners.
      EXPECT_EQ(t.normal[k][a], 0.0f);
    }
    EXPECT_EQ(t.st[k][0], st[k][0]) << k;
    EXPECT_EQ(t.st[k][1], st[k][1]) << k;
  }
  // The apex (vertex 4, texture vertex (0.5, 0.25)) is the middle corner of every side.
  for (const AseTriangle& side : sides[0].triangles) {
    // The apex is on the turning axis, so only its height is checked. Its texture vertex (0.5,
    // 0.25) becomes (0.5, 1 - 0.25) = (0.5, 0.75).
    EXPECT_EQ(side.xyz[1][2], 24.0f);
    EXPECT_EQ(side.st[1][0], 0.5f);
    EXPECT_EQ(side.st[1][1], 0.75f);
  }
}

TEST(ParseAse, ObjectNamesDecideWhatIsKept) {
  // Wraps the same triangle in an object of the given name, so the name is the only thing that can
  // make the results differ.
  auto named = [](const std::string& name) {
    return "*GEOMOBJECT {\n*NODE_NAME \"" + name + "\"\n*MESH {\n" + kTriangle + "}\n}\n";
  };
  // The objects carry no *MATERIAL_REF and fall back to material 0. The list therefore needs one
  // entry, even an empty one; without it parsing stops with "refers to material 0 of 0".
  const std::string material = "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n}\n}\n";
  // Five objects go in and three stay. The names starting with Bip01 and ignore_ are dropped,
  // tag_weapon_left is cut before its second underscore, and "tag_torso extra" is cut at the
  // space.
  AseParseResult r = Parse(material + named("Bip01 Spine") + named("ignore_me") + named("tag_weapon_left") +
                           named("tag_torso extra") + named("rock"));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(ASE_GetNumSurfaces(r.model), 3);
  EXPECT_STREQ(ASE_GetSurfaceName(r.model, 0), "tag_weapon");
  EXPECT_STREQ(ASE_GetSurfaceName(r.model, 1), "tag_torso");
  EXPECT_STREQ(ASE_GetSurfaceName(r.model, 2), "rock");
  // A mesh vertex (10, 20, 30) lies at (-20, 10, 30).
  std::vector<AseTriangleSet> rock = ASE_GetSurfaceAnimation(r.model, 2);
  const AseTriangle& t = rock[0].triangles[0];
  EXPECT_EQ(t.xyz[0][0], -20.0f);
  EXPECT_EQ(t.xyz[0][1], 10.0f);
  EXPECT_EQ(t.xyz[0][2], 30.0f);

  AseParseResult none = Parse(material + named("Bip01") + named("ignore_all"));
  EXPECT_FALSE(none.ok);
  // This error concerns the whole text, so it carries the file name but no line number.
  EXPECT_EQ(none.error, "No animation data! (" + kFile + ")");

  // An object without a mesh is kept but has no surface name.
  AseParseResult empty = Parse(material + "*GEOMOBJECT {\n*NODE_NAME \"helper\"\n}\n" + named("rock"));
  ASSERT_TRUE(empty.ok) << empty.error;
  // The helper still takes index 0 and pushes rock to index 1, so a caller looping over the
  // surfaces has to expect a null name.
  EXPECT_EQ(ASE_GetSurfaceName(empty.model, 0), nullptr);
  EXPECT_TRUE(ASE_GetSurfaceAnimation(empty.model, 0).empty());
}

TEST(ParseAse, BitmapPathsOutsideTheGameDirectoryAndOnOtherDrives) {
  struct PathCase {
    std::string gamedir, bitmap, material;
  };
  const PathCase cases[] = {
      {kGame, "/home/maker/vexon/maingame/textures/Wall.TGA", "textures/wall.tga"},
      {kGame, "/elsewhere/wall.tga", "(not converted: '/elsewhere/wall.tga')"},
      {"c:/vexon/maingame/", "C:\\vexon\\maingame\\textures\\base\\wall.tga", "textures/base/wall.tga"},
      // A drive letter stands for a network share, either way round.
      {"//server/share/vexon/maingame/", "x:\\vexon\\maingame\\textures\\w.tga", "textures/w.tga"},
      {"x:/vexon/maingame/", "\\\\server\\share\\vexon\\maingame\\textures\\w.tga", "textures/w.tga"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.bitmap);
    std::string materials =
        "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n*BITMAP \"" + c.bitmap + "\"\n}\n}\n}\n";
    AseParseResult r = Parse(OneObject(kTriangle, "*MATERIAL_REF 0\n", materials), c.gamedir);
    // A path that cannot be made relative is not an error: parsing succeeds with a placeholder
    // name and one warning.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.model.materials[0].name, c.material);
    // The placeholder starts with a parenthesis, which none of the converted names here do, so the
    // first character tells the two outcomes apart.
    bool converted = c.material[0] != '(';
    EXPECT_EQ(r.messages.empty(), converted);
    if (!converted) {
      EXPECT_EQ(r.messages[0], "WARNING: illegal material name '/elsewhere/wall.tga' (" + kFile + ", line 5)\n");
    }
  }
}

TEST(ParseAse, UnknownWordsArePrintedAndUnknownBlocksSkipped) {
  // The skipped block holds nested braces, so the reader has to count depth: stopping at the first
  // closing brace would leave "}" and the real mesh lists in the wrong place.
  std::string text = "*3DSMAX_ASCIIEXPORT 200\n*STRANGE 1\n" +
                     OneObject("*MESH_CVERTLIST {\n*MESH_VERTCOL 0 1 1 1\n{ nested { deeper } }\n}\n" + kTriangle);
  AseParseResult r = Parse(text);
  ASSERT_TRUE(r.ok) << r.error;
  // *STRANGE and its argument are reported one by one, because the reader cannot tell how many
  // words belong to an unknown one. The export header and the *MESH_CVERTLIST block add no
  // message.
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0], "Unknown token '*STRANGE' (" + kFile + ", line 2)\n");
  EXPECT_EQ(r.messages[1], "Unknown token '1' (" + kFile + ", line 2)\n");
  EXPECT_EQ(ASE_GetSurfaceAnimation(r.model, 0)[0].triangles.size(), 1u);
  // However long the word, the message keeps its place.
  const std::string word(5000, 'w');
  AseParseResult longWord = Parse(word + "\n" + OneObject(kTriangle));
  ASSERT_EQ(longWord.messages.size(), 1u);
  EXPECT_EQ(longWord.messages[0], "Unknown token '" + word + "' (" + kFile + ", line 1)\n");
}

TEST(ParseAse, AFaceLineWithoutItsTailKeepsTheNextFace) {
  // Both face lines stop after C, without the AB, BC and CA fields. A reader that always skipped a
  // fixed number of words would swallow "*MESH_FACE 1:" and lose the second face.
  std::string mesh =
      "*MESH_NUMVERTEX 3\n*MESH_NUMFACES 2\n"
      "*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n}\n"
      "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n*MESH_FACE 1: A: 2 B: 1 C: 0\n}\n";
  AseParseResult r = Parse(OneObject(mesh));
  ASSERT_TRUE(r.ok) << r.error;
  const AseMesh& m = r.model.objects[0].frames[0];
  ASSERT_EQ(m.faces.size(), 2u);
  // Corners are stored in the order A, C, B, so A: 2 B: 1 C: 0 becomes 2, 0, 1.
  EXPECT_EQ(m.faces[1].index[0], 2);
  EXPECT_EQ(m.faces[1].index[1], 0);
  EXPECT_EQ(m.faces[1].index[2], 1);
}

struct BadCase {
  const char* what;
  std::string text;
  std::string error;  // the whole message
};

// Every text fails with its message, naming the file.
template <size_t N>
void ExpectFatal(const BadCase (&cases)[N]) {
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    AseParseResult r = Parse(c.text);
    EXPECT_FALSE(r.ok);
    // A substring match lets a case give just the start of its message, as the oversized count and
    // the text cut off inside an object do.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    // Needed for the cases whose expected text leaves out the file name; the others already
    // contain it through `at`.
    EXPECT_NE(r.error.find(kFile), std::string::npos) << r.error;
  }
}

std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += text;
  return out;
}

TEST(ParseAse, MalformedTextsAreFatalNamingFileAndLine) {
  const std::string at = " (" + kFile + ", line ";
  const std::string verts3 =
      "*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n}\n";
  const std::string noMaterials = "";
  const BadCase cases[] = {
      {"a texture vertex past the declared count",
       OneObject(kTriangle + "*MESH_NUMTVERTEX 1\n*MESH_TVERTLIST {\n*MESH_TVERT 0 0 0 0\n*MESH_TVERT 1 1 1 0\n}\n"),
       "pMesh->currentVertex > pMesh->numTVertexes" + at + "25)"},
      {"a vertex past the declared count",
       OneObject("*MESH_NUMVERTEX 2\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 0 0 0\n"
                 "*MESH_VERTEX 2 0 0 0\n}\n"),
       "pMesh->currentVertex >= pMesh->numVertexes" + at + "16)"},
      {"a face past the declared count",
       OneObject("*MESH_NUMVERTEX 3\n*MESH_NUMFACES 1\n" + verts3 +
                 "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1\n*MESH_FACE 1: A: 0 B: 1 C: 2 AB: 1\n}\n"),
       "pMesh->currentFace >= pMesh->numFaces" + at + "21)"},
      {"a texture face past the declared count",
       OneObject(kTriangle + "*MESH_NUMTVERTEX 1\n*MESH_TVERTLIST {\n*MESH_TVERT 0 0 0 0\n}\n"
                             "*MESH_TFACELIST {\n*MESH_TFACE 0 0 0 0\n*MESH_TFACE 1 0 0 0\n}\n"),
       "pMesh->currentFace >= pMesh->numFaces" + at + "28)"},
      {"a face index equal to the vertex count",
       OneObject("*MESH_NUMVERTEX 3\n*MESH_NUMFACES 1\n" + verts3 +
                 "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 3 C: 2 AB: 1\n}\n"),
       "face 0 uses vertex 3 of 3" + at + "20)"},
      {"a negative face index",
       OneObject("*MESH_NUMVERTEX 3\n*MESH_NUMFACES 1\n" + verts3 +
                 "*MESH_FACE_LIST {\n*MESH_FACE 0: A: -1 B: 1 C: 2 AB: 1\n}\n"),
       "face 0 uses vertex -1 of 3" + at + "20)"},
      {"faces declared but never listed", OneObject("*MESH_NUMFACES 1\n*MESH_FACE_LIST {\n}\n"),
       "*MESH_FACE_LIST ends after 0 of its 1 faces (*MESH_NUMFACES)" + at + "14)"},
      {"a texture face index equal to the texture vertex count",
       OneObject(kTriangle + "*MESH_NUMTVERTEX 2\n*MESH_TVERTLIST {\n*MESH_TVERT 0 0 0 0\n*MESH_TVERT 1 0 0 0\n}\n"
                             "*MESH_TFACELIST {\n*MESH_TFACE 0 0 1 2\n}\n"),
       "texture face 0 uses texture vertex 2 of 2" + at + "28)"},
      {"a material reference equal to the material count", OneObject(kTriangle, "*MATERIAL_REF 1\n"),
       "object 'box' refers to material 1 of 1" + at + "23)"},
      {"a negative material reference", OneObject(kTriangle, "*MATERIAL_REF -2\n"),
       "object 'box' refers to material -2 of 1" + at + "23)"},
      {"an object without any material", OneObject(kTriangle, "", noMaterials),
       "object 'box' refers to material 0 of 0" + at + "1)"},
      {"a 33rd material block", "*MATERIAL_LIST {\n*MATERIAL_COUNT 2\n" + Repeat("*MATERIAL 0 {\n}\n", 33) + "}\n",
       "Too many materials!" + at + "67)"},
      {"a material count over 32", "*MATERIAL_LIST {\n*MATERIAL_COUNT 33\n}\n", "Too many materials!" + at + "2)"},
      {"a negative material count", "*MATERIAL_LIST {\n*MATERIAL_COUNT -1\n}\n",
       "*MATERIAL_COUNT is negative (-1)" + at + "2)"},
      {"a negative vertex count", OneObject("*MESH_NUMVERTEX -3\n"), "*MESH_NUMVERTEX is negative (-3)" + at + "12)"},
      {"a negative face count", OneObject("*MESH_NUMFACES -1\n"), "*MESH_NUMFACES is negative (-1)" + at + "12)"},
      {"a negative texture vertex count", OneObject("*MESH_NUMTVERTEX -7\n"),
       "*MESH_NUMTVERTEX is negative (-7)" + at + "12)"},
      {"a count larger than the file", OneObject("*MESH_NUMVERTEX 2000000000\n"),
       "*MESH_NUMVERTEX 2000000000 is more than the"},
      {"an object name over 99 characters",
       "*MATERIAL_LIST {\n*MATERIAL 0 {\n}\n}\n*GEOMOBJECT {\n*NODE_NAME \"" + std::string(100, 'n') + "\"\n*MESH {\n" +
           kTriangle + "}\n}\n",
       "object name too long (100 characters, at most 99): " + std::string(100, 'n') + at + "6)"},
      {"a material name over 99 characters",
       OneObject(kTriangle, "*MATERIAL_REF 0\n",
                 "*MATERIAL_LIST {\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n*BITMAP \"/home/maker/vexon/maingame/" +
                     std::string(100, 'm') + "\"\n}\n}\n}\n"),
       "material name too long (100 characters, at most 99): " + std::string(100, 'm') + at + "4)"},
      {"a closing brace too many", "*SCENE {\n}\n*GEOMOBJECT }\n", "Unexpected '}'" + at + "3)"},
      {"texture faces declared unlike the faces", OneObject(kTriangle + "*MESH_NUMTVFACES 2\n"),
       "MESH_NUMTVFACES != MESH_NUMFACES" + at + "22)"},
      {"another word in the vertex list", OneObject("*MESH_VERTEX_LIST {\n*MESH_FACE 0\n}\n"),
       "Unknown token '*MESH_FACE' while parsing MESH_VERTEX_LIST" + at + "13)"},
      {"another word in the texture vertex list", OneObject("*MESH_TVERTLIST {\n0\n}\n"),
       "Unknown token '0' while parsing MESH_TVERTLIST" + at + "13)"},
      {"another word in the face list", OneObject("*MESH_FACE_LIST {\n*MESH_TFACE 0\n}\n"),
       "Unknown token '*MESH_TFACE' while parsing MESH_FACE_LIST" + at + "13)"},
      {"another word in the texture face list", OneObject("*MESH_TFACELIST {\n*MESH_FACE 0\n}\n"),
       "Unknown token '*MESH_FACE' in MESH_TFACE" + at + "13)"},
      {"a 64th kept object",
       "*MATERIAL_LIST {\n*MATERIAL 0 {\n}\n}\n" + Repeat("*GEOMOBJECT {\n*NODE_NAME \"o\"\n}\n", 64),
       "Too many GEOMOBJECTs" + at + "194)"},
      {"a 512th mesh frame", "*GEOMOBJECT {\n" + Repeat("*MESH {\n}\n", 512) + "}\n",
       "Too many animation frames" + at + "1024)"},
  };
  // The repeated blocks fail on the line that opens the first one over the limit. The 33rd
  // material is at 2 + 2 * 32 + 1 = 67, the 64th object at 4 + 3 * 63 + 1 = 194, and the 512th
  // frame at 2 * 512 = 1024.
  ExpectFatal(cases);
}

// A partial copy of a file: lists that end before the counts their mesh declares, or a text that
// ends inside a block, are errors naming the file and line (never collapsed or missing triangles).
TEST(ParseAse, ListsShorterThanTheirCountsAreFatal) {
  const std::string at = " (" + kFile + ", line ";
  const std::string counts = "*MESH_NUMVERTEX 3\n*MESH_NUMFACES 2\n";
  const std::string verts =
      "*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n}\n";
  const std::string faces = "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n*MESH_FACE 1: A: 0 B: 2 C: 1\n}\n";
  const BadCase cases[] = {
      {"a short vertex list", OneObject(counts + "*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n}\n" + faces),
       "*MESH_VERTEX_LIST ends after 1 of its 3 vertices (*MESH_NUMVERTEX)" + at + "16)"},
      {"a short face list", OneObject(counts + verts + "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n}\n"),
       "*MESH_FACE_LIST ends after 1 of its 2 faces (*MESH_NUMFACES)" + at + "21)"},
      {"no face list", OneObject(counts + verts),
       "*MESH_NUMFACES declares 2 faces but the mesh has no *MESH_FACE_LIST" + at + "11)"},
      {"a short texture vertex list",
       OneObject(counts + verts + faces + "*MESH_NUMTVERTEX 2\n*MESH_TVERTLIST {\n*MESH_TVERT 0 0 0 0\n}\n"),
       "*MESH_TVERTLIST ends after 1 of its 2 texture vertices (*MESH_NUMTVERTEX)" + at + "26)"},
      {"a short texture face list",
       OneObject(counts + verts + faces +
                 "*MESH_NUMTVERTEX 1\n*MESH_TVERTLIST {\n*MESH_TVERT 0 0 0 0\n}\n"
                 "*MESH_TFACELIST {\n*MESH_TFACE 0 0 0 0\n}\n"),
       "*MESH_TFACELIST ends after 1 of its 2 texture faces (*MESH_NUMFACES)" + at + "29)"},
      {"a text that ends inside the object", OneObject(counts + verts + faces).substr(0, 150),
       "the file ends inside the block opened on line"},
  };
  ExpectFatal(cases);
}

// Frames after the first are passed over: whatever they declare, nothing is made for them.
TEST(ParseAse, OnlyTheFirstFrameIsRead) {
  std::string later;
  // Each of these blocks would be fatal as a first frame, since its face list ends after 0 of
  // 200000 faces. A successful parse therefore shows that their contents are not read.
  for (int i = 0; i < 300; i++) later += "*MESH {\n*MESH_NUMFACES 200000\n*MESH_FACE_LIST {\n}\n}\n";
  std::string text = OneObject(kTriangle);
  // Inserting before *MATERIAL_REF puts the new blocks after the first mesh has closed but still
  // inside the same object, so they count as its later frames.
  text.insert(text.rfind("*MATERIAL_REF"), later);
  AseParseResult r = Parse(text);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.model.objects.size(), 1u);
  // Later frames are still counted, 1 + 300 = 301, which stays below the frame limit, while
  // `frames` holds just the first.
  EXPECT_EQ(r.model.objects[0].numMeshes, 301);
  ASSERT_EQ(r.model.objects[0].frames.size(), 1u);
  EXPECT_EQ(r.model.objects[0].frames[0].faces.size(), 1u);
  EXPECT_EQ(ASE_GetSurfaceAnimation(r.model, 0).size(), 1u);
}

TEST(ParseAse, EveryTruncatedPyramidParsesOrFails) {
  const std::string text = Pyramid();
  // Cuts at every character, so words, quoted names and numbers are also split in the middle.
  for (size_t n = 0; n < text.size(); n++) {
    AseParseResult r = Parse(text.substr(0, n));
    // Success is allowed because a cut may remove nothing but trailing white space. What must not
    // happen is a failure without a message.
    EXPECT_TRUE(r.ok || !r.error.empty()) << n;
  }
}

}  // namespace

// ASE triangle models: the ASCII scene export of a modelling package ("*3DSMAX_ASCIIEXPORT"),
// read into plain records: its materials (texture paths made relative to the game directory)
// and its geometry objects, each a list of mesh frames of vertices, texture vertices and faces.
// Every format error ends the read with a message naming the file and line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int ASE_MAX_MATERIALS = 32;
constexpr int ASE_MAX_OBJECTS = 64;
constexpr int ASE_MAX_FRAMES = 512;
// Longest object or material name a triangle set carries.
constexpr int ASE_MAX_NAME_CHARS = 99;

struct AseVertex {
  float xyz[3];     // a quarter turn about Z from the file: (-y, x, z)
  float normal[3];  // never read from the file: zero
};

struct AseTexVertex {
  float st[2];  // (u, 1 - v)
};

struct AseFace {
  int index[3];  // (a, c, b) of the file: the winding is reversed
  int line;      // where the face was read; 0 when the list did not fill it
};

struct AseMesh {
  int numFaces = 0;
  int numVertexes = 0;
  int numTVertexes = 0;
  int timeValue = 0;
  int line = 0;  // of its "*MESH"
  std::vector<AseVertex> vertexes;
  std::vector<AseTexVertex> tvertexes;
  std::vector<AseFace> faces;
  std::vector<AseFace> tfaces;
};

struct AseObject {
  std::string name;
  int nameLine = 0;
  int materialRef = 0;
  int materialRefLine = 0;  // 0 when the object names no material
  int line = 0;             // of its "*GEOMOBJECT"
  int numMeshes = 0;
  std::vector<AseMesh> frames;
};

struct AseMaterial {
  std::string name;  // relative to the game directory, or "(not converted: '%s')"
  int line = 0;      // of its "*BITMAP"
};

struct AseModel {
  std::vector<AseMaterial> materials;  // the "*MATERIAL" blocks read
  std::vector<AseObject> objects;      // the objects kept
};

struct AseTriangle {
  float xyz[3][3];
  float normal[3][3];
  float st[3][2];
};

// One frame of an object as triangles.
struct AseTriangleSet {
  std::string name;
  std::string material;
  std::vector<AseTriangle> triangles;
};

struct AseParseResult {
  bool ok = false;
  std::string error;                  // the fatal text, with the file and line, when !ok
  std::vector<std::string> messages;  // printed lines (unknown words, illegal materials), in order
  AseModel model;
};

// Reads the text of an ASE file. `fileName` names the file in messages; `gamedir` is the game
// directory the material paths are made relative to.
AseParseResult ParseAse(std::string_view text, const std::string& fileName, const std::string& gamedir);

int ASE_GetNumSurfaces(const AseModel& model);
// The object's name, or null when it has no mesh frame.
const char* ASE_GetSurfaceName(const AseModel& model, int index);
// One triangle set per frame of the object (empty when it has none).
std::vector<AseTriangleSet> ASE_GetSurfaceAnimation(const AseModel& model, int index);

// Reads and parses the file at that path, printing "Processing '%s'" and the parser's messages;
// fatal "File not found '%s'" when it cannot be opened, and fatal on every format error.
AseModel ASE_Load(const std::string& path, const std::string& gamedir);

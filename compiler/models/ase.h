// ASE triangle models: the ASCII scene export of a modelling package ("*3DSMAX_ASCIIEXPORT"),
// read into plain records: its materials (texture paths made relative to the game directory)
// and its geometry objects, each a list of mesh frames of vertices, texture vertices and faces.
// Every format error ends the read with a message naming the file and line. Only the first mesh
// frame of an object is kept (it is the one a level places); later frames are passed over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/models/model.h"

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
  int line;      // where the face was read
};

// Where a list of a mesh block was read: its entries are those the file holds.
struct AseListRead {
  bool present = false;
  int endLine = 0;  // of its closing "}"
};

struct AseMesh {
  int numFaces = 0;
  int numVertexes = 0;
  int numTVertexes = 0;
  int timeValue = 0;
  int line = 0;  // of its "*MESH"
  AseListRead vertexList, tvertexList, faceList, tfaceList;
  std::vector<AseVertex> vertexes;
  std::vector<AseTexVertex> tvertexes;
  std::vector<AseFace> faces;
  std::vector<AseFace> tfaces;
};

struct AseObject {
  std::string name;
  int nameLine = 0;
  int materialRef = 0;
  int materialRefLine = 0;      // 0 when the object names no material
  int line = 0;                 // of its "*GEOMOBJECT"
  int numMeshes = 0;            // mesh frames in the file
  std::vector<AseMesh> frames;  // the first of them only (none when the object has no mesh)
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
// The triangle set of the object's first frame (empty when it has none).
std::vector<AseTriangleSet> ASE_GetSurfaceAnimation(const AseModel& model, int index);

// Reads and parses the model of that name (a game file name: the loose file below the game
// directory first, then the game directories and archives), printing "Processing '%s'" with
// where it was found and the parser's messages; fatal "File not found '%s'" naming where it was
// looked for, and fatal on every format error. `foundAt` (when given) is set to where it was read.
AseModel ASE_Load(const std::string& name, const std::string& gamedir, std::string* foundAt = nullptr);

// The model in the form insertion takes: one surface per object that has a name and a frame, its
// shader the object's material, three vertices for each triangle in order.
TriangleModel AseTriangleModel(const AseModel& model, const std::string& file);

// The one form every triangle model reader hands to insertion, whatever the file format: surfaces
// of a shader name, vertices (position in the model's own axes, Z up, in level units; normal;
// texture coordinates) and triangles of three vertex indexes, each below the vertex count, whose
// corners run clockwise seen from the front (the level's winding).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ModelVertex {
  float xyz[3];
  float normal[3];  // zero when the file carries none
  float st[2];
};

struct ModelSurface {
  std::string name;    // what the file calls the piece (object, shape or mesh), for messages
  std::string shader;  // the material's shader name, as FindShaderInfo takes it
  std::vector<ModelVertex> verts;
  std::vector<int> indexes;
};

struct TriangleModel {
  std::string file;  // where it was read from, for messages
  std::vector<ModelSurface> surfaces;
};

// A model of the newer formats (OBJ, glTF) holds at most this many surfaces and triangles in all,
// so that a small file cannot make the compile build an unbounded level.
constexpr int MODEL_MAX_SURFACES = 256;
constexpr int MODEL_MAX_TRIANGLES = 1 << 20;

// What the readers of the newer formats give back: the model, or the error text (naming the file,
// and the line for text formats); the warnings to print, in order.
struct ModelReadResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> messages;
  TriangleModel model;
};

// Reads another game file that a model refers to (an OBJ's material library, a glTF's buffers) by
// its game file name; false when there is none. The readers open no file themselves.
using ModelFileReader = std::function<bool(const std::string& name, std::vector<unsigned char>& bytes)>;

// VTM triangle models: the binary little-endian format of vertex-animated models, decoded into
// plain records (frame 0 of every surface). The file is not trusted: every count, offset and
// index is checked against the bytes that are there, and a file that fails a check is refused
// with a message naming it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/models/model.h"

constexpr int VTM_VERSION = 15;
constexpr int VTM_MAX_SURFACE_VERTS = 1000;
constexpr int VTM_MAX_SURFACE_TRIANGLES = 2000;

// Record sizes in the file.
constexpr int VTM_HEADER_BYTES = 108;
constexpr int VTM_FRAME_BYTES = 56;
constexpr int VTM_SURFACE_HEADER_BYTES = 108;
constexpr int VTM_TRIANGLE_BYTES = 12;
constexpr int VTM_SHADER_BYTES = 68;
constexpr int VTM_SHADER_NAME_BYTES = 64;
constexpr int VTM_TEXCOORD_BYTES = 8;
constexpr int VTM_VERTEX_BYTES = 8;

struct VtmVertex {
  int16_t xyz[3];   // in units of 1/64
  float normal[3];  // decoded from the packed angles
  float st[2];
};

struct VtmSurface {
  std::string shader;            // the name of the surface's first shader record
  std::vector<VtmVertex> verts;  // frame 0
  std::vector<int> indexes;      // three per triangle, in file order; each below verts.size()
};

struct VtmModel {
  std::vector<VtmSurface> surfaces;
};

enum class VtmStatus {
  Loaded,
  Refused,  // the model is skipped; message says why (already formatted, ends in a line feed)
  Fatal,    // a surface over the vertex or triangle limit; message is the error text
};

struct VtmDecodeResult {
  VtmStatus status = VtmStatus::Refused;
  std::string message;
  VtmModel model;
};

// Decodes a whole file held in memory. `name` is the model name the messages give.
VtmDecodeResult DecodeVtm(const unsigned char* data, size_t size, const std::string& name);

// The unit normal of a packed VTM normal: the high byte a and the low byte b are angles of
// a x 2pi/256 and b x 2pi/256; the normal is (cos a sin b, sin a sin b, cos b).
void DecodeVtmNormal(uint16_t packed, float normal[3]);

// The model in the form insertion takes: positions in level units (the stored 1/64 units
// divided, exactly), the decoded normals, the triangles as stored.
TriangleModel VtmTriangleModel(const VtmModel& model, const std::string& file);

// Reads the model: the game directory followed by the name as an ordinary file, else the name
// through the game files. A missing file gives null silently; a refused one prints its message
// and gives null; a surface over the limits is fatal.
std::unique_ptr<VtmModel> R_LoadVTM(const std::string& name);

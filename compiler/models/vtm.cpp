/*
 * Decodes VTM files held in memory and converts them to the common triangle form. DecodeVtm checks
 * the file header, then walks the surfaces one after another, each found from the end offset of
 * the one before. DecodeSurface checks that a surface header fits, reads it, checks its blocks and
 * only then reads them, because the plain reads in VtmBytes test nothing. Problems travel up as
 * text beside a VtmStatus, and R_LoadVTM alone prints them or stops the program.
 */
#include "compiler/models/vtm.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/byteorder.h"
#include "common/console.h"
#include "common/files.h"
#include "compiler/models/modelfile.h"

namespace {

// A full turn in radians; the packed normal angles divide it into 256 steps.
constexpr float kTwoPi = 6.28318530717958647692f;

// Header fields (offsets from the file start).
constexpr int kVersion = 4;
constexpr int kFrameCount = 76;
constexpr int kSurfaceCount = 84;
constexpr int kFramesOffset = 92;
constexpr int kSurfacesOffset = 100;

// Surface header fields (offsets from the surface start).
constexpr int kSurfFrameCount = 72;
constexpr int kSurfShaderCount = 76;
constexpr int kSurfVertexCount = 80;
constexpr int kSurfTriangleCount = 84;
constexpr int kSurfTrianglesOffset = 88;
constexpr int kSurfShadersOffset = 92;
constexpr int kSurfTexCoordsOffset = 96;
constexpr int kSurfVerticesOffset = 100;
constexpr int kSurfEndOffset = 104;

// The file bytes with reads that are only made after the range has been checked.
struct VtmBytes {
  // The bytes are borrowed, so the buffer must outlive this view.
  const unsigned char* data;
  int64_t size;

  // True when [offset, offset + count * recordBytes) lies inside the file; 64-bit arithmetic, so no
  // count of the file can overflow it.
  bool Holds(int64_t offset, int64_t count, int64_t recordBytes) const {
    if (offset < 0 || count < 0 || offset > size) return false;
    // The room left is compared, rather than an end position: in a 200-byte file, one 56-byte
    // record at offset 150 fails because only 50 bytes remain. An empty block may start right at
    // the end of the file.
    return count * recordBytes <= size - offset;
  }
  // This read and the two below make no range check; the caller must have had Holds accept the
  // bytes first.
  int32_t Int(int64_t at) const { return ReadLittleInt32(data + at); }
  int16_t Short(int64_t at) const {
    // The bytes are joined unsigned and then read as signed: C0 FF gives 0xFFC0, which is -64.
    return static_cast<int16_t>(static_cast<uint16_t>(data[at] | (data[at + 1] << 8)));
  }
  float Float(int64_t at) const {
    uint32_t bits = static_cast<uint32_t>(Int(at));
    float f;
    // Copying the bits gives the float without reading an integer through a float pointer, which
    // the language does not allow.
    memcpy(&f, &bits, sizeof(f));
    return f;
  }
};

// Builds a fresh result, so surfaces decoded before the problem was met are not handed on.
VtmDecodeResult Refuse(const std::string& name, const std::string& problem) {
  VtmDecodeResult result;
  result.status = VtmStatus::Refused;
  result.message = "WARNING: R_LoadVTM: " + name + ": " + problem + "; the model is skipped\n";
  return result;
}

// The counts and block offsets of a surface header (offsets from the file start).
struct SurfaceHeader {
  int32_t frameCount, shaderCount, vertexCount, triangleCount;
  int64_t triangles, shaders, texCoords, vertices;
};

// The caller must already have checked that the whole header at start lies in the file. Offsets
// are added in 64 bits, so a negative or huge one cannot wrap into range and is left for Holds to
// judge.
SurfaceHeader ReadSurfaceHeader(const VtmBytes& file, int64_t start) {
  SurfaceHeader h;
  h.frameCount = file.Int(start + kSurfFrameCount);
  h.shaderCount = file.Int(start + kSurfShaderCount);
  h.vertexCount = file.Int(start + kSurfVertexCount);
  h.triangleCount = file.Int(start + kSurfTriangleCount);
  h.triangles = start + file.Int(start + kSurfTrianglesOffset);
  h.shaders = start + file.Int(start + kSurfShadersOffset);
  h.texCoords = start + file.Int(start + kSurfTexCoordsOffset);
  h.vertices = start + file.Int(start + kSurfVerticesOffset);
  return h;
}

// The problem of a surface header, or an empty string: the two limits (status Fatal), counts
// below their least and blocks that run past the end of the file.
std::string CheckSurfaceHeader(const VtmBytes& file, const SurfaceHeader& h, int index, const std::string& name,
                               VtmStatus& status) {
  // The limits are compared with the counts themselves: three times a huge count wraps.
  if (h.vertexCount > VTM_MAX_SURFACE_VERTS) {
    status = VtmStatus::Fatal;
    return FormatString("R_LoadVTM: %s has more than %i verts on a surface (%i)", name.c_str(), VTM_MAX_SURFACE_VERTS,
                        h.vertexCount);
  }
  if (h.triangleCount > VTM_MAX_SURFACE_TRIANGLES) {
    status = VtmStatus::Fatal;
    return FormatString("R_LoadVTM: %s has more than %i triangles on a surface (%i)", name.c_str(),
                        VTM_MAX_SURFACE_TRIANGLES, h.triangleCount);
  }
  // From here on the status stays Refused, as DecodeSurface set it, so these problems skip the
  // model instead of ending the compile. A surface with no vertices or no triangles is accepted.
  if (h.vertexCount < 0) return FormatString("surface %i has a negative vertex count (%i)", index, h.vertexCount);
  if (h.triangleCount < 0) return FormatString("surface %i has a negative triangle count (%i)", index, h.triangleCount);
  if (h.frameCount < 1) return FormatString("surface %i has no vertex frames (%i)", index, h.frameCount);
  if (h.shaderCount < 1) return FormatString("surface %i has no shader (%i)", index, h.shaderCount);

  struct Block {
    const char* what;
    int64_t offset, count, bytes;
  };
  // The vertex block must hold every frame although only the first is read: 10 frames of 500
  // vertices need 5000 records, or 40000 bytes. The product is made in 64 bits because a large
  // frame count would overflow an int.
  const Block blocks[] = {
      {"triangles", h.triangles, h.triangleCount, VTM_TRIANGLE_BYTES},
      {"shaders", h.shaders, h.shaderCount, VTM_SHADER_BYTES},
      {"texture coordinates", h.texCoords, h.vertexCount, VTM_TEXCOORD_BYTES},
      {"vertices", h.vertices, static_cast<int64_t>(h.frameCount) * h.vertexCount, VTM_VERTEX_BYTES},
  };
  for (const Block& b : blocks) {
    if (!file.Holds(b.offset, b.count, b.bytes)) {
      return FormatString("surface %i: its %lld %s at byte %lld run past the end of the %lld-byte file", index,
                          static_cast<long long>(b.count), b.what, static_cast<long long>(b.offset),
                          static_cast<long long>(file.size));
    }
  }
  return "";
}

// Reads the shader name, the triangles and the first frame's vertices of a checked header into
// out; the problem, or an empty string.
std::string ReadSurfaceBlocks(const VtmBytes& file, const SurfaceHeader& h, int index, VtmSurface& out) {
  const unsigned char* shaderName = file.data + h.shaders;
  // The checked shader block holds at least one 68-byte record, so searching 64 bytes stays inside
  // it. Without a zero there, the string built below would read on past the name.
  if (!memchr(shaderName, 0, VTM_SHADER_NAME_BYTES)) {
    return FormatString("surface %i: its shader name does not end within its %i bytes", index, VTM_SHADER_NAME_BYTES);
  }
  out.shader = reinterpret_cast<const char*>(shaderName);

  // The header check allows at most 2000 triangles, so this asks for at most 6000 indexes.
  out.indexes.resize(static_cast<size_t>(h.triangleCount) * 3);
  for (size_t i = 0; i < out.indexes.size(); i++) {
    int32_t v = file.Int(h.triangles + static_cast<int64_t>(i) * 4);
    // Later code can use the indexes without checking them again. In the message i / 3 is the
    // triangle, so index 7 belongs to triangle 2.
    if (v < 0 || v >= h.vertexCount) {
      return FormatString("surface %i: triangle %zu uses vertex %i of %i", index, i / 3, v, h.vertexCount);
    }
    out.indexes[i] = v;
  }

  out.verts.resize(static_cast<size_t>(h.vertexCount));
  for (int i = 0; i < h.vertexCount; i++) {
    VtmVertex& v = out.verts[static_cast<size_t>(i)];
    // Frames lie one after another, so the first vertexCount records are frame 0.
    int64_t at = h.vertices + static_cast<int64_t>(i) * VTM_VERTEX_BYTES;
    // A vertex record is three 2-byte coordinates at bytes 0, 2 and 4, then the packed normal at
    // byte 6.
    for (int k = 0; k < 3; k++) v.xyz[k] = file.Short(at + 2 * k);
    DecodeVtmNormal(static_cast<uint16_t>(file.Short(at + 6)), v.normal);
    // Texture coordinates are stored once per vertex, not once per frame.
    int64_t st = h.texCoords + static_cast<int64_t>(i) * VTM_TEXCOORD_BYTES;
    v.st[0] = file.Float(st);
    v.st[1] = file.Float(st + 4);
  }
  return "";
}

// Decodes surface number `index` starting at `start`; an empty string when it is sound, else
// the problem (status Fatal for the two limits).
std::string DecodeSurface(const VtmBytes& file, int64_t start, int index, const std::string& name, VtmSurface& out,
                          VtmStatus& status) {
  // Refused is set first, so each early return carries it; only CheckSurfaceHeader raises it to
  // Fatal, and Loaded is set once nothing is left to fail.
  status = VtmStatus::Refused;
  if (!file.Holds(start, 1, VTM_SURFACE_HEADER_BYTES)) {
    return FormatString("surface %i starts at byte %lld, outside the %lld-byte file", index,
                        static_cast<long long>(start), static_cast<long long>(file.size));
  }
  SurfaceHeader header = ReadSurfaceHeader(file, start);
  std::string problem = CheckSurfaceHeader(file, header, index, name, status);
  // The blocks are read only after the header passed, since ReadSurfaceBlocks relies on its counts
  // and offsets.
  if (problem.empty()) problem = ReadSurfaceBlocks(file, header, index, out);
  if (problem.empty()) status = VtmStatus::Loaded;
  return problem;
}

}  // namespace

// Both angles are whole steps of 1/256 turn. For 0x4040 each is 64 steps, a quarter turn, which
// gives about (0, 1, 0); 0 gives (0, 0, 1).
void DecodeVtmNormal(uint16_t packed, float normal[3]) {
  float a = static_cast<float>((packed >> 8) & 0xff) * (kTwoPi / 256.0f);
  float b = static_cast<float>(packed & 0xff) * (kTwoPi / 256.0f);
  normal[0] = std::cos(a) * std::sin(b);
  normal[1] = std::sin(a) * std::sin(b);
  normal[2] = std::cos(b);
}

VtmDecodeResult DecodeVtm(const unsigned char* data, size_t size, const std::string& name) {
  VtmBytes file{data, static_cast<int64_t>(size)};
  if (!file.Holds(0, 1, VTM_HEADER_BYTES)) {
    return Refuse(name, FormatString("%zu bytes, shorter than the %i-byte header", size, VTM_HEADER_BYTES));
  }
  // The status starts as Refused, so the two returns below need to set only the message.
  VtmDecodeResult result;
  int32_t version = file.Int(kVersion);
  if (version != VTM_VERSION) {
    result.message =
        FormatString("R_LoadVTM: %s has wrong version (%i should be %i)\n", name.c_str(), version, VTM_VERSION);
    return result;
  }
  int32_t frameCount = file.Int(kFrameCount);
  if (frameCount <= 0) {
    result.message = FormatString("R_LoadVTM: %s has no frames\n", name.c_str());
    return result;
  }
  int32_t surfaceCount = file.Int(kSurfaceCount);
  if (surfaceCount < 0) return Refuse(name, FormatString("negative surface count (%i)", surfaceCount));
  int64_t frames = file.Int(kFramesOffset);
  // The frame records are not read, but a file too short for them is refused.
  if (!file.Holds(frames, frameCount, VTM_FRAME_BYTES)) {
    return Refuse(name, FormatString("its %i frames at byte %lld run past the end of the %zu-byte file", frameCount,
                                     static_cast<long long>(frames), size));
  }

  int64_t start = file.Int(kSurfacesOffset);
  // The count comes from the file and is not yet borne out by its bytes, so at most 64 places are
  // set aside; the list still grows for more.
  result.model.surfaces.reserve(static_cast<size_t>(surfaceCount < 64 ? surfaceCount : 64));
  for (int s = 0; s < surfaceCount; s++) {
    VtmSurface surface;
    VtmStatus status;
    std::string problem = DecodeSurface(file, start, s, name, surface, status);
    // Fatal is passed on with its own text, since Refuse would turn it into a skipped model.
    if (status == VtmStatus::Fatal) {
      result.status = VtmStatus::Fatal;
      result.message = problem;
      result.model = VtmModel{};
      return result;
    }
    if (status != VtmStatus::Loaded) return Refuse(name, problem);
    result.model.surfaces.push_back(std::move(surface));
    // The end offset of the last surface is neither read nor checked, because no surface follows
    // it.
    if (s + 1 == surfaceCount) break;
    // Every surface ends after its own header, so the walk always moves on through the file.
    int32_t end = file.Int(start + kSurfEndOffset);
    if (end < VTM_SURFACE_HEADER_BYTES) {
      return Refuse(name, FormatString("surface %i ends %i bytes after its start, inside its own %i-byte header", s,
                                       end, VTM_SURFACE_HEADER_BYTES));
    }
    // The start grows by at least 108 bytes a step, and the next DecodeSurface refuses one outside
    // the file, so a huge surface count cannot keep the loop running.
    start += end;
  }
  result.status = VtmStatus::Loaded;
  return result;
}

// Makes no checks of its own and relies on DecodeVtm having kept the indexes below the vertex
// count. The shader name also serves as the surface's name in messages.
TriangleModel VtmTriangleModel(const VtmModel& model, const std::string& file) {
  TriangleModel out;
  out.file = file;
  for (const VtmSurface& from : model.surfaces) {
    ModelSurface surface;
    surface.name = from.shader;
    surface.shader = from.shader;
    surface.indexes = from.indexes;
    surface.verts.resize(from.verts.size());
    for (size_t i = 0; i < from.verts.size(); i++) {
      const VtmVertex& v = from.verts[i];
      ModelVertex& to = surface.verts[i];
      for (int k = 0; k < 3; k++) {
        // Dividing by a power of two loses nothing for 16-bit values: 64 becomes 1.0 and -96
        // becomes -1.5.
        to.xyz[k] = static_cast<float>(v.xyz[k]) / 64.0f;
        to.normal[k] = v.normal[k];
      }
      to.st[0] = v.st[0];
      to.st[1] = v.st[1];
    }
    out.surfaces.push_back(std::move(surface));
  }
  return out;
}

// Null means that the model was missing or refused, and in both cases a message has been printed,
// so callers need not add one.
std::unique_ptr<VtmModel> R_LoadVTM(const std::string& name) {
  ModelFile file;
  if (!ReadModelFile(name, file)) {
    // Skipped, as a damaged file is, but never without a word: the level would lack the model.
    Print("WARNING: R_LoadVTM: %s not found; the models naming it are left out\n", name.c_str());
    return nullptr;
  }
  VtmDecodeResult result = DecodeVtm(file.data.data(), file.data.size(), name);
  // Fatal must be dealt with before the return at the end, which takes whatever is neither Fatal
  // nor Refused as loaded.
  if (result.status == VtmStatus::Fatal) FatalError("%s", result.message.c_str());
  if (result.status == VtmStatus::Refused) {
    Print("%s", result.message.c_str());
    return nullptr;
  }
  return std::make_unique<VtmModel>(std::move(result.model));
}

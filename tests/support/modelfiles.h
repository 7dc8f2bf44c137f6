// Triangle model files written by the tests: VTM files (with the offsets of their fields, so a
// test can damage them), ASE texts, and glTF documents (text, or binary around the same JSON).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace modelfiles {

struct VtmTestVertex {
  int16_t x, y, z;   // 1/64 units
  uint8_t lat, lng;  // the packed normal: high byte, low byte
  float s, t;
};

struct VtmTestSurface {
  std::string shader;
  std::vector<VtmTestVertex> verts;
  std::vector<int32_t> indexes;
  int frames = 1;  // vertex frames stored; frame k > 0 is frame 0 moved by k units up
};

// Where the records of a written file are.
struct VtmLayout {
  std::vector<size_t> surfaceStarts;
};

// Header fields, from the file start.
constexpr size_t kVtmVersion = 4, kVtmFrameCount = 76, kVtmSurfaceCount = 84, kVtmFramesOffset = 92,
                 kVtmSurfacesOffset = 100;
// Surface header fields, from the surface start.
constexpr size_t kSurfFrameCount = 72, kSurfShaderCount = 76, kSurfVertexCount = 80, kSurfTriangleCount = 84,
                 kSurfTrianglesOffset = 88, kSurfShadersOffset = 92, kSurfTexCoordsOffset = 96,
                 kSurfVerticesOffset = 100, kSurfEndOffset = 104;
constexpr size_t kSurfHeaderBytes = 108;

inline void PutInt(std::vector<unsigned char>& b, size_t at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
inline int32_t GetInt(const std::vector<unsigned char>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(v);
}
inline void PutShort(std::vector<unsigned char>& b, size_t at, int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline void PutFloat(std::vector<unsigned char>& b, size_t at, float f) {
  int32_t v;
  memcpy(&v, &f, sizeof(v));
  PutInt(b, at, v);
}

// Header, one frame record per model frame, then each surface: header, one shader record,
// triangles, texture coordinates, vertices of every frame.
inline std::vector<unsigned char> WriteVtm(const std::vector<VtmTestSurface>& surfaces, VtmLayout* layout = nullptr,
                                           int modelFrames = 1) {
  std::vector<unsigned char> b(108 + 56 * static_cast<size_t>(modelFrames), 0);
  memcpy(b.data(), "VTM3", 4);
  PutInt(b, kVtmVersion, 15);
  PutInt(b, kVtmFrameCount, modelFrames);
  PutInt(b, kVtmSurfaceCount, static_cast<int32_t>(surfaces.size()));
  PutInt(b, kVtmFramesOffset, 108);
  PutInt(b, kVtmSurfacesOffset, static_cast<int32_t>(b.size()));
  for (int f = 0; f < modelFrames; f++) PutFloat(b, 108 + 56 * static_cast<size_t>(f) + 36, 64.0f);  // radius
  for (const VtmTestSurface& s : surfaces) {
    size_t start = b.size();
    if (layout) layout->surfaceStarts.push_back(start);
    size_t nv = s.verts.size(), ni = s.indexes.size();
    size_t shaders = kSurfHeaderBytes, triangles = shaders + 68, texCoords = triangles + 4 * ni,
           vertices = texCoords + 8 * nv, end = vertices + 8 * nv * static_cast<size_t>(s.frames);
    b.resize(start + end, 0);
    memcpy(&b[start], "SURF", 4);
    PutInt(b, start + kSurfFrameCount, s.frames);
    PutInt(b, start + kSurfShaderCount, 1);
    PutInt(b, start + kSurfVertexCount, static_cast<int32_t>(nv));
    PutInt(b, start + kSurfTriangleCount, static_cast<int32_t>(ni / 3));
    PutInt(b, start + kSurfTrianglesOffset, static_cast<int32_t>(triangles));
    PutInt(b, start + kSurfShadersOffset, static_cast<int32_t>(shaders));
    PutInt(b, start + kSurfTexCoordsOffset, static_cast<int32_t>(texCoords));
    PutInt(b, start + kSurfVerticesOffset, static_cast<int32_t>(vertices));
    PutInt(b, start + kSurfEndOffset, static_cast<int32_t>(end));
    memcpy(&b[start + shaders], s.shader.data(), s.shader.size() < 63 ? s.shader.size() : 63);
    for (size_t i = 0; i < ni; i++) PutInt(b, start + triangles + 4 * i, s.indexes[i]);
    for (size_t i = 0; i < nv; i++) {
      PutFloat(b, start + texCoords + 8 * i, s.verts[i].s);
      PutFloat(b, start + texCoords + 8 * i + 4, s.verts[i].t);
    }
    for (int f = 0; f < s.frames; f++) {
      for (size_t i = 0; i < nv; i++) {
        size_t at = start + vertices + 8 * (static_cast<size_t>(f) * nv + i);
        const VtmTestVertex& v = s.verts[i];
        PutShort(b, at, v.x);
        PutShort(b, at + 2, v.y);
        PutShort(b, at + 4, static_cast<int16_t>(v.z + 64 * f));
        PutShort(b, at + 6, static_cast<int16_t>((v.lat << 8) | v.lng));
      }
    }
  }
  return b;
}

// A cube of side 2 * half units centred on the model origin, its 12 triangles clockwise seen
// from outside (the level's front faces); vertex i has its normal pointing out along x
// (lat 0, lng 64) and texture coordinates (i, -i).
inline VtmTestSurface VtmCube(const std::string& shader, int16_t half) {
  VtmTestSurface s;
  s.shader = shader;
  for (int i = 0; i < 8; i++) {
    int16_t h = static_cast<int16_t>(half * 64);
    s.verts.push_back({static_cast<int16_t>(i & 1 ? h : -h), static_cast<int16_t>(i & 2 ? h : -h),
                       static_cast<int16_t>(i & 4 ? h : -h), 0, 64, static_cast<float>(i), static_cast<float>(-i)});
  }
  s.indexes = {0, 3, 2, 0, 1, 3, 4, 7, 5, 4, 6, 7, 0, 5, 1, 0, 4, 5,
               2, 7, 6, 2, 3, 7, 0, 6, 4, 0, 2, 6, 1, 7, 3, 1, 5, 7};
  return s;
}

// An ASE text of a square pyramid (base 2 * half wide, apex `height` up) as two objects: the
// base with material 0 and the four sides with material 1. Material i's bitmap is
// bitmapDir + "/" + textures[i] + ".tga" with backslashes, as a modelling package writes it.
inline std::string AsePyramid(const std::string& bitmapDir, const std::string textures[2], float half, float height) {
  auto bitmap = [&](const std::string& t) {
    std::string path = bitmapDir + "/" + t + ".tga";
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  };
  char v[512];
  snprintf(v, sizeof(v),
           "\t\t\t*MESH_VERTEX 0\t%g\t%g\t0\n\t\t\t*MESH_VERTEX 1\t%g\t%g\t0\n"
           "\t\t\t*MESH_VERTEX 2\t%g\t%g\t0\n\t\t\t*MESH_VERTEX 3\t%g\t%g\t0\n"
           "\t\t\t*MESH_VERTEX 4\t0\t0\t%g\n",
           -half, -half, half, -half, half, half, -half, half, height);
  std::string vertexList = "\t\t*MESH_VERTEX_LIST {\n" + std::string(v) + "\t\t}\n";
  std::string tverts =
      "\t\t*MESH_NUMTVERTEX 5\n\t\t*MESH_TVERTLIST {\n"
      "\t\t\t*MESH_TVERT 0\t0\t0\t0\n\t\t\t*MESH_TVERT 1\t1\t0\t0\n\t\t\t*MESH_TVERT 2\t1\t1\t0\n"
      "\t\t\t*MESH_TVERT 3\t0\t1\t0\n\t\t\t*MESH_TVERT 4\t0.5\t0.25\t0\n\t\t}\n";
  auto face = [](int n, int a, int b, int c) {
    return "\t\t\t*MESH_FACE " + std::to_string(n) + ":\tA:\t" + std::to_string(a) + " B:\t" + std::to_string(b) +
           " C:\t" + std::to_string(c) + " AB:\t1 BC:\t1 CA:\t0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n";
  };
  auto tface = [](int n, int a, int b, int c) {
    return "\t\t\t*MESH_TFACE " + std::to_string(n) + "\t" + std::to_string(a) + "\t" + std::to_string(b) + "\t" +
           std::to_string(c) + "\n";
  };
  auto object = [&](const char* name, int material, const std::vector<std::array<int, 3>>& faces) {
    std::string text = "*GEOMOBJECT {\n\t*NODE_NAME \"" + std::string(name) + "\"\n\t*NODE_TM {\n\t\t*NODE_NAME \"" +
                       name +
                       "\"\n\t\t*TM_ROW0 1.0000\t0.0000\t0.0000\n\t}\n\t*MESH {\n\t\t*TIMEVALUE 0\n"
                       "\t\t*MESH_NUMVERTEX 5\n\t\t*MESH_NUMFACES " +
                       std::to_string(faces.size()) + "\n" + vertexList + "\t\t*MESH_FACE_LIST {\n";
    for (size_t i = 0; i < faces.size(); i++) text += face(static_cast<int>(i), faces[i][0], faces[i][1], faces[i][2]);
    text += "\t\t}\n" + tverts + "\t\t*MESH_NUMTVFACES " + std::to_string(faces.size()) + "\n\t\t*MESH_TFACELIST {\n";
    for (size_t i = 0; i < faces.size(); i++) text += tface(static_cast<int>(i), faces[i][0], faces[i][1], faces[i][2]);
    text +=
        "\t\t}\n\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0\t0.0\t0.0\t-1.0\n\t\t}\n\t}\n"
        "\t*PROP_MOTIONBLUR 0\n\t*PROP_CASTSHADOW 1\n\t*PROP_RECVSHADOW 1\n\t*MATERIAL_REF " +
        std::to_string(material) + "\n}\n";
    return text;
  };
  std::string text =
      "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"pyramid\"\n*SCENE {\n\t*SCENE_FILENAME \"pyramid.max\"\n}\n"
      "*MATERIAL_LIST {\n\t*MATERIAL_COUNT 2\n";
  for (int m = 0; m < 2; m++) {
    text += "\t*MATERIAL " + std::to_string(m) + " {\n\t\t*MATERIAL_NAME \"m" + std::to_string(m) +
            "\"\n\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_NAME \"map\"\n\t\t\t*BITMAP \"" + bitmap(textures[m]) +
            "\"\n\t\t\t*UVW_U_OFFSET 0.0\n\t\t}\n\t}\n";
  }
  text += "}\n";
  // Faces as a modelling package writes them, counter-clockwise seen from outside (the reader
  // reverses them to the level's clockwise fronts).
  text += object("base", 0, {{0, 2, 1}, {0, 3, 2}});
  text += object("sides", 1, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
  return text;
}

inline std::string Base64(const std::vector<unsigned char>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t left = bytes.size() - i;
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    if (left > 1) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) v |= bytes[i + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += left > 1 ? kDigits[(v >> 6) & 63] : '=';
    out += left > 2 ? kDigits[v & 63] : '=';
  }
  return out;
}

// One glTF mesh of one primitive, placed by one node. Positions, then normals and texture
// coordinates when given, then the 16-bit indices, in one buffer.
struct GltfTestMesh {
  std::vector<std::array<float, 3>> positions, normals;
  std::vector<std::array<float, 2>> st;
  std::vector<uint16_t> indices;
  std::string nodeFields;  // JSON members of the node besides "mesh" (a transform), or ""
  std::string imageUri;    // the material's base colour image, or "" for a material named below
  std::string materialName = "panel";
  int mode = 4;
};

inline std::vector<unsigned char> GltfBuffer(const GltfTestMesh& m) {
  std::vector<unsigned char> b;
  auto put = [&](float f) {
    unsigned char c[4];
    memcpy(c, &f, 4);
    b.insert(b.end(), c, c + 4);
  };
  for (const auto& p : m.positions)
    for (float f : p) put(f);
  for (const auto& n : m.normals)
    for (float f : n) put(f);
  for (const auto& t : m.st)
    for (float f : t) put(f);
  for (uint16_t i : m.indices) {
    b.push_back(static_cast<unsigned char>(i));
    b.push_back(static_cast<unsigned char>(i >> 8));
  }
  return b;
}

// The document; `bufferUri` is the buffer's "uri" member ("" for the binary chunk of a GLB).
inline std::string GltfJson(const GltfTestMesh& m, const std::string& bufferUri) {
  size_t n = m.positions.size(), at = 0;
  std::string accessors, views, attributes;
  auto add = [&](const std::string& attribute, size_t bytes, size_t count, const char* type, int component) {
    size_t index = accessors.empty() ? 0 : static_cast<size_t>(std::count(accessors.begin(), accessors.end(), '{'));
    if (!accessors.empty()) {
      accessors += ",";
      views += ",";
    }
    accessors += "{\"bufferView\":" + std::to_string(index) + ",\"componentType\":" + std::to_string(component) +
                 ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"}";
    views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(at) + ",\"byteLength\":" + std::to_string(bytes) + "}";
    at += bytes;
    if (!attribute.empty())
      attributes += std::string(attributes.empty() ? "" : ",") + "\"" + attribute + "\":" + std::to_string(index);
    return index;
  };
  add("POSITION", 12 * n, n, "VEC3", 5126);
  if (!m.normals.empty()) add("NORMAL", 12 * n, n, "VEC3", 5126);
  if (!m.st.empty()) add("TEXCOORD_0", 8 * n, n, "VEC2", 5126);
  size_t indices = add("", 2 * m.indices.size(), m.indices.size(), "SCALAR", 5123);
  std::string material = "{\"name\":\"" + m.materialName + "\"" +
                         (m.imageUri.empty() ? "" : ",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}") +
                         "}";
  std::string json =
      "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0" +
      std::string(m.nodeFields.empty() ? "" : ",") + m.nodeFields +
      "}],\"meshes\":[{\"name\":\"panel\",\"primitives\":[{\"attributes\":{" + attributes +
      "},\"indices\":" + std::to_string(indices) + ",\"material\":0,\"mode\":" + std::to_string(m.mode) +
      "}]}],\"materials\":[" + material + "],";
  if (!m.imageUri.empty()) json += "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"" + m.imageUri + "\"}],";
  json += "\"accessors\":[" + accessors + "],\"bufferViews\":[" + views +
          "],\"buffers\":[{\"byteLength\":" + std::to_string(at) +
          (bufferUri.empty() ? "" : ",\"uri\":\"" + bufferUri + "\"") + "}]}";
  return json;
}

// The text form with its buffer inline as a data URI.
inline std::string GltfText(const GltfTestMesh& m) {
  return GltfJson(m, "data:application/octet-stream;base64," + Base64(GltfBuffer(m)));
}

// The binary form: header, JSON chunk, binary chunk.
inline std::vector<unsigned char> Glb(const GltfTestMesh& m) {
  std::string json = GltfJson(m, "");
  while (json.size() % 4) json += ' ';
  std::vector<unsigned char> bin = GltfBuffer(m);
  while (bin.size() % 4) bin.push_back(0);
  std::vector<unsigned char> out(12, 0);
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  put32(static_cast<uint32_t>(json.size()));
  put32(0x4E4F534Au);  // "JSON"
  out.insert(out.end(), json.begin(), json.end());
  put32(static_cast<uint32_t>(bin.size()));
  put32(0x004E4942u);  // "BIN\0"
  out.insert(out.end(), bin.begin(), bin.end());
  memcpy(out.data(), "glTF", 4);
  uint32_t version = 2, length = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; i++) {
    out[4 + i] = static_cast<unsigned char>(version >> (8 * i));
    out[8 + i] = static_cast<unsigned char>(length >> (8 * i));
  }
  return out;
}

}  // namespace modelfiles

// Triangle model files written by the tests: VTM files (with the offsets of their fields, so a
// test can damage them) and ASE texts.
#pragma once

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

}  // namespace modelfiles

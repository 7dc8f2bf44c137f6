/*
 * Makes, copies and reorders grids of vertices, and mixes pairs of vertices. NewMesh and
 * DestroyMesh pair new with delete for owners that hold a pointer; the other makers return meshes
 * by value. Access by column and row does not check its range, so verts must keep exactly width
 * times height records.
 */
#include "compiler/mesh/mesh.h"

#include <utility>

#include "common/console.h"

Mesh* NewMesh(int width, int height) {
  if (width < 0 || height < 0) FatalError("NewMesh: bad size %i x %i", width, height);
  Mesh* mesh = new Mesh;
  mesh->width = width;
  mesh->height = height;
  mesh->verts.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  return mesh;
}

void DestroyMesh(Mesh* mesh) { delete mesh; }

Mesh MeshFromVerts(int width, int height, const DrawVert* verts) {
  Mesh mesh;
  // Returns an empty mesh without touching the vertex pointer.
  if (width <= 0 || height <= 0) return mesh;
  mesh.width = width;
  mesh.height = height;
  mesh.verts.assign(verts, verts + static_cast<size_t>(width) * static_cast<size_t>(height));
  return mesh;
}

Mesh DuplicateMesh(const Mesh& mesh) { return mesh; }

Mesh SwapMeshAxes(const Mesh& mesh) {
  Mesh out;
  out.width = mesh.height;
  out.height = mesh.width;
  out.verts.resize(mesh.verts.size());
  for (int j = 0; j < out.height; j++) {
    for (int i = 0; i < out.width; i++) out.at(i, j) = mesh.at(j, i);
  }
  return out;
}

void ReverseMeshRows(Mesh& mesh) {
  for (int j = 0; j < mesh.height; j++) {
    // Stops at half the width, or the points would be swapped back. In a row of 5, columns 0 and 4
    // and columns 1 and 3 trade places and column 2 stays.
    for (int i = 0; i < mesh.width / 2; i++) std::swap(mesh.at(i, j), mesh.at(mesh.width - 1 - i, j));
  }
}

DrawVert MeshMidpoint(const DrawVert& a, const DrawVert& b) {
  DrawVert out = {};
  for (int k = 0; k < 3; k++) out.xyz[k] = (a.xyz[k] + b.xyz[k]) * 0.5f;
  for (int k = 0; k < 2; k++) {
    out.st[k] = (a.st[k] + b.st[k]) * 0.5f;
    out.lightmap[k] = (a.lightmap[k] + b.lightmap[k]) * 0.5f;
  }
  // The sum is formed as an int, so 255 + 255 does not wrap; 255 and 0 give 127.
  for (int k = 0; k < 4; k++) out.color[k] = static_cast<unsigned char>((a.color[k] + b.color[k]) >> 1);
  return out;
}

// The fraction should lie between 0 and 1, since colours beyond the two ends may not fit a byte.
// From 10 to 20 at 0.25 the colour is 12.
DrawVert BlendDrawVerts(const DrawVert& a, const DrawVert& b, float f) {
  DrawVert out = {};
  for (int k = 0; k < 3; k++) out.xyz[k] = a.xyz[k] + f * (b.xyz[k] - a.xyz[k]);
  for (int k = 0; k < 2; k++) {
    out.st[k] = a.st[k] + f * (b.st[k] - a.st[k]);
    out.lightmap[k] = a.lightmap[k] + f * (b.lightmap[k] - a.lightmap[k]);
  }
  Vec3 normal;
  for (int k = 0; k < 3; k++) normal[k] = a.normal[k] + f * (b.normal[k] - a.normal[k]);
  NormalizeVector(normal);
  for (int k = 0; k < 3; k++) out.normal[k] = normal[k];
  for (int k = 0; k < 4; k++) {
    out.color[k] = static_cast<unsigned char>(static_cast<int>(a.color[k] + f * (b.color[k] - a.color[k])));
  }
  return out;
}

// Not limited to the stretch between the two points: for a line from (0, 0, 0) to (4, 0, 0), the
// point (6, 3, 0) gives (6, 0, 0).
Vec3 ProjectPointOnLine(const Vec3& point, const Vec3& start, const Vec3& end) {
  Vec3 direction = VectorSubtract(end, start);
  NormalizeVector(direction);
  return VectorMA(start, DotProduct(VectorSubtract(point, start), direction), direction);
}

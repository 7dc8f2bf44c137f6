#include "compiler/mesh/mesh.h"

#include <cstdlib>
#include <cstring>

#include "common/console.h"

Mesh* NewMesh(int width, int height) {
  if (width < 0 || height < 0) FatalError("NewMesh: bad size %i x %i", width, height);
  Mesh* mesh = static_cast<Mesh*>(safe_malloc_tagged(sizeof(Mesh), "Mesh"));
  mesh->width = width;
  mesh->height = height;
  size_t bytes = sizeof(DrawVert) * static_cast<size_t>(width) * static_cast<size_t>(height);
  mesh->verts = static_cast<DrawVert*>(safe_malloc_tagged(bytes ? bytes : 1, "Mesh verts"));
  memset(static_cast<void*>(mesh->verts), 0, bytes);
  return mesh;
}

void DestroyMesh(Mesh* mesh) {
  if (!mesh) return;
  free(mesh->verts);
  free(mesh);
}

// Writing the compile-stage data into the level arrays: shaders, brushes and brush sides,
// nodes and leafs, one model per entity with geometry, and at the end the planes, the entity
// text and the level file.
#pragma once

#include <string>

#include "compiler/geometry/vecmath.h"

struct Entity;
struct Node;
struct ShaderInfo;

// The bounds a model of the entity gets: its brushes and patches.
void ModelBounds(const Entity* ent, Vec3& mins, Vec3& maxs);

// Models, nodes, brush sides, leaf surfaces and leaf brushes start at 0; leaf 0 is reserved.
void StartLevelOutput();
// Opens the entity's model (bounds, first surface and brush) and writes its brushes.
void BeginModel(Entity* ent);
// Writes the brushes of the list (and their sides that are not back sides).
void OutputBrushes(struct Brush* list);
// Writes the tree below the head node and closes the model.
void EndModel(Node* headNode);
// A node's index, or for a leaf -(leaf index + 1).
int WriteDrawNodes_r(Node* node);
void OutputLeaf(Node* leaf);
// The level shader entry for the shader (null: "noshader"); names compare ignoring case.
int OutputShaderIndex(const ShaderInfo* shader);
// Copies the plane table, rebuilds the entity text and writes the level file at path.
void FinishLevelOutput(const std::string& path);

// The BSP stage's compile sequence: one model per entity with geometry (the world with its
// tree, portals, leak test and clusters; brush entities in a single leaf), and the entity-only
// update of an existing level file.
#pragma once

struct Entity;

// The exit status of a compile that -leaktest stopped at a leak (an error is 1).
constexpr int EXIT_LEAKED = 2;

// Every entity with brushes or patches becomes a model, in table order.
void CompileAllModels();
// The world (entity 0).
void CompileWorldModel();
// Any other entity with brushes or patches.
void CompileBrushModel(int entityNum);
// -onlyents: loads the existing level file, reads the map for its entities only, and writes
// the file back with the new entity text; every other lump stays as it was.
void UpdateEntitiesOnly();

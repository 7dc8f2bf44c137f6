// The one reset of the whole process. Every piece of process-wide state lives in a named object
// (the level arrays, the plane table, the entity table, the shader table, a stage's settings and
// statistics, ...) defined in one .cpp file, which registers that object's reset here with a
// StateReset at namespace scope. ResetAllState() returns every linked object to its start state:
// every test fixture calls it first, and each stage calls it before it starts.
//
// Resets run from the highest layer down (a stage's tables before the level arrays, the compile
// tables before the entity table that points into them), and within a layer in registration order.
#pragma once

enum StateLayer {
  STATE_COMMON = 0,  // console settings, game files, tokenizer, level arrays, entities
  STATE_FEEDBACK,    // the feedback document
  STATE_GEOMETRY,    // the plane table, winding pools
  STATE_SHADERS,     // the shader table
  STATE_MAP,         // the map reader and the brushes and patches it made
  STATE_TREE,        // tree statistics
  STATE_SURFACES,    // the draw-surface table and output counts
  STATE_STAGE,       // a stage's own settings, statistics and tables (BSP, vis, light)
  STATE_LAYERS
};

// Registers reset at the given layer. Declare one at namespace scope beside the state it resets:
//   const StateReset kPlaneTableReset(STATE_GEOMETRY, ResetPlanes);
struct StateReset {
  StateReset(StateLayer layer, void (*reset)());
};

// Runs every registered reset, highest layer first.
void ResetAllState();

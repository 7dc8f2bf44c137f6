// The process-wide state of the tree steps: the grid block size of the world and the counts the
// steps print or hand on to the portal file.
#pragma once

#include <string>

// Default width of the grid blocks the world is first cut into along X and Y.
constexpr int DEFAULT_BLOCK_SIZE = 1024;
// Grey level of the first polygon of the portal view file.
constexpr int FIRST_VIEW_SHADE = 128;

struct TreeState {
  // The grid block size; 0 turns grid splitting off. Never negative.
  int blockSize = DEFAULT_BLOCK_SIZE;
  // Areas numbered so far in this stage; the next area gets this number.
  int numAreas = 0;
  // Counts of the last NumberClusters: what the portal file will hold.
  int numVisClusters = 0;
  int numVisPortals = 0;
  int numVisFaces = 0;
  // Counts the steps print.
  int faceLeafs = 0;     // leafs of the last FaceBSP
  int floodedLeafs = 0;  // leafs the last entity flood reached
  int tinyPortals = 0;   // tiny portal fragments dropped since the stage began
  // The world leaked: its leak line file (empty when no entity stood in the open to draw it from).
  bool leaked = false;
  std::string leakFile;
  // The view file's grey shade runs on across the whole stage.
  int viewShade = FIRST_VIEW_SHADE;
};

extern TreeState& treeState;

void ResetTreeState();

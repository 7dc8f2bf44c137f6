// The process-wide state of the surface steps: the counts they print (culling, T-junctions,
// fog, output), the reversed side copies that fog faces point at, and the shader entry found
// last by the level writer.
#pragma once

#include <memory>
#include <vector>

struct BrushSide;

// Counts of the last CullSides.
struct CullCounts {
  int hidden;
  int coincident;
};

// Counts of T-junction fixing since the stage began.
struct TJunctionCounts {
  int degenerateEdges;
  int addedVerts;
  int totalVerts;
  int naturalOrders;
  int rotatedOrders;
  int cantOrders;
  int splitFaces;  // faces cut in pieces to keep within the winding limit
  double seconds;  // time spent in the step, for the stage's benchmark
};

// Counts of the fog step.
struct FogCounts {
  int fogs;
  int facePieces;   // flat pieces made outside fog brushes
  int patchPieces;  // patch pieces made outside fog brushes
  int foggedSurfaces;
  double seconds;  // time spent in the step, for the stage's benchmark
};

// Planar faces written as strips and as fans since the level output started.
struct SurfaceOutputCounts {
  int stripFaces;
  int fanFaces;
};

struct SurfaceState {
  CullCounts cull = {};
  SurfaceOutputCounts output = {};
  TJunctionCounts tjunctions = {};
  FogCounts fog = {};
  // Reversed copies of fog faces' sides; they live as long as the surfaces that point at them.
  std::vector<std::unique_ptr<BrushSide>> sideCopies;
  // Neighbouring sides mostly share a shader: the level shader entry found last.
  int lastShaderIndex = -1;
};

extern SurfaceState& surfaceState;

// Releases the side copies (with their hulls) and zeroes the counts.
void ResetSurfaceState();

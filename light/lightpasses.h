// The passes of the lighting stages over the worker threads, with the progress display: the
// light grid, the lightmaps, and the vertex and triangle-soup passes that the volume lighting
// stage runs as its secondary passes.
#pragma once

// The shared tables of the passes: the light list as an array, the shader of every surface
// (looked up here, on the main thread) and the smoothed normals of zcomp_shadeangle. Call after
// the lights are built.
void PrepareLightPasses();

// "--- TraceGrid ---", TraceGrid for every grid point, then the grid's dimensions and count.
void RunGridPass();
// TraceGrid for every grid point, as the pass of that name, without the grid pass's lines (with
// shadows, the rays of the pass before kept: TraceGrid).
void RunGridPoints(const char* pass, struct GridShadows* shadows = nullptr);
// TraceLtm for every surface (banner at the verbose level), then the sample counts.
void RunLightmapPass();
// "--- Vertex Lighting ---" and the vertex pass for every surface.
void RunVertexPass();
// "--- Model Lighting ---" and the triangle-soup pass for every surface.
void RunModelPass();

// Everything the volume lighting stage takes from this stage, after the level is loaded and
// checked and its entities parsed: grid set-up, sky brushes, tracing, the entity and surface
// lights, then (unless -nogrid) the grid pass, (unless -novertex) the vertex pass and the
// triangle-soup pass.
void RunSecondaryLightPasses();

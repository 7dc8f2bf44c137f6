// Lightmaps: TraceLtm, the work item of the lighting stage for one level surface. It lights the
// surface's vertices, places one sample per lightmap texel (four with -extra) one unit above the
// surface, nudges samples out of solid, gathers their light, fills samples left in solid from
// their neighbours, filters, and writes the surface's block of the lightmap bytes.
#pragma once

#include <vector>

#include "compiler/geometry/vecmath.h"
#include "compiler/mesh/mesh.h"

struct RayWork;
struct ShaderInfo;

void TraceLtm(int surfaceNum, RayWork& work);

// World units per texel of the shader's surfaces: its zcomp_lightmapsamplesize, else the stage's.
int SurfaceSampleSize(const ShaderInfo* si);

// -super N: the most samples a texel may have along each axis.
constexpr int MAX_SUPER_SAMPLES = 16;
// Where sample k of n lies along a texel axis, in texels from the texel's centre: (k + 0.5) / n
// - 0.5, so the n samples split the texel evenly.
float SuperSampleOffset(int k, int n);

// Where a texel's light is measured when it is measured once per texel: its sample without
// -extra or -super.
struct TexelSample {
  Vec3 centre;        // the texel's centre on the surface (its brush model's origin added)
  Vec3 normal;        // the surface's normal there
  Vec3 sStep, tStep;  // on a flat surface or a chart the world step of one texel along each axis
  Vec3 position;      // the sample: one unit above the centre, nudged out of solid
  bool inSolid;       // no nudge took it out of solid, or it lies on no triangle of a chart
  int chart;          // a block of charts' chart of the texel, else -1
};
// Every texel of a surface with a lightmap block, [s * height + t] (s across, t down).
std::vector<TexelSample> TexelSamples(int surfaceNum);
// Values of texels (the same layout) that lie in solid take the mean of their neighbours that do
// not (of their chart, with charts), as TraceLtm fills its samples; one with no such neighbour
// keeps its value.
void FillFromNeighbours(std::vector<Vec3>& values, const std::vector<unsigned char>& inSolid, int width, int height,
                        const std::vector<int>* charts = nullptr);
// Writes the light of every texel of the surface's block (the same layout) into the lightmap
// bytes as TraceLtm finishes its texels (the shader's lightmap brightness, the world's minimum
// light), -border's red edge painted over it.
void StoreBlockLight(int surfaceNum, const std::vector<Vec3>& texels);

// The samples TraceLtm counted on the calling thread (visible, and left in solid) since the last
// call: what one surface adds to the printed counts, for the ranks of a distributed run.
struct SampleCounts {
  long long visible = 0;
  long long occluded = 0;
};
SampleCounts TakeThreadSampleCounts();

// A mesh twice as wide: between every two neighbours of a row two points at a quarter and three
// quarters of the way (position and normal); the first and last points stay.
Mesh DoubleMeshColumns(const Mesh& mesh);

// The lighting passes over the ranks of a distributed run (common/distribute.h): what each work
// item writes, as the bytes that carry it to the other ranks. A surface item writes its vertices'
// colours and its block of the lightmap bytes (and adds to the sample counts); a grid item writes
// its grid points' eight bytes each. Without -mpi these are the thread pool's jobs.
#pragma once

#include <functional>

struct RayWork;

// item(surface, work) for every level surface on the workers of every rank, each with its own
// RayWork, shown as the pass; withBlock: the item may write the surface's lightmap block too;
// withTexelLight: and the light its texels keep for bounced light (light/texellight.h).
void RunSurfaceLightItems(const char* pass, const std::function<void(int, RayWork&)>& item, bool withBlock,
                          bool withTexelLight = false);
// item(index, work) for every group of pointsPerItem grid points (the last may be shorter).
void RunGridLightItems(int items, int pointsPerItem, const char* pass, const std::function<void(int, RayWork&)>& item);

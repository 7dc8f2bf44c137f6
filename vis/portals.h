// Loading the portal file into directed portals and clusters, the might-see sets, the
// processing order, and turning per-portal results into the level file's visibility rows.
#pragma once

#include <string>

// Reads the portal file ("-" is standard input) into visdata and writes the visibility lump's
// header. Face records become face leafs only when withFaces is set (they serve merging only).
void LoadPortals(const std::string& path, bool withFaces);

// A portal file that does not fit the level is fatal (common/portalfit.h): cluster counts that
// differ, or a portal that does not lie between leafs of its two clusters. Call after
// LoadPortals, before merging.
void CheckPortalsFitLevel(const std::string& portalPath, const std::string& levelPath);

// Counts the live and the hint portals and prints them.
void CountLivePortals();

// Fills visdata.packedPoints from the portal windings as they stand after merging.
void PackPortalPoints();

// The might-see (flood) set of every directed portal, on the worker threads with the progress
// display.
void ComputeMightSeeSets();

// Fills visdata.sorted and visdata.rank: by might-see count, fewest first (ties by portal
// number), or in portal order with nosort.
void SortPortalsByMightSee();

// The might-see sets stand as the result.
void ApplyFastVis();

// Writes the row of cluster i into the visibility lump and returns its count of visible
// clusters (the row's own cluster counted twice, as printed).
int BuildClusterRow(int i);

// All rows, with the "creating leaf vis" and average lines.
void BuildClusterRows();

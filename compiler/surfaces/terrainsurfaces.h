// The triangle surfaces of the map's terrain entities as draw surfaces of the world.
#pragma once

// Appends one model surface per terrain surface the map reader made (in the order they were
// made) and releases the reader's copies. Runs right after the map is read, so the terrain's
// surfaces are the first of the world.
void AddTerrainDrawSurfs();

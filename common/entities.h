// The entity table and the entity text of the level file.
#pragma once

constexpr int MAX_MAP_ENTITIES = 2048;

extern int numEntities;

// Parses the level's entity text into the entity table.
void ParseEntityText();

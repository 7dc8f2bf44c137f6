// The entity table, the entity text of the level file and the key/value accessors.
//
// Pairs are kept in a singly linked list with new pairs put at the head, so parsing entity
// text stores an entity's pairs in the reverse of their text order, and writing emits them in
// list order.
#pragma once

#include <deque>
#include <string>

struct Brush;
struct MapPatch;

constexpr int MAX_KEY_CHARS = 30;      // longest key when parsed
constexpr int MAX_VALUE_CHARS = 1022;  // longest value when parsed

struct Epair {
  Epair* next = nullptr;
  std::string key;
  std::string value;
};

struct Entity {
  float origin[3] = {0, 0, 0};
  Brush* brushes = nullptr;     // owned by the compiler
  MapPatch* patches = nullptr;  // owned by the compiler
  int firstDrawSurf = 0;
  Epair* epairs = nullptr;
};

// The entity table: entity 0 is the world. It grows as needed (the entity text lump's size is the
// limit that stays); entities keep their addresses while it grows, so brushes, tree leafs and
// lights may point at them.
struct EntityTable {
  std::deque<Entity> entities;  // slots from numEntities on are unused
  int numEntities = 0;
};

extern EntityTable& entityTable;

// Takes the next table slot, cleared.
Entity* AllocEntity();
// The entity's index in the table, or -1 when it is not one of the table's entities.
int EntityNumber(const Entity* ent);
// "entity 3 (func_door)": the entity's number and class, for messages.
std::string EntityPlace(const Entity* ent);
// Reads a pair whose key is the current token; the value follows on the same line.
Epair* ParseEpar();
// Reads one entity into the next slot; false at the end of the text.
bool ParseEntity();
// Parses the level's entity text into the table (the count restarts at 0). Messages name the
// source (the level file the text came from) with the line.
void ParseEntityText(const std::string& source = "");
// Rebuilds the level's entity text from the table.
void WriteEntityText();

// The value of the first pair with exactly that key, or "" (not a copy).
const char* GetKeyValue(const Entity* ent, const char* key);
// Replaces the value of an existing key in place, or puts a new pair at the head.
void PutKeyValue(Entity* ent, const char* key, const char* value);
// The value as a decimal number; 0 when missing or not numeric.
float GetKeyFloat(const Entity* ent, const char* key);
// Up to three numbers separated by white space; missing components are 0.
void GetKeyVector(const Entity* ent, const char* key, float out[3]);

// Empties the table and releases every pair (brushes and patches are not released here).
void ResetEntities();

/*
 * Walks the entity table after the world entry and stores derived numbers on the entities as key
 * values. They have to be set before the entity text is built, or the text would lack them.
 */
#include "compiler/surfaces/entitypasses.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/limits.h"

bool EntityHasGeometry(const Entity* ent) { return ent->brushes || ent->patches; }

void AssignModelNumbers() {
  // Number 0 is left to the world. Entities without geometry use up no number, so the sequence has
  // no gaps.
  int model = 1;
  for (int i = 1; i < entityTable.numEntities; i++) {
    if (!EntityHasGeometry(&entityTable.entities[i])) continue;
    char value[32];
    snprintf(value, sizeof(value), "*%i", model++);
    PutKeyValue(&entityTable.entities[i], "model", value);
  }
}

void AssignLightStyles() {
  std::vector<std::string> names;
  for (int i = 1; i < entityTable.numEntities; i++) {
    Entity* ent = &entityTable.entities[i];
    // Only the first five letters count, so "light_spot" is taken as a light too.
    if (CompareNoCaseN(GetKeyValue(ent, "classname"), "light", 5)) continue;
    const char* target = GetKeyValue(ent, "targetname");
    if (!target[0]) continue;
    size_t position = 0;
    while (position < names.size() && names[position] != target) position++;
    if (position == names.size()) {
      // The limit concerns distinct names; another light with a known name still passes.
      if (names.size() == MAX_SWITCHED_LIGHTS) {
        LimitExceeded({"stylenum == MAX_SWITCHED_LIGHTS", "MAX_SWITCHED_LIGHTS",
                       static_cast<long long>(names.size()) + 1, MAX_SWITCHED_LIGHTS, "switched light names",
                       EntityPlace(ent) + " with targetname " + target});
      }
      names.emplace_back(target);
    }
    char value[32];
    // The first name gives style 32, the second 33 and the last possible one 63.
    snprintf(value, sizeof(value), "%i", static_cast<int>(position) + 32);
    PutKeyValue(ent, "style", value);
  }
}

/*
 * Moves entities between the level's text and lists of key/value pairs in memory. ParseEntityText
 * points the tokenizer at level.entData and calls ParseEntity until the text ends; each call takes
 * a slot from AllocEntity and links in the pairs that ParseEpar builds. The accessors search or
 * change those lists, and WriteEntityText turns them back into level.entData. Entity has no
 * destructor that frees its pairs, so ReleasePairs must run before a slot is overwritten or
 * dropped.
 */
#include "common/entities.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "common/state.h"
#include "common/tokenizer.h"

EntityTable& entityTable = *new EntityTable;  // never destroyed: worker threads read it until the process ends

namespace {

// Trailing bytes up to 32 are white space here; bytes of 128 and above are kept.
std::string StripTrailingSpace(const std::string& text) {
  // The unsigned cast matters where char is signed: a byte of 128 or above would compare as
  // negative and be stripped. Text of white space alone becomes empty.
  size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32) end--;
  return text.substr(0, end);
}

void ReleasePairs(Entity& ent) {
  for (Epair* ep = ent.epairs; ep;) {
    Epair* next = ep->next;
    delete ep;
    ep = next;
  }
  ent.epairs = nullptr;
}

const StateReset kReset(STATE_COMMON, ResetEntities);

// Where the tokenizer is, for the messages: " (<script>, line <n>)".
std::string Place() {
  return std::string(" (") + CurrentScriptName() + ", line " + std::to_string(tokenizer.scriptLine) + ")";
}

}  // namespace

// An entity outside the slots in use shows as number -1, and one without a classname has empty
// parentheses.
std::string EntityPlace(const Entity* ent) {
  return "entity " + std::to_string(EntityNumber(ent)) + " (" + GetKeyValue(ent, "classname") + ")";
}

// Slots left from an earlier parse are reused before the deque grows: with 5 slots and a count of
// 3, slot 3 is handed out and the count becomes 4.
Entity* AllocEntity() {
  EntityTable& t = entityTable;
  if (t.numEntities < static_cast<int>(t.entities.size())) {
    Entity& ent = t.entities[t.numEntities++];
    // Must come before the assignment below, which would overwrite the list's only head pointer
    // and leak the pairs.
    ReleasePairs(ent);
    ent = Entity{};
    return &ent;
  }
  t.numEntities++;
  return &t.entities.emplace_back();
}

int EntityNumber(const Entity* ent) {
  for (int i = 0; i < entityTable.numEntities; i++)
    if (&entityTable.entities[i] == ent) return i;
  return -1;
}

// The caller owns the returned pair, which is not yet linked to an entity. Lengths are checked
// before stripping, so trailing spaces count: 29 letters and 2 spaces make 31 and are refused.
Epair* ParseEpar() {
  if (strlen(tokenizer.token) > static_cast<size_t>(MAX_KEY_CHARS))
    FatalError("ParseEpar: token too long: a key of %zu characters, at most %i%s", strlen(tokenizer.token),
               MAX_KEY_CHARS, Place().c_str());
  // The key is copied here because NextToken replaces the current token with the value.
  std::string key = StripTrailingSpace(tokenizer.token);
  NextToken(false);
  if (strlen(tokenizer.token) > static_cast<size_t>(MAX_VALUE_CHARS))
    FatalError("ParseEpar: token too long: the value of \"%s\" has %zu characters, at most %i%s", key.c_str(),
               strlen(tokenizer.token), MAX_VALUE_CHARS, Place().c_str());
  Epair* ep = new Epair;
  ep->key = std::move(key);
  ep->value = StripTrailingSpace(tokenizer.token);
  return ep;
}

bool ParseEntity() {
  if (!NextToken(true)) return false;
  if (strcmp(tokenizer.token, "{") != 0) FatalError("ParseEntity: { not found%s", Place().c_str());
  Entity* ent = AllocEntity();
  for (;;) {
    if (!NextToken(true)) FatalError("ParseEntity: EOF without closing brace%s", Place().c_str());
    if (strcmp(tokenizer.token, "}") == 0) return true;
    Epair* ep = ParseEpar();
    // With a key given twice, the later pair sits nearer the head, so GetKeyValue finds the later
    // value.
    ep->next = ent->epairs;
    ent->epairs = ep;
  }
}

void ParseEntityText(const std::string& source) {
  // Only the count restarts; old slots keep their pairs until AllocEntity takes them again.
  entityTable.numEntities = 0;
  std::string name = source.empty() ? std::string() : source + " (entity text)";
  OpenScriptMemory(level.entData.data(), level.entDataSize, name.empty() ? nullptr : name.c_str());
  while (ParseEntity()) {
  }
}

void WriteEntityText() {
  std::string text;
  for (int i = 0; i < entityTable.numEntities; i++) {
    const Entity& ent = entityTable.entities[i];
    // An entity without pairs is not written, so the ones after it move down a number when the
    // text is parsed again.
    if (!ent.epairs) continue;
    std::string block = "{\n";
    for (const Epair* ep = ent.epairs; ep; ep = ep->next)
      block += "\"" + StripTrailingSpace(ep->key) + "\" \"" + StripTrailingSpace(ep->value) + "\"\n";
    block += "}\n";
    text += block;
  }
  // The stored text carries its zero byte, which must fit as well.
  if (text.size() + 1 > static_cast<size_t>(MAX_MAP_ENTSTRING)) {
    LimitExceeded({"Entity text too long", "MAX_MAP_ENTSTRING", static_cast<long long>(text.size()) + 1,
                   MAX_MAP_ENTSTRING, "bytes of entity text",
                   "the text of " + std::to_string(entityTable.numEntities) +
                       (entityTable.numEntities == 1 ? " entity" : " entities")});
  }
  level.entData.assign(text.size() + 1, 0);
  memcpy(level.entData.data(), text.c_str(), text.size() + 1);
  level.entDataSize = static_cast<int>(text.size()) + 1;
}

// The pointer lasts only until the pair's value is replaced or the pair is released.
const char* GetKeyValue(const Entity* ent, const char* key) {
  for (const Epair* ep = ent->epairs; ep; ep = ep->next)
    if (ep->key == key) return ep->value.c_str();
  return "";
}

void PutKeyValue(Entity* ent, const char* key, const char* value) {
  std::string copy = value;  // value may point into the pair being replaced
  for (Epair* ep = ent->epairs; ep; ep = ep->next) {
    if (ep->key == key) {
      ep->value = std::move(copy);
      return;
    }
  }
  Epair* ep = new Epair;
  ep->key = key;
  ep->value = std::move(copy);
  ep->next = ent->epairs;
  ent->epairs = ep;
}

float GetKeyFloat(const Entity* ent, const char* key) {
  return static_cast<float>(strtod(GetKeyValue(ent, key), nullptr));
}

void GetKeyVector(const Entity* ent, const char* key, float out[3]) {
  const char* p = GetKeyValue(ent, key);
  double v[3] = {0, 0, 0};
  for (int i = 0; i < 3; i++) {
    char* end = nullptr;
    double d = strtod(p, &end);
    // Stops at the first part that is no number: "1 x 3" gives 1 0 0, and "1 2" gives 1 2 0.
    if (end == p) break;
    v[i] = d;
    p = end;
  }
  for (int i = 0; i < 3; i++) out[i] = static_cast<float>(v[i]);
}

void ResetEntities() {
  // Goes over all slots, not just numEntities, since unused ones may still hold pairs.
  for (Entity& ent : entityTable.entities) ReleasePairs(ent);
  entityTable = EntityTable{};
}

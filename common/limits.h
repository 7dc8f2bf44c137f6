// The one place every limit error goes through: a fixed capacity of the level format or of the
// compiler that a level needs more of. The message keeps the text it always had and adds the count
// reached, the limit, where it applies and what the designer can do about it.
#pragma once

#include <string>

struct LimitHit {
  std::string text;             // the message as it always read: "MAX_MAP_BRUSHES"
  const char* limit;            // the limit's name, which chooses the advice: "MAX_MAP_BRUSHES"
  long long count = 0;          // the count reached
  long long capacity = 0;       // the limit
  const char* unit = "";        // what is counted: "brushes"
  std::string where;            // "entity 3, brush 12", "surface 40"; empty when the limit is the whole level's
  bool textHasFigures = false;  // the text already states the count and the limit
};

// The full message: the text, then "<count> <unit> reached, the limit is <capacity> (<where>)" (unless
// the text states them) and "What to do: ..." on lines of their own.
std::string LimitMessage(const LimitHit& hit);

// Fatal with LimitMessage(hit).
[[noreturn]] void LimitExceeded(const LimitHit& hit);

// What the designer can do about the named limit; empty for a name without advice.
const char* LimitAdvice(const char* limit);

// "entity 3, brush 12": the place of a brush of the map source, for LimitHit::where.
std::string BrushPlace(int entityNumber, int brushNumber);

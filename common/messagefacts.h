// What the compile report reads from the messages a stage prints: the banner that starts a step,
// the count lines of a step, whether a message is a warning, and the entity, brush, surface, line
// and position a warning or an error names. Plain functions of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The step a banner line names: "--- FaceBSP ---\n" and "----- MakeTreePortals -----\n" (three or
// five dashes on both sides of a name of letters, digits and spaces) give "FaceBSP" and
// "MakeTreePortals"; any other line (the stage banners "---- vis ----", "----- Lighting ----",
// "--- MAP LEAKED, ABORTING LEAKTEST ---") gives "".
std::string BannerStep(std::string_view line);

// "############### model 3 ###############\n": the model number; -1 for any other line.
int ModelBanner(std::string_view line);

// A count line: a whole number (after any spaces), one space or more, and words of letters, spaces,
// '_', '\'' and '-' ("  4680 faces\n", "  144 can't order\n", "100 point lights\n"). The stage's
// closing "    5 seconds elapsed" is not a count.
struct CountLine {
  std::string name;
  long long value = 0;
};
std::optional<CountLine> ParseCountLine(std::string_view line);

// A warning: a message that begins with "WARNING" (after any spaces), or the text of a warning
// selection of a brush, "Entity 3, Brush 12: ...".
bool IsWarningText(std::string_view text);

// The place a message names, each -1 (or no position) when it names none: "entity 3" or
// "Entity 3," (any case), "brush 12", "surface 40", "line 17"; the position is the first point
// written after "at " or "origin ", with or without brackets: "at (128 -64 40)", "origin 1 2 3".
struct MessagePlace {
  long long entity = -1;
  long long brush = -1;
  long long surface = -1;
  long long line = -1;
  bool hasPosition = false;
  double position[3] = {0, 0, 0};
};
MessagePlace FindMessagePlace(std::string_view text);

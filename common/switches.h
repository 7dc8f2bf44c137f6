// A stage's command-line switches as one table: the parser reads the command line from it and
// the stage's help is printed from it, so the help lists exactly what the stage accepts.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The switch being applied and its value (empty for a switch that takes none).
struct SwitchArg {
  const char* name;
  const std::string& value;
  // The value as a whole number or a number; a value that is not one is fatal, naming the switch
  // and the value.
  int Int() const;
  float Float() const;
};

struct Switch {
  const char* name;   // "-threads"
  const char* value;  // the value's placeholder in the help ("N", "DIR"); null: the switch takes none
  const char* help;   // one line
  std::function<void(const SwitchArg&)> apply;
};

struct SwitchTable {
  const char* title;        // "the BSP stage": the help's first line
  const char* command;      // "zcomp [general options] [switches] maps/x.map"
  const char* usage;        // the stage's usage error (a value left out, a misplaced argument)
  const char* helpCommand;  // how to get this help: "zcomp -help bsp"
  std::vector<Switch> switches;
  // Arguments beginning with "--" are skipped without a word (the visibility stage's rule).
  bool skipDoubleDash = false;
};

// -help, -h and --help.
bool IsHelpSwitch(const std::string& arg);

// Applies the switches from args[first] on, in order, up to the first argument that does not begin
// with '-'; returns its index (args.size() when every argument is a switch). A switch the table
// does not hold is fatal: "Unknown option \"%s\"" and where to find the list. A value left out
// is the table's usage error.
size_t ParseSwitches(const SwitchTable& table, const std::vector<std::string>& args, size_t first);

// Prints the table: its title and command line, then one line per switch.
void PrintSwitchHelp(const SwitchTable& table);

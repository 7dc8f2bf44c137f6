/*
 * Turns a SwitchTable into command-line parsing and help output. ParseSwitches looks each argument
 * up in the table and hands its value, unconverted, to the switch's apply callback, which can call
 * Int or Float to convert it. Unknown switches, absent values and malformed numbers end in
 * FatalError.
 */
#include "common/switches.h"

#include <charconv>
#include <cmath>

#include "common/console.h"

namespace {

// The stage switches, which only stand first on the command line.
bool IsStageSwitch(const std::string& arg) {
  return arg == "-vis" || arg == "-light" || arg == "-vlight" || arg == "-info";
}

[[noreturn]] void BadValue(const SwitchArg& arg, const char* kind) {
  FatalError("%s needs %s, not \"%s\"", arg.name, kind, arg.value.c_str());
}

const Switch* FindSwitch(const SwitchTable& table, const std::string& name) {
  for (const Switch& s : table.switches) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

}  // namespace

int SwitchArg::Int() const {
  int v = 0;
  const char* end = value.data() + value.size();
  auto [stop, error] = std::from_chars(value.data(), end, v);
  // The whole text must be consumed: "12x" stops at the x, and a value too large for int sets
  // error, so both are fatal.
  if (value.empty() || error != std::errc() || stop != end) BadValue(*this, "a whole number");
  return v;
}

float SwitchArg::Float() const {
  float v = 0;
  const char* end = value.data() + value.size();
  auto [stop, error] = std::from_chars(value.data(), end, v);
  // from_chars accepts "inf" and "nan", hence the extra finiteness test.
  if (value.empty() || error != std::errc() || stop != end || !std::isfinite(v)) BadValue(*this, "a number");
  return v;
}

bool IsHelpSwitch(const std::string& arg) { return arg == "-help" || arg == "-h" || arg == "--help"; }

size_t ParseSwitches(const SwitchTable& table, const std::vector<std::string>& args, size_t first) {
  size_t i = first;
  for (; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') break;
    const Switch* s = FindSwitch(table, arg);
    // Tried only after the lookup, so a "--" switch in the table still applies. Just this one
    // argument is skipped; a following "3" would end the parse.
    if (!s && table.skipDoubleDash && arg.compare(0, 2, "--") == 0) continue;
    if (!s) {
      if (IsStageSwitch(arg)) {
        FatalError("Unknown option \"%s\"\nA stage switch stands first: zcomp %s [switches] <file>", arg.c_str(),
                   arg.c_str());
      }
      FatalError("Unknown option \"%s\"\n%s lists the switches of %s", arg.c_str(), table.helpCommand, table.title);
    }
    if (!s->value) {
      const std::string none;
      s->apply(SwitchArg{s->name, none});
      continue;
    }
    if (i + 1 >= args.size()) FatalError("%s\n%s takes a value (%s)", table.usage, s->name, s->value);
    // The value is taken even if it begins with '-'. With "-threads 4 x.map", i moves to 1 here
    // and the function returns 2.
    s->apply(SwitchArg{s->name, args[++i]});
  }
  return i;
}

void PrintSwitchHelp(const SwitchTable& table) {
  // Starts at the width of "-help", the row printed last; "-threads N" widens it to 8 + 1 + 1 =
  // 10.
  size_t width = std::string("-help").size();
  for (const Switch& s : table.switches) {
    size_t w = std::string(s.name).size() + (s.value ? std::string(s.value).size() + 1 : 0);
    if (w > width) width = w;
  }
  std::string title = table.title;
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = static_cast<char>(title[0] - 'a' + 'A');
  Print("%s: %s\n", title.c_str(), table.command);
  for (const Switch& s : table.switches) {
    std::string left = s.name;
    if (s.value) left += std::string(" ") + s.value;
    Print("  %-*s  %s\n", static_cast<int>(width), left.c_str(), s.help);
  }
  Print("  %-*s  %s\n", static_cast<int>(width), "-help", "this list");
}

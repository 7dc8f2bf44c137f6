/*
 * Answers requests for help on the command line, before a stage does any work. A fixed table ties
 * each stage's plain name and selecting switch to the function that builds its switch table.
 * PrintRequestedHelp decides which kind of help is wanted, looks the stage up there and prints its
 * switches, or prints the summary of stages with the caller's general table.
 */
#include "app/help.h"

#include "common/console.h"
#include "compiler/info.h"
#include "compiler/options.h"
#include "light/light.h"
#include "vis/vis.h"

namespace {

struct StageHelp {
  const char* name;         // as in zcomp -help NAME
  const char* stageSwitch;  // the first argument that selects the stage; null for the BSP stage
  SwitchTable (*table)();
};

const StageHelp kStages[] = {
    {"bsp", nullptr, BspSwitches},      {"vis", "-vis", VisSwitches},
    {"light", "-light", LightSwitches}, {"vlight", "-vlight", VolumeLightSwitches},
    {"info", "-info", InfoSwitches},
};

void PrintGeneralHelp(const SwitchTable& general) {
  Print("zcomp compiles a level in stages, one stage a run:\n");
  Print(
      "  zcomp [general options] [switches] maps/x.map       BSP stage: maps/x.bsp, and maps/x.prt (sealed) or "
      "maps/x.lin (leaking)\n");
  Print("  zcomp [general options] -vis [switches] maps/x      potentially visible sets, from maps/x.prt\n");
  Print("  zcomp [general options] -light [switches] maps/x    lightmaps, vertex light and the light grid\n");
  Print("  zcomp [general options] -vlight [switches] maps/x   volume lighting, the other lighting stage\n");
  Print("  zcomp [general options] -info [switches] a.bsp ...  lump counts and sizes of level files\n");
  PrintSwitchHelp(general);
  Print(
      "A stage's switches: zcomp -help bsp, zcomp -vis -help (or zcomp -help vis), zcomp -light -help, zcomp -vlight "
      "-help, zcomp -info -help.\n");
  Print("Exit status: 0 after a completed stage, 1 after an error, 2 when -leaktest stops at a leak.\n");
}

const StageHelp* FindStage(const std::string& name) {
  for (const StageHelp& s : kStages) {
    // The null test has to come first, because the bsp row has no switch and a string cannot be
    // compared with a null pointer. Both spellings match: "vis" and "-vis" find the same row.
    if (name == s.name || (s.stageSwitch && name == s.stageSwitch)) return &s;
  }
  return nullptr;
}

}  // namespace

bool PrintRequestedHelp(const std::vector<std::string>& args, const SwitchTable& general) {
  if (args.empty()) return false;
  if (IsHelpSwitch(args[0])) {
    if (args.size() == 1) {
      PrintGeneralHelp(general);
      return true;
    }
    // Only the word right after -help is looked up, and stage is used below on the strength of
    // FatalError not returning.
    const StageHelp* stage = FindStage(args[1]);
    if (!stage)
      FatalError("zcomp -help: no stage named \"%s\"; the stages are bsp, vis, light, vlight and info",
                 args[1].c_str());
    PrintSwitchHelp(stage->table());
    return true;
  }
  bool asked = false;
  for (const std::string& arg : args) asked = asked || IsHelpSwitch(arg);
  if (!asked) return false;
  const StageHelp* stage = FindStage(args[0]);
  // For "-vis -help" the first argument picks the vis table; for "maps/x.map -help" no row matches
  // and the BSP switches are printed.
  PrintSwitchHelp(stage ? stage->table() : BspSwitches());
  return true;
}

/*
 * Takes a run from its raw arguments to a finished stage. The general options are pulled out
 * first, wherever they stand, and what is left selects the stage by its first argument. Before the
 * stage runs, ZcompMain joins the MPI job if asked, opens the editor connection, answers help
 * requests, starts the report, and finds and mounts the game directories. The stage then works
 * inside an output set that is committed only after it returns, followed by the report and the
 * connections.
 */
#include "app/startup.h"

#include <cstdlib>

#include "app/help.h"
#include "common/console.h"
#include "common/distribute.h"
#include "common/levelfile.h"
#include "common/outputfile.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/report.h"
#include "common/settings.h"
#include "common/vfs.h"
#include "compiler/bspstage.h"
#include "compiler/info.h"
#include "feedback/feedback.h"
#include "light/light.h"
#include "vis/vis.h"

namespace {

constexpr char kGeneralUsage[] = "usage: zcomp [general options] [options] mapfile";
constexpr char kVersion[] = "zcomp level compiler 1.0";
constexpr char kBuilt[] = "built " __DATE__ " " __TIME__;

// The stage the first argument selects, as the report names it.
std::string StageName(const std::string& first) {
  // Dropping the dash turns "-vis" into "vis"; a map path or an unknown switch counts as the BSP
  // stage.
  if (first == "-info" || first == "-vis" || first == "-light" || first == "-vlight") return first.substr(1);
  return "bsp";
}

// Runs from atexit. The main function leaves a completed run through _exit, which skips such
// handlers, except in the sanitizer build, where this frees the level and the mounts before the
// leak check.
void ExitHandler() {
  if (FatalErrorInProgress()) return;
  FreeBSPData();
  ResetVfs();  // closes the mounted archives
}

}  // namespace

// The setters capture the pointer, not a copy, so options must outlive every apply call on the
// table. Null is fine for a table that is only listed, since nothing is written until a setter
// runs.
SwitchTable GeneralSwitches(GeneralOptions* options) {
  return {
      .title = "general options",
      .command = "accepted anywhere on the command line, by every stage",
      .usage = kGeneralUsage,
      .helpCommand = "zcomp -help",
      .switches =
          {
              {"-connect", "HOST:PORT", "stream every message to the level editor listening there",
               [options](const SwitchArg& a) { options->connect = a.value; }},
              {"-fs_basepath", "DIR", "the game directory is DIR/maingame/ (default: found from the file's path)",
               [options](const SwitchArg& a) { options->basePath = a.value; }},
              {"-fs_game", "MOD", "also mount the mod directory MOD beside the game directory, searched first",
               [options](const SwitchArg& a) { options->modName = a.value; }},
              {"-mpi", nullptr, "run -vis, -light or -vlight as one rank of an MPI job (start it with mpirun)",
               [options](const SwitchArg&) { options->mpi = true; }},
              {"-mpitimeout", "SECONDS",
               "with -mpi: how long a rank that does not answer is waited for before the run ends (default 60)",
               [options](const SwitchArg& a) {
                 options->mpiTimeout = a.Float();
                 // Written as a negated range test so that NaN is refused too: it fails both
                 // comparisons, which makes the whole condition true.
                 if (!(options->mpiTimeout >= 1 && options->mpiTimeout <= 86400))
                   FatalError("-mpitimeout %s: the wait must be from 1 to 86400 seconds", a.value.c_str());
               }},
              {"-report", "FILE",
               "write the stage's JSON report into FILE (each stage adds its section: give every stage the same "
               "FILE)",
               [options](const SwitchArg& a) { options->reportPath = a.value; }},
          },
  };
}

// Walks the arguments once, applying each general option and copying the others to rest in order:
// "-vis -fs_game mymod maps/x" leaves "-vis maps/x". A repeated option overwrites its earlier
// value.
GeneralOptions TakeGeneralOptions(const std::vector<std::string>& args) {
  GeneralOptions options;
  const SwitchTable general = GeneralSwitches(&options);
  for (size_t i = 0; i < args.size(); i++) {
    const Switch* found = nullptr;
    for (const Switch& s : general.switches) {
      if (args[i] == s.name) found = &s;
    }
    if (!found) {
      options.rest.push_back(args[i]);
      continue;
    }
    // A switch without a value name is a plain flag and consumes no further argument.
    if (!found->value) {
      const std::string none;
      found->apply(SwitchArg{found->name, none});
      continue;
    }
    // The next argument is taken as the value whatever it looks like, even with a leading dash.
    // The increment also steps over it, so it is neither matched as an option nor copied to rest.
    if (i + 1 >= args.size()) FatalError("%s\n%s takes a value (%s)", kGeneralUsage, found->name, found->value);
    found->apply(SwitchArg{found->name, args[++i]});
  }
  return options;
}

int ZcompMain(const std::vector<std::string>& args) {
  InstallFeedback();
  Print("%s\n", kVersion);
  Print("%s\n", kBuilt);
  atexit(ExitHandler);

  GeneralOptions general = TakeGeneralOptions(args);
  // rest and stage refer into general, so general.rest must not change while they are in use.
  const std::vector<std::string>& rest = general.rest;
  // This check has to precede front(), which needs at least one element.
  if (rest.empty()) FatalError("%s\nzcomp -help lists the stages and their switches", kGeneralUsage);
  const std::string& stage = rest.front();
  // Refused before the job starts, so -info and the BSP stage never join one. A first argument
  // without a dash is a map path, so the message names the stage instead.
  if (general.mpi) {
    if (stage != "-vis" && stage != "-light" && stage != "-vlight")
      FatalError("-mpi: only -vis, -light and -vlight run as an MPI job, not %s",
                 stage[0] == '-' ? stage.c_str() : "the BSP stage");
    StartDistributedRun(args, general.mpiTimeout);
  }
  // One connection to the editor: rank 0's, on a distributed run.
  if (!general.connect.empty() && WritesOutputs()) OpenFeedbackConnection(general.connect);

  if (PrintRequestedHelp(rest, GeneralSwitches(nullptr))) {
    CloseFeedbackConnection();
    return 0;
  }
  if (!general.reportPath.empty()) {
    StartReport(ExpandArgument(general.reportPath), StageName(rest.front()), args,
                std::string(kVersion) + ", " + kBuilt);
  }

  // A last argument that is an option (a value left out, or no file named) is not a map or level
  // path to find a game directory from: the stage's own usage error says what is missing.
  const bool fileNamed = rest.back().empty() || rest.back()[0] != '-';
  // An explicit base path wins over the one found from the file: "/games/vexon" gives
  // "/games/vexon/maingame/".
  if (!general.basePath.empty())
    settings.gamedir = general.basePath + "/maingame/";
  else if (fileNamed)
    SetRootdirFromPath(rest.back(), !general.modName.empty());

  if (!settings.gamedir.empty()) {
    if (!general.modName.empty()) {
      // Without its trailing slash the directory can be extended: "/g/maingame/" and the mod
      // "mymod" give "/g/maingame/../mymod/". The mod is mounted before the game directory,
      // because -fs_game promises that it is searched first.
      std::string base = settings.gamedir;
      if (base.back() == '/') base.pop_back();
      MountDirectory(ShortPathName(base + "/../" + general.modName + "/"));
    }
    MountDirectory(settings.gamedir);
  }

  // The stage's outputs replace the old files together, once the stage has completed.
  BeginOutputSet();

  // Only RunInfo gets its arguments without the stage switch; the other stages receive rest whole,
  // with the switch still in front. Anything that is not a known stage switch falls through to the
  // BSP stage.
  if (stage == "-info") {
    RunInfo(std::vector<std::string>(rest.begin() + 1, rest.end()));
  } else if (stage == "-light") {
    RunLightStage(rest);
  } else if (stage == "-vlight") {
    RunVolumeLightStage(rest);
  } else if (stage == "-vis") {
    RunVisStage(rest);
  } else {
    RunBSPStage(rest);
  }
  // Reached only when the stage returns, so a stage that ends the process early commits nothing
  // here. The report records status 0 after the commit.
  CommitOutputSet();
  FinishReport(0);
  CloseFeedbackConnection();
  FinishDistributedRun();
  return 0;
}

// The compile report and the progress display through the binary: a bsp, vis and light compile
// of a generated map gives one report with a section per stage and every pass in it; a stage run
// again replaces its section; a fatal error and a leak with -leaktest leave their exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/levelfile.h"
#include "common/state.h"
#include "tests/support/testsupport.h"

namespace {

using Json = nlohmann::json;

Json ReadReport(const std::string& path) {
  Json report = Json::parse(ReadTextFile(path), nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << ReadTextFile(path);
  return report;
}

const Json* Section(const Json& report, const std::string& stage) {
  if (!report.is_object() || !report.contains("stages")) return nullptr;
  for (const Json& s : report["stages"])
    if (s.value("stage", "") == stage) return &s;
  return nullptr;
}

std::vector<std::string> StageNames(const Json& report) {
  std::vector<std::string> names;
  for (const Json& s : report["stages"]) names.push_back(s["stage"]);
  return names;
}

// The first pass of the name, or null.
const Json* FindPass(const Json& section, const std::string& name) {
  for (const Json& p : section["passes"])
    if (p["name"] == name) return &p;
  return nullptr;
}

struct CompiledMap {
  GameTree game;
  std::string report = game.root / "compile.json";
  std::string Map() const { return game.mapsDir() + "/grid"; }
};

TEST(Report, ABspVisLightCompileGivesOneReportWithEveryPass) {
  CompiledMap m;
  ASSERT_TRUE(GenerateGameMap(m.game, "grid", "--rooms 6 --fog 3"));
  // -report stands anywhere, as the other general options do.
  const std::vector<std::string> bspArgs = {"-report", m.report, m.Map() + ".map"};
  const std::vector<std::string> visArgs = {"-vis", "-saveprt", m.Map(), "-report", m.report};
  const std::vector<std::string> lightArgs = {"-light", "-report", m.report, "-threads", "2", m.Map()};
  const RunResult bsp = RunZcomp(bspArgs);
  ASSERT_EQ(bsp.exitCode, 0) << bsp.output;
  const RunResult vis = RunZcomp(visArgs);
  ASSERT_EQ(vis.exitCode, 0) << vis.output;
  const RunResult light = RunZcomp(lightArgs);
  ASSERT_EQ(light.exitCode, 0) << light.output;

  // Each progress bar is preceded by its pass and ends with its seconds.
  for (const auto& [run, pass] : std::vector<std::pair<const RunResult*, const char*>>{{&vis, "ComputeMightSee"},
                                                                                       {&vis, "BuildPassages"},
                                                                                       {&vis, "RunPassageFlow"},
                                                                                       {&light, "TraceGrid"},
                                                                                       {&light, "TraceLtm"}}) {
    const std::regex bar(std::string("\n") + pass + R"(: 0\.\.\.1\.\.\.2\.\.\..*9\.\.\. \(\d+ seconds?\)\n)");
    EXPECT_TRUE(std::regex_search(run->output, bar)) << pass << "\n" << run->output;
  }

  const Json report = ReadReport(m.report);
  EXPECT_EQ(report["zcomp_report"], 1);
  ASSERT_EQ(StageNames(report), (std::vector<std::string>{"bsp", "vis", "light"}));
  ResetAllState();
  LoadBSPFile(m.Map() + ".bsp");
  const struct {
    const char* stage;
    const std::vector<std::string>& args;
    std::vector<std::string> passes;
  } expected[] = {
      {"bsp",
       bspArgs,
       {"LoadMapFile", "FaceBSP", "MakeTreePortals", "FloodEntities", "FillOutside", "ClipSidesIntoTree",
        "NumberClusters", "WritePortalFile", "FloodAreas", "FogDrawsurfs", "FixTJunctions", "AllocateLightmaps",
        "FilterDrawsurfsIntoTree", "EndModel"}},
      {"vis", visArgs, {"ComputeMightSee", "BuildPassages", "RunPassageFlow"}},
      {"light", lightArgs, {"CountLightmaps", "CreateLights", "TraceGrid", "TraceLtm"}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.stage);
    const Json& s = *Section(report, e.stage);
    EXPECT_EQ(s["exit_status"], 0);
    EXPECT_EQ(s["command_line"], e.args);
    EXPECT_TRUE(s["version"].get<std::string>().find("zcomp") != std::string::npos);
    EXPECT_GE(s["threads"].get<int>(), 1);
    EXPECT_EQ(s["levels_written"], Json::array({m.Map() + ".bsp"}));
    for (const std::string& name : e.passes) {
      const Json* pass = FindPass(s, name);
      ASSERT_NE(pass, nullptr) << name << "\n" << s["passes"].dump(1);
      EXPECT_GE((*pass)["seconds"].get<double>(), 0) << name;
    }
    // Every limit of the level with its use, as the level holds it.
    ASSERT_EQ(s["limits"].size(), static_cast<size_t>(HEADER_LUMPS));
    for (int lump = 0; lump < HEADER_LUMPS; lump++) {
      const Json& limit = s["limits"][lump];
      EXPECT_EQ(limit["name"], lumpInfo[lump].limitName);
      EXPECT_EQ(limit["capacity"], lumpInfo[lump].capacity);
      EXPECT_EQ(limit["exceeded"], false);
      if (e.stage == std::string("light")) {
        EXPECT_EQ(limit["used"], lumpInfo[lump].count(level)) << limit.dump();
      }
    }
    // The generated map has no images for its shaders (which -vis does not read).
    if (e.stage != std::string("vis")) {
      ASSERT_FALSE(s["warnings"].empty());
      EXPECT_EQ(s["warnings"][0]["text"].get<std::string>().rfind("WARNING: Couldn't find image for shader ", 0), 0u);
    }
    EXPECT_EQ(s["errors"], Json::array());
  }
  // The counts the steps print, also those printed only with -v; the runs' items.
  const Json& bspSection = *Section(report, "bsp");
  EXPECT_GT((*FindPass(bspSection, "FaceBSP"))["counts"]["faces"].get<int>(), 0);
  EXPECT_EQ((*FindPass(bspSection, "FaceBSP"))["model"], 0);
  EXPECT_EQ((*FindPass(bspSection, "FogDrawsurfs"))["counts"]["fogs"], 2);
  const Json& visSection = *Section(report, "vis");
  const int portals = visSection["counts"]["numportals"];
  EXPECT_GT(portals, 0);
  EXPECT_EQ((*FindPass(visSection, "ComputeMightSee"))["items"], 2 * portals);
  // One item per portal, and one per first branch for the flows that are split (vis/schedule.h).
  EXPECT_GE((*FindPass(visSection, "RunPassageFlow"))["items"].get<int>(), 2 * portals);
  const Json& lightSection = *Section(report, "light");
  EXPECT_EQ(lightSection["threads"], 2);
  EXPECT_EQ((*FindPass(lightSection, "TraceLtm"))["items"], level.numDrawSurfaces);
  EXPECT_EQ((*FindPass(lightSection, "TraceLtm"))["threads"], 2);
  EXPECT_GT((*FindPass(lightSection, "TraceLtm"))["counts"]["visible samples"].get<int>(), 0);

  // A stage run again replaces its own section, in its place.
  const RunResult again = RunZcomp({"-report", m.report, "-vis", "-fast", m.Map()});
  ASSERT_EQ(again.exitCode, 0) << again.output;
  const Json rerun = ReadReport(m.report);
  ASSERT_EQ(StageNames(rerun), (std::vector<std::string>{"bsp", "vis", "light"}));
  EXPECT_EQ(Section(rerun, "vis")->at("command_line")[3], "-fast");
  EXPECT_EQ(*Section(rerun, "light"), *Section(report, "light"));
}

// A fatal error's report has the error and exit status 1 and keeps the other stages' sections;
// -leaktest's leak has status 2 and the leak; a file that is no report is never replaced.
TEST(Report, FailedAndLeakingStagesLeaveTheirStatus) {
  CompiledMap m;
  ASSERT_TRUE(GenerateGameMap(m.game, "grid", "--rooms 2"));
  ASSERT_TRUE(GenerateGameMap(m.game, "leak", "--rooms 2 --leak"));
  const std::string leakReport = m.game.root / "leak.json";
  const std::string notReport = m.game.root / "notes.json";
  WriteTextFile(notReport, "my notes\n");
  ASSERT_EQ(RunZcomp({"-report", m.report, m.Map() + ".map"}).exitCode, 0);
  std::vector<RunResult> runs = RunZcompAll({
      {"-report", m.report, "-vis", "-threads", "x", m.Map()},
      {"-report", leakReport, "-leaktest", m.game.mapsDir() + "/leak.map"},
      {"-report", notReport, m.Map() + ".map"},
      {"-report", m.game.mapsDir() + "/grid.bsp", "-info", m.Map() + ".bsp"},
  });

  EXPECT_EQ(runs[0].exitCode, 1) << runs[0].output;
  const Json failed = ReadReport(m.report);
  ASSERT_EQ(StageNames(failed), (std::vector<std::string>{"bsp", "vis"}));
  const Json& vis = *Section(failed, "vis");
  EXPECT_EQ(vis["exit_status"], 1);
  ASSERT_EQ(vis["errors"].size(), 1u);
  EXPECT_EQ(vis["errors"][0]["text"], "-threads needs a whole number, not \"x\"");
  EXPECT_EQ(vis["errors"][0]["fatal"], true);
  EXPECT_EQ(Section(failed, "bsp")->at("exit_status"), 0);

  EXPECT_EQ(runs[1].exitCode, 2) << runs[1].output;
  const Json leaked = ReadReport(leakReport);
  const Json& bsp = *Section(leaked, "bsp");
  EXPECT_EQ(bsp["exit_status"], 2);
  EXPECT_EQ(bsp["leak"]["leak_file"], m.game.mapsDir() + "/leak.lin");
  EXPECT_GE(bsp["leak"]["entity"].get<int>(), 1);
  EXPECT_FALSE(bsp["leak"]["classname"].get<std::string>().empty());
  EXPECT_EQ(bsp["leak"]["points"], (*FindPass(bsp, "LeakFile"))["counts"]["point linefile"]);
  EXPECT_EQ(bsp["levels_written"], Json::array());
  bool leakWarning = false;
  for (const Json& w : bsp["warnings"]) {
    if (w["text"].get<std::string>().rfind("WARNING: the map leaks: entity ", 0) != 0) continue;
    leakWarning = true;
    EXPECT_EQ(w["entity"], bsp["leak"]["entity"]);
    EXPECT_EQ(w["position"], bsp["leak"]["origin"]);
  }
  EXPECT_TRUE(leakWarning) << bsp["warnings"].dump(1);

  for (int i : {2, 3}) {
    EXPECT_EQ(runs[i].exitCode, 1) << runs[i].output;
    EXPECT_NE(runs[i].output.find("-report "), std::string::npos) << runs[i].output;
  }
  EXPECT_EQ(ReadTextFile(notReport), "my notes\n");
  EXPECT_EQ(ListDirectory(m.game.root.path()),
            (std::vector<std::string>{"compile.json", "leak.json", "notes.json", "vexon"}));
  ResetAllState();
  LoadBSPFile(m.Map() + ".bsp");  // still the level
}

}  // namespace

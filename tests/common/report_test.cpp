// The compile report as the console, the worker threads, the limit errors and the level writer
// feed it: passes from banners and named runs, their counts (also the verbose ones nobody saw),
// warnings and errors with their places, limits, and the file: this stage's section in place of
// its old one or appended, never over a file that is no report, also written after a fatal error.
#include "common/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "common/settings.h"
#include "common/state.h"
#include "common/threads.h"
#include "tests/support/testsupport.h"

namespace {

using Json = nlohmann::json;

// Parsing without exceptions turns broken text into a discarded value, for which is_object() is
// false. The ASSERT on is_object() in the tests then fails and shows the file's text, where an
// exception would hide it.
Json ReadJson(const std::string& path) { return Json::parse(ReadTextFile(path), nullptr, false); }

// One stage is fed in a fixed order, because a count belongs to the pass open when its message
// arrives; moving a call here can move its count to another pass. The finished file is then parsed
// and compared part by part.
TEST(Report, TheSectionHoldsPassesCountsNotesAndLimits) {
  ResetAllState();
  TempDir dir;
  const std::string path = dir / "r.json";
  settings.numthreads = 2;
  CaptureOutput out;
  StartReport(path, "bsp", {"-v", "maps/x.map"}, "zcomp 1.0");
  // No pass is open yet, so this count goes to the stage itself and not to LoadMapFile, which
  // starts later.
  Print("   11 shaderInfo\n");
  PrintMessage(MSG_VERBOSE, "--- LoadMapFile ---\n");  // not printed, but read
  // One message with two lines gives two counts, each keyed by the text after its number.
  Print("  905 total world brushes\n  125 detail brushes\n");
  // This banner opens no pass of its own. Its number goes to the pass that follows, so FaceBSP
  // gets model 0, while LoadMapFile, opened earlier, has no model key.
  PrintMessage(MSG_VERBOSE, "############### model 0 ###############\n");
  PrintMessage(MSG_VERBOSE, "--- FaceBSP ---\n");
  PrintMessage(MSG_VERBOSE, "%5i faces\n", 4680);
  Print("WARNING: light at (1 2 3) has missing target\n");
  // The text has no WARNING prefix, but it is listed as a warning all the same, with entity 2 and
  // brush 7 taken from its start.
  PrintMessage(MSG_CONSOLE, "Entity 2, Brush 7: brush without sides\n");
  PrintMessage(MSG_ERROR, "something went wrong on line 9\n");
  RunWorkItems(25, "TraceGrid", [](int) {});
  // The line starts with a number but is not of the form "number name", so it adds no count:
  // TraceGrid's counts stay empty and the stage still has shaderInfo alone.
  Print("%i x %i x %i = %i grid\n", 2, 2, 2, 8);
  PrintMessage(MSG_VERBOSE, "--- TraceLtm ---\n");
  RunWorkItems(7, "TraceLtm", [](int) {});
  // The pass opened by the TraceLtm banner stays open after its run, so this count still lands in
  // it.
  Print("%5i visible samples\n", 300);
  ReportLimit({"MAX_MAP_PLANES", "MAX_MAP_PLANES", 131074, MAX_MAP_PLANES, "planes", "entity 0, brush 3"});
  // ReportLevelWritten is given a path and no level; the expected usage below comes from the
  // global level, which therefore has to be filled first.
  FillSampleLevel();
  ReportLevelWritten(dir / "x.bsp");
  FinishReport(0);
  // The report is closed by now. This warning must not become a third one, and the second
  // FinishReport must not turn exit status 0 into 1.
  Print("WARNING: after the end\n");
  FinishReport(1);  // once only
  EXPECT_EQ(out.text().find("FaceBSP ---"), std::string::npos) << "a verbose banner was printed";
  settings.numthreads = -1;

  const Json report = ReadJson(path);
  ASSERT_TRUE(report.is_object()) << ReadTextFile(path);
  EXPECT_EQ(report["zcomp_report"], 1);
  ASSERT_EQ(report["stages"].size(), 1u);
  const Json& s = report["stages"][0];
  EXPECT_EQ(s["stage"], "bsp");
  EXPECT_EQ(s["command_line"], Json::array({"-v", "maps/x.map"}));
  EXPECT_EQ(s["version"], "zcomp 1.0");
  EXPECT_EQ(s["threads"], 2);
  EXPECT_EQ(s["exit_status"], 0);
  EXPECT_EQ(s["counts"], Json({{"shaderInfo", 11}}));

  const Json& passes = s["passes"];
  ASSERT_EQ(passes.size(), 4u) << passes.dump(1);
  EXPECT_EQ(passes[0]["name"], "LoadMapFile");
  EXPECT_FALSE(passes[0].contains("model"));
  EXPECT_EQ(passes[0]["counts"], Json({{"total world brushes", 905}, {"detail brushes", 125}}));
  EXPECT_EQ(passes[1]["name"], "FaceBSP");
  EXPECT_EQ(passes[1]["model"], 0);
  EXPECT_EQ(passes[1]["counts"], Json({{"faces", 4680}}));
  // A run without a banner is a pass of its own, ended by its run; one after its banner joins it.
  EXPECT_EQ(passes[2]["name"], "TraceGrid");
  EXPECT_EQ(passes[2]["items"], 25);
  EXPECT_EQ(passes[2]["threads"], 2);
  EXPECT_EQ(passes[2]["counts"], Json::object());
  EXPECT_EQ(passes[3]["name"], "TraceLtm");
  EXPECT_EQ(passes[3]["items"], 7);
  EXPECT_EQ(passes[3]["counts"], Json({{"visible samples", 300}}));
  // Times differ from run to run, so just their presence as a non-negative number is checked.
  for (const Json& p : passes) EXPECT_GE(p["seconds"].get<double>(), 0);

  ASSERT_EQ(s["warnings"].size(), 2u) << s["warnings"].dump(1);
  EXPECT_EQ(s["warnings"][0],
            Json({{"text", "WARNING: light at (1 2 3) has missing target"}, {"position", {1.0, 2.0, 3.0}}}));
  EXPECT_EQ(s["warnings"][1], Json({{"text", "Entity 2, Brush 7: brush without sides"}, {"entity", 2}, {"brush", 7}}));
  EXPECT_EQ(s["errors"], Json::array({{{"text", "something went wrong on line 9"}, {"line", 9}, {"fatal", false}}}));

  // The exceeded limit, then every lump of the level written.
  ASSERT_EQ(s["limits"].size(), 1u + HEADER_LUMPS);
  EXPECT_EQ(s["limits"][0], Json({{"name", "MAX_MAP_PLANES"},
                                  {"used", 131074},
                                  {"capacity", MAX_MAP_PLANES},
                                  {"unit", "planes"},
                                  {"where", "entity 0, brush 3"},
                                  {"exceeded", true}}));
  // The limit reported by hand came first and has index 0, so lump n is found at 1 + n. The
  // expected values are taken from lumpInfo and the global level, so the loop follows a changed
  // capacity or sample level by itself.
  for (int lump = 0; lump < HEADER_LUMPS; lump++) {
    const Json& l = s["limits"][1 + lump];
    EXPECT_EQ(l["name"], lumpInfo[lump].limitName);
    EXPECT_EQ(l["used"], lumpInfo[lump].count(level));
    EXPECT_EQ(l["capacity"], lumpInfo[lump].capacity);
    EXPECT_EQ(l["exceeded"], false);
  }
  EXPECT_EQ(s["limits"][1 + LUMP_ENTITIES]["unit"], "bytes");
  EXPECT_EQ(s["limits"][1 + LUMP_BRUSHSIDES]["unit"], "brush sides");
  EXPECT_EQ(s["levels_written"], Json::array({dir / "x.bsp"}));
  ResetAllState();
}

// Runs one stage's report on the file: the stage's section holds only its name and status.
void WriteSection(const std::string& path, const std::string& stage) {
  // Clearing the global state lets one test play several stages in a row in the same process, each
  // starting a report afresh.
  ResetAllState();
  CaptureOutput out;
  StartReport(path, stage, {stage}, "v");
  FinishReport(0);
}

// The file starts with three sections. Writing vis replaces the one at index 1 without moving it,
// and light, which has none, is appended at index 3, giving 3 + 1 = 4. The unknown key "editor"
// and the foreign stage "mine" have to survive both rewrites.
TEST(Report, AStageReplacesItsOwnSectionOrAppendsOne) {
  TempDir dir;
  const std::string path = dir / "r.json";
  WriteTextFile(path, R"({"zcomp_report": 1, "editor": "kept", "stages": [
    {"stage": "bsp", "exit_status": 0}, {"stage": "vis", "exit_status": 1}, {"stage": "mine", "x": 1}]})");
  WriteSection(path, "vis");
  WriteSection(path, "light");
  const Json report = ReadJson(path);
  EXPECT_EQ(report["editor"], "kept");
  ASSERT_EQ(report["stages"].size(), 4u);
  EXPECT_EQ(report["stages"][0], Json({{"stage", "bsp"}, {"exit_status", 0}}));
  EXPECT_EQ(report["stages"][1]["stage"], "vis");
  EXPECT_EQ(report["stages"][1]["exit_status"], 0);
  EXPECT_EQ(report["stages"][2], Json({{"stage", "mine"}, {"x", 1}}));
  EXPECT_EQ(report["stages"][3]["stage"], "light");
  // An empty file is a report not written yet.
  WriteTextFile(path, "\n");
  WriteSection(path, "info");
  EXPECT_EQ(ReadJson(path)["stages"].size(), 1u);
  ResetAllState();
}

// One target path that must be refused, with the part of the message that follows "-report <path>:
// ".
struct Refusal {
  std::string path;
  std::string contents;  // what the file holds before (none when empty)
  std::string expected;
};

// The refused files are plain text, JSON without the zcomp_report mark, and JSON that has the mark
// but is cut off. The extension cases need no existing file: x.MAP is matched regardless of case,
// and its missing folder "maps" is not what the message names, so the extension is checked first.
TEST(Report, AFileThatIsNoReportIsNeverReplaced) {
  TempDir dir;
  const std::vector<Refusal> cases = {
      {dir / "notes.txt", "my notes\n", "the file is there and is not a zcomp report"},
      {dir / "other.json", R"({"stages": []})", "the file is there and is not a zcomp report"},
      {dir / "broken.json", R"({"zcomp_report": 1, "stages": [)", "the file is there and is not a zcomp report"},
      {dir / "x.bsp", "", "a report is not written in place of a .bsp file"},
      {dir / "maps/x.MAP", "", "a report is not written in place of a .map file"},
      {dir / "x.prt", "", "a report is not written in place of a .prt file"},
      {dir / "nofolder/r.json", "", "there is no folder " + dir / "nofolder" + " to write it in"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.path);
    if (!c.contents.empty()) WriteTextFile(c.path, c.contents);
    // A refusal ends the process, so each case runs in a child. The function passed has no
    // captures and gets its case through the void pointer.
    RunResult r = RunInChild(
        [](void* p) {
          const Refusal& c = *static_cast<const Refusal*>(p);
          StartReport(c.path, "bsp", {}, "v");
          FinishReport(0);
        },
        const_cast<Refusal*>(&c));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("-report " + c.path + ": " + c.expected), std::string::npos) << r.output;
    // A refusal must leave no trace: no new file where there was none, and the old contents
    // unchanged where there was one.
    if (c.contents.empty())
      EXPECT_FALSE(FileExists(c.path));
    else
      EXPECT_EQ(ReadTextFile(c.path), c.contents);
  }
}

// A limit error ends the stage; its report is written all the same, with the limit, the error
// and the place it names, and exit status 1.
TEST(Report, AFatalErrorsReportHasTheErrorAndStatus1) {
  TempDir dir;
  const std::string path = dir / "r.json";
  RunResult r = RunInChild(
      [](void* p) {
        // FinishReport is not called in this child. The report file read below can come just from
        // the fatal error's own way out.
        ResetAllState();
        StartReport(*static_cast<std::string*>(p), "bsp", {"m.map"}, "v");
        PrintMessage(MSG_VERBOSE, "--- FaceBSP ---\n");
        // The lump is filled to its limit, so asking for one more gives 32768 + 1 = 32769, the
        // number expected in both the error text and the limit's "used".
        level.numBrushes = MAX_MAP_BRUSHES;
        LumpFull(LUMP_BRUSHES, "MAX_MAP_BRUSHES", 1, BrushPlace(0, 7));
      },
      const_cast<std::string*>(&path));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("writing report " + path), std::string::npos) << r.output;
  const Json report = ReadJson(path);
  ASSERT_TRUE(report.is_object()) << ReadTextFile(path);
  const Json& s = report["stages"][0];
  EXPECT_EQ(s["exit_status"], 1);
  EXPECT_EQ(s["passes"][0]["name"], "FaceBSP");
  ASSERT_EQ(s["errors"].size(), 1u);
  const Json& error = s["errors"][0];
  // rfind with position 0 tests the start of the text alone, so more lines may follow these two.
  EXPECT_EQ(error["text"].get<std::string>().rfind("MAX_MAP_BRUSHES\n32769 brushes reached, the limit is 32768", 0),
            0u);
  EXPECT_EQ(error["entity"], 0);
  EXPECT_EQ(error["brush"], 7);
  EXPECT_EQ(error["fatal"], true);
  EXPECT_EQ(s["limits"], Json::array({{{"name", "MAX_MAP_BRUSHES"},
                                       {"used", 32769},
                                       {"capacity", 32768},
                                       {"unit", "brushes"},
                                       {"where", "entity 0, brush 7"},
                                       {"exceeded", true}}}));
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"r.json"});  // no temporary file left
}

}  // namespace

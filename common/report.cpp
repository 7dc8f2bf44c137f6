/*
 * Collects what one stage prints and does in a single shared record, g_data, and turns it at the
 * end into a JSON section merged into the report file. StartReport checks the path, clears the
 * record and raises the active flag; while the flag is down the feeding calls return at once, and
 * otherwise they take the lock first. ReportMessage picks passes, models and counts out of the
 * printed lines, while limits, leaks, worker runs and written levels arrive through calls of their
 * own. FinishReport lowers the flag and builds the JSON under the lock, then writes the file after
 * releasing it.
 */
#include "common/report.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "common/messagefacts.h"
#include "common/outputfile.h"
#include "common/settings.h"
#include "common/state.h"

namespace {

using Json = nlohmann::ordered_json;

// The report format's version, the key that marks a file as a zcomp report.
constexpr char kFormatKey[] = "zcomp_report";
// Written only when a report is begun afresh. Reading looks for the key and not its value, so a
// merged file keeps the number it had.
constexpr int kFormatVersion = 1;
// A map that warns about every brush must not make a report too large to read: beyond this
// many, warnings (and errors) are counted only.
constexpr size_t kMostNotes = 100000;

// One timed step of the stage. Passes do not nest: beginning one closes the one before, so only
// the last in the list can be open.
struct Pass {
  std::string name;
  int model = -1;
  // A steady-clock reading, of use only as a difference from another one.
  double start = 0;
  double seconds = -1;   // -1 while the pass is open
  bool fromRun = false;  // started by a worker-thread run, and ended by it
  // Stays -1 until ReportPassWork reports a run; the section then leaves out both items and
  // threads.
  long long items = -1;
  int threads = 0;
  Json counts = Json::object();
};

struct Note {
  std::string text;
  MessagePlace place;
  bool fatal = false;
};

// One limit's figures: from ReportLimit with exceeded set, or from ReportLevelWritten, one for
// each lump, with it clear.
struct LimitUse {
  std::string name;
  long long used = 0;
  long long capacity = 0;
  std::string unit;
  std::string where;
  bool exceeded = false;
};

// What the report of the running stage has gathered.
struct ReportData {
  bool finished = false;
  std::string path;
  std::string stage;
  std::vector<std::string> commandLine;
  std::string version;
  std::string started;
  double start = 0;
  int model = -1;  // the BSP stage's model being compiled
  std::vector<Pass> passes;
  Json counts = Json::object();  // counts printed outside any pass
  std::vector<LimitUse> limits;
  std::vector<Note> warnings;
  std::vector<Note> errors;
  // One tally for both lists, though kMostNotes applies to warnings and errors separately.
  long long notesNotListed = 0;
  std::optional<ReportedLeak> leak;
  std::vector<std::string> levels;
  int exitStatus = -1;
};

// Any thread may print, so the data is used under the lock; recursive, since a fatal error may
// be reached while the report is being fed.
struct ReportState {
  std::recursive_mutex mutex;
  // Atomic so that ReportActive can read it without the lock; it is changed only under the lock.
  std::atomic<bool> active{false};
  ReportData data;
};
// Never destroyed: workers may still print while the process exits.
ReportState& g_report = *new ReportState;
// Stays valid across StartReport and ResetReport, which assign a fresh ReportData into the same
// object.
ReportData& g_data = g_report.data;

const StateReset kReset(STATE_COMMON, ResetReport);

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// To whole milliseconds, for times that are not negative: 1.2346 becomes 1235.1, is cut to 1235
// and gives 1.235.
double Rounded(double seconds) { return static_cast<double>(static_cast<long long>(seconds * 1000 + 0.5)) / 1000; }

std::string UtcNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The pass still running, or nullptr. The pointer is into the passes vector, so it must not be
// kept across a BeginPass, which may move the elements.
Pass* OpenPass() {
  if (g_data.passes.empty() || g_data.passes.back().seconds >= 0) return nullptr;
  return &g_data.passes.back();
}

void ClosePass(double now) {
  if (Pass* open = OpenPass()) open->seconds = now - open->start;
}

void BeginPass(const std::string& name, bool fromRun) {
  // One clock reading ends the old pass and starts the new one, so no time falls between them.
  const double now = Now();
  ClosePass(now);
  Pass pass;
  pass.name = name;
  pass.model = g_data.model;
  pass.start = now;
  pass.fromRun = fromRun;
  g_data.passes.push_back(std::move(pass));
}

void AddNote(std::vector<Note>& notes, std::string text, bool fatal) {
  if (notes.size() >= kMostNotes) {
    g_data.notesNotListed++;
    return;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  Note note;
  // The place must be looked up before the text is moved into the note on the next line.
  note.place = FindMessagePlace(text);
  note.text = std::move(text);
  note.fatal = fatal;
  notes.push_back(std::move(note));
}

// Takes a line as the first of three things it matches: a step banner, a model banner or a count.
// Other lines leave the record as it was.
void ReadLine(std::string_view line) {
  if (const std::string step = BannerStep(line); !step.empty()) {
    BeginPass(step, false);
    return;
  }
  if (const int model = ModelBanner(line); model >= 0) {
    // Applies to passes begun from here on; the pass already open keeps the model it started with.
    g_data.model = model;
    return;
  }
  if (std::optional<CountLine> count = ParseCountLine(line)) {
    // A count belongs to the open pass, or to the stage when none is open. A name printed again in
    // the same place replaces the earlier value.
    Pass* open = OpenPass();
    (open ? open->counts : g_data.counts)[count->name] = count->value;
  }
}

// Parts of the place that the message did not name are negative and are left out, so a missing key
// means unknown while 0 is a real index.
Json NoteJson(const Note& note) {
  Json j;
  j["text"] = note.text;
  if (note.place.entity >= 0) j["entity"] = note.place.entity;
  if (note.place.brush >= 0) j["brush"] = note.place.brush;
  if (note.place.surface >= 0) j["surface"] = note.place.surface;
  if (note.place.line >= 0) j["line"] = note.place.line;
  if (note.place.hasPosition) j["position"] = {note.place.position[0], note.place.position[1], note.place.position[2]};
  return j;
}

Json SectionJson() {
  Json s;
  s["stage"] = g_data.stage;
  s["command_line"] = g_data.commandLine;
  s["version"] = g_data.version;
  s["started"] = g_data.started;
  if (settings.numthreads > 0)
    s["threads"] = settings.numthreads;
  else
    s["threads"] = nullptr;
  s["seconds"] = Rounded(Now() - g_data.start);
  s["exit_status"] = g_data.exitStatus;
  Json passes = Json::array();
  for (const Pass& p : g_data.passes) {
    Json j;
    j["name"] = p.name;
    if (p.model >= 0) j["model"] = p.model;
    // An open pass gets its time so far; FinishReport closes the last pass before it builds the
    // section.
    j["seconds"] = Rounded(p.seconds >= 0 ? p.seconds : Now() - p.start);
    if (p.items >= 0) {
      j["items"] = p.items;
      j["threads"] = p.threads;
    }
    j["counts"] = p.counts;
    passes.push_back(std::move(j));
  }
  s["passes"] = std::move(passes);
  s["counts"] = g_data.counts;
  Json limits = Json::array();
  for (const LimitUse& l : g_data.limits) {
    Json j;
    j["name"] = l.name;
    j["used"] = l.used;
    j["capacity"] = l.capacity;
    j["unit"] = l.unit;
    if (!l.where.empty()) j["where"] = l.where;
    j["exceeded"] = l.exceeded;
    limits.push_back(std::move(j));
  }
  s["limits"] = std::move(limits);
  Json warnings = Json::array();
  for (const Note& n : g_data.warnings) warnings.push_back(NoteJson(n));
  s["warnings"] = std::move(warnings);
  Json errors = Json::array();
  for (const Note& n : g_data.errors) {
    Json j = NoteJson(n);
    j["fatal"] = n.fatal;
    errors.push_back(std::move(j));
  }
  s["errors"] = std::move(errors);
  if (g_data.notesNotListed > 0) s["messages_not_listed"] = g_data.notesNotListed;
  if (g_data.leak) {
    const ReportedLeak& l = *g_data.leak;
    Json j;
    j["leak_file"] = l.leakFile;
    if (l.entity >= 0) {
      j["entity"] = l.entity;
      j["classname"] = l.classname;
      j["origin"] = {l.origin[0], l.origin[1], l.origin[2]};
      j["outside"] = {l.outside[0], l.outside[1], l.outside[2]};
      j["points"] = l.points;
    }
    s["leak"] = std::move(j);
  }
  s["levels_written"] = g_data.levels;
  return s;
}

// The report in the file at path: a JSON object with the format key and a list of sections.
// nullopt when there is no file (or an empty one); a Json null when the file is not a report.
std::optional<Json> ReadReportFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  // Streaming an empty file sets the fail bit on text, not on in, so an empty file gets past this
  // test to the next one.
  if (!in || in.bad()) return Json(nullptr);
  if (text.str().find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;  // an empty file
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // test turns into null.
  Json report = Json::parse(text.str(), nullptr, false);
  if (report.is_discarded() || !report.is_object() || !report.contains(kFormatKey) || !report.contains("stages") ||
      !report["stages"].is_array())
    return Json(nullptr);
  return report;
}

// The existing report with this stage's section in place of the old one, or appended.
Json MergedReport(Json section) {
  // The file is read again here, not kept from StartReport, so sections other stages wrote in the
  // meantime survive.
  std::optional<Json> existing = ReadReportFile(g_data.path);
  Json report;
  if (existing && existing->is_object()) {
    report = std::move(*existing);
  } else {
    // The ordered JSON type keeps keys as inserted, so the format key stands first in the file.
    report[kFormatKey] = kFormatVersion;
    report["stages"] = Json::array();
  }
  for (Json& old : report["stages"]) {
    if (old.is_object() && old.contains("stage") && old["stage"] == g_data.stage) {
      // Replaced in its old position, so running a stage again does not change the order of the
      // sections.
      old = std::move(section);
      return report;
    }
  }
  report["stages"].push_back(std::move(section));
  return report;
}

}  // namespace

void StartReport(const std::string& path, const std::string& stage, const std::vector<std::string>& commandLine,
                 const std::string& version) {
  // A report never takes the place of a map, a level or the files beside them.
  for (const char* extension : {".map", ".reg", ".bsp", ".prt", ".lin", ".shader"}) {
    const std::string_view end(extension);
    // The length test keeps the pointer from going before the start of a short path. Case is
    // ignored, so "a.BSP" is refused like "a.bsp".
    if (path.size() >= end.size() && CompareNoCase(path.c_str() + path.size() - end.size(), extension) == 0)
      FatalError("-report %s: a report is not written in place of a %s file; name a .json file", path.c_str(),
                 extension);
  }
  // Found out now, not after the stage's work.
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent path and means the current folder, so it needs no check.
  if (!folder.empty() && !std::filesystem::is_directory(folder, error))
    FatalError("-report %s: there is no folder %s to write it in", path.c_str(), folder.c_str());
  std::optional<Json> existing = ReadReportFile(path);
  // A missing or empty file gives nullopt and is accepted; only a null, for other content or a
  // failed read, is refused.
  if (existing && existing->is_null()) {
    FatalError("-report %s: the file is there and is not a zcomp report; it is left as it is (name another file)",
               path.c_str());
  }
  std::lock_guard<std::recursive_mutex> lock(g_report.mutex);
  g_data = ReportData{};
  g_data.path = path;
  g_data.stage = stage;
  g_data.commandLine = commandLine;
  g_data.version = version;
  g_data.started = UtcNow();
  g_data.start = Now();
  g_report.active = true;
}

// Relaxed order is enough, since the flag is only a quick way out and the data itself is guarded
// by the mutex.
bool ReportActive() { return g_report.active.load(std::memory_order_relaxed); }

void ReportMessage(int level, const char* text) {
  if (!ReportActive()) return;
  std::lock_guard<std::recursive_mutex> lock(g_report.mutex);
  // Asked again because FinishReport may have ended the report while this thread waited for the
  // lock.
  if (!g_report.active) return;
  const std::string_view all(text);
  // Only complete lines are read: of "a\nb" the loop hands on "a\n" and drops "b". The warning and
  // error test below takes the message whole, as one note.
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\n', at);
    if (end == std::string_view::npos) break;  // a piece of a line (the progress steps)
    ReadLine(all.substr(at, end + 1 - at));
    at = end + 1;
  }
  // Tested before the level, so a warning printed at error level is listed once, as a warning.
  if (IsWarningText(all))
    AddNote(g_data.warnings, text, false);
  else if (level == MSG_ERROR)
    AddNote(g_data.errors, text, false);
}

void ReportFatalError(const char* text) {
  if (!ReportActive()) return;
  std::lock_guard<std::recursive_mutex> lock(g_report.mutex);
  if (!g_report.active) return;
  std::string message = text;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  Note note;
  note.place = FindMessagePlace(message);
  note.text = std::move(message);
  note.fatal = true;
  g_data.errors.push_back(std::move(note));  // listed however many came before
}

void ReportLimit(const LimitHit& hit) {
  if (!ReportActive()) return;
  std::lock_guard<std::recursive_mutex> lock(g_report.mutex);
  g_data.limits.push_back({hit.limit, hit.count, hit.capacity, hit.unit, hit.where, true});
}

void ReportLeakFound(const ReportedLeak& leak) {
  if (!ReportActive()) return;
  std::lock_guard<std::recursive_mutex> lock(g_report.mutex);
  g_data.leak = leak;
}

void ReportPassBegin(const char* name) {
  if (!ReportActive()) return;
  std::lock_guard<std::recursive_mutex> lock(g_report.mutex);
  const Pass* open = OpenPass();
  // The banner's pass is reused with fromRun still false, so it stays open after this run and can
  // gather several.
  if (open && open->name == name) return;
  BeginPass(name, true);
}

void ReportPassWork(const char* name, long long items, int threads) {
  if (!ReportActive()) return;
  std::lock_guard<std::recursive_mutex> lock(g_report.mutex);
  Pass* open = OpenPass();
  // If another pass was opened during the run, its work is dropped and not credited to the wrong
  // pass.
  if (!open || open->name != name) return;
  // The first run replaces the -1 and later ones add to it: runs of 500 and 300 items give 800.
  // The thread count is the last run's.
  open->items = open->items < 0 ? items : open->items + items;
  open->threads = threads;
  if (open->fromRun) ClosePass(Now());
}

void ReportLevelWritten(const std::string& path) {
  if (!ReportActive()) return;
  std::lock_guard<std::recursive_mutex> lock(g_report.mutex);
  // Figures from an earlier level are discarded and those of the level just written take their
  // place; exceeded limits are carried over.
  std::vector<LimitUse> kept;
  for (LimitUse& l : g_data.limits)
    if (l.exceeded) kept.push_back(std::move(l));
  for (const LumpInfo& info : lumpInfo) {
    const int lump = static_cast<int>(&info - lumpInfo);
    kept.push_back({info.limitName, info.count(level), info.capacity, info.recordBytes == 1 ? "bytes" : LumpUnit(lump),
                    "", false});
  }
  g_data.limits = std::move(kept);
  g_data.levels.push_back(path);
}

void FinishReport(int exitStatus, bool fatalPath) {
  std::string path, text, failure;
  {
    std::lock_guard<std::recursive_mutex> lock(g_report.mutex);
    if (!g_report.active || g_data.finished) return;
    g_data.finished = true;
    // Lowered before the printing below, so the messages about writing the report do not feed it.
    g_report.active = false;
    g_data.exitStatus = exitStatus;
    path = g_data.path;
    ClosePass(Now());
    try {
      // Text that is not valid UTF-8 gets replacement characters; the default handler would throw
      // and lose the report.
      text = MergedReport(SectionJson()).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  // Printed and written without the lock: printing takes the editor connection's lock, under
  // which a message may come back to the report.
  if (failure.empty()) {
    Print("writing report %s\n", path.c_str());
    OutputFile out;
    if (out.Open(path) && out.Write(text) && out.CloseAndReplace()) return;
    failure = out.error();
  }
  if (fatalPath) {
    Print("WARNING: the report %s could not be written: %s\n", path.c_str(), failure.c_str());
    return;
  }
  // The report is already marked finished and inactive, so a FinishReport call from the fatal path
  // returns at once and does not try again.
  FatalError("The report %s could not be written: %s", path.c_str(), failure.c_str());
}

void ResetReport() {
  std::lock_guard<std::recursive_mutex> lock(g_report.mutex);
  g_report.active = false;
  g_data = ReportData{};
}

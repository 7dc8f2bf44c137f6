// The compile report (-report FILE): a JSON file with one section per stage, for editor
// integrations, build scripts and people. A section holds the stage's command line, the
// program's version, the thread count, every pass with its wall time and the counts it printed,
// every limit with its use and capacity, every warning and error with the entity, brush, surface,
// line and position it names, the leak when there is one, and the exit status.
//
// The report is fed from the few places everything goes through: the console's message entry
// (every message, also the verbose ones that are not printed), the fatal-error path, the limit
// errors, the leak report, the worker-thread runs with a pass name and the level writer. It is
// written when the stage ends, also after a fatal error: the existing report is read, this stage's
// section replaces the section of the same stage or is appended, and the file is written to a
// temporary file that is renamed into place.
#pragma once

#include <string>
#include <vector>

struct LimitHit;

// Starts the report of one stage ("bsp", "vis", "light", "vlight", "info"). A file at path that is
// not a zcomp report (or cannot be read) is refused with a fatal error before anything is done,
// so that a mistyped name never replaces a map or a level.
void StartReport(const std::string& path, const std::string& stage, const std::vector<std::string>& commandLine,
                 const std::string& version);
// True between StartReport and the end of the stage: the console asks this before it formats a
// verbose message only the report would read.
bool ReportActive();

// A message as it was formatted, before the verbose ones are dropped: step banners start a pass,
// count lines are the counts of the pass, warnings and errors are listed with their place.
void ReportMessage(int level, const char* text);
// The fatal error's text (without its banner).
void ReportFatalError(const char* text);
// A limit that was exceeded, with its figures.
void ReportLimit(const LimitHit& hit);

// The leak of a leaking world: the leak file ("" when none could be written), the entity the leak
// reaches (-1 when it could not be followed to one), its class and origin, where the leak line
// leaves the world and its points.
struct ReportedLeak {
  std::string leakFile;
  int entity = -1;
  std::string classname;
  float origin[3] = {0, 0, 0};
  float outside[3] = {0, 0, 0};
  int points = 0;
};
void ReportLeakFound(const ReportedLeak& leak);

// A worker-thread run of the named pass begins: it starts a pass unless the open pass has that
// name (the step's banner came first). ReportPassWork, at the run's end, adds its items and
// threads; a pass the run started ends with it.
void ReportPassBegin(const char* name);
void ReportPassWork(const char* name, long long items, int threads);

// The level file was written: every lump's count against its limit.
void ReportLevelWritten(const std::string& path);

// Writes the report with the exit status, once; later calls do nothing. On the fatal path
// (fatalPath) a failure to write is printed, never fatal.
void FinishReport(int exitStatus, bool fatalPath = false);

// Forgets the report without writing it (tests).
void ResetReport();

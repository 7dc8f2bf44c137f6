#include "common/console.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "common/outputfile.h"
#include "common/report.h"
#include "common/settings.h"

namespace {

void ConsoleSend(int, const char* text) { WriteConsole(text); }
void ConsoleClose() {}
void SleepASecond() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

// The console's state. Constant-initialised, so it is ready before any other file's start-up
// code could print, and it needs no reset: the sink is installed once per process and the
// fatal flag ends it.
struct ConsoleState {
  std::mutex mutex;  // serialises standard output
  MessageSink sink = {ConsoleSend, ConsoleClose};
  std::atomic<bool> fatal{false};
  FatalPause fatalPause = SleepASecond;
  FatalErrorHook fatalHook = nullptr;
};
constinit ConsoleState g_console;

void FormatInto(char (&buffer)[MAX_MESSAGE_CHARS + 1], const char* format, va_list args) {
  int n = vsnprintf(buffer, sizeof(buffer), format, args);
  if (n < 0) buffer[0] = 0;
}

}  // namespace

std::string FormatString(const char* format, ...) {
  va_list args, copy;
  va_start(args, format);
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

MessageSink SetMessageSink(const MessageSink& sink) {
  MessageSink previous = g_console.sink;
  g_console.sink = sink;
  return previous;
}

void WriteConsole(const char* text) {
  std::lock_guard<std::mutex> lock(g_console.mutex);
  fputs(text, stdout);
  fflush(stdout);
}

// The compile report reads every message, also the verbose ones that are not printed.
void PrintMessage(int level, const char* format, ...) {
  const bool printed = level != MSG_VERBOSE || settings.verbose;
  if (!printed && !ReportActive()) return;
  char text[MAX_MESSAGE_CHARS + 1];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  ReportMessage(level, text);
  if (printed) g_console.sink.send(level, text);
}

void Print(const char* format, ...) {
  char text[MAX_MESSAGE_CHARS + 1];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  ReportMessage(MSG_STANDARD, text);
  g_console.sink.send(MSG_STANDARD, text);
}

bool FatalErrorInProgress() { return g_console.fatal.load(); }

void SetFatalPause(FatalPause pause) { g_console.fatalPause = pause ? pause : SleepASecond; }

void SetFatalErrorHook(FatalErrorHook hook) { g_console.fatalHook = hook; }

void FatalError(const char* format, ...) {
  char text[MAX_MESSAGE_CHARS + 1];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  if (g_console.fatalHook) {
    g_console.fatalHook(text);
    std::abort();  // a hook must not return
  }
  // Only the first caller reports and ends the process; any other thread that fails at the
  // same time waits here until the process is gone.
  if (g_console.fatal.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // The outputs of a failed stage never replace the files they were meant to replace.
  RemoveUncommittedOutputs();
  std::string framed = std::string("************ ERROR ************\n") + text + "\n";
  if (framed.size() > static_cast<size_t>(MAX_MESSAGE_CHARS)) framed.resize(MAX_MESSAGE_CHARS);
  ReportFatalError(text);
  g_console.sink.send(MSG_ERROR, framed.c_str());
  FinishReport(1, true);  // the report of a failed stage is written all the same
  // The editor receives the last message before the connection closes; without an editor
  // nothing is waited for.
  if (g_console.sink.connected && g_console.sink.connected()) g_console.fatalPause();
  g_console.sink.close();
  fflush(nullptr);
  // Other worker threads may still be reading the level arrays: end the process without
  // running exit handlers or destructors that would release them under their feet.
  std::_Exit(1);
}

void* safe_malloc(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) FatalError("safe_malloc failed on allocation of %i bytes", static_cast<int>(size));
  return p;
}

void* safe_malloc_tagged(size_t size, const char* tag) {
  void* p = malloc(size ? size : 1);
  if (!p) FatalError("%s: safe_malloc failed on allocation of %i bytes", tag, static_cast<int>(size));
  return p;
}

double WallClockSeconds() { return static_cast<double>(time(nullptr)); }

int CompareNoCaseN(const char* a, const char* b, int n) {
  for (int i = 0; i < n; i++) {
    int c1 = static_cast<unsigned char>(a[i]);
    int c2 = static_cast<unsigned char>(b[i]);
    if (c1 >= 'a' && c1 <= 'z') c1 -= 'a' - 'A';
    if (c2 >= 'a' && c2 <= 'z') c2 -= 'a' - 'A';
    if (c1 != c2) return -1;
    if (c1 == 0) return 0;
  }
  return 0;
}

int CompareNoCase(const char* a, const char* b) { return CompareNoCaseN(a, b, 99999); }

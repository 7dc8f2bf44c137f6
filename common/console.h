// Console output with message levels, the single fatal-error path, allocation that never
// returns null, wall-clock time and the case-folding string tests.
#pragma once

#include <cstddef>
#include <string>

enum MessageLevel {
  MSG_VERBOSE = 0,   // detail; dropped unless verbose is set
  MSG_STANDARD = 1,  // ordinary progress output
  MSG_WARNING = 2,   // warnings (editor selections)
  MSG_ERROR = 3,     // errors; fatal errors are printed at this level
  MSG_CONSOLE = 4,   // console only, never sent to the editor
};

// Longest formatted message; longer output is cut to fit.
constexpr int MAX_MESSAGE_CHARS = 4095;

// Where printed text goes. The editor-feedback layer installs its own sink at start-up;
// until then text goes to standard output only. `send` receives every printed message with
// its level (already formatted: it must never be treated as a format); `close` shuts the
// editor connection down; `connected` tells whether an editor connection is open (null: a sink
// that never has one).
struct MessageSink {
  void (*send)(int level, const char* text);
  void (*close)();
  bool (*connected)() = nullptr;
};
// Returns the sink that was installed before.
MessageSink SetMessageSink(const MessageSink& sink);
// Writes text to standard output unchanged, serialised against other threads.
void WriteConsole(const char* text);

// printf's formatting into a string of whatever length it takes.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

void PrintMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True once a fatal error has started: exit handlers must not release what other threads use.
bool FatalErrorInProgress();

// For the fuzz harnesses only: with a hook set, FatalError formats its text and hands it to the
// hook, which must not return (a harness throws, so one fatal input does not end the fuzzer).
// Nothing else is done: no banner, no pause, no exit. Null restores the normal path.
using FatalErrorHook = void (*)(const char* text);
void SetFatalErrorHook(FatalErrorHook hook);

// While an editor is connected, the fatal path waits a second after sending the error and
// before closing the connection, so that the editor receives the last message; without a
// connection it ends at once. Tests replace the wait with their own function (to see that it
// is made, or to skip it); null restores the second's sleep.
using FatalPause = void (*)();
void SetFatalPause(FatalPause pause);

void* safe_malloc(size_t size);
void* safe_malloc_tagged(size_t size, const char* tag);

double WallClockSeconds();

// Equality tests that fold a-z to upper case; 0 when equal, -1 when different.
int CompareNoCaseN(const char* a, const char* b, int n);
int CompareNoCase(const char* a, const char* b);

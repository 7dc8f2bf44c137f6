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

#include "common/settings.h"

namespace {

std::mutex& ConsoleMutex() {
  static std::mutex* m = new std::mutex;  // never destroyed: workers may print while the process exits
  return *m;
}

void ConsoleSend(int, const char* text) { WriteConsole(text); }
void ConsoleClose() {}

MessageSink g_sink = {ConsoleSend, ConsoleClose};
std::atomic<bool> g_fatal{false};
int g_fatalPauseMs = 1000;

void FormatInto(char (&buffer)[MAX_MESSAGE_CHARS + 1], const char* format, va_list args) {
  int n = vsnprintf(buffer, sizeof(buffer), format, args);
  if (n < 0) buffer[0] = 0;
}

}  // namespace

MessageSink SetMessageSink(const MessageSink& sink) {
  MessageSink previous = g_sink;
  g_sink = sink;
  return previous;
}

void WriteConsole(const char* text) {
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  fputs(text, stdout);
  fflush(stdout);
}

void PrintMessage(int level, const char* format, ...) {
  if (level == MSG_VERBOSE && !settings.verbose) return;
  char text[MAX_MESSAGE_CHARS + 1];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  g_sink.send(level, text);
}

void Print(const char* format, ...) {
  char text[MAX_MESSAGE_CHARS + 1];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  g_sink.send(MSG_STANDARD, text);
}

bool FatalErrorInProgress() { return g_fatal.load(); }

void SetFatalPauseMilliseconds(int ms) { g_fatalPauseMs = ms; }

void FatalError(const char* format, ...) {
  // Only the first caller reports and ends the process; any other thread that fails at the
  // same time waits here until the process is gone.
  if (g_fatal.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  char text[MAX_MESSAGE_CHARS + 1];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  std::string framed = std::string("************ ERROR ************\n") + text + "\n";
  if (framed.size() > static_cast<size_t>(MAX_MESSAGE_CHARS)) framed.resize(MAX_MESSAGE_CHARS);
  g_sink.send(MSG_ERROR, framed.c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(g_fatalPauseMs));
  g_sink.close();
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

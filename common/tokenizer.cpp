#include "common/tokenizer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"
#include "common/paths.h"
#include "common/vfs.h"

char token[MAX_TOKEN_CHARS];
int scriptLine = 0;

namespace {

constexpr char kMemoryBufferName[] = "memory buffer";

struct Script {
  std::string fileName;
  char* text = nullptr;  // owned (malloc) for file scripts, borrowed for memory scripts
  bool memory = false;
  size_t pos = 0;
  size_t end = 0;
  int line = 1;
};

struct Tokenizer {
  Script slots[MAX_INCLUDES];
  int current = 0;  // 0: nothing open
  bool pushedBack = false;
};

Tokenizer g_tok;

// Bytes up to 32 and (compared as signed values) every byte of 128 or above separate tokens.
bool IsSpace(char c) { return static_cast<signed char>(c) <= 32; }

void ReleaseSlot(Script& s) {
  if (!s.memory) free(s.text);
  s = Script{};
}

void CloseAll() {
  for (int i = 1; i <= g_tok.current; i++) ReleaseSlot(g_tok.slots[i]);
  g_tok.current = 0;
}

void PushFile(const std::string& name, int index) {
  if (g_tok.current + 1 >= MAX_INCLUDES) FatalError("script file exceeded MAX_INCLUDES");
  Script& s = g_tok.slots[++g_tok.current];
  s = Script{};
  s.fileName = ExpandPath(name);
  void* buffer = nullptr;
  long size = LoadGameFile(s.fileName, &buffer, index);
  if (size < 0) {
    Print("Script file %s was not found\n", s.fileName.c_str());
  } else {
    s.text = static_cast<char*>(buffer);
    s.end = static_cast<size_t>(size);
    if (index > 0)
      Print("entering %s (%d)\n", s.fileName.c_str(), index + 1);
    else
      Print("entering %s\n", s.fileName.c_str());
  }
}

[[noreturn]] void LineIncomplete() { FatalError("Line %i is incomplete\n", scriptLine); }

// A line feed has been consumed in the current script.
void EndLine(Script& s) {
  scriptLine = s.line;
  s.line++;
}

bool EndOfScript(bool crossLines) {
  if (!crossLines) LineIncomplete();
  if (g_tok.current == 0) return false;
  Script& s = g_tok.slots[g_tok.current];
  if (s.memory) return false;
  free(s.text);
  s.text = nullptr;
  s.pos = s.end = 0;
  if (g_tok.current == 1) return false;
  s = Script{};
  g_tok.current--;
  Script& outer = g_tok.slots[g_tok.current];
  scriptLine = outer.line;
  Print("returning to %s\n", outer.fileName.c_str());
  return NextToken(crossLines);
}

void StoreTokenByte(size_t& length, char c) {
  if (length + 1 >= static_cast<size_t>(MAX_TOKEN_CHARS)) FatalError("Token too large on line %i\n", scriptLine);
  token[length++] = c;
}

}  // namespace

void OpenScript(const char* fileName, int index) {
  CloseAll();
  PushFile(fileName, index);
  g_tok.pushedBack = false;
}

void OpenScriptMemory(const char* text, int length) {
  CloseAll();
  Script& s = g_tok.slots[++g_tok.current];
  s = Script{};
  s.fileName = kMemoryBufferName;
  s.text = const_cast<char*>(text);  // never written or released through this slot
  s.memory = true;
  s.end = length > 0 ? static_cast<size_t>(length) : 0;
  g_tok.pushedBack = false;
}

bool NextToken(bool crossLines) {
  if (g_tok.pushedBack) {
    g_tok.pushedBack = false;
    return true;
  }
  if (g_tok.current == 0) return EndOfScript(crossLines);
  Script& s = g_tok.slots[g_tok.current];
  if (!s.text || s.pos >= s.end) return EndOfScript(crossLines);
  const char* text = s.text;

  for (;;) {
    while (s.pos < s.end && IsSpace(text[s.pos])) {
      if (text[s.pos] == '\n') {
        if (!crossLines) LineIncomplete();
        EndLine(s);
      }
      s.pos++;
    }
    if (s.pos >= s.end) return EndOfScript(crossLines);

    char c = text[s.pos];
    bool hasNext = s.pos + 1 < s.end;
    if (c == ';' || c == '#' || (c == '/' && hasNext && text[s.pos + 1] == '/')) {
      if (!crossLines) LineIncomplete();
      while (s.pos < s.end && text[s.pos] != '\n') s.pos++;
      if (s.pos >= s.end) return EndOfScript(crossLines);
      s.pos++;
      EndLine(s);
      continue;
    }
    if (c == '/' && hasNext && text[s.pos + 1] == '*') {
      if (!crossLines) LineIncomplete();
      s.pos += 2;
      while (s.pos < s.end && !(text[s.pos] == '*' && s.pos + 1 < s.end && text[s.pos + 1] == '/')) {
        if (text[s.pos] == '\n') EndLine(s);
        s.pos++;
      }
      if (s.pos >= s.end) return EndOfScript(crossLines);
      s.pos += 2;
      continue;
    }
    break;
  }

  size_t length = 0;
  if (text[s.pos] == '"') {
    s.pos++;
    while (s.pos < s.end && text[s.pos] != '"') StoreTokenByte(length, text[s.pos++]);
    if (s.pos < s.end) s.pos++;  // the closing quote
  } else {
    while (s.pos < s.end && !IsSpace(text[s.pos]) && text[s.pos] != ';') StoreTokenByte(length, text[s.pos++]);
  }
  token[length] = 0;

  if (strcmp(token, "$include") == 0) {
    NextToken(false);
    PushFile(token, 0);
    return NextToken(crossLines);
  }
  return true;
}

void PushBackToken() { g_tok.pushedBack = true; }

bool TokenOnLine() {
  int slot = g_tok.current;
  int line = slot ? g_tok.slots[slot].line : 0;
  if (!NextToken(true)) return false;
  PushBackToken();
  return g_tok.current == slot && g_tok.slots[slot].line == line;
}

void MatchToken(const char* expected) {
  bool read = NextToken(true);
  if (!read || strcmp(token, expected) != 0)
    FatalError("MatchToken( \"%s\" ) failed at line %i in file %s", expected, scriptLine, CurrentScriptName());
}

void ParseVector1D(int n, float* out) {
  MatchToken("(");
  for (int i = 0; i < n; i++) {
    NextToken(false);
    out[i] = static_cast<float>(strtod(token, nullptr));
  }
  MatchToken(")");
}

void ParseMatrix2D(int rows, int columns, float* out) {
  MatchToken("(");
  for (int r = 0; r < rows; r++) ParseVector1D(columns, out + r * columns);
  MatchToken(")");
}

const char* CurrentScriptName() { return g_tok.current ? g_tok.slots[g_tok.current].fileName.c_str() : ""; }

void ResetTokenizer() {
  CloseAll();
  g_tok.pushedBack = false;
  token[0] = 0;
  scriptLine = 0;
}

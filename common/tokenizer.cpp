/*
 * Splits scripts, read from game files or from memory, into tokens held one at a time in the
 * shared tokenizer object. Scripts form a stack of slots: opening one clears the stack, $include
 * pushes a file, and reaching the end of an included file pops back to the one that named it.
 * NextToken drives this and the parsing helpers build on it, so each call overwrites the previous
 * token unless it was pushed back.
 */
#include "common/tokenizer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"
#include "common/limits.h"
#include "common/paths.h"
#include "common/state.h"
#include "common/vfs.h"

Tokenizer& tokenizer = *new Tokenizer;

namespace {

constexpr char kMemoryBufferName[] = "memory buffer";

const StateReset kReset(STATE_COMMON, ResetTokenizer);

// Bytes up to 32 and (compared as signed values) every byte of 128 or above separate tokens.
bool IsSpace(char c) { return static_cast<signed char>(c) <= 32; }

// Tokenizer errors name the script they are about after the message itself.
std::string ScriptPlace() {
  const char* name = CurrentScriptName();
  return name[0] ? std::string("in ") + name : std::string();
}

void ReleaseSlot(Script& s) { s = Script{}; }

// Slot 0 is never filled; current == 0 means that no script is open.
void CloseAll() {
  for (int i = 1; i <= tokenizer.current; i++) ReleaseSlot(tokenizer.slots[i]);
  tokenizer.current = 0;
}

void PushFile(const std::string& name, int index) {
  if (tokenizer.current + 1 >= MAX_INCLUDES) {
    LimitExceeded(
        {FormatString("script file exceeded MAX_INCLUDES (including %s %s)", name.c_str(), ScriptPlace().c_str()),
         "MAX_INCLUDES", tokenizer.current + 1, MAX_INCLUDES - 1, "nested script files", name});
  }
  Script& s = tokenizer.slots[++tokenizer.current];
  s = Script{};
  s.fileName = ExpandPath(name);
  tokenizer.scriptLine = s.line;
  long size = LoadGameFile(s.fileName, s.file, index);
  // A file that was not found keeps its slot with null text, so the next NextToken treats it as
  // already ended and, if it was included, resumes the outer script.
  if (size < 0) {
    Print("Script file %s was not found\n", s.fileName.c_str());
  } else {
    s.text = s.file.text();
    s.end = static_cast<size_t>(size);
    if (index > 0)
      Print("entering %s (%d)\n", s.fileName.c_str(), index + 1);
    else
      Print("entering %s\n", s.fileName.c_str());
  }
}

[[noreturn]] void LineIncomplete() {
  FatalError("Line %i is incomplete\n%s", tokenizer.scriptLine, ScriptPlace().c_str());
}

// A line feed has been consumed in the current script.
void EndLine(Script& s) {
  s.line++;
  tokenizer.scriptLine = s.line;
}

// Past the first line crossLines is true. The outermost script keeps its slot, so
// CurrentScriptName still names it and further reads return false; an included one is popped and
// reading continues in the outer script.
bool EndOfScript(bool crossLines) {
  if (!crossLines) LineIncomplete();
  if (tokenizer.current == 0) return false;
  Script& s = tokenizer.slots[tokenizer.current];
  if (s.memory) return false;
  s.file.clear();
  s.text = nullptr;
  s.pos = s.end = 0;
  if (tokenizer.current == 1) return false;
  s = Script{};
  tokenizer.current--;
  Script& outer = tokenizer.slots[tokenizer.current];
  tokenizer.scriptLine = outer.line;
  Print("returning to %s\n", outer.fileName.c_str());
  return NextToken(crossLines);
}

void StoreTokenByte(size_t& length, char c) {
  // Keeps one byte free for the terminating zero, so a token holds at most MAX_TOKEN_CHARS - 1
  // bytes.
  if (length + 1 >= static_cast<size_t>(MAX_TOKEN_CHARS))
    FatalError("Token too large on line %i\n%s", tokenizer.scriptLine, ScriptPlace().c_str());
  tokenizer.token[length++] = c;
}

}  // namespace

void OpenScript(const char* fileName, int index) {
  CloseAll();
  PushFile(fileName, index);
  tokenizer.pushedBack = false;
}

// The text is not copied: the caller must keep it alive while the script is being read. A negative
// length counts as empty.
void OpenScriptMemory(const char* text, int length, const char* name) {
  CloseAll();
  Script& s = tokenizer.slots[++tokenizer.current];
  s = Script{};
  s.fileName = name ? name : kMemoryBufferName;
  s.text = text;
  s.memory = true;
  s.end = length > 0 ? static_cast<size_t>(length) : 0;
  tokenizer.scriptLine = s.line;
  tokenizer.pushedBack = false;
}

bool NextToken(bool crossLines) {
  if (tokenizer.pushedBack) {
    tokenizer.pushedBack = false;
    return true;
  }
  if (tokenizer.current == 0) return EndOfScript(crossLines);
  Script& s = tokenizer.slots[tokenizer.current];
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
    // Comments are recognised only where a token could start: "a//b" is one token, while "a;b"
    // yields a and drops the rest of the line.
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
  tokenizer.token[length] = 0;

  // The file name must follow on the same line. The outer slot's position is already past it, so
  // reading resumes there once the included file ends.
  if (strcmp(tokenizer.token, "$include") == 0) {
    NextToken(false);
    PushFile(tokenizer.token, 0);
    return NextToken(crossLines);
  }
  return true;
}

// One token deep: the text stays in tokenizer.token, and the next NextToken returns it whatever
// its crossLines argument.
void PushBackToken() { tokenizer.pushedBack = true; }

// Reads ahead and pushes the token back, then compares slot and line. In "a b" followed by c on
// the next line, the answer is true after a and false after b. Entering or leaving an included
// file also gives false.
bool TokenOnLine() {
  int slot = tokenizer.current;
  int line = slot ? tokenizer.slots[slot].line : 0;
  if (!NextToken(true)) return false;
  PushBackToken();
  return tokenizer.current == slot && tokenizer.slots[slot].line == line;
}

void MatchToken(const char* expected) {
  bool read = NextToken(true);
  if (!read || strcmp(tokenizer.token, expected) != 0)
    FatalError("MatchToken( \"%s\" ) failed at line %i in file %s", expected, tokenizer.scriptLine,
               CurrentScriptName());
}

// The numbers must stand on the line of the opening parenthesis; the closing one may come later.
// out needs room for n floats.
void ParseVector1D(int n, float* out) {
  MatchToken("(");
  for (int i = 0; i < n; i++) {
    NextToken(false);
    out[i] = static_cast<float>(strtod(tokenizer.token, nullptr));
  }
  MatchToken(")");
}

// Rows are stored one after another: with 2 rows of 3 columns, the second starts at out + 3.
void ParseMatrix2D(int rows, int columns, float* out) {
  MatchToken("(");
  for (int r = 0; r < rows; r++) ParseVector1D(columns, out + r * columns);
  MatchToken(")");
}

const char* CurrentScriptName() { return tokenizer.current ? tokenizer.slots[tokenizer.current].fileName.c_str() : ""; }

void ResetTokenizer() {
  CloseAll();
  tokenizer.pushedBack = false;
  tokenizer.token[0] = 0;
  tokenizer.scriptLine = 0;
}

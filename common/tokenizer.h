// The script tokenizer: the single process-wide reader of every text format (map source,
// shader scripts and lists, entity text). White-space separated tokens, comments (";", "#",
// "//" to the end of the line, and block comments), double-quoted strings, "$include" of other
// game files, a one-token push-back and small parenthesised number lists.
#pragma once

#include <cstddef>
#include <string>

#include "common/files.h"

constexpr int MAX_TOKEN_CHARS = 1024;  // buffer size: a token holds at most 1023 characters
constexpr int MAX_INCLUDES = 8;        // stack slots; slot 0 is unused, so 7 scripts at most

// One open script: a game file (owned) or a memory text (borrowed).
struct Script {
  std::string fileName;
  FileBuffer file;             // the text of a file script
  const char* text = nullptr;  // file.text() or the caller's memory text
  bool memory = false;
  size_t pos = 0;
  size_t end = 0;
  int line = 1;
};

// The process-wide tokenizer.
struct Tokenizer {
  // The current token.
  char token[MAX_TOKEN_CHARS] = {};
  // Line number for messages: the line the current script is read at, counted from 1 in every
  // script (an included file has its own count; the including file's goes on after it).
  int scriptLine = 0;
  Script slots[MAX_INCLUDES];  // the include stack
  int current = 0;             // top slot; 0: nothing open
  bool pushedBack = false;
};

extern Tokenizer& tokenizer;

// Opens a game file as the only script (index as for LoadGameFile; -1 reads an ordinary
// path). A missing file prints "Script file %s was not found" and reads as an empty script.
void OpenScript(const char* fileName, int index);
// Opens the caller's text (not copied, not released) as the only script, named in messages by
// name ("memory buffer" when none is given).
void OpenScriptMemory(const char* text, int length, const char* name = nullptr);
// Reads the next token into `token`; false at the end of the outermost script. Without
// crossLines the token must be on the current line, else fatal "Line %i is incomplete".
bool NextToken(bool crossLines);
// The next NextToken returns the current token again.
void PushBackToken();
// True when another token follows on the current line of the current script.
bool TokenOnLine();
// Reads a token and fails fatally unless it equals expected.
void MatchToken(const char* expected);
// "(" n numbers on one line ")".
void ParseVector1D(int n, float* out);
// "(" rows x ParseVector1D(columns) ")", filled row by row.
void ParseMatrix2D(int rows, int columns, float* out);
// Name of the script currently read (a memory script's name, "memory buffer" by default; "" when
// none).
const char* CurrentScriptName();
// Closes every script and clears the token, the push-back flag and scriptLine (tests).
void ResetTokenizer();

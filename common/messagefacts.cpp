/*
 * Recognises fixed forms of printed messages by scanning their text, keeping no state between
 * calls. The small readers in the unnamed namespace take a position in the text and move it
 * forward only when they succeed, so the public functions chain them and give up at the first part
 * that does not fit. A line that does not fit is an ordinary result, told by an empty string, -1
 * or an empty optional.
 */
#include "common/messagefacts.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// The cast matters: isalpha is undefined for negative values, which a plain char above 127 can
// have.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Skips blanks only, not tabs. From a position within the text the result is at most text.size(),
// which substr still accepts.
size_t SkipSpaces(std::string_view text, size_t at) {
  while (at < text.size() && text[at] == ' ') at++;
  return at;
}

// A whole number at text[at] (an optional '-', then digits); moves at past it.
std::optional<long long> ReadWhole(std::string_view text, size_t& at) {
  long long value = 0;
  // from_chars needs no zero byte at the end, which a string_view may lack. A number too large for
  // long long is an error here and leaves at unmoved.
  auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + at) return std::nullopt;
  at = static_cast<size_t>(end - text.data());
  return value;
}

// A number as the messages print them ("128", "-8.5", "1e+06"); moves at past it.
std::optional<double> ReadNumber(std::string_view text, size_t& at) {
  size_t end = at;
  while (end < text.size() && text[end] != 0 && (IsDigit(text[end]) || std::strchr("+-.eE", text[end]))) end++;
  // strtod needs a zero-terminated string, so the characters that could belong to a number are
  // copied out first. It may stop before their end: "1-2" is copied whole, but gives 1 and moves
  // at by one.
  const std::string number(text.substr(at, end - at));
  char* stop = nullptr;
  const double value = std::strtod(number.c_str(), &stop);
  if (stop == number.c_str()) return std::nullopt;
  at += static_cast<size_t>(stop - number.c_str());
  return value;
}

// Only the text is lowered, so word must be given in lower case.
bool SameIgnoringCase(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

// The number after the first "<word> " (any case, the word standing on its own) that has one.
long long NumberAfterWord(std::string_view text, std::string_view word) {
  // The strict bound leaves at least one character after the word, which the test for a blank
  // reads.
  for (size_t at = 0; at + word.size() < text.size(); at++) {
    if (at > 0 && IsLetter(text[at - 1])) continue;
    if (!SameIgnoringCase(text, at, word) || text[at + word.size()] != ' ') continue;
    size_t number = at + word.size() + 1;
    // Asking for a digit passes over negative numbers, so -1 can only mean that nothing was found.
    if (number < text.size() && IsDigit(text[number])) {
      if (std::optional<long long> value = ReadWhole(text, number)) return *value;
    }
  }
  return -1;
}

// Three numbers at text[at], "x y z" or "(x y z)", separated by spaces or commas.
bool ReadPoint(std::string_view text, size_t at, double (&point)[3]) {
  // A closing bracket is not checked for. On failure point may already hold the first numbers, so
  // callers must rely on the result alone.
  if (at < text.size() && text[at] == '(') at = SkipSpaces(text, at + 1);
  for (int i = 0; i < 3; i++) {
    if (i > 0) {
      const size_t separator = at;
      if (at < text.size() && text[at] == ',') at++;
      at = SkipSpaces(text, at);
      // Numbers that touch, as in "1-2 3", are not a point: something must separate them.
      if (at == separator) return false;
    }
    std::optional<double> value = ReadNumber(text, at);
    if (!value) return false;
    point[i] = *value;
  }
  return true;
}

}  // namespace

std::string BannerStep(std::string_view line) {
  line = WithoutLineEnd(line);
  for (size_t dashes : {size_t{3}, size_t{5}}) {
    const std::string fence(dashes, '-');
    // The shortest banner has two fences, two blanks and a name of one character: 9 characters for
    // three dashes.
    if (line.size() < 2 * dashes + 3) continue;
    if (line.substr(0, dashes) != fence || line.substr(line.size() - dashes) != fence) continue;
    // Tells the fence lengths apart: five dashes tried as three have a dash here, and so do four,
    // which then fail as five too.
    if (line[dashes] != ' ' || line[line.size() - dashes - 1] != ' ') continue;
    if (line[dashes + 1] == '-' || line[line.size() - dashes - 2] == '-') continue;
    // "--- FaceBSP ---" has 15 characters, so the name starts at 4 and is 15 - 6 - 2 = 7 long.
    std::string_view name = line.substr(dashes + 1, line.size() - 2 * dashes - 2);
    bool plain = !name.empty() && name.front() != ' ' && name.back() != ' ';
    for (char c : name) plain = plain && (IsLetter(c) || IsDigit(c) || c == ' ');
    if (plain) return std::string(name);
  }
  return "";
}

int ModelBanner(std::string_view line) {
  line = WithoutLineEnd(line);
  constexpr std::string_view kStart = "############### model ";
  if (line.substr(0, kStart.size()) != kStart) return -1;
  size_t at = kStart.size();
  std::optional<long long> model = ReadWhole(line, at);
  if (!model || *model < 0 || line.substr(at) != " ###############") return -1;
  return static_cast<int>(*model);
}

std::optional<CountLine> ParseCountLine(std::string_view line) {
  if (line.empty() || line.back() != '\n') return std::nullopt;
  line = WithoutLineEnd(line);
  size_t at = SkipSpaces(line, 0);
  // Rules out the minus sign that ReadWhole would accept.
  if (at >= line.size() || !IsDigit(line[at])) return std::nullopt;
  std::optional<long long> value = ReadWhole(line, at);
  if (!value) return std::nullopt;
  const size_t name = SkipSpaces(line, at);
  // name == at means no blank followed the number, as in "3rd".
  if (name == at || name >= line.size() || !IsLetter(line[name])) return std::nullopt;
  std::string_view words = line.substr(name);
  while (!words.empty() && words.back() == ' ') words.remove_suffix(1);
  for (char c : words) {
    if (!IsLetter(c) && c != ' ' && c != '_' && c != '\'' && c != '-') return std::nullopt;
  }
  if (words == "seconds elapsed") return std::nullopt;
  return CountLine{std::string(words), *value};
}

bool IsWarningText(std::string_view text) {
  text = text.substr(SkipSpaces(text, 0));
  if (text.substr(0, 7) == "WARNING") return true;
  // "Entity %i, Brush %i: %s", as a warning selection of a brush reads.
  size_t at = 7;
  if (text.substr(0, at) != "Entity ") return false;
  // Here at is past the entity number; ReadWhole runs first, so the comparison uses the moved
  // position.
  if (!ReadWhole(text, at) || text.substr(at, 8) != ", Brush ") return false;
  at += 8;
  return ReadWhole(text, at) && text.substr(at, 2) == ": ";
}

MessagePlace FindMessagePlace(std::string_view text) {
  MessagePlace place;
  place.entity = NumberAfterWord(text, "entity");
  place.brush = NumberAfterWord(text, "brush");
  place.surface = NumberAfterWord(text, "surface");
  place.line = NumberAfterWord(text, "line");
  for (size_t at = 0; at < text.size() && !place.hasPosition; at++) {
    // Keeps the end of a word such as "that " from being taken for "at ".
    if (at > 0 && IsLetter(text[at - 1])) continue;
    for (std::string_view word : {std::string_view("at "), std::string_view("origin ")}) {
      if (text.substr(at, word.size()) == word && ReadPoint(text, at + word.size(), place.position)) {
        place.hasPosition = true;
        break;
      }
    }
  }
  return place;
}

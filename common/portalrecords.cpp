#include "common/portalrecords.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <utility>

#include "common/threads.h"

namespace {

// White space as fscanf sees it in the C locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Cursor {
  const char* p;
  const char* end;
};

void SkipSpace(Cursor& c) {
  while (c.p < c.end && IsSpace(*c.p)) c.p++;
}

// Where fscanf's conversion of a number stops for certain: it can go on through none of these.
bool EndsNumber(const Cursor& c) { return c.p == c.end || IsSpace(*c.p) || *c.p == '(' || *c.p == ')'; }

// A decimal integer of at most 9 digits, with no leading zero unless it is 0 (%i reads "010" as
// octal and "0x10" as hexadecimal).
bool PlainInt(Cursor& c, int& value) {
  const char* p = c.p;
  const bool negative = p < c.end && *p == '-';
  if (negative) p++;
  const char* digits = p;
  long long v = 0;
  while (p < c.end && IsDigit(*p) && p - digits < 10) v = v * 10 + (*p++ - '0');
  const long n = p - digits;
  if (n == 0 || n > 9 || (n > 1 && *digits == '0')) return false;
  c.p = p;
  value = static_cast<int>(negative ? -v : v);
  return EndsNumber(c);
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A decimal number (digits, then a fraction and an exponent with digits) as strtod converts it,
// correctly rounded, within the range of a float. Up to 15 digits without an exponent are
// converted here: the digits make an integer a double holds exactly, and one division by an exact
// power of ten rounds correctly; anything else goes through from_chars, which rounds correctly
// too.
bool PlainCoordinate(Cursor& c, float& value) {
  const char* start = c.p;
  const char* p = start;
  const bool negative = p < c.end && *p == '-';
  if (negative) p++;
  long long digits = 0;
  int count = 0;
  int fraction = 0;
  for (; p < c.end && IsDigit(*p); p++, count++) digits = count < 18 ? digits * 10 + (*p - '0') : digits;
  if (count == 0) return false;
  if (p < c.end && *p == '.') {
    for (p++; p < c.end && IsDigit(*p); p++, count++, fraction++)
      digits = count < 18 ? digits * 10 + (*p - '0') : digits;
  }
  bool exponent = false;
  if (p < c.end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < c.end && (*q == '+' || *q == '-')) q++;
    const char* exponentDigits = q;
    while (q < c.end && IsDigit(*q)) q++;
    if (q == exponentDigits) return false;
    p = q;
    exponent = true;
  }
  c.p = p;
  if (!EndsNumber(c)) return false;
  double v = 0;
  if (!exponent && count <= 15) {
    v = static_cast<double>(digits) / kExactPowers[fraction];
    if (negative) v = -v;
  } else {
    const std::from_chars_result r = std::from_chars(start, p, v);
    if (r.ec != std::errc() || r.ptr != p) return false;
  }
  if (!(std::fabs(v) <= FLT_MAX)) return false;
  value = static_cast<float>(v);
  return true;
}

// "(x y z )" and the white space after it.
bool PlainPoint(Cursor& c, PortalFilePoint& point) {
  if (c.p == c.end || *c.p != '(') return false;
  c.p++;
  for (float& v : point.xyz) {
    SkipSpace(c);
    if (!PlainCoordinate(c, v)) return false;
  }
  SkipSpace(c);
  if (c.p == c.end || *c.p != ')') return false;
  c.p++;
  SkipSpace(c);
  return true;
}

bool InCluster(int c, const PortalFileHeader& h) { return c >= 0 && c < h.clusters; }

// One record at the cursor and the white space after it: four integers (points, clusters, hint)
// for a portal, two (points, cluster) for a face, then the points.
bool PlainRecord(Cursor& c, const PortalFileHeader& h, PlainPortalPiece& piece) {
  int values[4] = {0, 0, 0, 0};
  int count = 0;
  while (c.p < c.end && *c.p != '(') {
    if (count == 4 || !PlainInt(c, values[count++])) return false;
    SkipSpace(c);
  }
  if (count != 4 && count != 2) return false;
  const int n = values[0];
  if (n < 3 || n > MAX_PORTAL_FILE_POINTS) return false;
  if (count == 4) {
    if (!InCluster(values[1], h) || !InCluster(values[2], h) || values[1] == values[2]) return false;
    PortalFileRecord& record = piece.portals.emplace_back();
    record.clusters[0] = values[1];
    record.clusters[1] = values[2];
    record.hint = values[3];
    record.points.resize(static_cast<size_t>(n));
    for (PortalFilePoint& point : record.points)
      if (!PlainPoint(c, point)) return false;
  } else {
    if (!InCluster(values[1], h)) return false;
    piece.faceClusters.push_back(values[1]);
    for (int k = 0; k < n; k++)
      if (!PlainPoint(c, piece.facePoints.emplace_back())) return false;
    piece.faceStarts.push_back(static_cast<int>(piece.facePoints.size()));
  }
  piece.isPortal.push_back(count == 4);
  return true;
}

// The records that start in begin .. end - 1 (the last may go on beyond end).
void ParsePiece(const char* begin, const char* end, const char* textEnd, const PortalFileHeader& h,
                PlainPortalPiece& piece) {
  Cursor c{begin, textEnd};
  SkipSpace(c);
  while (c.p < end) {
    piece.starts.push_back(c.p);
    if (!PlainRecord(c, h, piece)) {
      piece.failed = true;
      return;
    }
    piece.stops.push_back(c.p);
  }
}

// The position after the first line end at or after p, or the end.
const char* NextLine(const char* p, const char* end) {
  while (p < end && *p != '\n') p++;
  return p < end ? p + 1 : end;
}

// Where the piece the record belongs to is, and the record's place in it.
std::pair<size_t, size_t> Locate(const std::vector<int>& before, int i) {
  size_t piece = static_cast<size_t>(std::upper_bound(before.begin(), before.end(), i) - before.begin()) - 1;
  return {piece, static_cast<size_t>(i - before[piece])};
}

}  // namespace

bool PlainPortalRecords::Parse(const char* text, size_t size, const PortalFileHeader& header, int pieces) {
  const char* end = text + size;
  // Pieces of at least 64 KB: smaller ones cost more to hand out than they save.
  pieces = std::max(1, std::min<int>(pieces, static_cast<int>(size / 65536) + 1));
  std::vector<const char*> bounds(static_cast<size_t>(pieces) + 1, end);
  bounds[0] = text;
  for (size_t i = 1; i < static_cast<size_t>(pieces); i++)
    bounds[i] = NextLine(text + size / static_cast<size_t>(pieces) * i, end);
  pieces_.assign(static_cast<size_t>(pieces), PlainPortalPiece{});
  auto parse = [&](int i) {
    const size_t k = static_cast<size_t>(i);
    ParsePiece(bounds[k], bounds[k + 1], end, header, pieces_[k]);
  };
  if (pieces == 1)
    parse(0);
  else
    RunWorkItems(pieces, false, parse);

  // The pieces' records are the file's when each starts where the one before it stopped, as a
  // reading from the start would go, the portals first, and the last stops at the end.
  Cursor first{text, end};
  SkipSpace(first);
  const char* expected = first.p;
  int records = 0;
  portalsBefore_.clear();
  facesBefore_.clear();
  for (const PlainPortalPiece& piece : pieces_) {
    if (piece.failed) return false;
    portalsBefore_.push_back(std::min(records, header.portals));
    facesBefore_.push_back(std::max(records - header.portals, 0));
    for (size_t r = 0; r < piece.starts.size(); r++, records++) {
      if (piece.starts[r] != expected || (piece.isPortal[r] != 0) != (records < header.portals)) return false;
      expected = piece.stops[r];
    }
  }
  return expected == end && static_cast<long long>(records) == static_cast<long long>(header.portals) + header.faces;
}

void PlainPortalRecords::TakePortal(int i, PortalFileRecord& record) {
  auto [piece, k] = Locate(portalsBefore_, i);
  record = std::move(pieces_[piece].portals[k]);
}

void PlainPortalRecords::Face(int i, PortalFileFace& face) const {
  auto [piece, k] = Locate(facesBefore_, i);
  const PlainPortalPiece& p = pieces_[piece];
  face.cluster = p.faceClusters[k];
  face.points.assign(p.facePoints.begin() + p.faceStarts[k], p.facePoints.begin() + p.faceStarts[k + 1]);
}

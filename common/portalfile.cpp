/*
 * Reads a portal file front to back, by one of two routes that give the caller the same records.
 * ReadHeader checks the counts and, for a real file, tries to load and parse everything after the
 * header in one go. If that succeeds, ReadPortal and ReadFace hand out the parsed records;
 * otherwise they scan the stream, whose position is then the only record of progress. The calls
 * must therefore follow the file: header, portals, faces, then ReadEnd. Bad input ends in a fatal
 * error that names the file.
 */
#include "common/portalfile.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/console.h"
#include "common/distribute.h"
#include "common/files.h"
#include "common/leaknote.h"
#include "common/limits.h"
#include "common/portalrecords.h"
#include "common/settings.h"
#include "common/threads.h"

// The display name is built before the file is opened, so later messages can use it, for example
// "x.prt (the portal file of x.bsp)" or "standard input".
PortalFileReader::PortalFileReader(const std::string& path, const std::string& levelPath)
    : path_((path == "-" ? "standard input" : path) +
            (levelPath.empty() ? "" : " (the portal file of " + levelPath + ")")) {
  if (path == "-") {
    file_ = stdin;
    fromStdin_ = true;
  } else {
    std::string reason;
    file_ = OpenRegularFile(path, "r", &reason);
    if (!file_) {
      const std::string leaked = LeakNote(path);
      FatalError("LoadPortals: couldn't read %s\n%s%s%s", path.c_str(), reason.c_str(), leaked.empty() ? "" : "\n",
                 leaked.c_str());
    }
    NoteInputFile(path);
  }
}

PortalFileReader::~PortalFileReader() {
  if (file_) fclose(file_);
}

PortalFileHeader PortalFileReader::ReadHeader() {
  char magic[80];
  PortalFileHeader h;
  // The width 79 leaves room for the terminating zero in magic. The last newline in the format
  // skips all white space, so the stream then stands at the first record.
  if (fscanf(file_, "%79s\n%i\n%i\n%i\n", magic, &h.clusters, &h.portals, &h.faces) != 4)
    FatalError("LoadPortals: failed to read header of %s", Name());
  if (strcmp(magic, "PRT1") != 0) FatalError("LoadPortals: not a portal file: %s", Name());
  // Negative counts would size arrays below zero.
  if (h.clusters < 0 || h.portals < 0 || h.faces < 0) FatalError("LoadPortals: failed to read header of %s", Name());
  if (h.portals > MAX_PORTAL_FILE_RECORDS) {
    LimitExceeded({FormatString("LoadPortals: %i portals exceed the limit of %i in %s", h.portals,
                                MAX_PORTAL_FILE_RECORDS, Name()),
                   "MAX_PORTAL_FILE_RECORDS", h.portals, MAX_PORTAL_FILE_RECORDS, "portals", Name(), true});
  }
  Print("%6i portalclusters\n", h.clusters);
  Print("%6i numportals\n", h.portals);
  Print("%6i numfaces\n", h.faces);
  // Must be set before the records are parsed: both routes check against these counts.
  header_ = h;
  // Standard input may be a pipe, which cannot seek, so it keeps to the record-by-record route.
  if (!fromStdin_) ParseAtOnce();
  return h;
}

void PortalFileReader::ParseAtOnce() {
  // The rest of the file in memory; when it cannot be read or parsed so, the records are read
  // one by one from where the header ended.
  const long at = ftell(file_);
  if (at < 0 || fseek(file_, 0, SEEK_END) != 0) return;
  const long end = ftell(file_);
  // With the header ending at byte 40 of a 5000-byte file this is 4960; a file that ends with its
  // header gives 0 and is not parsed here.
  const size_t size = end > at ? static_cast<size_t>(end - at) : 0;
  std::unique_ptr<char[]> text = std::make_unique_for_overwrite<char[]>(size);
  bool read = size > 0 && fseek(file_, at, SEEK_SET) == 0 && fread(text.get(), 1, size, file_) == size;
  auto records = std::make_unique<PlainPortalRecords>();
  // atOnce_ is set only after a complete parse, so a non-null pointer means that every later read
  // can be served from memory.
  if (read && records->Parse(text.get(), size, header_, ClampThreadCount(settings.numthreads)))
    atOnce_ = std::move(records);
  // On success the stream moves to the end; otherwise it returns to the first record, where the
  // scanning route starts. A failed seek would leave that route reading from the wrong place,
  // hence fatal.
  if (fseek(file_, atOnce_ ? end : at, SEEK_SET) != 0) FatalError("LoadPortals: couldn't read %s", Name());
}

void PortalFileReader::ReadPoints(int index, int count, std::vector<PortalFilePoint>& points) {
  // Both callers refuse counts below three first, so the cast never sees a negative number.
  points.resize(static_cast<size_t>(count));
  for (int k = 0; k < count; k++) {
    double v[3];
    // Blanks in the format match any run of white space, even none, so "(0 8 16)" and "(0 8 16 )"
    // both read, and the stream ends up at the next point.
    if (fscanf(file_, "(%lf %lf %lf ) ", &v[0], &v[1], &v[2]) != 3)
      FatalError("LoadPortals: reading portal %i in %s", index, Name());
    for (int a = 0; a < 3; a++) {
      // Points are stored as floats: nan, infinity or a value beyond the float range is no point.
      if (!(std::fabs(v[a]) <= FLT_MAX))
        FatalError("LoadPortals: reading portal %i: coordinate %g is not a float (%s)", index, v[a], Name());
      points[k].xyz[a] = static_cast<float>(v[a]);
    }
  }
  // The line end is whitespace; at the end of the file there may be none.
  if (fscanf(file_, "\n") < 0) clearerr(file_);
}

void PortalFileReader::ReadPortal(int index, PortalFileRecord& record) {
  if (atOnce_) {
    atOnce_->TakePortal(index, record);
    return;
  }
  int numPoints = 0;
  int a = 0;
  int b = 0;
  // From here index only labels the messages; the record is whatever comes next in the stream, so
  // skipping or repeating an index does not move it.
  if (fscanf(file_, "%i %i %i ", &numPoints, &a, &b) != 3)
    FatalError("LoadPortals: reading portal %i in %s", index, Name());
  if (numPoints > MAX_PORTAL_FILE_POINTS) {
    LimitExceeded({FormatString("LoadPortals: portal %i has too many points in %s", index, Name()),
                   "MAX_POINTS_ON_WINDING", numPoints, MAX_PORTAL_FILE_POINTS, "points",
                   "portal " + std::to_string(index)});
  }
  // Fewer than three points make no plane; a portal from a cluster into itself would
  // join the cluster with itself when merging.
  if (numPoints < 3 || a < 0 || a >= header_.clusters || b < 0 || b >= header_.clusters || a == b)
    FatalError("LoadPortals: reading portal %i in %s", index, Name());
  int hint = 0;
  if (fscanf(file_, "%i ", &hint) != 1) FatalError("LoadPortals: reading hint state of portal %i in %s", index, Name());
  // Stored only after the checks: with 10 clusters, numbers 0 to 9 pass, so users may index arrays
  // by them.
  record.clusters[0] = a;
  record.clusters[1] = b;
  record.hint = hint;
  ReadPoints(index, numPoints, record.points);
}

void PortalFileReader::ReadEnd() {
  if (atOnce_) return;  // nothing but white space follows the records parsed at once
  int c;
  // The character is kept as an int so that EOF differs from every byte. On standard input this
  // waits until the stream is closed.
  while ((c = fgetc(file_)) != EOF && isspace(c)) {
  }
  if (c == EOF) return;
  FatalError(
      "LoadPortals: %s: its header counts %i portals and %i faces, but more records follow them: the header does not "
      "fit the file (the portal file is damaged, or was put together from several); compile the map again",
      Name(), header_.portals, header_.faces);
}

void PortalFileReader::ReadFace(int index, PortalFileFace& face) {
  if (atOnce_) {
    atOnce_->Face(index, face);
    return;
  }
  int numPoints = 0;
  int cluster = 0;
  // A face record has a single cluster and no hint, so its points follow these two numbers
  // directly.
  if (fscanf(file_, "%i %i ", &numPoints, &cluster) != 2)
    FatalError("LoadPortals: reading portal %i in %s", index, Name());
  if (numPoints > MAX_PORTAL_FILE_POINTS) {
    LimitExceeded({FormatString("NewWinding: %i points (face %i in %s)", numPoints, index, Name()),
                   "MAX_POINTS_ON_WINDING", numPoints, MAX_PORTAL_FILE_POINTS, "points",
                   "face " + std::to_string(index)});
  }
  if (numPoints < 3 || cluster < 0 || cluster >= header_.clusters)
    FatalError("LoadPortals: reading portal %i in %s", index, Name());
  face.cluster = cluster;
  ReadPoints(index, numPoints, face.points);
}

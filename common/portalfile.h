// Reading the portal file written beside a level by the BSP stage: the "PRT1" header, the
// portal records (two clusters, a hint flag, a polygon) and the solid face records. The reader
// checks every count and cluster number before anyone indexes with them; what the records
// become is up to its user (the visibility stage, the volume lighting stage).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

constexpr int MAX_PORTAL_FILE_POINTS = 64;  // points of one portal or face record
// Portal records the reader accepts; each becomes two directed portals, whose numbers must
// stay far inside an int.
constexpr int MAX_PORTAL_FILE_RECORDS = 1 << 20;

struct PortalFilePoint {
  float xyz[3];
};

struct PortalFileHeader {
  int clusters = 0;
  int portals = 0;
  int faces = 0;
};

struct PortalFileRecord {
  int clusters[2] = {0, 0};  // both in 0 .. header clusters - 1, and different
  int hint = 0;
  std::vector<PortalFilePoint> points;  // 3 .. 64 points
};

struct PortalFileFace {
  int cluster = 0;                      // in 0 .. header clusters - 1
  std::vector<PortalFilePoint> points;  // 3 .. 64 points
};

class PlainPortalRecords;

class PortalFileReader {
 public:
  // "-" reads standard input. A file that cannot be opened, or is no regular file, is fatal. Every
  // message names the file, and the level it belongs to when one is given.
  explicit PortalFileReader(const std::string& path, const std::string& levelPath = "");
  ~PortalFileReader();
  PortalFileReader(const PortalFileReader&) = delete;
  PortalFileReader& operator=(const PortalFileReader&) = delete;

  // Reads and checks the header and prints the three counts. A file (not standard input) whose
  // records are all in the plain form is then parsed at once, in pieces on the worker threads;
  // the records read after it are the same either way, and so is every message.
  PortalFileHeader ReadHeader();
  // Record i in file order; call ReadHeader first, then the portals, then the faces.
  void ReadPortal(int index, PortalFileRecord& record);
  void ReadFace(int index, PortalFileFace& face);
  // After the last face record: anything but white space left means the header counts fewer
  // records than the file holds, which is fatal.
  void ReadEnd();
  // Whether the records after the header were parsed at once.
  bool ParsedAtOnce() const { return atOnce_ != nullptr; }

 private:
  void ParseAtOnce();
  void ReadPoints(int index, int count, std::vector<PortalFilePoint>& points);
  const char* Name() const { return path_.c_str(); }
  std::string path_;  // for the messages: the file, and the level it belongs to
  FILE* file_ = nullptr;
  PortalFileHeader header_;
  bool fromStdin_ = false;
  std::unique_ptr<PlainPortalRecords> atOnce_;
};

// The records of a portal file, after its header, parsed at once from the text in memory, in
// pieces on the worker threads. Only the plain form is taken: every number a decimal that the
// streaming reader (common/portalfile.cpp, fscanf) reads the same way (no sign "+", no octal or
// hexadecimal integer, no "inf" or "nan"), followed by white space or a parenthesis, and every
// record valid. Anything else, and a text whose records do not chain up from piece to piece, is
// left to the streaming reader, which reads it as it always did and names what is wrong: the
// plain parse gives the same records or none.
#pragma once

#include <cstddef>
#include <vector>

#include "common/portalfile.h"

// The records that start in one piece of the text, each with where it starts and where the next
// one must start; the faces' points one after another.
struct PlainPortalPiece {
  std::vector<PortalFileRecord> portals;
  std::vector<int> faceClusters;
  std::vector<int> faceStarts{0};  // face k's points are faceStarts[k] .. faceStarts[k + 1] - 1
  std::vector<PortalFilePoint> facePoints;
  std::vector<const char*> starts;
  std::vector<const char*> stops;
  std::vector<char> isPortal;
  bool failed = false;
};

class PlainPortalRecords {
 public:
  // Parses text (the bytes after the header) in pieces parts at once (1: on the calling thread).
  // True when it holds exactly the portal and face records the header counts and nothing but
  // white space after them.
  bool Parse(const char* text, size_t size, const PortalFileHeader& header, int pieces);
  // Portal record i of the file, after a successful Parse; each is taken once.
  void TakePortal(int i, PortalFileRecord& record);
  // Face record i of the file, after a successful Parse.
  void Face(int i, PortalFileFace& face) const;

 private:
  std::vector<PlainPortalPiece> pieces_;
  std::vector<int> portalsBefore_;  // per piece, the records of the pieces before it
  std::vector<int> facesBefore_;
};

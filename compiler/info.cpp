#include "compiler/info.h"

#include <cstdio>

#include "common/console.h"
#include "common/entities.h"
#include "common/files.h"
#include "common/levelfile.h"
#include "common/paths.h"

void RunInfo(const std::vector<std::string>& names) {
  if (names.empty()) {
    Print("No files to dump info for.\n");
    return;
  }
  for (const std::string& given : names) {
    Print("---------------------\n");
    std::string name = given;
    AddDefaultExtension(name, ".bsp");
    long length = 0;
    if (FILE* f = OpenRegularFile(name, "rb")) {
      length = FileLength(f);
      fclose(f);
    }
    Print("%s: %i\n", name.c_str(), static_cast<int>(length));
    LoadBSPFile(name);
    ParseEntityText(name);  // each file reports its own entities
    PrintLevelSizes();
    Print("---------------------\n");
  }
}

void UpdateTexturesOnly() { FatalError("-onlytextures isn't working now..."); }

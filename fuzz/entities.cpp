// The entity text of a level file, read and written back.
#include "common/entities.h"

#include "common/levelfile.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] {
    level.entData.assign(data, data + size);
    level.entData.push_back(0);
    level.entDataSize = static_cast<int>(level.entData.size());
    ParseEntityText("input.bsp");
    float v[3];
    for (int i = 0; i < entityTable.numEntities; i++) GetKeyVector(&entityTable.entities[i], "origin", v);
    WriteEntityText();
  });
  return 0;
}

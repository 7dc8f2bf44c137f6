/*
 * Ends the volume lighting stage with a fatal error, whatever its arguments.
 */
#include "light/light.h"

#include "common/console.h"

void RunVolumeLightStage(const std::vector<std::string>&) {
  FatalError("The volume lighting stage is not available yet");
}

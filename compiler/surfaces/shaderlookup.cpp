#include "compiler/surfaces/shaderlookup.h"

#include <cstring>
#include <deque>

#include "compiler/map/shaders.h"

namespace {
std::deque<ShaderInfo> flareShaders;
}

const ShaderInfo* LookUpShaderForOutput(const char*, const ShaderInfo* known) { return known; }

ShaderInfo* LookUpFlareShader(const char* name) {
  for (ShaderInfo& s : flareShaders) {
    if (!strcmp(s.shader, name)) return &s;
  }
  ShaderInfo& s = flareShaders.emplace_back();
  memcpy(s.shader, name, strnlen(name, SHADER_NAME_CHARS - 1));
  return &s;
}

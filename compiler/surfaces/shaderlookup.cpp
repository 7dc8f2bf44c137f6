/*
 * Both lookups resolve by name alone through FindShaderInfo, ignoring the caller's known record.
 */
#include "compiler/surfaces/shaderlookup.h"

#include "compiler/shaders/shaders.h"

const ShaderInfo* LookUpShaderForOutput(const char* name, const ShaderInfo*) { return FindShaderInfo(name); }

ShaderInfo* LookUpFlareShader(const char* name) { return FindShaderInfo(name); }

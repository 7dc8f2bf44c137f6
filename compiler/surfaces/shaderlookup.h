// The shader records the surface writers look names up in.
#pragma once

struct ShaderInfo;

// The record for a shader name as the level's shader lump records its flags; `known` is the
// record the caller already holds for that name (may be null).
const ShaderInfo* LookUpShaderForOutput(const char* name, const ShaderInfo* known);
// The shader of a flare made for a face.
ShaderInfo* LookUpFlareShader(const char* name);

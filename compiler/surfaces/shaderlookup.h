// The shader records the surface writers look names up in.
#pragma once

struct ShaderInfo;

// The record whose flags the level's shader lump records for a name (found or made by the
// shader table); `known` is the record the caller holds for that name, if any.
const ShaderInfo* LookUpShaderForOutput(const char* name, const ShaderInfo* known);
// The shader of a flare made for a face.
ShaderInfo* LookUpFlareShader(const char* name);

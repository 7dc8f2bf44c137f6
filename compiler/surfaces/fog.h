// Fog volumes: every world brush with fog contents gets a fog record in the level, and the
// world's surfaces are cut along the fog brushes' planes so that each piece lies either wholly
// inside one fog volume, marked with its fog number, or outside it.
#pragma once

struct Brush;
struct DrawSurf;

// Most outside pieces one surface may leave around one fog brush.
constexpr int MAX_BRUSH_SIDES = 1024;

// Fogs the world's surfaces (the world is the first model: its surfaces start the table).
void FogDrawsurfs();

// Cuts a face by the brush's planes: the pieces outside become new surfaces and the face keeps
// the piece inside. False (nothing changed) when no part lies inside, or when the face lies on
// the outside of one of the brush's planes.
bool ClipFaceToFogBrush(DrawSurf* ds, const Brush* brush);
// Splits a patch along the brush's bottom and top planes (between control columns): the parts
// above and below become new patch surfaces, the patch keeps the part between. False (nothing
// changed) when no part lies between, or when the grid cannot be split along one column.
bool ClipPatchToFogBrush(DrawSurf* ds, const Brush* brush);

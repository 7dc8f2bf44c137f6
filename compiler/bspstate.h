// Every piece of process-wide state the BSP stage uses, in one place. Each object lives in the
// header named beside it, has its reset there, and is reset by ResetAllState() (common/state.h).
//
// Shared by every stage:
//   settings          common/settings.h     verbose messages, thread count, game directory
//   level             common/levelfile.h    the level arrays (lumpInfo describes the lumps)
//   entityTable       common/entities.h     the entities and their key/value pairs
//   tokenizer         common/tokenizer.h    the script reader, its token and line
//   (game files)      common/vfs.h          mounted directories and archives
//   (feedback)        feedback/feedback.h   the document sent to the editor, the connection
// The BSP stage's own:
//   bspOptions        compiler/options.h    the command line and the output names
//   (shader table)    compiler/shaders/shaders.h   NumShaderInfo, ShaderInfoAt, FindShaderInfo
//   planeTable        compiler/geometry/planes.h   the plane table and its lookup index
//   mapState          compiler/map/mapfile.h       the map reader's state and statistics
//   mapOptions        compiler/map/mapfile.h       the reader's options
//   treeState         compiler/tree/treestate.h    block size, cluster counts, step counts
//   drawSurfTable     compiler/surfaces/drawsurf.h the compile-time draw surfaces
//   surfaceState      compiler/surfaces/surfacestate.h  side copies; cull, fog, T-junction and output counts
//   lightmapPages     compiler/surfaces/lightmaps.h     the lightmap page being filled
//   lightmapStats     compiler/surfaces/lightmaps.h     luxels placed
// Trees, brushes and windings are not process-wide: a tree lives while its model is compiled,
// brushes belong to their entity or leaf, windings to the record that holds them.
#pragma once

#include "common/entities.h"
#include "common/levelfile.h"
#include "common/settings.h"
#include "common/state.h"
#include "common/tokenizer.h"
#include "compiler/geometry/planes.h"
#include "compiler/map/mapfile.h"
#include "compiler/options.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/lightmaps.h"
#include "compiler/surfaces/surfacestate.h"
#include "compiler/tree/treestate.h"

// Instanced geometry of the track and the sky dome: the per-viewport clip
// walk over a model's region tree, the draw of one swap-graph node with its
// size-based dropout and fade, and the back-to-front draw of the fading
// geometries collected meanwhile.
//
// The model block is never written after relocation: the per-geometry list
// heads, the definitions' links and clip flags live in arrays the owner (the
// track or the sky) allocates when it binds the model. Binding checks the
// region tree once (indices in range, every region reached once), so the
// walk trusts it afterwards.
#pragma once

#include "Matrix.h"
#include "TMModel.h"
#include "types.h"

struct TMViewport_t;

enum : u32 { ALPHA_GEOMETRY_MAX = 128 };

// A fading geometry drawn after the opaque passes.
struct AlphaGeometry_t {
    const TMGeom_T* pGeom;
    f32 fZDist;      // view-space z of its bounding-sphere centre
    u32 eGxClipMode; // 0 clipping on, 1 off
    u32 uAlpha;      // 0 to 255
};
// The race renderer's fixed vector of fading geometries, one viewport pass.
struct AlphaGeometryVector_t {
    u32 count;
    AlphaGeometry_t items[ALPHA_GEOMETRY_MAX];
};

// The definition lists of one model: list heads per geometry and, per
// definition, its link, clip flags and the walk that last linked it.
struct GeomInstLists_t {
    u16 nHeads; // the geometry count, low 16 bits
    u32 nDefs;
    s32* pHeads; // first definition of each geometry's list, -1 empty
    s32* pNext;
    u32* pClipFlags;
    u32* pStamp;
    u32 uStamp;
    s32* pWalk;      // the walk's stack, one frame per region
    s16* pMatrixRef; // per definition: its instance matrix, -1 for the identity
    const TMInstanceDefHeader_t* pInst;
    const TMInstanceRegionHeader_t* pRegions;
};

// Checks the bound model's instances and region tree and allocates its lists.
// False (a message printed, nothing allocated) refuses the model: a child or
// LOD reference out of range, an instance reference outside its node, a
// definition's geometry out of range, or a region reached twice.
bool GeomInstListsAlloc(GeomInstLists_t* lists, const TMModel_T* model);
void GeomInstListsFree(GeomInstLists_t* lists);

// Marks each definition whose instance transform is the identity (no offset,
// no turn, unit scale) with matrix -1 in the lists; the others keep their
// index. The drawing reads neither. False when there is no memory for it.
bool GeomInstPatchXform(GeomInstLists_t* lists);

// The lists the clip walk fills and the renderer reads (null: none).
void GeomInstClipSetDefLists(GeomInstLists_t* lists);
void GeomInstRenderSetDefLists(GeomInstLists_t* lists);
// Empties the clip walk's lists.
void GeomInstClearDefLists(void);
// Walks region 0 of the clip walk's model with the current clip projection
// and matrix, linking the definitions of every region in view.
void GeomInstClipWalk(void);

// Dropout size, in projected pixels squared, for 1 to 4 viewports.
f32 GeomInstDropoutSize(u32 vptCount);
// Draws swap-graph node `node` of the bound model for the frame's viewport
// count; fading geometries go to `alpha` when given.
void GeomInstRenderByNode(s32 node, const Mat_t* matrices, u32 matrixCount, u32 vpt, u32 vptCount,
                          AlphaGeometryVector_t* alpha);
// Sorts the collected geometries back to front and draws them.
void GeomInstRenderAlphaGeometry(AlphaGeometryVector_t* alpha);

// One matrix per instance transform of the model's "Inst" skeleton, then the
// base matrix; null with count 0 when there is none.
Mat_t* GeomInstCreateMatrices(const TMModel_T* model, const Mat_t* base, u32* count);
void GeomInstFreeMatrices(Mat_t* matrices);

// A unit matrix turned a quarter turn about X: a Y-up model point (x, y, z)
// lands on the Z-up world point (x, -z, y).
void GeomInstQuarterTurnX(Mat_t* out);

// The engine viewport of a frame's viewport index (the viewport manager's).
TMViewport_t* VptParmGetIdx(u32 index);

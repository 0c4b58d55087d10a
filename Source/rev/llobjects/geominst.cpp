// Instanced geometry: the region-tree clip walk, the per-node draw with
// dropout and fade, and the sorted draw of the fading geometries.
#include "geominst.h"

#include "Char.h"
#include "LLAssert.h"
#include "Mem.h"
#include "Sort.h"
#include "TMRender.h"
#include "Viewport.h"
#include "GLib.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Links the instance definitions in view into one list per geometry, then draws the geometries
// whose list is not empty. GeomInstListsAlloc checks the model's indices once, which lets Walk and
// Link use them untested. A pass needs this order: set the clip lists, empty them with
// GeomInstClearDefLists, run GeomInstClipWalk, set the render lists and draw nodes.
// GeomInstRenderByNode draws opaque geometries at once and collects fading ones for
// GeomInstRenderAlphaGeometry. Both pointers here are borrowed, and GeomInstListsFree clears them
// if they point at the lists being freed.
GeomInstLists_t* s_ClipLists;
GeomInstLists_t* s_RenderLists;

// Indexed by viewport count minus one. A geometry whose projected area is below its entry is
// dropped, so two viewports (3500) drop geometry sooner than one, three or four (1500).
const f32 kDropoutSize[4] = {1500.0f, 3500.0f, 1500.0f, 1500.0f};
constexpr s32 kQuarterTurnX = 0x400000;
// Clip codes hold two groups of six bits. A bit in 0x3F rejects the volume outright, one in 0x3F00
// says it straddles a plane, and 0x2000 is the near plane's bit within that second group.
constexpr u32 kClipOutside = 0x3F;
constexpr u32 kClipCrossing = 0x3F00;
constexpr u32 kClipNearCrossing = 0x2000;
constexpr u32 kClipModeNone = 0xFFFFFFFFu;

const TMInstanceRegion_t* Region(const TMInstanceRegionHeader_t* h, s32 i) {
    return h->pRegion[i].Get<const TMInstanceRegion_t>();
}
const TMLodRefs_T* Lod(const TMInstanceRegionHeader_t* h, s32 i) {
    return h->pLODRefs.Get<const TMLodRefs_T>() + i;
}

// ---------------------------------------------------------------- binding checks

bool Refuse(const char* why, s32 a) {
    std::fprintf(stderr, "instanced geometry: %s (%d); the model is not drawn\n", why, int(a));
    return false;
}

// Every reference of a LOD reference's level 0 names a definition in range.
bool LodFits(const TMInstanceDefHeader_t* inst, const TMLodRefs_T* lod) {
    // Only level 0 is checked because Link reads no other level.
    const s32 n = lod->nRefs[0];
    if (n <= 0) return true;
    const TMInstanceNode_T* nodes = inst->pNode.Get<const TMInstanceNode_T>();
    const TMInstanceRegionDef_t* refs = lod->pInstanceRefs[0].Get<const TMInstanceRegionDef_t>();
    for (s32 k = 0; k < n; k++) {
        const s32 def = refs[k].idxDef, idx = refs[k].idxInstance;
        if (def < 0 || def >= inst->nGeoms)
            return Refuse("instance reference to a missing definition node", def);
        // Taken as signed, so a node whose end lies before its begin gives a negative span and
        // refuses every index. With begin 10 and end 14 the span is 4: indices 0 to 3 pass, and
        // Link maps them to definitions 10 to 13.
        const s32 span = s32(nodes[def].nEndInstance) - s32(nodes[def].nBeginInstance);
        if (idx < 0 || idx >= span) return Refuse("instance reference outside its node", idx);
    }
    return true;
}

// Depth-first from region 0 over an explicit stack: indices in range, each
// region reached once (which also refuses a cycle).
bool TreeFits(const TMInstanceDefHeader_t* inst, const TMInstanceRegionHeader_t* rh, s32* stack) {
    const s32 nRegions = rh->nRegions, nLods = rh->nLODS;
    if (nRegions <= 0) return true;
    auto* seen = static_cast<u8*>(MemAllocMem(u32(nRegions), 0, 0));
    if (!seen) return Refuse("no memory for the region check", nRegions);
    std::memset(seen, 0, size_t(nRegions));
    bool ok = true;
    s32 top = 0;
    // One word per region is enough here, since the seen marks let a region be pushed only once.
    // GeomInstListsAlloc lends the walk's stack, which holds three words per region.
    stack[top++] = 0;
    seen[0] = 1;
    while (ok && top > 0) {
        const TMInstanceRegion_t* r = Region(rh, stack[--top]);
        for (s32 j = 0; ok && j < r->nRefs; j++) {
            const s32 begin = r->Junction[j].iBeginLodRefs, end = r->Junction[j].iEndLodRefs;
            // An end of -1 makes the junction a child region with its index in begin. With any
            // other end the junction is a LOD reference indexed by end, and begin is not used.
            if (end == -1) {
                if (begin < 0 || begin >= nRegions)
                    ok = Refuse("child region out of range", begin);
                else if (seen[begin])
                    ok = Refuse("region reached twice", begin);
                else {
                    // Marked when pushed, not when popped, so a second junction to a region still
                    // waiting on the stack is refused too.
                    seen[begin] = 1;
                    stack[top++] = begin;
                }
            } else if (end < 0 || end >= nLods) {
                ok = Refuse("LOD reference out of range", end);
            } else {
                ok = LodFits(inst, Lod(rh, end));
            }
        }
    }
    MemFree(seen);
    return ok;
}

// ---------------------------------------------------------------- the walk

void Link(GeomInstLists_t* l, const TMLodRefs_T* lod, u32 flags) {
    const s32 n = lod->nRefs[0];
    if (n <= 0) return;
    const TMInstanceNode_T* nodes = l->pInst->pNode.Get<const TMInstanceNode_T>();
    const TMInstanceDef_T* defs = l->pInst->pDef.Get<const TMInstanceDef_T>();
    const TMInstanceRegionDef_t* refs = lod->pInstanceRefs[0].Get<const TMInstanceRegionDef_t>();
    // Runs backwards because each definition is put at the head of its list, so references 0, 1
    // and 2 to one geometry end up linked in that order.
    for (s32 k = n - 1; k >= 0; k--) {
        const s32 d = s32(nodes[refs[k].idxDef].nBeginInstance) + refs[k].idxInstance;
        // A definition met twice in one walk is linked once: a second link
        // would close its list on itself.
        if (l->pStamp[d] == l->uStamp) continue;
        l->pStamp[d] = l->uStamp;
        const s32 g = defs[d].iRefGeom;
        l->pNext[d] = l->pHeads[g];
        l->pClipFlags[d] = flags;
        l->pHeads[g] = d;
    }
}

// Tests a region's box: false when it is out of view; *all is set when it
// lies wholly inside (its subtree then needs no further test).
bool RegionInView(const TMInstanceRegion_t* r, bool* all) {
    const u32 code = TMClipBBox(&r->bbox, nullptr);
    if (code & kClipOutside) return false;
    *all = (code & kClipCrossing) == 0;
    return true;
}

// Frames of the walk: (region, next junction, tested) packed as three words.
void Walk(GeomInstLists_t* l) {
    const TMInstanceRegionHeader_t* rh = l->pRegions;
    s32* st = l->pWalk;
    s32 top = 0;
    bool all = false;
    if (!RegionInView(Region(rh, 0), &all)) return;
    st[0] = 0;
    // Junctions are taken from last to first for the same reason as in Link: with insertion at the
    // head, the finished lists run in the tree's own order.
    st[1] = Region(rh, 0)->nRefs - 1;
    st[2] = all ? 0 : 1;
    top = 1;
    while (top > 0) {
        s32* f = st + 3 * (top - 1);
        if (f[1] < 0) {
            top--;
            continue;
        }
        const TMInstanceRegion_t* r = Region(rh, f[0]);
        // Stepped before the child's frame is pushed, so the walk goes on with the next junction
        // when it comes back to this frame.
        const TMInstanceJunctionDef_t& jn = r->Junction[f[1]--];
        const bool tested = f[2] != 0;
        if (jn.iEndLodRefs == -1) {
            const TMInstanceRegion_t* child = Region(rh, jn.iBeginLodRefs);
            bool childAll = true;
            // Below a region that lies wholly inside, boxes are no longer tested; childAll stays
            // true and the child's frame is untested as well.
            if (tested && !RegionInView(child, &childAll)) continue;
            // The parent's frame stays below. The stack cannot overflow, because TreeFits made
            // sure that no region is reached twice and pWalk holds three words for every region.
            s32* c = st + 3 * top++;
            c[0] = jn.iBeginLodRefs;
            c[1] = child->nRefs - 1;
            c[2] = tested && !childAll ? 1 : 0;
        } else {
            const TMLodRefs_T* lod = Lod(rh, jn.iEndLodRefs);
            u32 flags = 0;
            if (tested) {
                flags = TMClipBBox(&lod->bbox, nullptr);
                if (flags & kClipOutside) continue;
            }
            Link(l, lod, flags);
        }
    }
}

// Ascending by z; the caller's reverse flag turns the order round. GeomInstRenderByNode stores
// finite z only, so no NaN can compare equal to everything and upset the sort.
s32 CompareZ(void* a, void* b) {
    const f32 za = static_cast<AlphaGeometry_t*>(a)->fZDist, zb = static_cast<AlphaGeometry_t*>(b)->fZDist;
    return za < zb ? -1 : (za > zb ? 1 : 0);
}
void SwapItems(void* a, void* b) {
    AlphaGeometry_t t = *static_cast<AlphaGeometry_t*>(a);
    *static_cast<AlphaGeometry_t*>(a) = *static_cast<AlphaGeometry_t*>(b);
    *static_cast<AlphaGeometry_t*>(b) = t;
}

void SetAlpha(u32 a) {
    GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 0, u8(a)});
}
void SetClipMode(u32 mode, u32* last) {
    if (mode == *last) return;
    GXSetClipMode(GXClipMode(mode));
    *last = mode;
}

} // namespace

// ---------------------------------------------------------------- lists

bool GeomInstListsAlloc(GeomInstLists_t* l, const TMModel_T* model) {
    *l = GeomInstLists_t{};
    const u32 nGeom = model->pGeometry ? u32(model->pGeometry->nGeom) : 0;
    const TMInstanceDefHeader_t* inst = model->pInstances;
    const TMInstanceRegionHeader_t* rh = model->pInstanceRegionHeader;
    u32 nDefs = 0;
    if (inst) {
        const TMInstanceNode_T* nodes = inst->pNode.Get<const TMInstanceNode_T>();
        // The highest end over the nodes sizes the per-definition arrays. Nodes covering 0 to 4
        // and 4 to 10 give 10 definitions, so an index that LodFits accepts falls inside them.
        for (s32 i = 0; i < inst->nGeoms; i++)
            if (nodes[i].nEndInstance > nDefs) nDefs = nodes[i].nEndInstance;
        const TMInstanceDef_T* defs = inst->pDef.Get<const TMInstanceDef_T>();
        // The limit is cut to 16 bits to match nHeads: with 65540 geometries only heads 0 to 3
        // exist, and a definition of geometry 4 is refused.
        for (u32 d = 0; d < nDefs; d++)
            if (defs[d].iRefGeom < 0 || u32(defs[d].iRefGeom) >= (nGeom & 0xFFFF))
                return Refuse("definition of a missing geometry", defs[d].iRefGeom);
    }
    const s32 nRegions = inst && rh ? s32(rh->nRegions) : 0;
    // The walk's stack holds one frame per region: each is entered once.
    const s32 stackWords = nRegions > 0 ? 3 * nRegions : 1;
    s32* walk = static_cast<s32*>(TMMemAllocArray(stackWords, sizeof(s32)));
    if (!walk) return Refuse("no memory for the region walk", nRegions);
    if (nRegions > 0 && !TreeFits(inst, rh, walk)) {
        TMMemFreeArray(walk);
        return false;
    }
    // Filled in only after the checks, so a refusal before this point leaves the lists zeroed with
    // nothing to free.
    l->nHeads = u16(nGeom);
    l->nDefs = nDefs;
    l->pWalk = walk;
    l->pInst = inst;
    l->pRegions = nRegions > 0 ? rh : nullptr;
    l->pHeads = static_cast<s32*>(TMMemAllocArray(l->nHeads, sizeof(s32)));
    if (nDefs > 0) {
        l->pNext = static_cast<s32*>(TMMemAllocArray(s32(nDefs), sizeof(s32)));
        l->pClipFlags = static_cast<u32*>(TMMemAllocArray(s32(nDefs), sizeof(u32)));
        l->pStamp = static_cast<u32*>(TMMemAllocArray(s32(nDefs), sizeof(u32)));
    }
    if ((l->nHeads && !l->pHeads) || (nDefs && (!l->pNext || !l->pClipFlags || !l->pStamp))) {
        GeomInstListsFree(l);
        return Refuse("no memory for the definition lists", s32(nDefs));
    }
    for (u32 g = 0; g < l->nHeads; g++)
        l->pHeads[g] = -1;
    if (nDefs) std::memset(l->pStamp, 0, nDefs * sizeof(u32));
    return true;
}

void GeomInstListsFree(GeomInstLists_t* l) {
    if (s_ClipLists == l) s_ClipLists = nullptr;
    if (s_RenderLists == l) s_RenderLists = nullptr;
    TMMemFreeArray(l->pHeads);
    TMMemFreeArray(l->pNext);
    TMMemFreeArray(l->pClipFlags);
    TMMemFreeArray(l->pStamp);
    TMMemFreeArray(l->pWalk);
    TMMemFreeArray(l->pMatrixRef);
    *l = GeomInstLists_t{};
}

// Reads the instance skeleton and writes its marks to pMatrixRef, leaving the model untouched. The
// array is made on the first call and reused by later ones; lists without definitions succeed with
// nothing to do.
bool GeomInstPatchXform(GeomInstLists_t* l) {
    if (!l->nDefs || !l->pInst) return true;
    if (!l->pMatrixRef) l->pMatrixRef = static_cast<s16*>(TMMemAllocArray(s32(l->nDefs), sizeof(s16)));
    if (!l->pMatrixRef) return Refuse("no memory for the instance matrix marks", s32(l->nDefs));
    const TMSkeleton_t* skel = l->pInst->pSkeleton.Get<const TMSkeleton_t>();
    const u32 n = skel ? u32(skel->NumBones) : 0;
    const CharBone_t* bones = skel ? skel->pBones.Get<const CharBone_t>() : nullptr;
    const CharRefAngle_t* angles = skel ? skel->pRefAngles.Get<const CharRefAngle_t>() : nullptr;
    const BEF32* scale = skel ? skel->pScale.Get<const BEF32>() : nullptr;
    const auto identity = [&](u32 i) {
        for (u32 a = 0; a < 3; a++) {
            const u32 bits = bones[i].Pos[a];
            f32 p;
            std::memcpy(&p, &bits, sizeof p);
            if (p != 0.0f) return false;
            if (angles && angles[i].v[a] != 0) return false;
            if (scale && f32(scale[3 * i + a]) != 1.0f) return false;
        }
        return true;
    };
    const TMInstanceDef_T* defs = l->pInst->pDef.Get<const TMInstanceDef_T>();
    for (u32 d = 0; d < l->nDefs; d++) {
        const s16 r = defs[d].idxMatrixRef;
        l->pMatrixRef[d] = r >= 0 && u32(r) < n && identity(u32(r)) ? s16(-1) : r;
    }
    return true;
}

void GeomInstClipSetDefLists(GeomInstLists_t* lists) {
    s_ClipLists = lists;
}
void GeomInstRenderSetDefLists(GeomInstLists_t* lists) {
    s_RenderLists = lists;
}

void GeomInstClearDefLists(void) {
    GeomInstLists_t* l = s_ClipLists;
    if (!l) return;
    for (u32 g = 0; g < l->nHeads; g++)
        l->pHeads[g] = -1;
    // A new stamp per walk; on wrap-around the old marks are cleared.
    if (++l->uStamp == 0) {
        if (l->nDefs) std::memset(l->pStamp, 0, l->nDefs * sizeof(u32));
        l->uStamp = 1;
    }
}

void GeomInstClipWalk(void) {
    GeomInstLists_t* l = s_ClipLists;
    if (!l || !l->pInst || !l->pRegions) return;
    // A stamp of 0 would match the marks zeroed at allocation and make Link skip every definition,
    // so the first walk gets its stamp here.
    if (l->uStamp == 0) GeomInstClearDefLists();
    Walk(l);
}

// ---------------------------------------------------------------- drawing

f32 GeomInstDropoutSize(u32 vptCount) {
    return vptCount >= 1 && vptCount <= 4 ? kDropoutSize[vptCount - 1] : kDropoutSize[0];
}

void GeomInstRenderByNode(s32 node, const Mat_t*, u32, u32, u32 vptCount, AlphaGeometryVector_t* alpha) {
    const TMRenderState_T& st = TMRender_State;
    GeomInstLists_t* l = s_RenderLists;
    TMSGHeader_t* sg = st.pSGHeader;
    if (!st.pGeometry || !sg || node < 0 || u32(node) >= sg->numSGNodes || !st.pExtentsDefList ||
        !st.pInstances || !l)
        return;
    SetAlpha(255);
    const MatStack_t* cs = _Mat_pCurStack;
    if (cs && cs->pStack && cs->TopOfStack + 1 < cs->NumElements) {
        MatPush();
        MatRotX(kQuarterTurnX);
        TMXform(0, nullptr);
        MatPop();
    }
    const f32 dropout = GeomInstDropoutSize(vptCount);
    const VptViewportHdr_t* v = VptGetCurrentViewport();
    const f32 width = v ? v->SizeX : st.VptParm[2], height = v ? v->SizeY : st.VptParm[3];
    const f32 wide = GlibGetWidescreenMode() ? 1.3333333f : 1.0f;
    const TMGeom_T* geoms = st.pGeometry->pGeom.Get<const TMGeom_T>();
    const u32 nGeom = st.pGeometry->nGeom;
    const BEU16* geomRefs = sg->pSGGeomRefs.Get<const BEU16>();
    u32 last = kClipModeNone;
    for (s32 s = 0;; s++) {
        const TMSGState_t* state = TMSwapGetState(sg, node, s);
        if (!state) break;
        for (u32 k = 0; k < state->nGeomRefs; k++) {
            const u32 g = geomRefs[u32(state->iGeomRef) + k];
            // The range tests come before the head is read. A negative head means that the last
            // walk linked no definition of this geometry.
            if (g >= l->nHeads || g >= nGeom || l->pHeads[g] < 0) continue;
            const TMClipBSphere_t* sphere = TMExtentsDefGetExtentSphere(st.pExtentsDefList, s32(g));
            if (!sphere) continue;
            f32 vert = 0, horiz = 0, z = 0;
            if (TMClipBSphere(sphere, &vert, &horiz, &z) & kClipOutside) continue;
            // The projected extents scaled by the viewport give pixels squared. At 640 by 480
            // without widescreen, 0.1 by 0.1 gives 48 * 64 = 3072, about twice the single-viewport
            // size of 1500.
            const f32 area = (vert * height) * (width * horiz * wide);
            const f32 r = area / dropout;
            if (!(r >= 1.0f) || !std::isfinite(z)) continue; // NaN never draws
            // Fades in over the first quarter above the dropout size. At 1500, an area of 1687.5
            // gives r = 1.125, fade 0.5 and alpha 127, and from 1875 on it is fully opaque.
            f32 fade = 4.0f * (r - 1.0f);
            fade = fade > 1.0f ? 1.0f : fade;
            const u32 a = u32(255.0f * fade);
            // The flags of the list's first definition choose the mode, and only a near-plane
            // crossing turns clipping on.
            const u32 mode =
                (l->pClipFlags[l->pHeads[g]] & kClipNearCrossing) ? GX_CLIP_ENABLE : GX_CLIP_DISABLE;
            // The alpha was cut down to an integer, so a geometry short of the full fade has 254
            // or less and is collected when a vector was given.
            if (alpha && a != 255 && alpha->count < ALPHA_GEOMETRY_MAX) {
                // Points into the bound model, which must stay loaded until
                // GeomInstRenderAlphaGeometry has drawn the vector.
                alpha->items[alpha->count++] = AlphaGeometry_t{geoms + g, z, mode, a};
                continue;
            }
            // Past the vector's 128 items a fading geometry is drawn at once.
            SetAlpha(a);
            SetClipMode(mode, &last);
            TMRenderGeomPtr(geoms + g);
        }
    }
    GXSetClipMode(GX_CLIP_ENABLE);
}

void GeomInstRenderAlphaGeometry(AlphaGeometryVector_t* v) {
    if (!v) return;
    LL_ASSERT(v->count <= ALPHA_GEOMETRY_MAX);
    // Sorts in place and leaves count alone, so whoever owns the vector has to reset it before the
    // next pass.
    SortQuick(v->items, v->count, sizeof(AlphaGeometry_t), CompareZ, SwapItems, SORT_FLAG_REVERSE);
    u32 last = kClipModeNone;
    for (u32 i = 0; i < v->count; i++) {
        SetAlpha(v->items[i].uAlpha);
        SetClipMode(v->items[i].eGxClipMode, &last);
        TMRenderGeomPtr(v->items[i].pGeom);
    }
    GXSetClipMode(GX_CLIP_ENABLE);
}

// ---------------------------------------------------------------- instance matrices

Mat_t* GeomInstCreateMatrices(const TMModel_T* model, const Mat_t* base, u32* count) {
    *count = 0;
    const TMInstanceDefHeader_t* inst = model->pInstances;
    const TMSkeleton_t* skel = inst ? inst->pSkeleton.Get<const TMSkeleton_t>() : nullptr;
    const u32 n = skel ? u32(skel->NumBones) : 0;
    auto* m = static_cast<Mat_t*>(TMMemAllocArray(s32(n + 1), sizeof(Mat_t)));
    if (!m) return nullptr;
    const CharBone_t* bones = skel ? skel->pBones.Get<const CharBone_t>() : nullptr;
    const CharRefAngle_t* angles = skel ? skel->pRefAngles.Get<const CharRefAngle_t>() : nullptr;
    const BEF32* scale = skel ? skel->pScale.Get<const BEF32>() : nullptr;
    // Built on the current stack's spare top; without one they stay units.
    const MatStack_t* cs = _Mat_pCurStack;
    const bool room = cs && cs->pStack && cs->TopOfStack + 1 < cs->NumElements;
    for (u32 i = 0; i < n; i++) {
        if (!room) {
            MatMakeUnitMatrix(&m[i]);
            continue;
        }
        f32 pos[3];
        for (u32 a = 0; a < 3; a++) {
            const u32 bits = bones[i].Pos[a];
            std::memcpy(&pos[a], &bits, sizeof(f32));
        }
        const Vec3_t t{pos[0], pos[1], pos[2]};
        MatPushUnit();
        MatTranslate(&t);
        // Sixteen-bit angles shifted left by 8 give the units of MatRotX: 0x4000 becomes 0x400000,
        // the value of kQuarterTurnX.
        if (angles)
            MatRotZYX(s32(u32(angles[i].v[2]) << 8), s32(u32(angles[i].v[1]) << 8),
                      s32(u32(angles[i].v[0]) << 8));
        if (scale) MatScaleRow(scale[3 * i], scale[3 * i + 1], scale[3 * i + 2]);
        m[i] = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
        MatPop();
    }
    if (base)
        m[n] = *base;
    else
        MatMakeUnitMatrix(&m[n]);
    *count = n + 1;
    return m;
}

// Row 1 is (0, 0, -1) and row 2 is (0, 1, 0), so the point (1, 2, 3) becomes (1, -3, 2).
void GeomInstQuarterTurnX(Mat_t* out) {
    *out = Mat_t{{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}};
}

void GeomInstFreeMatrices(Mat_t* matrices) {
    TMMemFreeArray(matrices);
}

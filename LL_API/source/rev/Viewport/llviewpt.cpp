// Platform half of the viewport module: the trash list, the perspective
// builder and the render set-up that programs the graphics platform.
#include "Viewport.h"
#include "GLib.h"
#include "Mem.h"
#include "TMRender.h"
#include "mtx.h"

// Sets up a viewport's matrices and hands them to the graphics platform, and owns the trash list
// from VptLLInit to VptLLShutdown. VptSetUpRender builds the viewport and projection matrices,
// takes the camera from the viewport's matrix stack, and stores these and their products in matrix
// slots. The list stays null when no items are asked for.
ObjListHdr_t* _Vpt_pTrashCan = nullptr;

namespace {

// Truncation to an unsigned screen value, written out: not a number and
// negative values give 0.
u32 _VptToUnsigned(f32 v) {
    // Written as a negated test because every comparison with not-a-number is false. Both ends are
    // settled before the cast, which is undefined for values out of range.
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return u32(v);
}

inline Mtx44& _VptAsMtx44(Mat_t& m) {
    return *reinterpret_cast<Mtx44*>(m.m);
}

} // namespace

u32 VptLLInit(const VptInitBlock_t* pInitBlock) {
    _Vpt_pTrashCan = nullptr;
    // No trash items is a valid set-up and counts as success, so a null list alone does not mean
    // failure.
    if (pInitBlock->MaxTrashItems == 0) return 0;
    _Vpt_pTrashCan = ObjNewList(MEM_HEAP_LO, pInitBlock->MaxTrashItems, DS_LIST_LINKEDLIST, nullptr, nullptr,
                                0, OBJ_PROCMODE_NONE, 0);
    return _Vpt_pTrashCan ? 0u : u32(VPT_ERR_NOMEMORY);
}

u32 VptLLShutdown(void) {
    if (_Vpt_pTrashCan) ObjDelList(_Vpt_pTrashCan);
    _Vpt_pTrashCan = nullptr;
    return 0;
}

u32 VptLLOpen(VptViewportHdr_t* pViewport, const VptViewportParms_t* pOpenParms) {
    (void)pViewport;
    (void)pOpenParms;
    return 0;
}

u32 VptLLClose(VptViewportHdr_t* pViewport) {
    (void)pViewport;
    return 0;
}

void VptFrustum(Mat_t* m, f32 left, f32 right, f32 bottom, f32 top, f32 n, f32 f) {
    // The library takes top and bottom before left and right, unlike this function.
    C_MTXFrustum(_VptAsMtx44(*m), top, bottom, left, right, n, f);
}

void VptSetUpRender(VptViewportHdr_t* pViewport) {
    VptViewportHdr_t& vp = *pViewport;
    u32 bits = GlibGetZDepthBits();
    // The largest depth value for the buffer: 24 bits give 16777215, which the next call scales by
    // a sixteenth to 1048575.9375.
    u64 maxDepth = bits >= 32 ? 0xFFFFFFFFull : (u64(1) << bits) - 1;
    Mat_t mv;
    VptViewport(&mv, vp.PosX, vp.PosY, vp.ScaleSizeX, vp.ScaleSizeY, f32(maxDepth) * 0.0625f);

    Mat_t p;
    // The orthographic builder gets the plane distances negated, the perspective one as they are
    // stored.
    if (vp.Flags & VPT_FLAG_ORTHOGRAPHIC)
        VptOrtho(&p, vp.Left, vp.Right, vp.Bottom, vp.Top, -vp.NearPlane, -vp.FarPlane);
    else
        VptFrustum(&p, vp.Left, vp.Right, vp.Bottom, vp.Top, vp.NearPlane, vp.FarPlane);
    vp.ProjectionMatrix = p;
    GlibSetProjection(&p);
    GXSetViewport(vp.PosX, vp.PosY, vp.ScaleSizeX, vp.ScaleSizeY, 0.0f, 1.0f);
    MatSetSlot(VPT_SLOT_PROJECTION, &p);
    MatSetSlot(VPT_SLOT_VIEWPORT, &mv);

    // The camera's matrix as an affine view: its top three rows.
    MatSetStack(VptGetMatrixStack());
    // A reference, so the bottom row set to 0, 0, 0, 1 also changes the entry on the camera's
    // stack.
    Mat_t& top = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    top.m[12] = top.m[13] = top.m[14] = 0.0f;
    top.m[15] = 1.0f;
    const Mat_t v = top;
    MatSetSlot(VPT_SLOT_CAMERA, &v);

    Mat_t mvp, all, pv;
    // The order matters: the second product is built from the first.
    MatMulMatrices4x4(&mvp, &mv, &p);
    MatMulMatrices4x4(&all, &mvp, &v);
    MatMulMatrices4x4(&pv, &p, &v);
    MatSetSlot(VPT_SLOT_VIEWPROJ, &mvp);
    MatSetSlot(VPT_SLOT_ALL, &all);
    MatSetSlot(VPT_SLOT_PROJCAMERA, &pv);

    GlibSetScissor(_VptToUnsigned(vp.PosX), _VptToUnsigned(vp.ScaleSizeX), _VptToUnsigned(vp.PosY),
                   _VptToUnsigned(vp.ScaleSizeY));
    TMRenderBeginViewport();
}

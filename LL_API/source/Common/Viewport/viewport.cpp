// Viewport module: open viewports, their projection parameters and camera,
// the callback registry and the object trash.
#include "Viewport.h"
#include "DS.h"
#include "GLib.h"
#include "Mem.h"
#include "System.h"

#include <cstring>

// Keeps the open viewports and their callbacks as records in two lists ordered by priority.
// VptInit creates the lists, a matrix stack and the low-level layer, and must succeed before a
// viewport is opened. VptOpen fills in a record, and the setters then write its position,
// projection and camera. VptUpdateCamera runs the camera function on the module's matrix stack and
// stores the matrix left on top. Discarded objects are cleared separately, after a countdown
// shared by the flush calls.
u8 _Vpt_ModuleActive = 0;
void* _Vpt_ViewportList = nullptr;
void* _Vpt_CallbackList = nullptr;
u32 _Vpt_MatrixStackIndex = 0;
VptViewportHdr_t* _Vpt_pCurrentViewport = nullptr;
// Number of flush calls that still only count down before one clears the trash.
s32 _Vpt_TrashLatency = 0;

namespace {

// Ascending priority; a new record goes before records of equal priority.
s32 _VptViewportPriority(void* pExisting, void* pNew) {
    return s32(static_cast<VptViewportHdr_t*>(pExisting)->Priority -
               static_cast<VptViewportHdr_t*>(pNew)->Priority);
}

s32 _VptCallbackPriority(void* pExisting, void* pNew) {
    return s32(static_cast<VptCallback_t*>(pExisting)->Priority -
               static_cast<VptCallback_t*>(pNew)->Priority);
}

// The first callback entry (list order) of the viewport whose function is
// pFunc, any function when pFunc is null.
VptCallback_t* _VptFindCallback(VptViewportHdr_t* pViewport, VptCallbackFunc_t pFunc) {
    for (void* p = DSGetListNode(_Vpt_CallbackList, DS_NODE_FIRST); p;
         p = DSNextListNode(_Vpt_CallbackList, p)) {
        auto* cb = static_cast<VptCallback_t*>(p);
        if (cb->pViewport == pViewport && (!pFunc || cb->pCallbackFunction == pFunc)) return cb;
    }
    return nullptr;
}

void _VptDeleteLists(void) {
    // Either list can be null here, when VptInit managed to create only one of the two.
    if (_Vpt_ViewportList) DSDelList(_Vpt_ViewportList);
    if (_Vpt_CallbackList) DSDelList(_Vpt_CallbackList);
    _Vpt_ViewportList = _Vpt_CallbackList = nullptr;
}

} // namespace

u32 VptInit(const VptInitBlock_t* pInitBlock) {
    if (_Vpt_ModuleActive) return SysSetLastErrorFunc(VPT_ERR_ALREADYACTIVE);
    _Vpt_pCurrentViewport = nullptr;
    _Vpt_TrashLatency = 0;
    _Vpt_ViewportList = DSNewList(MEM_HEAP_LO, DS_LIST_LINKEDLIST, pInitBlock->MaxViewports,
                                  sizeof(VptViewportHdr_t), _VptViewportPriority, nullptr);
    _Vpt_CallbackList = DSNewList(MEM_HEAP_LO, DS_LIST_LINKEDLIST, pInitBlock->NumCallbacks,
                                  sizeof(VptCallback_t), _VptCallbackPriority, nullptr);
    if (!_Vpt_ViewportList || !_Vpt_CallbackList) {
        _VptDeleteLists();
        return SysSetLastErrorFunc(VPT_ERR_NOMEMORY);
    }
    _Vpt_MatrixStackIndex = pInitBlock->MatrixStackIndex;
    u32 status = MatNewStack(_Vpt_MatrixStackIndex, pInitBlock->MatrixStackSize);
    if (status != 0) {
        _VptDeleteLists();
        return SysSetLastErrorFunc(status);
    }
    status = VptLLInit(pInitBlock);
    if (status != 0) {
        // Each failure undoes the steps that succeeded before it. The active flag is still 0 at
        // this point, so VptInit can be called again.
        MatDelStack(_Vpt_MatrixStackIndex);
        _VptDeleteLists();
        return SysSetLastErrorFunc(status);
    }
    _Vpt_ModuleActive = 1;
    return SysSetLastErrorFunc(0);
}

u32 VptShutdown(void) {
    if (!_Vpt_ModuleActive) return SysSetLastErrorFunc(VPT_ERR_NOTACTIVE);
    VptFlushObjectTrashSync();
    _VptDeleteLists();
    MatDelStack(_Vpt_MatrixStackIndex);
    VptLLShutdown();
    _Vpt_pCurrentViewport = nullptr;
    _Vpt_ModuleActive = 0;
    return SysSetLastErrorFunc(0);
}

VptViewportHdr_t* VptOpen(const VptViewportParms_t* pOpenParms) {
    auto* vp = static_cast<VptViewportHdr_t*>(DSNewListNode(_Vpt_ViewportList));
    if (!vp) return nullptr;
    // Fields not set below start at 0. VptUpdateCamera relies on this: a null camera function
    // means there is no camera.
    std::memset(vp, 0, sizeof(*vp));
    vp->Priority = pOpenParms->Priority;
    vp->DrawRoutineIndex = pOpenParms->DrawRoutineIndex;
    vp->RenderRegionsDefined = pOpenParms->RenderRegionsDefined;
    vp->RenderRegionsCurrent = pOpenParms->RenderRegionsDefined;
    for (int i = 0; i < VPT_MAX_RENDER_REGIONS; ++i)
        vp->pRenderRegions[i] = pOpenParms->pRenderRegions[i];
    vp->PosX = 0.0f;
    // Centres the viewport vertically. The signed subtraction also handles one taller than the
    // screen: a Height 32 below the screen's gives 16, one 32 above it gives -16.
    vp->PosY = f32((s32(VPT_SCREEN_HEIGHT) - s32(pOpenParms->Height)) / 2);
    // Starting with equal sizes lets VptSetSize carry the scaled size along.
    vp->SizeX = vp->ScaleSizeX = pOpenParms->Width;
    vp->SizeY = vp->ScaleSizeY = pOpenParms->Height;
    vp->Flags = VPT_FLAG_OPEN;
    vp->ZScale = 1.0f;
    // Nothing else sets it; the size bounds would otherwise read garbage.
    vp->OrthoScale = 1.0f;
    // Priority has to be filled in before this, because the list's compare function reads it to
    // place the record.
    DSAddListNode(_Vpt_ViewportList, vp, 0);
    VptLLOpen(vp, pOpenParms);
    return vp;
}

u32 VptClose(VptViewportHdr_t* pViewport) {
    if (VptCallback_t* cb = _VptFindCallback(pViewport, nullptr)) DSDelListNode(_Vpt_CallbackList, cb);
    // The low-level close is handed the record, so it must run before the node is deleted.
    u32 status = VptLLClose(pViewport);
    DSDelListNode(_Vpt_ViewportList, pViewport);
    return status;
}

void VptSetPos(VptViewportHdr_t* pViewport, f32 x, f32 y) {
    pViewport->PosX = x;
    pViewport->PosY = y;
}

void VptSetSize(VptViewportHdr_t* pViewport, f32 w, f32 h) {
    // The scaled size follows the size unless someone set it apart.
    if (pViewport->ScaleSizeX == pViewport->SizeX) pViewport->ScaleSizeX = w;
    if (pViewport->ScaleSizeY == pViewport->SizeY) pViewport->ScaleSizeY = h;
    // The old size may only be overwritten after the comparisons above, which use it to tell
    // whether the scaled size was set apart.
    pViewport->SizeX = w;
    pViewport->SizeY = h;
    pViewport->Left = pViewport->PosX;
    // The bounds take the position as it is now, so set the position first. PosX 10, w 640 and
    // OrthoScale 0.5 give Right 330.
    pViewport->Right = pViewport->PosX + w * pViewport->OrthoScale;
    pViewport->Top = pViewport->PosY;
    pViewport->Bottom = pViewport->PosY + h * pViewport->OrthoScale;
}

void VptSetEraseColor(VptViewportHdr_t* pViewport, f32 r, f32 g, f32 b) {
    pViewport->EraseR = r;
    pViewport->EraseG = g;
    pViewport->EraseB = b;
}

void VptSetCamera(VptViewportHdr_t* pViewport, VptCameraFunc_t pCameraFunction, void* pCameraData) {
    pViewport->pCameraFunction = pCameraFunction;
    pViewport->pCameraData = pCameraData;
}

void* VptGetCamera(VptViewportHdr_t* pViewport) {
    return pViewport->pCameraData;
}

void VptRemoveCamera(VptViewportHdr_t* pViewport) {
    VptSetCamera(pViewport, nullptr, nullptr);
}

void VptSetPerspective(VptViewportHdr_t* pViewport, f32 Fovy, f32 Aspect, f32 Near, f32 Far) {
    pViewport->Fovy = Fovy;
    pViewport->AspectRatio = Aspect;
    pViewport->NearPlane = Near;
    pViewport->FarPlane = Far;
    // The two projection flags exclude each other, so one is cleared as the other is set.
    pViewport->Flags = (pViewport->Flags & ~VPT_FLAG_ORTHOGRAPHIC) | VPT_FLAG_PERSPECTIVE;
    // Fovy is in degrees and covers the whole vertical view; the tangent needs the half from the
    // axis to the top edge. Fovy 90, Near 10 and Aspect 1.5 give Top 10 and Right 15, with Bottom
    // and Left their negatives.
    s32 half = MathF32ToS32(MATH_ANGLE_UNITS * Fovy / MATH_DEGREES) / 2;
    f32 top = Near * MathTan(half);
    // VptSetSize writes the same four bounds, so whichever of the two is called last decides them.
    pViewport->Top = top;
    pViewport->Bottom = -top;
    pViewport->Right = top * Aspect;
    pViewport->Left = -top * Aspect;
}

// Top over NearPlane is the tangent of half the field of view, so VptSetPerspective must have run
// first. A 90 degree view with ZScale 1 stores about 0.414, a 45 degree view 1.
void VptSetZScale(VptViewportHdr_t* pViewport, f32 ZScale) {
    // Relative to a 45 degree view: tan 22.5 over the tangent of half the field of view.
    pViewport->ZScale = ZScale * MathTan(MATH_ANGLE_FULLTURN / 16) / (pViewport->Top / pViewport->NearPlane);
}

void VptUpdateCamera(VptViewportHdr_t* pViewport) {
    // Without a camera function the stored matrix and CameraUpdated keep their earlier values.
    if (!pViewport->pCameraFunction) return;
    MatSetStack(_Vpt_MatrixStackIndex);
    MatResetStack();
    pViewport->pCameraFunction(pViewport, pViewport->pCameraData);
    pViewport->CameraUpdated = 1;
    // The camera function may have selected another stack, so the module's own is selected again
    // before its top is read.
    MatSetStack(_Vpt_MatrixStackIndex);
    pViewport->CameraMatrix = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
}

VptViewportHdr_t* VptGetCurrentViewport(void) {
    return _Vpt_pCurrentViewport;
}

void VptSetCurrentViewport(VptViewportHdr_t* pViewport) {
    _Vpt_pCurrentViewport = pViewport;
}

u32 VptGetMatrixStack(void) {
    return _Vpt_MatrixStackIndex;
}

// Maps -1..1 on each axis to the rectangle and depth range, with the translations in m[3], m[7]
// and m[11]. With x 0 and w 640, m[0] and m[3] are both 320, so -1 lands on 0 and 1 on 640. Depth
// runs backwards: -1 gives depth, 1 gives 0.
void VptViewport(Mat_t* m, f32 x, f32 y, f32 w, f32 h, f32 depth) {
    *m = Mat_t{};
    m->m[0] = w * 0.5f;
    m->m[3] = x + w * 0.5f;
    m->m[5] = h * 0.5f;
    m->m[7] = y + h * 0.5f;
    m->m[10] = -depth * 0.5f;
    m->m[11] = depth * 0.5f;
    m->m[15] = 1.0f;
}

// Maps the given box to -1..1 on each axis. Left 0 and right 640 give m[0] 0.003125 and m[3] -1,
// so 0 becomes -1 and 640 becomes 1. The view looks down negative z: -n becomes -1 and -f becomes
// 1. Opposite bounds must differ, since their differences are divisors.
void VptOrtho(Mat_t* m, f32 left, f32 right, f32 bottom, f32 top, f32 n, f32 f) {
    *m = Mat_t{};
    m->m[0] = 2.0f / (right - left);
    m->m[3] = -(right + left) / (right - left);
    m->m[5] = 2.0f / (top - bottom);
    m->m[7] = -(top + bottom) / (top - bottom);
    m->m[10] = -2.0f / (f - n);
    m->m[11] = -(f + n) / (f - n);
    m->m[15] = 1.0f;
}

u32 VptSetCallback(VptViewportHdr_t* pViewport, VptCallbackType_t CallbackType,
                   VptCallbackFunc_t pCallbackFunc, u32 Priority) {
    auto* cb = static_cast<VptCallback_t*>(DSNewListNode(_Vpt_CallbackList));
    // Without a node the last system error is returned as it stands; 0 means the callback was
    // added.
    if (!cb) return SysGetLastError();
    cb->Priority = Priority;
    cb->CallbackType = CallbackType;
    cb->pCallbackFunction = pCallbackFunc;
    cb->pViewport = pViewport;
    DSAddListNode(_Vpt_CallbackList, cb, 0);
    return 0;
}

void VptRemoveCallback(VptViewportHdr_t* pViewport, VptCallbackFunc_t pFunc) {
    if (VptCallback_t* cb = _VptFindCallback(pViewport, pFunc)) DSDelListNode(_Vpt_CallbackList, cb);
}

void VptFlushObjectTrash(void) {
    if (!_Vpt_pTrashCan) return;
    // A latency of 2 makes two calls count down and the third clear the list.
    if (_Vpt_TrashLatency > 0)
        --_Vpt_TrashLatency;
    else
        ObjClearList(_Vpt_pTrashCan);
}

void VptFlushObjectTrashSync(void) {
    GlibSyncFrame();
    // Three rounds reach the clearing call when the latency is at most 2.
    for (int i = 0; i < 3; ++i)
        VptFlushObjectTrash();
}

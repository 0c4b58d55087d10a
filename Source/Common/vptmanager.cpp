// Viewport manager (see vptmanager.h). Five managed viewports at most, in the
// order they were added (the order is the frame's viewport index), each with
// a stack of up to five cameras; a sixth of either is refused.
#include "vptmanager.h"

#include <cstring>

#include "Camera.h"
#include "gamemanager/GameManager.h"

// NumViewports is the number of valid entries in s_list, and pViewportList points to that list
// between init and shutdown.
VptManager_t VptManager = {0, nullptr};

// Indexed by viewport type, so the order must follow the enum. Positions and sizes are fractions
// of the screen: the second entry is full width and half height.
const VptManagerParms_t _VptManagerParms[VIEWPORT_TYPE_MAX] = {
    {0.0f, 0.0f, 1.0f, 1.0f, 0.0f},  {0.0f, 0.0f, 1.0f, 0.5f, 25.0f}, {0.0f, 0.5f, 1.0f, 0.5f, 25.0f},
    {0.0f, 0.0f, 0.5f, 0.5f, 25.0f}, {0.5f, 0.0f, 0.5f, 0.5f, 25.0f}, {0.0f, 0.5f, 0.5f, 0.5f, 25.0f},
    {0.5f, 0.5f, 0.5f, 0.5f, 25.0f}};

namespace {

// A viewport's cameras, the top first.
struct CamStack_t {
    VptManagerStackEntry_t entry[VPTMGR_MAX_CAMERAS];
    u32 count;
};

// stack.pList points to the cameras of the same slot, so a used slot must not be copied or moved.
struct Slot_t {
    VptManagerStack_t stack;
    CamStack_t cameras;
    bool used;
};

Slot_t s_slots[VPTMGR_MAX_VIEWPORTS];
// Points into s_slots. A removal closes the gap in this list while the slots stay where they are,
// so stack pointers of the other viewports remain valid.
VptManagerStack_t* s_list[VPTMGR_MAX_VIEWPORTS]; // managed stacks in the order added
bool s_initialized = false;

u32 _VptManager_uCurVP = 0;
f32 _VptManagerAspect = 0.0f;
f32 _VptManagerInvAspect = 0.0f;

// Searches only the managed part of the list. A null viewport is never found, because
// VptManagerAddViewport refuses it.
s32 FindIndex(VptViewportHdr_t* pViewport) {
    for (u32 i = 0; i < VptManager.NumViewports; i++)
        if (s_list[i]->pViewport == pViewport) return s32(i);
    return -1;
}

CamStack_t* Cameras(VptManagerStack_t* stack) {
    return static_cast<CamStack_t*>(stack->pList);
}

s32 FindCamera(const CamStack_t* cams, CamHdr_t* pCamera) {
    for (u32 i = 0; i < cams->count; i++)
        if (cams->entry[i].pCamera == pCamera) return s32(i);
    return -1;
}

// The default detach succeeds only when the viewport is left without a camera.
u8 Detach(VptViewportHdr_t* v, const VptManagerStackEntry_t& e) {
    // A camera's own function decides alone whether the detach succeeded; the default removal is
    // then not done.
    if (e.pDetachFn) return e.pDetachFn(v, e.pCamera);
    CamRemoveCameraFromViewport(v, e.pCamera);
    return VptGetCamera(v) == nullptr;
}

// The default attach always reports success; only a camera's own function can report a failure.
u8 Attach(VptViewportHdr_t* v, const VptManagerStackEntry_t& e) {
    if (e.pAttachFn) return e.pAttachFn(v, e.pCamera);
    CamAddCameraToViewport(v, e.pCamera);
    return 1;
}

// The index must be below count. With 4 entries and index 1, the 2 entries after it move up; for
// the last entry nothing moves.
void RemoveEntry(CamStack_t* cams, s32 i) {
    std::memmove(&cams->entry[i], &cams->entry[i + 1], sizeof(cams->entry[0]) * (cams->count - u32(i) - 1));
    cams->count--;
}

// Needs a free place in the array: VptManagerPushCamera checks the limit for a new camera, or
// first removes the entry it moves.
void InsertTop(CamStack_t* cams, const VptManagerStackEntry_t& e) {
    std::memmove(&cams->entry[1], &cams->entry[0], sizeof(cams->entry[0]) * cams->count);
    cams->entry[0] = e;
    cams->count++;
}

} // namespace

void VptManagerInit(void) {
    // Zero means no ratio was set yet, so one chosen before init is kept.
    if (_VptManagerAspect == 0.0f) VptManagerSetAspectRatio(1.3333334f);
    std::memset(s_slots, 0, sizeof(s_slots));
    VptManager.NumViewports = 0;
    VptManager.pViewportList = s_list;
    s_initialized = true;
}

// With the count at 0 every viewport lookup fails, so the camera calls refuse too. The slots
// themselves are cleared by the next init.
void VptManagerShutdown(void) {
    VptManager.NumViewports = 0;
    VptManager.pViewportList = nullptr;
    s_initialized = false;
}

// Only opens and sets up a viewport of the given type; it is not managed until it is passed to
// VptManagerAddViewport. Gives null for a type out of range or when VptOpen fails.
VptViewportHdr_t* VptManagerInitViewport(VptManagerVptType Type) {
    if (Type < 0 || Type >= VIEWPORT_TYPE_MAX) return nullptr;
    const VptManagerParms_t& p = _VptManagerParms[Type];
    VptViewportParms_t parms = {};
    parms.Priority = 4;
    parms.DrawRoutineIndex = 0;
    parms.RenderRegionsDefined = 2;
    parms.Width = u16(p.SizeX * f32(VPTMGR_SCREEN_WIDTH));
    parms.Height = u16(p.SizeY * f32(VPTMGR_SCREEN_HEIGHT));
    VptViewportHdr_t* v = VptOpen(&parms);
    if (!v) return nullptr;
    VptSetPos(v, p.PosX * f32(VPTMGR_SCREEN_WIDTH), p.PosY * f32(VPTMGR_SCREEN_HEIGHT));
    VptSetSize(v, p.SizeX * f32(VPTMGR_SCREEN_WIDTH), p.SizeY * f32(VPTMGR_SCREEN_HEIGHT));
    VptSetPerspective(v, 45.0f, 1.3333334f, 0.5f, CamGameGetFarPlane());
    VptSetZScale(v, 4.0f);
    return v;
}

u8 VptManagerAddViewport(VptViewportHdr_t* pViewport, VptManagerVptType Type) {
    if (!s_initialized || !pViewport || Type < 0 || Type >= VIEWPORT_TYPE_MAX) return 0;
    // A viewport can be managed only once, and the count check ensures that the search below finds
    // a free slot.
    if (FindIndex(pViewport) >= 0 || VptManager.NumViewports >= VPTMGR_MAX_VIEWPORTS) return 0;
    // Never null after the loop: there are as many used slots as managed viewports, and fewer than
    // the maximum at this point.
    Slot_t* slot = nullptr;
    for (Slot_t& s : s_slots)
        if (!s.used) {
            slot = &s;
            break;
        }
    *slot = Slot_t{};
    slot->used = true;
    slot->stack.VptType = Type;
    slot->stack.pViewport = pViewport;
    // Set after the slot is reset, which would clear it, and before the list makes the stack
    // visible to the lookups.
    slot->stack.pList = &slot->cameras;
    s_list[VptManager.NumViewports++] = &slot->stack;
    LLVPTMGR_AddViewport(Type, &_VptManagerParms[Type]);
    return 1;
}

// Later viewports move down by one index. The cameras on the stack are dropped with the slot,
// without calls to their detach functions.
u8 VptManagerRemoveViewport(VptViewportHdr_t* pViewport) {
    const s32 i = FindIndex(pViewport);
    if (i < 0) return 0;
    VptManagerStack_t* stack = s_list[i];
    // Called while the stack still holds its data, before the slot is reset.
    LLVPTMGR_RemoveViewport(stack);
    for (Slot_t& s : s_slots)
        if (&s.stack == stack) s = Slot_t{};
    // Lowered first, so the difference below is the number of entries that follow: with 4
    // viewports and index 1, it becomes 3 and 2 entries move.
    VptManager.NumViewports--;
    std::memmove(&s_list[i], &s_list[i + 1], sizeof(s_list[0]) * (VptManager.NumViewports - u32(i)));
    return 1;
}

u32 VptManagerGetNumVpts(void) {
    return VptManager.NumViewports;
}

const VptManagerParms_t* VptManagerGetParms(VptManagerVptType Type) {
    return Type >= 0 && Type < VIEWPORT_TYPE_MAX ? &_VptManagerParms[Type] : nullptr;
}

VptManagerStack_t* VptManagerGetStack(VptViewportHdr_t* pViewport) {
    const s32 i = FindIndex(pViewport);
    return i < 0 ? nullptr : s_list[i];
}

// Makes the camera the top one, whether it is new or already lower in the stack. With A, B, C
// stacked, pushing C gives C, A, B.
u8 VptManagerPushCamera(VptViewportHdr_t* pViewport, CamHdr_t* pCamera, VptManagerCamFn_t pAttachFn,
                        VptManagerCamFn_t pDetachFn) {
    VptManagerStack_t* stack = VptManagerGetStack(pViewport);
    if (!stack || !pCamera) return 0;
    CamStack_t* cams = Cameras(stack);
    const s32 e = FindCamera(cams, pCamera);
    if (e == 0) return 1; // already on top: nothing detached or attached
    // The limit applies only to a new camera, since moving one up does not lengthen the stack.
    if (e < 0 && cams->count >= VPTMGR_MAX_CAMERAS) return 0;
    // Done before the stack is touched, so a refused detach leaves the order unchanged.
    if (cams->count > 0 && !Detach(pViewport, cams->entry[0])) return 0;
    VptManagerStackEntry_t entry = {pCamera, pAttachFn, pDetachFn};
    if (e > 0) {
        // Moved up from below: it keeps its own functions.
        entry = cams->entry[e];
        // Follows the copy above, because the move overwrites the entry, and comes before the
        // insert so that a full stack has room.
        RemoveEntry(cams, e);
    }
    InsertTop(cams, entry);
    // The result is not looked at: the push reports success even if the camera's attach function
    // returns 0.
    Attach(pViewport, cams->entry[0]);
    return 1;
}

// Removes the camera wherever it is in the stack. Only when it was on top does the viewport
// change, going to the next camera or to none.
u8 VptManagerPopCamera(VptViewportHdr_t* pViewport, CamHdr_t* pCamera) {
    VptManagerStack_t* stack = VptManagerGetStack(pViewport);
    if (!stack) return 0;
    CamStack_t* cams = Cameras(stack);
    const s32 e = FindCamera(cams, pCamera);
    if (e < 0) return 0;
    if (e == 0) {
        // Unlike in a push, a refused detach does not stop the removal.
        Detach(pViewport, cams->entry[0]);
        // Entry 1 is attached while still in second place; RemoveEntry below then makes it the
        // top.
        if (cams->count > 1) Attach(pViewport, cams->entry[1]);
    }
    RemoveEntry(cams, e);
    return 1;
}

// The new camera takes over the old one's place and its attach and detach functions. Below the top
// nothing is attached yet; that happens when the entry surfaces.
u8 VptManagerReplaceCamera(VptViewportHdr_t* pViewport, CamHdr_t* pOldCam, CamHdr_t* pNewCam) {
    VptManagerStack_t* stack = VptManagerGetStack(pViewport);
    if (!stack) return 0;
    CamStack_t* cams = Cameras(stack);
    const s32 e = FindCamera(cams, pOldCam);
    if (e < 0) return 0;
    // Must run while the entry still names the old camera, and a refusal leaves the entry as it
    // was.
    if (e == 0 && !Detach(pViewport, cams->entry[0])) return 0;
    cams->entry[e].pCamera = pNewCam;
    if (e != 0) return 1;
    // If the attach fails the result is 0, but the new camera stays in the entry.
    return Attach(pViewport, cams->entry[0]);
}

CamHdr_t* VptManagerGetCurrentCamera(VptViewportHdr_t* pViewport) {
    VptManagerStack_t* stack = VptManagerGetStack(pViewport);
    return stack && Cameras(stack)->count ? Cameras(stack)->entry[0].pCamera : nullptr;
}

// Points into the camera itself, so it follows its movement and is valid only as long as the
// camera.
Vec3_t* VptManagerGetCurrentCameraPosition(VptViewportHdr_t* pViewport) {
    CamHdr_t* cam = VptManagerGetCurrentCamera(pViewport);
    return cam ? &cam->ObjHdr.Pos : nullptr;
}

void VptManagerParmSetup(VptViewportHdr_t* pViewport) {
    VptManagerStack_t* stack = VptManagerGetStack(pViewport);
    // A viewport that is not managed is set up with a null stack and as a full-screen type.
    LLVPTMGR_ParmSetup(pViewport, stack, stack ? stack->VptType : VIEWPORT_TYPE_FULL, _VptManager_uCurVP);
}

void VptParmUISSetup(VptViewportHdr_t* pViewport) {
    LLVPTMGR_ParmUISSetup(pViewport);
}

// Keeps the index for VptManagerParmSetup and VptParmGetVpt as well as passing it on.
void VptParmSetVpt(u32 index) {
    _VptManager_uCurVP = index;
    LLVPTMGR_ParmSetVpt(index);
}

s32 VptParmGetVpt(void) {
    return s32(_VptManager_uCurVP);
}

void VptManagerSaveMatrices(VptManagerStack_t* pVpt) {
    if (!pVpt) return;
    // Without a current matrix stack the earlier stackMat is kept, while the six slots below are
    // still read.
    if (_Mat_pCurStack && _Mat_pCurStack->pStack)
        pVpt->stackMat = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    // The order matters: entry i receives matrix slot i + 1, so vptMat gets slot 1 and viewprojMat
    // slot 6.
    Mat_t* slots[] = {&pVpt->vptMat,     &pVpt->projMat,        &pVpt->camMat,
                      &pVpt->projcamMat, &pVpt->viewprojcamMat, &pVpt->viewprojMat};
    for (u32 i = 0; i < 6; i++)
        MatGetSlot(i + 1, slots[i]);
}

// Sets the ratio and its inverse together so they always agree. The ratio must not be zero, which
// VptManagerInit also takes as not set.
void VptManagerSetAspectRatio(f32 aspect) {
    _VptManagerAspect = aspect;
    _VptManagerInvAspect = 1.0f / aspect;
}

f32 VptManagerGetAspectRatio(void) {
    return _VptManagerAspect;
}

f32 VptManagerGetAspectRatioInv(void) {
    return _VptManagerInvAspect;
}

// Chosen by the number of local players: player 1 of two gets the bottom half, player 2 of four
// the bottom left quarter. Three players use the quarters too, and an id out of range gets the
// full screen.
VptManagerVptType VptManagerGetDefaultVptForPlayerId(s32 playerId) {
    static const VptManagerVptType kTwo[] = {VIEWPORT_TYPE_TOP, VIEWPORT_TYPE_BOTTOM};
    static const VptManagerVptType kFour[] = {VIEWPORT_TYPE_TOP_LEFT, VIEWPORT_TYPE_TOP_RIGHT,
                                              VIEWPORT_TYPE_BOTTOM_LEFT, VIEWPORT_TYPE_BOTTOM_RIGHT};
    switch (GameGetNumPlayersLocal()) {
    case 2:
        return playerId >= 0 && playerId < 2 ? kTwo[playerId] : VIEWPORT_TYPE_FULL;
    case 3:
    case 4:
        return playerId >= 0 && playerId < 4 ? kFour[playerId] : VIEWPORT_TYPE_FULL;
    default:
        return VIEWPORT_TYPE_FULL;
    }
}

// A single managed viewport is full screen whatever the number of local players.
VptManagerVptType VptManagerGetVptFromPlayerId(s32 player) {
    return VptManager.NumViewports == 1 ? VIEWPORT_TYPE_FULL : VptManagerGetDefaultVptForPlayerId(player);
}

// The reverse of the tables in VptManagerGetDefaultVptForPlayerId. Bottom and top right both give
// 1, as each is the second player's place in its layout; full, top, top left and unknown types
// give 0.
s32 VptManagerGetPlayerIdFromVptType(VptManagerVptType Type) {
    switch (Type) {
    case VIEWPORT_TYPE_BOTTOM:
    case VIEWPORT_TYPE_TOP_RIGHT:
        return 1;
    case VIEWPORT_TYPE_BOTTOM_LEFT:
        return 2;
    case VIEWPORT_TYPE_BOTTOM_RIGHT:
        return 3;
    default:
        return 0;
    }
}

// Viewport manager: the game's split screen. Each managed viewport has a
// type (full screen, halves, quarters) and a stack of cameras of which only
// the top one is attached to the viewport.
#pragma once

#include "Matrix.h"
#include "Viewport.h"
#include "camera/camgame.h"

struct VptManagerParms_t {
    f32 PosX, PosY, SizeX, SizeY; // fractions of the screen
    f32 ZAdjust;
};

// Attaches or detaches a camera; true on success.
typedef u8 (*VptManagerCamFn_t)(VptViewportHdr_t* pViewport, CamHdr_t* pCamera);

struct VptManagerStackEntry_t {
    CamHdr_t* pCamera;
    VptManagerCamFn_t pAttachFn; // null: the camera library's own
    VptManagerCamFn_t pDetachFn;
};

struct VptManagerStack_t {
    VptManagerVptType VptType;
    VptViewportHdr_t* pViewport;
    Mat_t vptMat, projMat, camMat, projcamMat, viewprojcamMat, viewprojMat, stackMat;
    void* pList; // the camera stack, top first
};

struct VptManager_t {
    u32 NumViewports;
    void* pViewportList; // VptManagerStack_t*[NumViewports], in the order added
};

extern VptManager_t VptManager;
extern const VptManagerParms_t _VptManagerParms[VIEWPORT_TYPE_MAX];

enum : u32 {
    VPTMGR_SCREEN_WIDTH = 608,
    VPTMGR_SCREEN_HEIGHT = 456,
    VPTMGR_MAX_VIEWPORTS = 5,
    VPTMGR_MAX_CAMERAS = 5
};

void VptManagerInit(void);
void VptManagerShutdown(void);
// Opens an engine viewport of the type's rectangle; null when none is free.
VptViewportHdr_t* VptManagerInitViewport(VptManagerVptType Type);
// False when the viewport is already managed or five are.
u8 VptManagerAddViewport(VptViewportHdr_t* pViewport, VptManagerVptType Type);
// False for a viewport never added.
u8 VptManagerRemoveViewport(VptViewportHdr_t* pViewport);
u32 VptManagerGetNumVpts(void);
const VptManagerParms_t* VptManagerGetParms(VptManagerVptType Type);
// The managed stack of a viewport, or null.
VptManagerStack_t* VptManagerGetStack(VptViewportHdr_t* pViewport);

u8 VptManagerPushCamera(VptViewportHdr_t* pViewport, CamHdr_t* pCamera, VptManagerCamFn_t pAttachFn,
                        VptManagerCamFn_t pDetachFn);
u8 VptManagerPopCamera(VptViewportHdr_t* pViewport, CamHdr_t* pCamera);
u8 VptManagerReplaceCamera(VptViewportHdr_t* pViewport, CamHdr_t* pOldCam, CamHdr_t* pNewCam);
CamHdr_t* VptManagerGetCurrentCamera(VptViewportHdr_t* pViewport);
Vec3_t* VptManagerGetCurrentCameraPosition(VptViewportHdr_t* pViewport);

void VptManagerParmSetup(VptViewportHdr_t* pViewport);
void VptParmUISSetup(VptViewportHdr_t* pViewport);
void VptParmSetVpt(u32 index);
// Index (0 to 4) of the viewport being drawn.
s32 VptParmGetVpt(void);
void VptManagerSaveMatrices(VptManagerStack_t* pVpt);
void VptManagerSetAspectRatio(f32 aspect);
f32 VptManagerGetAspectRatio(void);
f32 VptManagerGetAspectRatioInv(void);

VptManagerVptType VptManagerGetDefaultVptForPlayerId(s32 playerId);
VptManagerVptType VptManagerGetVptFromPlayerId(s32 player);
s32 VptManagerGetPlayerIdFromVptType(VptManagerVptType Type);

// The race presentation's half: one model-renderer viewport per type.
void LLVPTMGR_AddViewport(VptManagerVptType Type, const VptManagerParms_t* pParms);
void LLVPTMGR_RemoveViewport(VptManagerStack_t* pStack);
void LLVPTMGR_ParmSetup(VptViewportHdr_t* pViewport, VptManagerStack_t* pStack, VptManagerVptType Type,
                        u32 uVpt);
void LLVPTMGR_ParmSetVpt(u32 uVpt);
void LLVPTMGR_ParmUISSetup(VptViewportHdr_t* pViewport);

// Camera library: cameras are engine objects of one object type, created per
// camera type from the game's type table; a camera attached to a viewport is
// processed by it every frame. Focus and free-floating cameras move by the
// chase rule: a step proportional to the remaining distance, reached through
// an acceleration.
#pragma once

#include "Maths.h"
#include "Object.h"
#include "Vector.h"
#include "Viewport.h"
#include "types.h"

enum : u32 {
    CAM_ERR_ALREADYACTIVE = 0xB0001,
    CAM_ERR_NOTACTIVE = 0xB0002,
};

struct Orient2_t {
    s32 vx, vy;
};

struct CamHdr_t {
    ObjHdr_t ObjHdr;
    Orient3_t Angle; // 24-bit angles
    f32 Fovy;        // degrees
    f32 Aspect;
    VptViewportHdr_t* pViewport;
};

struct CamDef_t {
    void (*pInitFunction)(CamHdr_t* pCam, void* pUserData);
    void (*pShutdownFunction)(CamHdr_t* pCam);
    void (*pProcessFunction)(VptViewportHdr_t* pViewport, CamHdr_t* pCam);
};

struct CamDescrip_t {
    CamDef_t* pCamDef;
    u32 CameraSize;
    void (*pUserCallback)(CamHdr_t* pCam);
};

struct CamFocusTgt_t {
    Vec3_t Pos;
    f32 Dist;
};

struct CamFocus_t {
    CamHdr_t CamHeader;
    const Vec3_t* pTargetPos;
    f32 DestDist;
    Orient2_t DestAngle;
    CamFocusTgt_t Target;
    CamFocusTgt_t PosVel;
    Orient2_t AngVel;
    CamFocusTgt_t PosVelFactor;
    CamFocusTgt_t PosAccFactor;
    Orient2_t AngVelFactor;
    Orient2_t AngAccFactor;
};

struct CamFreeFloat_t {
    CamHdr_t CamHeader;
    Vec3_t DestPos;
    Orient3_t DestAngle;
    Vec3_t PosVel;
    Orient3_t AngVel;
    Vec3_t PosVelFactor;
    Vec3_t PosAccFactor;
    Orient3_t AngVelFactor;
    Orient3_t AngAccFactor;
};

u32 CamInit(u32 NumCameras, u32 NumCameraTypes, CamDescrip_t* pList, u32 ObjTypeIndex);
u32 CamShutdown(void);
CamHdr_t* CamCreate(u32 CameraType, void* pUserData);
void CamDestroy(CamHdr_t* pCam);
void CamAddCameraToViewport(VptViewportHdr_t* pViewport, CamHdr_t* pCam);
void CamRemoveCameraFromViewport(VptViewportHdr_t* pViewport, CamHdr_t* pCam);
// The viewport's camera function: user callback, then the type's process.
void CamProcess(VptViewportHdr_t* pViewport, void* pCam);
void CamConvertHdrToMatrix(VptViewportHdr_t* pViewport, CamHdr_t* pCam);
void CamSetFieldOfView(CamHdr_t* pCam, f32 fovy, f32 aspect);
void CamSetNearAndFOV(CamHdr_t* pCam, f32 nearPlane, f32 fovy);
void CamSetZScale(CamHdr_t* pCam, f32 scale);
u32 CamLerp(f32* pValue, f32* pVelocity, f32 Target, f32 VelFactor, f32 AccFactor);
u32 CamRLerp(s32* pAngle, s32* pVelocity, s32 Target, s32 VelFactor, s32 AccFactor);

void CamFocusAdd(CamHdr_t* pCam, void* pUserData);
void CamFocusDelete(CamHdr_t* pCam);
void CamFocusProcess(CamFocus_t* pCam);
void CamFocusUpdate(VptViewportHdr_t* pViewport, CamHdr_t* pCam);
void CamFocusSetTarget(CamFocus_t* pCam, const Vec3_t* pTarget);
void CamFocusMoveAngle(CamFocus_t* pCam, s32 x, s32 y);
void CamFocusWarpToDest(CamFocus_t* pCam);

void CamFreeFloatAdd(CamHdr_t* pCam, void* pUserData);
void CamFreeFloatDelete(CamHdr_t* pCam);
void CamFreeFloatProcess(CamFreeFloat_t* pCam);
void CamFreeFloatUpdate(VptViewportHdr_t* pViewport, CamHdr_t* pCam);
void CamFreeClearVelocity(CamFreeFloat_t* pCam);
void CamFreeSetPos(CamFreeFloat_t* pCam, f32 x, f32 y, f32 z);
void CamFreeMovePos(CamFreeFloat_t* pCam, f32 x, f32 y, f32 z);
void CamFreeSetAngle(CamFreeFloat_t* pCam, s32 x, s32 y, s32 z);
void CamFreeMoveAngle(CamFreeFloat_t* pCam, s32 x, s32 y, s32 z);

// Camera module: the camera object type, viewport attachment, the viewer
// transform and the chase rule in floats and in 24-bit angles.
#include "Camera.h"
#include "Matrix.h"
#include "System.h"

#include <cmath>

namespace {

// Connects cameras to the object system and to viewports, and offers two chase steps that stand
// apart from both. CamInit registers one object type whose add and delete handlers forward to the
// functions of the camera's subtype, so CamCreate works only between CamInit and CamShutdown.
// Attaching a camera hands CamProcess to the viewport and stores a link back, through which later
// changes of field of view reach the projection. The caller's description list is kept by pointer
// and read whenever a camera is created, deleted or processed, so it must stay alive.
u8 _Cam_ModuleActive = 0;
u32 _Cam_ObjTypeIndex = 0;
u32 _Cam_NumCameraTypes = 0;
CamDescrip_t* _Cam_pCameraList = nullptr;
f32 _Cam_DefaultAspect = 1.3333334f;

// Angles use 24 bits per turn, so masking wraps them: 0x1000010 becomes 0x10.
enum : s32 { ANGLE_MASK = 0xFFFFFF, HALF_TURN = 0x800000, FULL_TURN = 0x1000000 };

void CamAddHandler(void* pObj, void* pParms) {
    auto* cam = static_cast<CamHdr_t*>(pObj);
    const u32 type = cam->ObjHdr.SubType;
    if (type < _Cam_NumCameraTypes) {
        CamDef_t* def = _Cam_pCameraList[type].pCamDef;
        if (def && def->pInitFunction) def->pInitFunction(cam, pParms);
    }
    // Set after the type's init function, so values it gives these three fields are overwritten.
    cam->Fovy = 45.0f;
    cam->Aspect = _Cam_DefaultAspect;
    cam->pViewport = nullptr;
}

void CamDelHandler(void* pObj) {
    auto* cam = static_cast<CamHdr_t*>(pObj);
    const u32 type = cam->ObjHdr.SubType;
    if (type >= _Cam_NumCameraTypes) return;
    CamDef_t* def = _Cam_pCameraList[type].pCamDef;
    if (def && def->pShutdownFunction) def->pShutdownFunction(cam);
}

} // namespace

/* ---- Module ---- */

// Registers the camera object type; a type that cannot be registered leaves
// the module inactive, so a retry is possible.
u32 CamInit(u32 NumCameras, u32 NumCameraTypes, CamDescrip_t* pList, u32 ObjTypeIndex) {
    if (_Cam_ModuleActive) return SysSetLastErrorFunc(CAM_ERR_ALREADYACTIVE);
    _Cam_pCameraList = pList;
    _Cam_NumCameraTypes = NumCameraTypes;
    _Cam_DefaultAspect = 1.3333334f;
    // All camera types share one object size, so it must fit the largest. It never drops below the
    // common header, even with an empty list.
    u32 size = sizeof(CamHdr_t);
    for (u32 i = 0; i < NumCameraTypes; i++)
        if (pList[i].CameraSize > size) size = pList[i].CameraSize;
    if (!_Obj_pTypeList || ObjTypeIndex >= _Obj_NumTypes) return SysSetLastErrorFunc(OBJ_ERR_NOTACTIVE);
    const u32 status = ObjNewType_(ObjTypeIndex, size, NumCameras, CamAddHandler, CamDelHandler);
    if (status != 0) return SysSetLastErrorFunc(status);
    _Cam_ObjTypeIndex = ObjTypeIndex;
    _Cam_ModuleActive = 1;
    return SysSetLastErrorFunc(0);
}

u32 CamShutdown(void) {
    if (!_Cam_ModuleActive) return SysSetLastErrorFunc(CAM_ERR_NOTACTIVE);
    ObjDelType(_Cam_ObjTypeIndex);
    _Cam_ModuleActive = 0;
    return SysSetLastErrorFunc(0);
}

CamHdr_t* CamCreate(u32 CameraType, void* pUserData) {
    if (!_Cam_ModuleActive || CameraType >= _Cam_NumCameraTypes) return nullptr;
    return static_cast<CamHdr_t*>(ObjNew(_Cam_ObjTypeIndex, CameraType, pUserData));
}

void CamDestroy(CamHdr_t* pCam) {
    if (pCam) ObjDel(pCam);
}

/* ---- Viewports ---- */

void CamProcess(VptViewportHdr_t* pViewport, void* pData) {
    auto* cam = static_cast<CamHdr_t*>(pData);
    const u32 type = cam->ObjHdr.SubType;
    if (type >= _Cam_NumCameraTypes) return;
    const CamDescrip_t& d = _Cam_pCameraList[type];
    // The user callback runs first, so the type's process function sees the changes it makes to
    // the camera.
    if (d.pUserCallback) d.pUserCallback(cam);
    if (d.pCamDef && d.pCamDef->pProcessFunction) d.pCamDef->pProcessFunction(pViewport, cam);
}

void CamAddCameraToViewport(VptViewportHdr_t* pViewport, CamHdr_t* pCam) {
    // A null viewport just clears the camera's link; no viewport is touched.
    pCam->pViewport = pViewport;
    if (!pViewport) return;
    VptSetCamera(pViewport, CamProcess, pCam);
    VptSetPerspective(pViewport, pCam->Fovy, pCam->Aspect, pViewport->NearPlane, pViewport->FarPlane);
}

void CamRemoveCameraFromViewport(VptViewportHdr_t* pViewport, CamHdr_t* pCam) {
    if (!pViewport) return;
    void* current = VptGetCamera(pViewport);
    // A null camera stands for whichever one is attached. A camera that is not the attached one is
    // left alone, so it cannot detach its successor.
    if (!pCam) pCam = static_cast<CamHdr_t*>(current);
    if (!pCam || pCam != current) return;
    VptRemoveCamera(pViewport);
    pCam->pViewport = nullptr;
}

void CamConvertHdrToMatrix(VptViewportHdr_t*, CamHdr_t* pCam) {
    MatSetStack(VptGetMatrixStack());
    MatResetStack();
    MatRotX(pCam->Angle.vx);
    MatRotY(pCam->Angle.vy);
    MatRotZ(pCam->Angle.vz);
    // The viewer transform is the inverse of the camera's placement, hence the negated position.
    // Rotation and translation do not commute, so the order of these calls matters.
    const Vec3_t neg{-pCam->ObjHdr.Pos.vx, -pCam->ObjHdr.Pos.vy, -pCam->ObjHdr.Pos.vz};
    MatTranslate(&neg);
}

void CamSetFieldOfView(CamHdr_t* pCam, f32 fovy, f32 aspect) {
    pCam->Fovy = fovy;
    pCam->Aspect = aspect;
    if (VptViewportHdr_t* v = pCam->pViewport) VptSetPerspective(v, fovy, aspect, v->NearPlane, v->FarPlane);
}

// The near plane is not stored in the camera: without a viewport it is dropped and only the field
// of view is kept.
void CamSetNearAndFOV(CamHdr_t* pCam, f32 nearPlane, f32 fovy) {
    pCam->Fovy = fovy;
    if (VptViewportHdr_t* v = pCam->pViewport)
        VptSetPerspective(v, fovy, pCam->Aspect, nearPlane, v->FarPlane);
}

void CamSetZScale(CamHdr_t* pCam, f32 scale) {
    if (pCam->pViewport) VptSetZScale(pCam->pViewport, scale);
}

/* ---- Chase rule ---- */

u32 CamLerp(f32* pValue, f32* pVelocity, f32 Target, f32 VelFactor, f32 AccFactor) {
    const f32 d = Target - *pValue;
    if (d == 0.0f) {
        // On the target (landed exactly): stay, whichever way it came from.
        *pVelocity = 0.0f;
        return 0;
    }
    // The speed limit shrinks with the distance, which eases the value in. From 0 to 100 with both
    // factors 0.5, the first step has m = 50 and velocity 25; the second has m = 37.5, which caps
    // 43.75, and the value reaches 62.5.
    const f32 m = std::fabs(d) * VelFactor;
    bool arrived;
    if (d > 0.0f) {
        *pVelocity += m * AccFactor;
        // Only speed towards the target is capped. Velocity left over from the other direction is
        // turned round gradually by the acceleration.
        if (*pVelocity > m) *pVelocity = m;
        // Arrival means stepping past the target, which is then snapped to. An exact landing
        // returns 0, and the next call clears the velocity.
        arrived = *pValue + *pVelocity > Target;
    } else {
        *pVelocity -= m * AccFactor;
        if (*pVelocity < -m) *pVelocity = -m;
        arrived = *pValue + *pVelocity < Target;
    }
    *pValue += *pVelocity;
    if (!arrived) return 0;
    *pValue = Target;
    *pVelocity = 0.0f;
    return 1;
}

u32 CamRLerp(s32* pAngle, s32* pVelocity, s32 Target, s32 VelFactor, s32 AccFactor) {
    s32 a = *pAngle & ANGLE_MASK;
    // The masked difference is the forward distance, which picks the shorter way round: from
    // 0xFFFFF0 to 0x10 it is 0x20, across zero. Exactly half a turn goes forward.
    const s32 d = (Target - a) & ANGLE_MASK;
    const bool positive = d <= HALF_TURN;
    const s64 mag = positive ? d : FULL_TURN - d;
    bool arrived = mag == 0;
    if (!arrived) {
        // The factors are fixed point with 0x1000000 as 1.0, so a distance of 0x400000 with factor
        // 0x800000 gives 0x200000. The product is formed in 64 bits because it can exceed 32.
        const s32 m = s32((mag * s64(VelFactor)) >> 24);
        const s32 acc = s32((mag * s64(AccFactor)) >> 24);
        if (positive) {
            *pVelocity += acc;
            if (*pVelocity > m) *pVelocity = m;
        } else {
            *pVelocity -= acc;
            if (*pVelocity < -m) *pVelocity = -m;
        }
        a = (a + *pVelocity) & ANGLE_MASK;
        // Passing the target shows as the remaining distance switching to the other half turn.
        // Going from 0x10 to 0x20 with a step of 0x18 ends at 0x28, and the remainder 0xFFFFF8
        // signals arrival.
        const s32 rem = (Target - a) & ANGLE_MASK;
        arrived = positive ? rem > HALF_TURN : rem <= HALF_TURN;
    }
    // An angle under way is stored masked, while arrival stores Target as given. Unlike CamLerp, a
    // call that begins on the target returns 1.
    if (!arrived) {
        *pAngle = a;
        return 0;
    }
    *pAngle = Target;
    *pVelocity = 0;
    return 1;
}

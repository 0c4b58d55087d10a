// Game camera core: the camera kind registered with the engine, the type
// table, the per-viewport registry, the per-frame step, type changes, the
// follow, offset, angle and warp operations, the per-player shake with its
// blur pulse, the perceived-distance scale and target tracking.
#include "camera/camgame.h"

#include <cmath>
#include <cstring>

#include "V3DbStmt.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "race/racemanager.h"
#include "render/llmotblur.h"
#include "render/shimmer.h"
#include "sound/nsndgame.h"
#include "vptmanager.h"

namespace {

enum : s32 { ANGLE_MASK = 0xFFFFFF, QUARTER_TURN = 0x400000, HALF_TURN = 0x800000, FULL_TURN = 0x1000000 };

// One record per viewport type. pCam is meaningful only while Active is set, and the demo record
// belongs to the slot, so it outlives a single camera and is cleared by CreateInSlot.
struct CamGameState_t {
    VptViewportHdr_t* pViewport;
    u8 Active;
    CamHdr_t* pCam;
    CamDemo_t Demo; // the director's record of the slot's camera
};

CamDef_t CamChaseDef = {_CamChaseInit, _CamChaseUninit, nullptr};
CamDef_t CamDemoDef = {_CamDemoInit, _CamDemoUninit, nullptr};
CamDef_t CamFloatDef = {_CamFreeFloatInit, _CamFreeFloatUninit, nullptr};
CamDef_t CamMainDef = {CamMainInit, CamMainUninit, CamMainUpdate};
CamDef_t CamFreeFloatDef = {CamFreeFloatAdd, CamFreeFloatDelete, CamFreeFloatUpdate};

// This table and the base type table below are indexed by CameraTypeE, so a new or moved type
// needs the matching entry in both.
const CamDef_t* const _CamMainTypeDefs[CAMERATYPE_MAX] = {&CamChaseDef, &CamChaseDef, &CamDemoDef,
                                                          &CamFloatDef, &CamChaseDef};
const TORVIK_GameSpecificCamBase _CamMain_BaseTypes[CAMERATYPE_MAX] = {
    CAM_BASETYPE_STATIC, CAM_BASETYPE_STATIC, CAM_BASETYPE_STATIC, CAM_BASETYPE_FREE, CAM_BASETYPE_STATIC};

CamGameState_t _CamGame_pCurrent[VIEWPORT_TYPE_MAX];
// While a camera is being created it isn't in its slot yet. This index lets CamGameGetDemo find
// the right record for a type's init function.
s32 _CamGame_CreatingSlot = -1; // the slot whose camera is being created
f32 _CM_fJitterAng[4];
LLMotBlurParm_t _CM_BlurParams;
const LLMotBlurParm_t _CM_BlurParamsSave = {};
u8 _CM_FrameCounter = 0;
Vec3_t _CamMain_FocusTarget; // what a focus-base camera eases toward this frame

bool ValidType(CameraTypeE t) {
    return t >= CAMERATYPE_CHASE && t < CAMERATYPE_MAX;
}

bool IsChaseType(CameraTypeE t) {
    return t == CAMERATYPE_CHASE || t == CAMERATYPE_CHASE_FAR;
}

// Gives null for VIEWPORT_TYPE_MAX as well, so the result of a failed CamGameGetVptType can be
// passed on to the slot functions.
CamGameState_t* Slot(VptManagerVptType vpt) {
    return vpt >= 0 && vpt < VIEWPORT_TYPE_MAX ? &_CamGame_pCurrent[vpt] : nullptr;
}

// The followed car's position; the origin without a car focus.
Vec3_t FollowedPosition(const CamMain_t* c) {
    if (c->FocusType != CAMMAIN_FOCUSTYPE_CAR || !c->FollowRef || !c->FollowRef->pPhysObj) return {0, 0, 0};
    const Vec4_t& p = c->FollowRef->pPhysObj->ObjPositionCopy;
    return {p.vx, p.vy, p.vz};
}

// The angles toward the focus, with the pitch held between straight down
// and straight up.
Orient3_t AngleToFocus(CamMain_t* c) {
    Orient3_t a = c->AngDelta.Ang3;
    // Absolute angles, or having no focus, return the stored angles as they are, without the pitch
    // limit below. In the remaining cases AngDelta is an offset added to the computed angles.
    if ((c->Flags & CAMMAIN_FLAG_ANGLE_ABSOLUTE) || c->FocusType == CAMMAIN_FOCUSTYPE_NONE) return a;
    const Car_t* car = c->FocusType == CAMMAIN_FOCUSTYPE_CAR ? c->FollowRef : nullptr;
    const Orient3_t carAng = car && car->pPhysObj ? car->pPhysObj->ang : Orient3_t{0, 0, 0};
    if (c->Base == CAM_BASETYPE_FOCUS) {
        a.vx = carAng.vx + c->AngDelta.Ang2.vx;
        a.vy = carAng.vz + c->AngDelta.Ang2.vy;
    } else {
        // The direction is taken from the position the camera is heading for, not from where it is
        // now.
        const Vec3_t& C = c->BaseCam.Free.DestPos;
        const Vec3_t F = FollowedPosition(c);
        const f32 dx = F.vx - C.vx, dy = F.vy - C.vy, dz = F.vz - C.vz;
        const s32 yaw = -MathArcTan2(dy, dx) - QUARTER_TURN + c->AngDelta.Ang3.vz;
        const s32 roll = -(carAng.vy & ANGLE_MASK) - c->AngDelta.Ang3.vy;
        const s32 pitch =
            MathArcTan2(dz, dx * MathSin(yaw) + dy * MathCos(yaw)) - QUARTER_TURN + c->AngDelta.Ang3.vx;
        a = {pitch, roll, yaw};
    }
    a.vx &= ANGLE_MASK;
    a.vy &= ANGLE_MASK;
    a.vz &= ANGLE_MASK;
    // Valid pitches lie in the upper half turn; others go to the nearer end: 0x500000 becomes
    // 0x800000, and 0x100000 becomes 0x1000000. The upper end is deliberately left unmasked, since
    // masking would turn it into zero.
    if (a.vx < HALF_TURN) a.vx = a.vx >= QUARTER_TURN ? HALF_TURN : FULL_TURN;
    return a;
}

// A new game camera of the type in the slot: its demo record is reset first.
CamMain_t* CreateInSlot(s32 slot, CameraTypeE type) {
    CamDemo_t& demo = _CamGame_pCurrent[slot].Demo;
    std::memset(&demo, 0, sizeof demo);
    demo.CamID = CAMDEMO_NO_CAMERA;
    _CamGame_CreatingSlot = slot;
    // The type travels inside the user data pointer, and CamMainInit casts it back. The result can
    // be null, which callers check.
    auto* cam =
        reinterpret_cast<CamMain_t*>(CamCreate(CAMTYPE_GAME, reinterpret_cast<void*>(intptr_t(type))));
    _CamGame_CreatingSlot = -1;
    return cam;
}

// The slot viewport's shape times the screen's aspect, keeping the field of view.
void SetAspect(CamMain_t* cam, VptManagerVptType vpt) {
    const VptManagerParms_t* p = VptManagerGetParms(vpt);
    f32 aspect = VptManagerGetAspectRatio();
    if (p && p->SizeY > 0.0f)
        aspect *= (p->SizeX * f32(VPTMGR_SCREEN_WIDTH)) / (p->SizeY * f32(VPTMGR_SCREEN_HEIGHT));
    CamHdr_t* h = &cam->BaseCam.Free.CamHeader;
    CamSetFieldOfView(h, h->Fovy, aspect);
}

// The base camera gets its target first, then the type's own process runs, and the angles come
// last, since that process may change the offset and angles they are built from.
void CamMainProcess(CamMain_t* c) {
    CamHdr_t* h = &c->BaseCam.Free.CamHeader;
    if (c->Base == CAM_BASETYPE_FREE) {
        // CamMainInit sets this flag, so a new camera jumps to its place in its first frame
        // instead of easing there from wherever its record starts.
        if (c->Flags & CAMMAIN_FLAG_WARP) {
            CamMainWarpToDest(c);
            c->Flags &= ~CAMMAIN_FLAG_WARP;
        } else {
            const Vec3_t f = FollowedPosition(c);
            CamFreeMovePos(&c->BaseCam.Free, f.vx + c->PosDelta.vx, f.vy + c->PosDelta.vy,
                           f.vz + c->PosDelta.vz);
        }
    } else if (c->Base == CAM_BASETYPE_FOCUS) {
        _CamMain_FocusTarget = FollowedPosition(c);
        CamFocusSetTarget(&c->BaseCam.Focus, &_CamMain_FocusTarget);
        if (c->Flags & CAMMAIN_FLAG_WARP) {
            CamMainWarpToDest(c);
            c->Flags &= ~CAMMAIN_FLAG_WARP;
        }
    }
    // Looked up before the message, because afterwards the camera may no longer exist. Only its
    // address is compared below, never its contents.
    const VptManagerVptType vpt = CamGameGetVptType(c);
    CamMainMsg(c, CAMMAIN_MSG_PROCESS, nullptr);
    // A type's process that changed the slot's type released this camera.
    if (vpt != VIEWPORT_TYPE_MAX && CamGameGetCamera(vpt) != c) return;
    if (c->Base == CAM_BASETYPE_FREE) {
        const Orient3_t a = AngleToFocus(c);
        CamFreeMoveAngle(&c->BaseCam.Free, a.vx, a.vy, a.vz);
        CamFreeFloatProcess(&c->BaseCam.Free);
    } else if (c->Base == CAM_BASETYPE_FOCUS) {
        const Orient3_t a = AngleToFocus(c);
        CamFocusMoveAngle(&c->BaseCam.Focus, a.vx, a.vy);
        CamFocusProcess(&c->BaseCam.Focus);
    }
    CamSetZScale(h, 4.0f);
    if (GameGetNumPlayersLocal() == 1) {
        // Three frames out of four lower each blur strength by one until it is back at its saved
        // value. The counter wraps at 256, a multiple of four, so the rhythm isn't disturbed.
        if (++_CM_FrameCounter & 3) {
            for (u32 i = 0; i < 8; i++) {
                u32& a = _CM_BlurParams.Alpha[i];
                a = a > _CM_BlurParamsSave.Alpha[i] ? a - 1 : _CM_BlurParamsSave.Alpha[i];
            }
        }
        LLMotBlurSetParm(&_CM_BlurParams);
    }
    const s32 player = VptManagerGetPlayerIdFromVptType(vpt);
    // The shake changes sides and loses a fifth of its size each frame: 2 degrees, then -1.6, then
    // 1.28.
    if (player >= 0 && player < 4) _CM_fJitterAng[player] *= -0.8f;
}

} // namespace

// The game camera entry carries the size of CamMain_t. The camera header must stay at the front of
// that type, because the functions here cast between CamHdr_t and CamMain_t.
CamDescrip_t CamType_CameraList[CAMTYPE_NUM] = {
    {&CamFreeFloatDef, sizeof(CamFreeFloat_t), nullptr},
    {&CamFreeFloatDef, sizeof(CamFreeFloat_t), nullptr},
    {&CamMainDef, sizeof(CamMain_t), nullptr},
};

/* ---- Registry ---- */

void CamGameStart(VptViewportHdr_t* viewport, VptManagerVptType vpt) {
    CamGameState_t* s = Slot(vpt);
    if (!s) return;
    // Starting a slot that is in use shuts it down first, so its old camera is released and not
    // lost.
    if (s->Active) CamGameShutdown(vpt);
    s->pViewport = viewport;
    CamMain_t* cam = CreateInSlot(vpt, CAMERATYPE_CHASE);
    // On failure the slot stays inactive, and CamGameGetCamera keeps answering null for it.
    if (!cam) return;
    s->pCam = &cam->BaseCam.Free.CamHeader;
    s->Active = 1;
    SetAspect(cam, vpt);
    VptManagerPushCamera(viewport, s->pCam, nullptr, nullptr);
}

void CamGameShutdown(VptManagerVptType vpt) {
    CamGameState_t* s = Slot(vpt);
    if (!s || !s->Active) return;
    // The camera is taken off the viewport before it is destroyed, so that the viewport isn't left
    // with a pointer to released memory.
    VptManagerPopCamera(s->pViewport, s->pCam);
    CamRemoveCameraFromViewport(s->pViewport, s->pCam);
    CamDestroy(s->pCam);
    s->Active = 0;
    s->pCam = nullptr;
}

CamMain_t* CamGameGetCamera(VptManagerVptType vpt) {
    CamGameState_t* s = Slot(vpt);
    return s && s->Active ? reinterpret_cast<CamMain_t*>(s->pCam) : nullptr;
}

// Finds the slot by comparing addresses, and answers VIEWPORT_TYPE_MAX for a camera that isn't
// registered, such as one still being created.
VptManagerVptType CamGameGetVptType(CamMain_t* camera) {
    for (s32 i = 0; i < VIEWPORT_TYPE_MAX; i++)
        if (_CamGame_pCurrent[i].Active && _CamGame_pCurrent[i].pCam == &camera->BaseCam.Free.CamHeader)
            return VptManagerVptType(i);
    return VIEWPORT_TYPE_MAX;
}

CameraTypeE CamGameGetType(VptManagerVptType vpt) {
    CamMain_t* cam = CamGameGetCamera(vpt);
    return cam ? cam->Type : CAMERATYPE_CHASE;
}

CamDemo_t* CamGameGetDemo(CamMain_t* camera) {
    if (!camera) return nullptr;
    const VptManagerVptType vpt = CamGameGetVptType(camera);
    if (vpt != VIEWPORT_TYPE_MAX) return &_CamGame_pCurrent[vpt].Demo;
    // During a type change the slot still holds the old camera, so the search above misses the new
    // one and the slot being created is used.
    return _CamGame_CreatingSlot >= 0 ? &_CamGame_pCurrent[_CamGame_CreatingSlot].Demo : nullptr;
}

f32 CamGameGetJitter(s32 player) {
    return player >= 0 && player < 4 ? _CM_fJitterAng[player] : 0.0f;
}

void CamGameProcess(void) {
    for (s32 i = 0; i < VIEWPORT_TYPE_MAX; i++) {
        CamGameState_t& s = _CamGame_pCurrent[i];
        // The subtype is checked before the cast, since only a game camera has the CamMain_t
        // layout.
        if (!s.Active || !s.pCam || s.pCam->ObjHdr.SubType != CAMTYPE_GAME) continue;
        auto* cam = reinterpret_cast<CamMain_t*>(s.pCam);
        // Set before the camera's own step, so a type that wants another field of view can still
        // change it for this frame.
        CamSetNearAndFOV(s.pCam, 0.5f, 50.0f);
        CamMainProcess(cam);
        // The step may have changed the type and released the camera, so the slot is read again
        // and the earlier pointer dropped.
        if (!s.Active || !s.pCam) continue;
        cam = reinterpret_cast<CamMain_t*>(s.pCam);
        if ((IsChaseType(cam->Type) || cam->Type == CAMERATYPE_SCROLL) && s.pCam->pViewport)
            s.pCam->pViewport->ZScale = 3.55314f;
    }
}

// Changing between the two chase types keeps the object. Other changes build a new camera and
// destroy the old one, so pointers from CamGameGetCamera must be fetched again afterwards.
void CamGameChangeType(VptManagerVptType vpt, CameraTypeE type) {
    CamMain_t* cam = CamGameGetCamera(vpt);
    if (!cam || !ValidType(type)) return;
    const CameraTypeE old = cam->Type;
    if (type != old) LLMotionBlurPauseFrames(2);
    LLMotionBlurSetEnable(type != CAMERATYPE_ANIMCAM);
    ShimmerSetEnable(0);
    if (type != old) NSndGameCameraChanged(vpt);
    if (IsChaseType(old) && IsChaseType(type)) {
        // Retuned in place: the same object, the lag state kept.
        cam->PrevType = old;
        cam->Type = type;
        // Going to the near chase view always warps. Going to the far one interpolates, unless the
        // warp flag was already set. The flag is used up by one change.
        if (type == CAMERATYPE_CHASE) _CamChase_bWarpUserCam = 1;
        CamChase_t& chase = cam->Info.Chase;
        chase.Mode = CamChaseGetMode(type);
        chase.CurrPosVelocity = {0, 0, 0};
        CamShakyInit(&chase.Shaky, type);
        if (_CamChase_bWarpUserCam) {
            chase.bShouldInterpolate = 0;
            CamMainWarpToDest(cam);
            _CamChase_bWarpUserCam = 0;
        } else {
            chase.bShouldInterpolate = 1;
        }
        return;
    }
    // A repeated request stops here for the other types, but the blur and shimmer settings above
    // have already been applied.
    if (type == old) return;
    CamGameState_t& s = _CamGame_pCurrent[vpt];
    // The new camera is made while the old one is still in place, so a failed creation leaves the
    // viewport with a working camera.
    CamMain_t* fresh = CreateInSlot(vpt, type);
    if (!fresh) return;
    SetAspect(fresh, vpt);
    fresh->PrevType = old;
    CamHdr_t* oldHdr = s.pCam;
    s.pCam = &fresh->BaseCam.Free.CamHeader;
    // The viewport is switched over before the old camera is destroyed, so it is never left
    // pointing at a released one.
    VptManagerReplaceCamera(s.pViewport, oldHdr, s.pCam);
    CamDestroy(oldHdr);
    CamMainWarpToDest(fresh);
}

void CamGameLoadDBDefaults(s32 playerId) {
    // Starts out as an invalid type. CamGameChangeType checks the range, so a stored value outside
    // the type table changes nothing.
    s32 type = CAMERATYPE_INVALID;
    VDbCompilePerformOp(nullptr, "select 'MACS' into \x82 from 'SIDC' where 'DILP' = \x82\n", &type,
                        playerId);
    CamGameChangeType(VptManagerGetDefaultVptForPlayerId(playerId), CameraTypeE(type));
}

/* ---- One camera ---- */

void CamMainInit(CamHdr_t* header, void* userData) {
    auto* c = reinterpret_cast<CamMain_t*>(header);
    CameraTypeE type = CameraTypeE(intptr_t(userData));
    // A type outside the table falls back to chase, because the value indexes both type tables
    // below.
    if (!ValidType(type)) type = CAMERATYPE_CHASE;
    c->Base = _CamMain_BaseTypes[type];
    if (c->Base == CAM_BASETYPE_FOCUS) {
        CamFocusAdd(header, nullptr);
    } else {
        CamFreeFloatAdd(header, nullptr);
        CamFreeFloat_t& f = c->BaseCam.Free;
        f.PosVelFactor = {0.1f, 0.1f, 0.1f};
        f.PosAccFactor = {0.05f, 0.05f, 0.05f};
        f.AngVelFactor = {0x400000, 0x400000, 0x400000};
        f.AngAccFactor = {0x200000, 0x200000, 0x200000};
    }
    c->Flags = 0;
    c->Type = type;
    c->PrevType = CAMERATYPE_INVALID;
    c->FocusType = CAMMAIN_FOCUSTYPE_NONE;
    c->FocusRef = c->FollowRef = nullptr;
    c->FollowParm = 0;
    c->pMsgFunc = nullptr;
    c->carSwapControlTimer = 0.0f;
    c->iLastTime = 0;
    // Called after the general settings, so that a type can replace them, as the free-float camera
    // does with the easing factors.
    _CamMainTypeDefs[type]->pInitFunction(header, nullptr);
    // Following is cleared again after the type's init, so a new camera starts without a car and
    // needs a CamMainFollow call to get one.
    c->FocusType = CAMMAIN_FOCUSTYPE_NONE;
    c->FollowRef = nullptr;
    c->FollowParm = 0;
    c->Flags &= ~CAMMAIN_FLAG_FOLLOW;
    // Sent only now because the type's init is what sets pMsgFunc; before that the message would
    // reach nobody.
    CamMainMsg(c, CAMMAIN_MSG_INIT, nullptr);
    c->Flags |= CAMMAIN_FLAG_WARP;
}

void CamMainUninit(CamHdr_t* header) {
    auto* c = reinterpret_cast<CamMain_t*>(header);
    // The type shuts down first, while the base camera it is built on still exists.
    if (ValidType(c->Type)) _CamMainTypeDefs[c->Type]->pShutdownFunction(header);
    if (c->Base == CAM_BASETYPE_FREE)
        CamFreeFloatDelete(header);
    else if (c->Base == CAM_BASETYPE_FOCUS)
        CamFocusDelete(header);
}

void CamMainUpdate(VptViewportHdr_t* viewport, CamHdr_t* header) {
    auto* c = reinterpret_cast<CamMain_t*>(header);
    if (c->Base == CAM_BASETYPE_FREE) {
        CamFreeFloatUpdate(viewport, header);
        return;
    }
    if (c->Base == CAM_BASETYPE_FOCUS) {
        CamFocusUpdate(viewport, header);
        return;
    }
    if (!RaceManagerIsPaused()) {
        // Only a static base gets this far, so the shake is added here for that base alone, and
        // not while the race is paused. A shake of 2 degrees is about 93200 angle units.
        const f32 j = CamGameGetJitter(VptManagerGetPlayerIdFromVptType(CamGameGetVptType(c)));
        const s32 units = MathF32ToS32(f32(FULL_TURN) * j / 360.0f);
        header->Angle.vx += units;
        header->Angle.vz += units;
    }
    CamConvertHdrToMatrix(viewport, header);
}

void CamMainFollow(CamMain_t* camera, u32 focusType, Car_t* ref, u32 parm) {
    camera->FocusType = CamMainFocusTypeT(focusType);
    if (focusType == CAMMAIN_FOCUSTYPE_CAR) {
        camera->FollowRef = camera->FocusRef = ref;
        camera->FollowParm = parm;
        camera->Flags |= CAMMAIN_FLAG_FOLLOW | CAMMAIN_FLAG_FOCUSCAR;
    } else if (focusType == CAMMAIN_FOCUSTYPE_NONE) {
        // FocusRef and the focus car flag are left as they were, so CamMainGetFocusRef still gives
        // the last car after following has stopped.
        camera->FollowRef = nullptr;
        camera->FollowParm = 0;
        camera->Flags &= ~CAMMAIN_FLAG_FOLLOW;
    }
}

// What data must point to depends on the base: a single f32 distance for a focus base, otherwise a
// whole Vec3_t.
void CamMainSetOffset(CamMain_t* camera, const void* data) {
    if (camera->Base == CAM_BASETYPE_FOCUS)
        camera->BaseCam.Focus.DestDist = *static_cast<const f32*>(data);
    else
        camera->PosDelta = *static_cast<const Vec3_t*>(data);
}

void CamMainSetAngle(CamMain_t* camera, const void* data, u32 mode) {
    // The mode is a bit number. The old mode bits are cleared first, so one mode is in force at a
    // time. The data holds two angles for a focus base and three for the others.
    camera->Flags = (camera->Flags & ~CAMMAIN_FLAG_ANGLE_MASK) | (1u << mode);
    const s32* a = static_cast<const s32*>(data);
    if (camera->Base == CAM_BASETYPE_FOCUS) {
        camera->AngDelta.Ang2 = {a[0] & ANGLE_MASK, a[1] & ANGLE_MASK};
    } else {
        camera->AngDelta.Ang3 = {a[0] & ANGLE_MASK, a[1] & ANGLE_MASK, a[2] & ANGLE_MASK};
    }
}

void CamMainWarpToDest(CamMain_t* camera) {
    CamFreeFloat_t& f = camera->BaseCam.Free;
    switch (camera->Base) {
    case CAM_BASETYPE_FREE: {
        const Vec3_t p = FollowedPosition(camera);
        CamFreeSetPos(&f, p.vx + camera->PosDelta.vx, p.vy + camera->PosDelta.vy, p.vz + camera->PosDelta.vz);
        const Orient3_t a = AngleToFocus(camera);
        CamFreeSetAngle(&f, a.vx, a.vy, a.vz);
        CamFreeClearVelocity(&f);
        break;
    }
    // A static base takes its offset as a world position and adds no followed car, unlike the free
    // base above.
    case CAM_BASETYPE_STATIC: {
        const Orient3_t& a = camera->AngDelta.Ang3;
        CamFreeSetPos(&f, camera->PosDelta.vx, camera->PosDelta.vy, camera->PosDelta.vz);
        CamFreeSetAngle(&f, a.vx, a.vy, a.vz);
        break;
    }
    case CAM_BASETYPE_FOCUS:
        CamFocusWarpToDest(&camera->BaseCam.Focus);
        // Returns without the warp message, so a type on a focus base isn't told about the warp.
        return;
    }
    CamMainMsg(camera, CAMMAIN_MSG_WARPTODEST, nullptr);
}

void CamMainMsg(CamMain_t* camera, CamMainMsg_t msg, void* data) {
    if (camera && camera->pMsgFunc) camera->pMsgFunc(camera, msg, data);
}

void CamMainGetPosition(CamMain_t* camera, Vec3_t* pos) {
    *pos = camera->BaseCam.Free.CamHeader.ObjHdr.Pos;
}

// The angles come back with their signs reversed and aren't wrapped, so they can be negative.
void CamMainGetAngle(CamMain_t* camera, Orient3_t* angle) {
    const Orient3_t& a = camera->BaseCam.Free.CamHeader.Angle;
    *angle = {-a.vx, -a.vy, -a.vz};
}

f32 CamMainGetPercievedDistanceScale(CamMain_t* camera) {
    // The divisor is the tangent of 27.5 degrees, so a field of view of 55 degrees gives a scale
    // of 1, and 50 degrees gives about 0.9.
    const s32 half = MathF32ToS32(camera->BaseCam.Free.CamHeader.Fovy * 0.5f * f32(FULL_TURN) / 360.0f);
    return MathTan(half) / 0.52056706f;
}

u32 CamMainGetFocusType(CamMain_t* camera) {
    return camera->FocusType;
}

void* CamMainGetFocusRef(CamMain_t* camera) {
    return camera->FocusRef;
}

void CamMainJitterInstigate(s32 player, f32 intensity) {
    if (player < 0 || player >= 4) return;
    // Intensities up to 20 are ignored. Writing the test as a negated comparison also turns away a
    // value that is not a number.
    if (!GameIsCameraShakeEnabled(s8(player)) || !(intensity > 20.0f)) return;
    if (intensity > 300.0f) intensity = 300.0f;
    // Maps 20 to 300 onto 0 to 2 degrees, so 160 gives 2 * 140 / 280 = 1 degree. With several
    // local players this is tripled, to at most 6, and there is no blur.
    f32 angle = 2.0f * (intensity - 20.0f) / 280.0f;
    if (GameGetNumPlayersLocal() == 1) {
        const f32 a = angle < 0.0f ? 0.0f : angle > 2.0f ? 2.0f : angle;
        // Strengths run from 60 to 80, and CamMainProcess then lowers them frame by frame.
        for (u32& alpha : _CM_BlurParams.Alpha)
            alpha = u32(60.0f + 20.0f * a);
        LLMotBlurSetParm(&_CM_BlurParams);
        LLMotBlurSetEnable(0);
    } else {
        angle *= 3.0f;
    }
    _CM_fJitterAng[player] = angle;
}

// The offset is turned about Z until the target lies along Y, then pitched onto the Z axis, so its
// remaining Z length is the distance returned. A target 10 units along +Y at the same height gives
// yaw 0, pitch 0xC00000 and distance 10. Roll is always zero.
f32 CamToolTargetTrack(Vec3_t* from, const Vec3_t* to, Orient3_t* angles) {
    Vec3_t d = {to->vx - from->vx, to->vy - from->vy, to->vz - from->vz};
    const s32 yaw = QUARTER_TURN - MathArcTan2(d.vy, d.vx);
    Vec3RotateZYX(&d, &d, yaw, 0, 0);
    const s32 pitch = -(MathArcTan2(d.vz, d.vy) + QUARTER_TURN);
    Vec3RotateZYX(&d, &d, 0, 0, pitch);
    *angles = {pitch & ANGLE_MASK, 0, yaw & ANGLE_MASK};
    return std::fabs(d.vz);
}

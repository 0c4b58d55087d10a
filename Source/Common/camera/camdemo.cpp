// Demo camera and director: the animated camera type, whose placement comes
// from its owner, and the director that films chosen cars through the chase
// camera or trackside television cameras. The trackside list is created
// empty and nothing loads it, so a trackside choice falls back to the car
// camera -5. The director keeps its record beside the viewport slot, apart
// from the chase record of the camera it drives.
#include "camera/cameraman.h"
#include "cars/car.h"
#include "gametime/gametime.h"
#include "mathbasic/random.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "sound/nsndgame.h"

namespace {

u8 _CamDemo_bIsActive = 0;
u8 _bCamDemoSystemInited = 0;
const s32 _CamDemoValidCarCams[2] = {-4, -5};
const u32 s_aCameraWeighting[CAMERATYPE_MAX] = {100, 100, 100, 100, 100};
CameraSetE _CamDemoCurrValidSet = CAMERA_SET_TV_ONE;

constexpr s32 kFinishLineCamera = 99;

RSRaceStageE Stage() {
    return g_eCurrentRaceStage != RS_STAGE_INVALID ? g_eCurrentRaceStage : RSGetRaceStageNotInline();
}

CamMain_t* FullCamera() {
    return CamGameGetCamera(VIEWPORT_TYPE_FULL);
}

Vec3_t CarPos(const Car_t* c) {
    const Vec4_t& p = c->pPhysObj->ObjPositionCopy;
    return {p.vx, p.vy, p.vz};
}

// Where a shot of the pair aims: the car, or the midpoint of two.
void ShotTarget(Car_t* a, Car_t* b, Vec3_t* pos, Vec3_t* vel, f32* speed) {
    const Vec4_t& va = a->pPhysObj->linear_velocity;
    *pos = CarPos(a);
    *vel = {va.vx, va.vy, va.vz};
    *speed = a->pPhysics ? a->pPhysics->forwardSpeed : 0.0f;
    if (!b || !b->pPhysObj) return;
    const Vec3_t pb = CarPos(b);
    const Vec4_t& vb = b->pPhysObj->linear_velocity;
    *pos = {(pos->vx + pb.vx) / 2, (pos->vy + pb.vy) / 2, (pos->vz + pb.vz) / 2};
    *vel = {(vel->vx + vb.vx) / 2, (vel->vy + vb.vy) / 2, (vel->vz + vb.vz) / 2};
    *speed = (*speed + (b->pPhysics ? b->pPhysics->forwardSpeed : 0.0f)) / 2;
}

void ChangeTargets(CamMain_t* camera, CamDemo_t& d) {
    if (d.FocusCar == d.pDesiredFocusCar && d.FocusCar2 == d.pDesiredFocusCar2) return;
    const bool smooth = d.pDesiredFocusCar && d.FocusCar && d.CamID >= 0 &&
                        CamDemoListCameraIsValidForCar(d.CamID, d.pDesiredFocusCar);
    if (smooth && d.FocusCar->pPhysObj && d.pDesiredFocusCar->pPhysObj) {
        Vec3_t from, to, vel, ignoredVel;
        f32 speed, ignoredSpeed;
        ShotTarget(d.FocusCar, d.shotType == CAM_DEMO_TWO_SHOT ? d.FocusCar2 : nullptr, &from, &ignoredVel,
                   &ignoredSpeed);
        ShotTarget(d.pDesiredFocusCar, d.shotType == CAM_DEMO_TWO_SHOT ? d.pDesiredFocusCar2 : nullptr, &to,
                   &vel, &speed);
        CamShakyCamRetarget(&d.shaky, &from, &to, &vel, speed);
        d.uTargetCuts = 1;
    } else {
        d.Timer = 0;
        d.uTargetCuts = 0;
    }
    (void)camera;
    d.FocusCar = d.pDesiredFocusCar;
    d.FocusCar2 = d.pDesiredFocusCar2;
    d.fCurrentLateralDist = 999999.0f;
    CamDemoListUpdate(d.CamID, d.FocusCar);
}

} // namespace

CameraManC* CameraManC::s_pInstance = nullptr;

s32 _TrackCameraListC::GetIndexOf(const TrackCameraT* record) const {
    for (u32 i = 0; i < GetCount(); i++)
        if (GetAtIndex(i) == record) return s32(i);
    return -1;
}

TrackCameraT* _TrackCameraListC::FindCamera(u32 id) const {
    for (u32 i = 0; i < GetCount(); i++)
        if (GetAtIndex(i)->CameraID == id) return GetAtIndex(i);
    return nullptr;
}

void CamDemoResetRecord(CamDemo_t* d) {
    d->pCamData = nullptr;
    d->bNewCam = 1;
    d->FocusCar = d->FocusCar2 = d->pDesiredFocusCar = d->pDesiredFocusCar2 = nullptr;
    d->fCurrentLateralDist = 999999.0f;
    d->shotType = CAM_DEMO_DEFAULT_ONE_SHOT;
    d->targetPos = {0, 0, 0};
    d->Timer = TIMEGetTime();
    d->uTargetCuts = 0;
    d->bLockCameraChoice = d->bLockTarget = 0;
}

void _CamDemoInit(CamHdr_t* header, void*) {
    auto* c = reinterpret_cast<CamMain_t*>(header);
    if (CamDemo_t* d = CamGameGetDemo(c)) CamDemoResetRecord(d);
    c->pMsgFunc = _CamDemoMsgFunc;
    _CamDemo_bIsActive = 1;
}

void _CamDemoUninit(CamHdr_t*) {
    _CamDemo_bIsActive = 0;
}

u8 CamDemoIsActive(void) {
    return _CamDemo_bIsActive;
}

// The director's per-frame rules would run here for a camera that is not
// animated; only animated cameras carry this function, so they never do.
void _CamDemoMsgFunc(CamMain_t* camera, CamMainMsg_t msg, void*) {
    if (msg != CAMMAIN_MSG_PROCESS) return;
    if (CamDemo_t* d = CamGameGetDemo(camera)) d->bNewCam = 0;
}

void CamDemoInitDemoCam(void) {
    if (_bCamDemoSystemInited) return;
    CameraManC::s_pInstance = new CameraManC;
    _bCamDemoSystemInited = 1;
}

void CamDemoShutdownDemoCam(void) {
    delete CameraManC::s_pInstance;
    CameraManC::s_pInstance = nullptr;
    _bCamDemoSystemInited = 0;
    _CamDemo_bIsActive = 0;
}

void CamDemoDirectorForceTargets(CamMain_t* camera, Car_t* first, Car_t* second) {
    if (CamDemo_t* d = CamGameGetDemo(camera)) {
        d->pDesiredFocusCar = first;
        d->pDesiredFocusCar2 = second;
    }
}

void CamDemoDirectorInvalidatePreviousCamera(CamMain_t* camera) {
    if (CamDemo_t* d = CamGameGetDemo(camera)) d->CamID = CAMDEMO_NO_CAMERA;
}

void CamDemoDirectorForceCamera(CamMain_t* camera, s32 id) {
    CamDemo_t* d = CamGameGetDemo(camera);
    if (!d || d->bLockCameraChoice) return;
    const bool none = id == CAMDEMO_NO_CAMERA;
    const bool inRace = Stage() == RS_STAGE_RACE;
    if (none) id = inRace ? kFinishLineCamera : _CamDemoValidCarCams[1];
    ChangeTargets(camera, *d);
    NSndGameCameraChanged(VIEWPORT_TYPE_FULL);
    CamMain_t* full = FullCamera();
    const TrackCameraT* record = nullptr;
    if (id >= 0 && CameraManC::s_pInstance)
        record = CameraManC::s_pInstance->m_TrackCameras.FindCamera(u32(id));
    if (id >= 0 && !record) id = _CamDemoValidCarCams[1]; // no trackside record: the car camera
    if (id < 0) {
        d->shotType = CAM_DEMO_CHASE_SHOT;
        if (full) {
            CamMainFollow(full, CAMMAIN_FOCUSTYPE_CAR, d->FocusCar, 0);
            CamMainWarpToDest(full);
        }
    } else {
        CamGameChangeType(VIEWPORT_TYPE_FULL, record->CameraType);
        full = FullCamera();
        if (CamDemo_t* fresh = CamGameGetDemo(full)) d = fresh;
        d->pCamData = const_cast<TrackCameraT*>(record);
        s32 shot = s32(Rand32(6));
        if ((shot == CAM_DEMO_TWO_SHOT || shot == CAM_DEMO_DEFAULT_TWO_SHOT) && !d->FocusCar2)
            shot = CAM_DEMO_DEFAULT_ONE_SHOT;
        if (Stage() == RS_STAGE_INTRO && d->FocusCar2) shot = CAM_DEMO_DEFAULT_TWO_SHOT;
        d->shotType = CamDemoShotE(shot);
        if (full) CamMainFollow(full, CAMMAIN_FOCUSTYPE_NONE, nullptr, 0);
    }
    d->CamID = id;
    d->uTargetCuts++;
    if (CamMain_t* shaken = full ? full : camera) CamShakyInit(&d->shaky, shaken->Type);
    if (none && !inRace) d->Timer = 0;
}

void CamDemoListUpdate(s32 camId, Car_t* car) {
    if (!car || !CameraManC::s_pInstance) return;
    _TrackCameraListC& list = CameraManC::s_pInstance->m_TrackCameras;
    if (!list.GetCount()) return;
    const f32 p = RMOGetLapPctComplete(s32(car->carIndex));
    const bool replay = RSRaceStageIsReplay();
    s32 set = _CamDemoCurrValidSet;
    if (!replay) {
        Car_t* leader = RMOGetCarByPosition(0);
        set = leader ? s32(RMOGetCarAILap(s32(leader->carIndex))) % 2 : 0;
    }
    for (u32 i = 0; i < list.GetCount(); i++) {
        TrackCameraT* cam = list.GetAtIndex(i);
        const f32 on = cam->fActivatePaceLinePercent, off = cam->fDeactivatePaceLinePercent;
        cam->bCarInRange = on > off ? (p < off || p > on) : (on < p && p < off);
        const bool inSet =
            cam->eSet == set || cam->eSet == CAMERA_SET_INVALID || cam->CameraID == kFinishLineCamera;
        const bool usable = cam->bCarInRange && inSet && (!replay || s32(cam->CameraID) == camId);
        const s32 t = cam->CameraType;
        cam->uCameraWeighting = usable ? u8(t >= 0 && t < CAMERATYPE_MAX ? s_aCameraWeighting[t] : 100) : 0;
    }
}

u8 CamDemoListCameraIsValidForCar(s32 camId, Car_t* car) {
    if (camId < 0) return 1;
    if (!CameraManC::s_pInstance) return 0;
    TrackCameraT* cam = CameraManC::s_pInstance->m_TrackCameras.FindCamera(u32(camId));
    if (!cam || !car) return 0;
    CamDemoListUpdate(camId, car);
    return cam->bCarInRange && cam->uCameraWeighting ? 1 : 0;
}

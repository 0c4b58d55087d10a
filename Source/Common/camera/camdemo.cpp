// Demo camera and director: the animated camera type, whose placement comes
// from its owner, and the director that films chosen cars through the chase
// camera or trackside television cameras. The trackside list is created
// empty and nothing loads it, so a trackside choice falls back to the car
// camera -5. The director keeps its record beside the viewport slot, apart
// from the chase record of the camera it drives. Its per-frame rules run
// from the demo message function for a camera that is not animated; only
// animated cameras carry that function, so in play they stay dormant.
#include "camera/cameraman.h"

#include <cmath>

#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "interface/flash.h"
#include "gametime/gametime.h"
#include "mathbasic/random.h"
#include "race/racestate.h"
#include "race/track.h"
#include "racemon/racemon.h"
#include "sound/nsndgame.h"

namespace {

u8 _CamDemo_bIsActive = 0;
u8 _bCamDemoSystemInited = 0;
const s32 _CamDemoValidCarCams[2] = {-4, -5};
const u32 s_aCameraWeighting[CAMERATYPE_MAX] = {100, 100, 100, 100, 100};
CameraSetE _CamDemoCurrValidSet = CAMERA_SET_TV_ONE;

constexpr s32 kFinishLineCamera = 99;
constexpr u32 kMinShotMs = 1000;         // no cut sooner than this
constexpr u32 kEmptyTrackShotMs = 10000; // with no car on the track
constexpr u32 kLongestShotMs = 15000;
constexpr u32 kCarCameraShotMs = 5000;
constexpr f32 kFinalStretch = 0.9f;   // of the leader's last lap, in a demo race
constexpr f32 kBattleFeet = 50.0f;    // cars this close make a pair
constexpr f32 kPairKeptFeet = 120.0f; // a pair stays filmed while this close
constexpr u32 kSkippedCamera = 302;   // never shown on the one physical track
constexpr s32 kSkippedCameraTrack = 18;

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

bool IsTwoShot(CamDemoShotE shot) {
    return shot == CAM_DEMO_TWO_SHOT || shot == CAM_DEMO_DEFAULT_TWO_SHOT;
}

f32 Distance(const Car_t* a, const Car_t* b) {
    const Vec3_t pa = CarPos(a), pb = CarPos(b);
    const f32 dx = pa.vx - pb.vx, dy = pa.vy - pb.vy, dz = pa.vz - pb.vz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool IsLocalPlayer(const Car_t* car) {
    return car->db.playerId >= PLAYER_ID_ONE && car->db.playerId <= PLAYER_ID_FOUR;
}

// Racing on the track: an active race-monitor record, out of the pits and
// in a driving state.
bool OnTrack(const Car_t* car) {
    if (!car || !car->pPhysObj || car->carIndex >= u32(RMO_MAX_CARS)) return false;
    const RMOCar_t& r = _RMO_pCars[car->carIndex];
    if (!r.bIsActive || r.bIsInPits) return false;
    switch (r.CurrentState) {
    case AI_STATE_RACING:
    case AI_STATE_LOCAL_PLAYER_CONTROL:
    case AI_STATE_REMOTE_PLAYER_CONTROL:
    case AI_STATE_PACE:
    case AI_STATE_POSTRACE:
    case AI_STATE_COOLDOWN:
    case AI_STATE_REMOTE_AI:
        return true;
    default:
        return false;
    }
}

// No racer but the local players' is out on the track.
bool NoCarOnTrack() {
    for (s32 i = 0; i < GameGetNumRacers() && i < CAR_MAX_CARS; i++)
        if (!IsLocalPlayer(&cars[i]) && OnTrack(&cars[i])) return false;
    return true;
}

// The last tenth of the leader's last lap of a demo race.
bool DemoFinalStretch() {
    if (RSGetRaceType() != RS_RACETYPE_DEMO) return false;
    const Car_t* leader = RMOGetCarByPosition(0);
    if (!leader) return false;
    const s32 i = s32(leader->carIndex);
    return RMOGetLapNum(i) >= GameGetNumLaps() && RMOGetLapPctComplete(i) >= kFinalStretch;
}

bool DemoLastLap() {
    if (RSGetRaceType() != RS_RACETYPE_DEMO) return false;
    const Car_t* leader = RMOGetCarByPosition(0);
    return leader && RMOGetLapNum(s32(leader->carIndex)) >= GameGetNumLaps();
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

// An animated camera only clears its new-camera mark: its owner places it.
// Any other camera carrying this function runs the director on the
// full-screen camera.
void _CamDemoMsgFunc(CamMain_t* camera, CamMainMsg_t msg, void*) {
    if (msg != CAMMAIN_MSG_PROCESS) return;
    if (camera->Type != CAMERATYPE_ANIMCAM) {
        CamMain_t* full = FullCamera();
        if (CamDemo_t* d = CamGameGetDemo(full)) {
            CamDemoListUpdate(d->CamID, d->FocusCar);
            const bool change = _CamDemoDirectorShouldChangeCameras(full) != 0;
            _CamDemoDirectorChooseTargets(full, change);
            _CamDemoDirectorChangeTargets(full);
            if (change) _CamDemoDirectorChangeCamera(full);
        }
    }
    if (CamDemo_t* d = CamGameGetDemo(camera)) d->bNewCam = 0;
}

/* ---- The director's rules ---- */

u8 _CamDemoDirectorCarIsValidTarget(Car_t* car) {
    if (!OnTrack(car)) return 0;
    if (FlashIsRaceWeekend() && IsLocalPlayer(car) && NoCarOnTrack()) return 0;
    // The leader alone on a demo race's last lap.
    if (DemoLastLap() && car != RMOGetCarByPosition(0)) return 0;
    return 1;
}

u8 _CamDemoDirectorShouldChangeCameras(CamMain_t* camera) {
    const CamDemo_t* d = CamGameGetDemo(camera);
    if (!d || d->bLockCameraChoice) return 0;
    const u32 shown = TIMEGetTime() - d->Timer;
    if (shown < kMinShotMs) return 0;
    if (NoCarOnTrack()) return shown >= kEmptyTrackShotMs;
    if (IsTwoShot(d->shotType) && !d->FocusCar2) return 1;
    if (DemoFinalStretch() && d->CamID != kFinishLineCamera) return 1;
    if (shown > kLongestShotMs && Stage() != RS_STAGE_INTRO) return 1;
    if (d->pCamData) {
        if (d->CamID == kFinishLineCamera && FlashIsRaceWeekend() && Stage() == RS_STAGE_RACE) return 0;
        return d->pCamData->uCameraWeighting == 0;
    }
    return d->CamID < 0 && shown > kCarCameraShotMs;
}

// Keeps the desired cars while they stay filmable (a pair while within
// 120 feet) unless a fresh choice is asked for; a fresh choice takes the
// first close battle in race order, else the first filmable car.
void _CamDemoDirectorChooseTargets(CamMain_t* camera, bool fresh) {
    CamDemo_t* d = CamGameGetDemo(camera);
    if (!d || d->bLockTarget) return;
    Car_t* a = d->pDesiredFocusCar;
    Car_t* b = d->pDesiredFocusCar2;
    const bool keep = a && _CamDemoDirectorCarIsValidTarget(a) &&
                      (!b || (_CamDemoDirectorCarIsValidTarget(b) && Distance(a, b) <= kPairKeptFeet));
    if (keep && (!fresh || b)) return;
    Car_t* first = nullptr;
    for (u8 p = 0; p < RMO_LEADERBOARD_SIZE; p++) {
        Car_t* car = RMOGetCarByPosition(p);
        if (!car || !_CamDemoDirectorCarIsValidTarget(car)) continue;
        if (!first) first = car;
        Car_t* behind = p + 1 < RMO_LEADERBOARD_SIZE ? RMOGetCarByPosition(u8(p + 1)) : nullptr;
        if (behind && _CamDemoDirectorCarIsValidTarget(behind) && Distance(car, behind) <= kBattleFeet) {
            d->pDesiredFocusCar = car;
            d->pDesiredFocusCar2 = behind;
            return;
        }
    }
    if (keep) return; // a fresh choice of one car and no battle anywhere: stay on it
    d->pDesiredFocusCar = first;
    d->pDesiredFocusCar2 = nullptr;
}

void _CamDemoDirectorChangeTargets(CamMain_t* camera) {
    if (CamDemo_t* d = CamGameGetDemo(camera)) ChangeTargets(camera, *d);
}

void _CamDemoDirectorChangeCamera(CamMain_t* camera) {
    CamDemo_t* d = CamGameGetDemo(camera);
    if (!d) return;
    const _TrackCameraListC* list =
        CameraManC::s_pInstance ? &CameraManC::s_pInstance->m_TrackCameras : nullptr;
    if (list && list->GetCount() && FlashIsRaceWeekend() && NoCarOnTrack()) {
        // The trackside cameras in turn.
        const u32 n = list->GetCount();
        const s32 at = d->pCamData ? list->GetIndexOf(d->pCamData) : -1;
        for (u32 k = 1; k <= n; k++) {
            const TrackCameraT* next = list->GetAtIndex(u32(at + s32(k)) % n);
            if (next->CameraID == kSkippedCamera && (TrackGetTrackID() & 0xFF) == kSkippedCameraTrack)
                continue;
            CamDemoDirectorForceCamera(camera, s32(next->CameraID));
            return;
        }
    }
    if (DemoFinalStretch()) {
        CamDemoDirectorForceCamera(camera, kFinishLineCamera);
        if (CamDemo_t* now = CamGameGetDemo(FullCamera())) now->bLockCameraChoice = 1;
        return;
    }
    // From a car camera always toward trackside; from trackside, half the time.
    CamDemoDirectorForceCamera(camera, CamDemoListGetRandomCamID(d->CamID < 0 ? 100 : 50));
}

s32 CamDemoListGetRandomCamID(u32 uPercentTrackCam) {
    const CamDemo_t* d = CamGameGetDemo(FullCamera());
    const s32 current = d ? d->CamID : CAMDEMO_NO_CAMERA;
    if (CameraManC::s_pInstance && u32(Rand32(100)) < uPercentTrackCam) {
        const _TrackCameraListC& list = CameraManC::s_pInstance->m_TrackCameras;
        u32 total = 0;
        for (u32 i = 0; i < list.GetCount(); i++)
            total += list.GetAtIndex(i)->uCameraWeighting;
        if (total) {
            u32 r = Rand32(s32(total));
            for (u32 i = 0; i < list.GetCount(); i++) {
                const TrackCameraT* cam = list.GetAtIndex(i);
                if (r < cam->uCameraWeighting) return s32(cam->CameraID);
                r -= cam->uCameraWeighting;
            }
        }
    }
    s32 choice[2];
    u32 n = 0;
    // (Camera -1, which the intro leaves out, is not a car camera here.)
    for (const s32 id : _CamDemoValidCarCams)
        if (id != current) choice[n++] = id;
    return n ? choice[Rand32(s32(n))] : _CamDemoValidCarCams[0];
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

// Pre-green countdown and intro fly-through. The fly-through flies the
// full-screen camera along the track model's two camera curves while the
// cars stand on the grid; the countdown then shows 3, 2, 1, GO, revs the
// engines and at green hands the cars over to racing.
#include "race/pregreen.h"

#include <cstring>

#include "ai/aicar.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/HUDManager.h"
#include "mathbasic/random.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "race/zonemanager.h"
#include "racemon/racemon.h"
#include "render/carobj.h"
#include "anim/curveanim.h"
#include "render/trackobj.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "tallypoints/tallypoints.h"

// Runs two separate state machines, each moved on by its own process call. RacePreGreenInit arms
// the countdown, RacePreGreenProcess starts it and then steps it, and when the time is up
// RacePreGreenExit sends the flag and Release gives the cars back. The fly-through loads its
// curves in RaceCameraFlyThroughInit, moves the camera in RaceCameraFlyThroughProcess and frees
// the curves in RaceCameraFlyThroughShutdown. The countdown measures in race seconds from
// RLGameSeconds, the fly-through in milliseconds from TIMEGetTime.
PreGreenStateE ePreGreenCountdownState = PREGREEN_COUNTDOWN_DONE;
f32 PreGreenStartTime = 0.0f;
CameraFlythroughStateE eCameraFlyThroughState = CAMERA_FLYTHROUGH_DONE;

namespace {

// Two quiet seconds pass before the three counted ones, so green comes 5 s after the countdown
// starts.
constexpr f32 kWaitSeconds = 2.0f;
constexpr f32 kCountSeconds = 3.0f;
// Thirty minutes in milliseconds, counted from green.
constexpr f32 kRaceEndTimeoutMs = 1800000.0f;
constexpr u32 kSkipRefusedMs = 2500;
constexpr f32 kFeetPerMetre = 3.2808399f;
constexpr u32 kCameraCurveId = (u32('A') << 24) | (u32('c') << 16) | (u32('a') << 8) | u32('m');
constexpr NSndFXSoundE kCountdownStartSound = NSndFXSoundE(29);
constexpr NSndFXSoundE kDigitSound = NSndFXSoundE(14);
constexpr NSndFXSoundE kGoSound = NSndFXSoundE(15);
constexpr NSndFXSoundE kRevSound = NSndFXSoundE(11);
constexpr Behavior kRevRumble = Behavior(5);

f32 _dsyeStartTime = 0.0f;
u8 _bStartRace = 0;
// Values on the scale of the seconds left, not clock times: a car may rev once the time left drops
// below its entry.
f32 _preGreenRevTimer[CAR_MAX_CARS] = {};
// 1 means the throttle has been up since the last counted press, so the next press counts.
u8 _preGreenPlayerRev[MAX_PLAYERS] = {};
// The last digit shown; 4 means none yet, which makes 3 the first one accepted.
s32 LastDigit = 4;

// Index 0 is the look-at curve and index 1 the camera's own path, in both arrays.
StaticObjCurveAnimation* _pCamAnimCurves[2] = {};
StaticObjCurveAnimationInstance* _pCamAnimInstances[2] = {};
bool _bAbortCamFlyThrough = false;
u32 cameraStartTime = 0;
CameraTypeE origCamera = CAMERATYPE_CHASE;

bool IsLocalPlayer(const Car_t* car) {
    return car->db.playerId >= PLAYER_ID_ONE && car->db.playerId <= PLAYER_ID_FOUR;
}
bool IsLocalOwnedPlayer(const Car_t* car) {
    return IsLocalPlayer(car) && car->db.owner == CAR_OWNER_LOCAL;
}

// The cars held, revved and released at the start: every racer (never the
// pace car, which follows the racers when there is one).
s32 GridCars() {
    return GameGetNumRacers();
}

void SendFlag(RSFlagE flag) {
    RaceEventFlag ev;
    std::memset(&ev, 0, sizeof(ev));
    ev.car = nullptr;
    ev.flag = flag;
    ev.lapNum = 0;
    ev.uTime = _RM_uActualTicks;
    ev.cause = 0;
    EQEnqueueEvent(u16(sizeof(ev)), RACEEVENT_FLAG, &ev, 0);
}

void SetPrimaryTextVisible(u8 visible) {
    HUDManager* hud = HUDManager::GetInstance();
    for (s32 p = 0; p < GameGetNumPlayers() && p < MAX_PLAYERS; p++)
        if (hud->mPrimaryText[p]) hud->mPrimaryText[p]->bVisible = visible;
}

// Race states at green: racing for every car still in the race.
void SetRacingStates() {
    const RSRaceTypeE type = RSGetRaceType();
    // In a race each car still running changes state. In the other two types tested below, only
    // local players' cars do, and in a demo none.
    if (type == RS_RACETYPE_RACE)
        for (s32 i = 0; i < GameGetNumCars(); i++)
            if (RMOGetCarRaceState(i) != RL_CARSTATE_OUT) RMOSetCarRaceState(i, RL_CARSTATE_RACING);
    if (type == RS_RACETYPE_RACE || type == RS_RACETYPE_PRACTICE || type == RS_RACETYPE_QUELLMOOR)
        for (s32 i = 0; i < GameGetNumRacers(); i++)
            if (IsLocalPlayer(&cars[i]) && RMOGetCarRaceState(i) != RL_CARSTATE_OUT)
                RMOSetCarRaceState(i, RL_CARSTATE_RACING);
}

void PlayRev(Car_t* car) {
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    const Vec3_t where{p.vx, p.vy, p.vz};
    NSndFXPlayPositionalOneShot(kRevSound, &where);
}

void CountdownStart(f32 now) {
    if (_bStartRace) {
        g_AICatchup = 1.2f;
        _RM_bFirstLoop = 1;
        RLSetCarPlace(now);
    }
    for (s32 i = 0; i < GameGetNumRacers(); i++) {
        if (!IsLocalPlayer(&cars[i])) continue;
        RMOSetCarState(i, AI_STATE_RACING);
        // Control stays with the AI until Release hands it back to the player.
        cars[i].db.control = CAR_CONTROL_AI; // the AI holds the car on the grid
    }
    for (s32 i = 0; i < GridCars(); i++) {
        Car_t* car = &cars[i];
        AIStateChange(car, AI_STATE_NONE);
        if (IsLocalOwnedPlayer(car)) {
            // A player can rev as soon as less than 3 s are left. The other cars start between 1.5
            // and 3 s, so that they do not all rev together.
            _preGreenRevTimer[i] = kCountSeconds;
            // Starting at 1 makes a throttle already held down count as a press on the first
            // counted frame.
            _preGreenPlayerRev[car->db.playerId] = 1;
        } else {
            _preGreenRevTimer[i] = kCountSeconds - RangeRandF(0.0f, 1.5f);
        }
    }
    NSndFXPlayOneShot(kCountdownStartSound);
    _dsyeStartTime = now;
    if (RSGetRaceType() == RS_RACETYPE_RACE)
        for (s32 i = 0; i < GameGetNumCars(); i++)
            if (RMOGetCarRaceState(i) != RL_CARSTATE_OUT) RMOSetCarRaceState(i, RL_CARSTATE_GRID);
    ePreGreenCountdownState = PREGREEN_COUNTDOWN_INPROGRESS;
    // For a start at 100 s, digits run from just after 102 and green falls at 105.
    PreGreenStartTime = now + kCountSeconds + kWaitSeconds;
    TallyPoints::Reset();
    SetPrimaryTextVisible(1);
    LastDigit = 4;
}

void Revs(f32 remaining) {
    for (s32 i = 0; i < GridCars(); i++) {
        Car_t* car = &cars[i];
        if (IsLocalOwnedPlayer(car)) {
            const s32 player = car->db.playerId;
            if (car->pInput->throttle > 0.0f) {
                // This flag turns a held throttle into a single press: it is cleared below and set
                // again only when the throttle is back at zero.
                if (_preGreenPlayerRev[player]) {
                    // A new press: rumble, maybe a rev, and one slingshot charge.
                    RumbleAddBehaviorByChannel(u32(InputMgrGetChannelFromPlayer(player)), kRevRumble);
                    // The sound is rate-limited by the timer, while the rumble and the slingshot
                    // charge come with each new press, rev or no rev.
                    if (remaining < _preGreenRevTimer[i]) {
                        _preGreenRevTimer[i] = remaining - RangeRandF(0.0f, 1.0f);
                        PlayRev(car);
                    }
                    _preGreenPlayerRev[player] = 0;
                    ZoneManager::ChargeSlingshot(car, ZoneManager::SLINGSHOT_CHARGE_REV, -1);
                }
            } else {
                _preGreenPlayerRev[player] = 1;
            }
        } else if (remaining < _preGreenRevTimer[i]) {
            // The next rev comes 1 to 2.5 s later. With 2.2 s left and a draw of 0.5 the entry
            // becomes 0.7, so the car waits until less than 0.7 s remain.
            _preGreenRevTimer[i] = remaining - (1.0f + RangeRandF(0.0f, 1.5f));
            PlayRev(car);
        }
    }
}

// The flag chosen at green, repeated by the release that follows it.
RSFlagE s_exitFlag = RS_FLAG_GREEN;

void Release() {
    for (s32 i = 0; i < GridCars(); i++)
        AIStateChange(&cars[i], AI_STATE_RACING);
    for (s32 i = 0; i < GameGetNumRacers(); i++) {
        Car_t* car = &cars[i];
        if (!IsLocalPlayer(car)) continue;
        RMOSetCarState(i, AI_STATE_LOCAL_PLAYER_CONTROL);
        car->db.control = CAR_CONTROL_PLAYER;
        // Steering and forward/back input from the countdown is wiped, so it does not act at the
        // moment control returns. The throttle is left alone, so a player can hold it through
        // green.
        car->pInput->wheel = 0.0f;
        car->pInput->forwardBackDigital = 0.0f;
        car->pInput->forwardBackAnalog = 0.0f;
    }
    SetPrimaryTextVisible(0);
    SendFlag(s_exitFlag);
    SetRacingStates();
}

void CountdownFrame(f32 now) {
    // Nothing is shown or revved during the quiet seconds.
    if (now <= _dsyeStartTime + kWaitSeconds) return;
    const f32 remaining = PreGreenStartTime - now;
    Revs(remaining);
    if (RSGetRaceType() != RS_RACETYPE_DEMO) {
        if (remaining > 0.0f) {
            // Truncating and adding 1 rounds the time left up to the digit: 2.98 gives 3, 1.5
            // gives 2 and 0.4 gives 1. Just above 3 s the next digit in turn is taken.
            const s32 digit = remaining <= kCountSeconds ? s32(remaining) + 1 : LastDigit - 1;
            // Only the digit one below the last is accepted, so a digit is set and sounded once,
            // not on each frame it lasts.
            if (digit == LastDigit - 1) {
                LastDigit = digit;
                if (HECountdown* c = HUDManager::GetInstance()->GetHUDCountdown()) c->SetCount(digit);
                NSndFXPlayOneShot(kDigitSound);
            }
        } else {
            // A count of 0 stands for GO.
            if (HECountdown* c = HUDManager::GetInstance()->GetHUDCountdown()) c->SetCount(0);
            NSndFXPlayOneShot(kGoSound);
            RacePreGreenExit();
        }
    } else if (remaining <= 0.0f) {
        // A demo waits just as long but shows no digits and plays no countdown digit or GO sounds.
        RacePreGreenExit();
    }
    // This function is entered only while the countdown is in progress, so DONE here means that
    // RacePreGreenExit has just run. The cars are therefore released in the same frame as GO, and
    // once.
    if (ePreGreenCountdownState == PREGREEN_COUNTDOWN_DONE) Release();
}

// A whole number of milliseconds; NaN and negatives give 0.
u32 ToMilliseconds(f32 ms) {
    // Converting a float outside the target's range is undefined, so both ends are handled first.
    // The upper bound is rounded to 2^32 as a float, and values from there on give the largest
    // u32.
    if (!(ms > 0.0f)) return 0;
    if (ms >= 4294967295.0f) return 0xFFFFFFFFu;
    return u32(ms);
}

void EnginesAudible() {
    NSndEngineMute(0);
    NSndEngineResume();
    NSndAIEngineMute(0);
}

void ForceHiLod(u8 force) {
    for (s32 i = 0; i < GameGetNumCars(); i++)
        CarObjSetForceHiLod(&cars[i], force);
}

// One step along both curves: the camera at the position curve's point,
// aimed at the look-at curve's point.
void ProcessCamera() {
    Vec3_t pt[2];
    for (s32 k = 0; k < 2; k++) {
        StaticObjCurveAnimationInstance* inst = _pCamAnimInstances[k];
        // Eval is read per axis; Y and Z then swap, with the new Y negated: a curve point (1, 2,
        // 3) becomes about (3.28, -9.84, 6.56).
        const f32 x = inst->Eval(AnimChannel::TRANS_X);
        const f32 y = inst->Eval(AnimChannel::TRANS_Y);
        const f32 z = inst->Eval(AnimChannel::TRANS_Z);
        // Metres in the curves' Y-up frame to feet in the game's Z-up frame.
        pt[k] = Vec3_t{x * kFeetPerMetre, -(z * kFeetPerMetre), y * kFeetPerMetre};
    }
    CamMain_t* camera = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    if (!camera) return;
    Vec3_t& position = pt[1];
    const Vec3_t& target = pt[0];
    CamFreeSetPos(&camera->BaseCam.Free, position.vx, position.vy, position.vz);
    Orient3_t angles{};
    // The angles are worked out from the camera's point towards the target, so both curve points
    // must be ready by now.
    CamToolTargetTrack(&position, &target, &angles);
    CamFreeSetAngle(&camera->BaseCam.Free, angles.vx, angles.vy, angles.vz);
}

} // namespace

// ---------------------------------------------------------------- countdown

void RacePreGreenInit(void) {
    EnginesAudible();
    _bStartRace = 1;
    // Only an idle countdown is armed; a call while one is waiting or running does not restart it.
    if (ePreGreenCountdownState == PREGREEN_COUNTDOWN_DONE)
        ePreGreenCountdownState = PREGREEN_COUNTDOWN_START;
}

void RacePreGreenProcess(void) {
    const f32 now = RLGameSeconds();
    if (ePreGreenCountdownState == PREGREEN_COUNTDOWN_START)
        CountdownStart(now);
    else if (ePreGreenCountdownState == PREGREEN_COUNTDOWN_INPROGRESS)
        CountdownFrame(now);
}

void RacePreGreenExit(void) {
    // A repeated call does nothing, so the flag is not sent again and the race timeout is not
    // pushed back.
    if (ePreGreenCountdownState == PREGREEN_COUNTDOWN_DONE) return;
    // A restart on the last lap starts under the white flag.
    RSFlagE flag = RS_FLAG_GREEN;
    // One car on the final lap is enough: in a 10-lap race, any car with lap number 10 turns the
    // flag white.
    for (s32 i = 0; i < GameGetNumCars(); i++)
        if (RMOGetLapNum(i) == GameGetNumLaps()) flag = RS_FLAG_WHITE;
    s_exitFlag = flag;
    SendFlag(flag);
    SetRacingStates();
    // The clock is read from its float or its integer form, whichever is in use, before the
    // timeout is added. At 600000 ms the race would time out at 2400000.
    const f32 ms = gameData._TIME_useFPSHack ? gameData.fGameMilliseconds : f32(gameData.uGameMilliseconds);
    _RL_raceEndTimeout = ToMilliseconds(ms + kRaceEndTimeoutMs);
    _RL_raceEndTimeoutActive = 1;
    ePreGreenCountdownState = PREGREEN_COUNTDOWN_DONE;
    PreGreenStartTime = 0.0f;
}

// Drops the countdown without a flag, a change of race states or a release of the cars.
void RacePreGreenResetCountdown(void) {
    ePreGreenCountdownState = PREGREEN_COUNTDOWN_DONE;
    PreGreenStartTime = 0.0f;
}

void RacePreGreenShutdown(void) {
    RacePreGreenResetCountdown();
}

// ---------------------------------------------------------------- fly-through

void RaceCameraFlyThroughInit(void) {
    EnginesAudible();
    _bAbortCamFlyThrough = false;
    // The curves are kept until RaceCameraFlyThroughShutdown, so a second call before that reuses
    // them instead of creating new ones.
    if (!_pCamAnimCurves[0] && !_pCamAnimCurves[1]) {
        TMHeader_t* header = LLTrackObjGetTrackHeader();
        for (s32 k = 0; k < 2; k++) {
            _pCamAnimCurves[k] = StaticObjCurveAnimation::Create(header, k, kCameraCurveId);
            if (_pCamAnimCurves[k]) _pCamAnimInstances[k] = _pCamAnimCurves[k]->NewInstance();
        }
    }
    ForceHiLod(1);
    // Both curves are needed. If either is missing, the state is already DONE and the camera is
    // not moved.
    eCameraFlyThroughState =
        _pCamAnimInstances[0] && _pCamAnimInstances[1] ? CAMERA_FLYTHROUGH_START : CAMERA_FLYTHROUGH_DONE;
}

void RaceCameraFlyThroughProcess(bool bKeepProcessing) {
    if (eCameraFlyThroughState == CAMERA_FLYTHROUGH_START) {
        cameraStartTime = TIMEGetTime();
        eCameraFlyThroughState = CAMERA_FLYTHROUGH_INPROGRESS;
        // The current type has to be saved before the change below, or the animation camera itself
        // would be restored afterwards. The new state then falls through to the next block, so the
        // first camera step comes in this same call.
        origCamera = CamGameGetType(VIEWPORT_TYPE_FULL);
        CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_ANIMCAM);
    }
    if (eCameraFlyThroughState == CAMERA_FLYTHROUGH_INPROGRESS) {
        if (!_pCamAnimInstances[0] || !_pCamAnimInstances[1]) {
            eCameraFlyThroughState = CAMERA_FLYTHROUGH_DONE;
        } else if (!_pCamAnimInstances[0]->IsAnimationDone() && !_bAbortCamFlyThrough) {
            ProcessCamera();
        } else if (bKeepProcessing) {
            // The state stays in progress and the camera keeps its last place, while cars go back
            // to normal detail. A later call with false finishes the fly-through.
            ForceHiLod(0);
        } else {
            eCameraFlyThroughState = CAMERA_FLYTHROUGH_DONE;
        }
        return;
    }
    // Reached once the state is DONE at entry, so the old camera comes back on the call after the
    // one that ended the flight.
    CamGameChangeType(VIEWPORT_TYPE_FULL, origCamera);
}

void AbortRaceCameraFlyThrough(void) {
    // Takes effect on the next RaceCameraFlyThroughProcess. The 2.5 s limit is not checked here,
    // so callers should ask RaceCameraFlyThroughCanAbort first.
    _bAbortCamFlyThrough = true;
}

u8 RaceCameraFlyThroughCanAbort(void) {
    return eCameraFlyThroughState == CAMERA_FLYTHROUGH_INPROGRESS &&
           TIMEGetTime() - cameraStartTime > kSkipRefusedMs;
}

u8 RaceCameraFlyThroughDone(void) {
    return eCameraFlyThroughState == CAMERA_FLYTHROUGH_DONE;
}

void RaceCameraFlyThroughShutdown(void) {
    ForceHiLod(0);
    eCameraFlyThroughState = CAMERA_FLYTHROUGH_DONE;
    for (s32 k = 0; k < 2; k++) {
        // Each instance was made from its curve, so it is deleted before it. The null pointers let
        // the next init load afresh, and deleting a null one does nothing.
        delete _pCamAnimInstances[k];
        delete _pCamAnimCurves[k];
        _pCamAnimInstances[k] = nullptr;
        _pCamAnimCurves[k] = nullptr;
    }
}

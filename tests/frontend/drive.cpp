// The players' hands in a session's race: with --drive, the autopilot drives
// each local player's car from the green flag on (the AI drives the others),
// so a race chosen in the menus runs to the flag. The controller script
// still opens the pause screen and works the menus; the car keeps the
// autopilot's input through the controller scan. No draw from the game's
// random stream: every car aims for the same share of its top speed.
#include "drive.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "ai/aicar.h"
#include "autopilot.h"
#include "cars/car.h"
#include "cars/carphysparams.h"
#include "gamemanager/GameManager.h"
#include "input/Inputmgr.h"
#include "race/pregreen.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace frontend {

namespace {

constexpr f32 kPassGap = 90.0f;   // feet ahead within which a slower car is passed
constexpr f32 kPassSide = 14.0f;  // feet off the line to pass on
constexpr f32 kFollowGap = 45.0f; // feet ahead within which a car in the lane is followed
constexpr f32 kLaneBand = 9.0f;   // feet across within which a car is in the way
constexpr f32 kLaneStep = 0.25f;  // feet a tick the lane offset moves
constexpr s32 kPlayers = 4;

struct Drive_t {
    bool on = false;
    bool ready = false;
    u32 aiCount = 0;
    f32 target = 0.0f;
    f32 lane[kPlayers] = {};
};
Drive_t s_drive;

s32 LocalCars() {
    return std::min(std::min(GameGetNumPlayersLocal(), kPlayers), GameGetNumRacers());
}

bool Green() {
    return ePreGreenCountdownState == PREGREEN_COUNTDOWN_DONE &&
           (g_eCurrentRaceStage == RS_STAGE_RACE || g_eCurrentRaceStage == RS_STAGE_POSTRACE);
}

// A player's lane and speed: off the line, on the side away from a slower
// car close ahead, back on it once clear; behind a car in its lane, that
// car's speed.
autopilot::Settings Pilot(s32 i) {
    const s32 racers = GameGetNumRacers();
    const f32 length = PtkGetTrackLength();
    const f32 at = RMOGetAmtRaceCompleted(i) * length;
    f32 want = 0.0f, nearest = kPassGap, follow = s_drive.target;
    for (s32 j = 0; j < racers; j++) {
        if (j == i || !cars[j].ai.pRefLine || !cars[j].pPhysics) continue;
        const f32 gap = RMOGetAmtRaceCompleted(j) * length - at;
        if (gap <= 0.0f || gap >= kPassGap) continue;
        const f32 across = std::fabs(cars[j].ai.pRefLine->inOut - cars[i].ai.pRefLine->inOut);
        if (gap < kFollowGap && across < kLaneBand)
            follow = std::fmin(follow, std::fmax(0.0f, cars[j].pPhysics->forwardSpeed - 2.0f));
        if (gap >= nearest || across > kLaneBand + kPassSide) continue;
        nearest = gap;
        want = cars[j].ai.pRefLine->inOut > 0.0f ? -kPassSide : kPassSide;
    }
    f32& lane = s_drive.lane[i];
    lane = lane < want ? std::fmin(want, lane + kLaneStep) : std::fmax(want, lane - kLaneStep);
    autopilot::Settings s;
    s.inOut = lane;
    s.targetSpeed = follow;
    return s;
}

} // namespace

void DriveEnable() {
    s_drive.on = true;
}

void DriveOnFlow(const char* line) {
    if (!s_drive.on) return;
    const std::string_view l = line;
    if (l == "start Car(Logical)") {
        CarPhysicsParameters p;
        GetCarPhysicsParameters(&p, GameGetDifficultySetting(), NORMAL);
        s_drive.target = 0.96f * p.mMaxForward * GAMETICKS_PER_SECOND_FLOAT;
        for (f32& lane : s_drive.lane)
            lane = 0.0f;
        s_drive.aiCount = _AI_uUpdateCount;
        s_drive.ready = true;
    } else if (l == "stop Car(Logical)") {
        s_drive.ready = false;
    }
}

void DriveFrame() {
    if (!s_drive.ready || !_RMO_pCars) return;
    // A frame that ran no race tick (paused, a menu up) moves no hands.
    const bool ticked = _AI_uUpdateCount != s_drive.aiCount;
    s_drive.aiCount = _AI_uUpdateCount;
    if (!ticked) return;
    for (s32 i = 0; i < LocalCars(); i++) {
        Car_t* car = &cars[i];
        if (!car->pPhysObj || !car->pInput || car->db.control != CAR_CONTROL_PLAYER) continue;
        const AICarStateE s = _RMO_pCars[i].CurrentState;
        if (s != AI_STATE_LOCAL_PLAYER_CONTROL) continue;
        if (Green())
            autopilot::Drive(car, Pilot(i));
        else
            autopilot::Apply(car, autopilot::Controls{});
    }
}

s32 DriveCars() {
    return s_drive.ready ? LocalCars() : 0;
}

} // namespace frontend

// The controller scan would set a driven car's input back to the idle
// controller's rest; the car keeps what the autopilot left it.
extern "C" void __real__Z17InputMgrInputScanv(void);
extern "C" void __wrap__Z17InputMgrInputScanv(void) {
    const s32 players = frontend::DriveCars();
    autopilot::ScanKeepingInputs(players, __real__Z17InputMgrInputScanv);
}

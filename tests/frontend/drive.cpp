// The players' hands in a session's race: with --drive, the autopilot works
// each local player's classic controller from the green flag on (the AI
// drives the others), so a race chosen in the menus runs to the flag. It
// acts where a player's hands do: between two fields it decides the stick,
// the throttle (a), the brake (y) and the item button (x) from the car as
// the last race tick left it, and the next fields' lines carry them on the
// player's remote channel; everything else on the line (the pause, the
// menus) stays the script's. With --input-record the lines as played are the
// script of the whole session, which replays without the autopilot. No draw
// from the game's random stream: every car aims for the same share of its
// top speed.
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
#include "inputscript.h"
#include "race/pregreen.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"
#include "wpad.h"

namespace frontend {

namespace {

constexpr f32 kPassGap = 90.0f;   // feet ahead within which a slower car is passed
constexpr f32 kPassSide = 14.0f;  // feet off the line to pass on
constexpr f32 kFollowGap = 45.0f; // feet ahead within which a car in the lane is followed
constexpr f32 kLaneBand = 9.0f;   // feet across within which a car is in the way
constexpr f32 kLaneStep = 0.25f;  // feet a tick the lane offset moves
constexpr s32 kPlayers = 4;
constexpr u32 kItemEvery = 120; // race ticks between two presses of the item button

// The race's classic-controller mapping: a digital throttle and brake, and
// the left stick whose travel past the dead zone turns the wheel's target
// through the tilt curve.
constexpr f32 kStickDeadZone = 0.3f;
constexpr f32 kStickFull = 322.0f; // raw counts read as full deflection
constexpr f32 kTiltClamp = 0.33f;
constexpr f32 kTiltThreshold = 0.75f;
constexpr f32 kSteerThreshold = 0.8f;

// What a player's hands hold until the next decision.
struct Hands_t {
    bool on = false;
    s32 channel = 0;
    u16 buttons = 0; // of WPAD_CL_BUTTON_A, _Y, _X
    s16 stickX = 0;
};

struct Drive_t {
    bool on = false;
    bool ready = false;
    u32 aiCount = 0;
    f32 target = 0.0f;
    f32 lane[kPlayers] = {};
    f32 throttleDebt[kPlayers] = {};
    f32 brakeDebt[kPlayers] = {};
    u32 ticks = 0;
    Hands_t hands[kPlayers];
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

// The stick's raw X that makes the race's steering aim the wheel at `wheel`:
// the tilt curve and the dead zone undone.
s16 StickFor(f32 wheel) {
    wheel = std::clamp(wheel, -1.0f, 1.0f);
    if (std::fabs(wheel) < 0.003f) return 0;
    const f32 rise = 1.0f - kSteerThreshold;
    f32 u;
    if (wheel > kSteerThreshold)
        u = kTiltThreshold + (wheel - kSteerThreshold) * (1.0f - kTiltThreshold) / rise;
    else if (wheel < -kSteerThreshold)
        u = -kTiltThreshold + (wheel + kSteerThreshold) * (1.0f - kTiltThreshold) / rise;
    else
        u = wheel * kTiltThreshold / kSteerThreshold;
    const f32 past = std::fabs(u) * kTiltClamp;
    const f32 v = kStickDeadZone + past * (1.0f - kStickDeadZone);
    // Just past the dead zone at least, so a small turn is not lost in it.
    s32 x = std::max(s32(std::lround(v * kStickFull)), s32(kStickDeadZone * kStickFull) + 1);
    return s16(wheel < 0.0f ? -x : x);
}

// A digital button standing for an analog amount: pressed on the fields that
// keep the running total nearest the amount asked for.
bool Pulse(f32 amount, f32* debt) {
    *debt += std::clamp(amount, 0.0f, 1.0f);
    if (*debt < 0.5f) return false;
    *debt -= 1.0f;
    return true;
}

// The field's line with each driving player's hands on its channel.
void HandsOnLine(u32, hostinput::Line* line) {
    for (const Hands_t& h : s_drive.hands) {
        if (!h.on) continue;
        for (hostinput::RemoteSample& sample : line->remote[h.channel].samples) {
            sample.clButton = u16(
                (sample.clButton & ~(WPAD_CL_BUTTON_A | WPAD_CL_BUTTON_Y | WPAD_CL_BUTTON_X)) | h.buttons);
            sample.clLStick[0] = h.stickX;
            sample.clLStick[1] = 0;
        }
    }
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
        for (s32 i = 0; i < kPlayers; i++) {
            s_drive.lane[i] = 0.0f;
            s_drive.throttleDebt[i] = s_drive.brakeDebt[i] = 0.0f;
            s_drive.hands[i] = Hands_t();
        }
        s_drive.aiCount = _AI_uUpdateCount;
        s_drive.ticks = 0;
        s_drive.ready = true;
    } else if (l == "stop Car(Logical)") {
        s_drive.ready = false;
        for (Hands_t& h : s_drive.hands)
            h = Hands_t();
    }
}

void DriveFrame() {
    if (!s_drive.ready || !_RMO_pCars) return;
    // A frame that ran no race tick (paused, a menu up) leaves the
    // controller to the script.
    const bool ticked = _AI_uUpdateCount != s_drive.aiCount;
    s_drive.aiCount = _AI_uUpdateCount;
    for (Hands_t& h : s_drive.hands)
        h.on = false;
    if (!ticked || !Green() || g_eCurrentRaceStage != RS_STAGE_RACE) return;
    s_drive.ticks++;
    for (s32 i = 0; i < LocalCars(); i++) {
        Car_t* car = &cars[i];
        if (!car->pPhysObj || !car->pInput || car->db.control != CAR_CONTROL_PLAYER) continue;
        if (_RMO_pCars[i].CurrentState != AI_STATE_LOCAL_PLAYER_CONTROL) continue;
        const EvtChannelT channel = InputMgrGetChannelFromPlayer(i);
        if (u32(channel) >= u32(WPAD_MAX_CONTROLLERS)) continue;
        const autopilot::Controls c = autopilot::Compute(car, Pilot(i));
        Hands_t& h = s_drive.hands[i];
        h.on = true;
        h.channel = s32(channel);
        h.stickX = StickFor(c.steering);
        h.buttons = 0;
        if (Pulse(c.brake, &s_drive.brakeDebt[i])) {
            h.buttons |= WPAD_CL_BUTTON_Y;
            s_drive.throttleDebt[i] = 0.0f;
        } else if (Pulse(c.throttle, &s_drive.throttleDebt[i])) {
            h.buttons |= WPAD_CL_BUTTON_A;
        }
        // An item held is used now and then.
        if (car->pItems && car->pItems->held && s_drive.ticks % kItemEvery == 0)
            h.buttons |= WPAD_CL_BUTTON_X;
    }
}

void DriveApply(u32 field, hostinput::Line* line) {
    if (s_drive.on) HandsOnLine(field, line);
}

} // namespace frontend

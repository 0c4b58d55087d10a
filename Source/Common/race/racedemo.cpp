// The attract demo's race logic: a simpler copy of the race rules in which
// every car is the AI's. Laps are counted at the line and the white and
// checkered flags shown; the first finisher sends the group to post-race and
// the demo quits 20 seconds later, or at once when the leader stops.
#include <cstring>
#include <cstdio>

#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "input/rumble.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "race/pregreen.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racemon/racemon.h"

namespace {

constexpr f32 kMphPerFeetPerSecond = 15.0f / 22.0f;
constexpr f32 kDemoQuitSeconds = 20.0f;

// Whether this demo's cars have been released from the grid.
bool s_released = false;

bool IsLocalPlayer(const Car_t* car) {
    return car->db.playerId >= 0 && car->db.playerId < 4;
}

void SendFlag(Car_t* car, RSFlagE flag, s32 lap) {
    RaceEventFlag ev;
    std::memset(&ev, 0, sizeof(ev));
    ev.car = car;
    ev.flag = flag;
    ev.lapNum = lap;
    ev.uTime = _RM_uActualTicks;
    ev.cause = RL_FLAG_CAUSE;
    EQEnqueueEvent(u16(sizeof(ev)), RACEEVENT_FLAG, &ev, 0);
}

bool Waiting(s32 i) {
    const AICarStateE s = _RMO_pCars[i].CurrentState;
    return s == AI_STATE_PRERACE || s == AI_STATE_PACE;
}

// A local player's car that finishes is handed to the AI.
void FinishPlayer(Car_t* car) {
    if (!IsLocalPlayer(car) || car->pPlayerInfo->finished) return;
    car->pPlayerInfo->finished = 1;
    car->db.control = CAR_CONTROL_AI;
    AIStateChange(car, AI_STATE_POSTRACE);
}

// One car's lap; true when it took the flag in this tick.
bool DemoLap(Car_t* car, f32 now) {
    const s32 i = s32(car->carIndex);
    const NewLapE crossing = _RLCarStartsNewLap(car);
    if (RMOGetRaceFinishTime(i) != 0.0f) return false;
    const s32 laps = GameGetNumLaps();
    const f32 place = 0.001f * f32(RMOGetRacePosition(i));
    f32 lapTime = (now - RMOGetLapStartTime(i)) + place;
    const s32 L = RMOGetLapNum(i);
    bool finished = false;
    if (crossing != RL_NO_NEW_LAP) {
        const s32 lap = L + 1;
        RMOSetLapNum(i, s16(lap));
        if (car->db.control != CAR_CONTROL_NETWORK) {
            RaceEventCrossLine ev;
            std::memset(&ev, 0, sizeof(ev));
            ev.pCar = car;
            ev.lapNum = L;
            ev.lapTime = lapTime;
            ev.raceTime = now;
            EQEnqueueEvent(u16(sizeof(ev)), RACEEVENT_CROSS_LINE, &ev, 0);
        }
        RMOSetLapStartTime(i, now);
        if (L == 0) {
            RMOSetRaceStartTime(i, now);
        } else {
            RMOSetAvgLapTime(i, L == 1 ? lapTime : 0.5f * (RMOGetAvgLapTime(i) + lapTime));
            RMOCompareLapTimes(i);
            RMOSetPrevLapTime(i, lapTime);
        }
        if (lap == laps) SendFlag(car, RS_FLAG_WHITE, lap);
        if (lap == laps + 1) {
            RMOSetCarRaceState(i, RL_CARSTATE_FINISHED);
            RMOSetLapNum(i, s16(laps));
            RMOSetAmtRaceCompleted(i, f32(laps));
            RMOSetLapTime(i, lapTime);
            RMOSetRaceFinishTime(i, now + place);
            SendFlag(car, RS_FLAG_CHECKERED, laps);
            finished = true;
            FinishPlayer(car);
        }
        if (RSGetRaceFlag() == RS_FLAG_CHECKERED) {
            // Under the checkered flag every crossing ends the car's race.
            RMOSetCarRaceState(i, RL_CARSTATE_FINISHED);
            RMOSetRaceFinishTime(i, now + place);
            if (IsLocalPlayer(car) && !car->pPlayerInfo->finished) {
                FinishPlayer(car);
                RMOSetLapTime(i, lapTime);
            }
        }
        lapTime = 0.0f;
    } else {
        const s32 a = s32(10.0f * RMOGetPrevLapPctComplete(i));
        const s32 b = s32(10.0f * RMOGetLapPctComplete(i));
        if (b > a && car->db.playerId == PLAYER_ID_AICAR && AICarIsOutOfRace(car)) {
            RaceEventCrossTenth ev;
            std::memset(&ev, 0, sizeof(ev));
            ev.pCar = car;
            ev.lapNum = RMOGetLapNum(i);
            ev.tenth = b;
            ev.raceTime = now;
            EQEnqueueEvent(u16(sizeof(ev)), RACEEVENT_CROSS_TENTH, &ev, 0);
        }
    }
    if (RMOGetRaceFinishTime(i) == 0.0f) {
        RMOSetAmtRaceCompleted(i, f32(RMOGetLapNum(i) - 1) + RMOGetLapPctComplete(i));
        if (RMOGetLapNum(i) != 0) RMOSetLapTime(i, lapTime);
    }
    RLUpdateWrongWay(car);
    return finished;
}

// The race monitor judges a car stuck on its progress since its previous
// check; at the release the cars have spent those seconds held on the grid,
// so a check soon after would find the leader stuck before it could move.
// Every racer's judgement starts afresh at the release.
void JudgeFromTheRelease(s32 racers, f32 now) {
    for (s32 i = 0; i < racers; i++) {
        RMOSetCarIsStuck(i, 0);
        RMOSetLastStuckCheckLap(i, RMOGetCarAILap(i));
        RMOSetNextStuckCheckTime(i, now + RMO_STUCK_CHECK_INTERVAL);
    }
}

} // namespace

void RaceLogicUpdateDemo(void) {
    const f32 now = RLGameSeconds();
    const s32 racers = GameGetNumRacers();
    bool someoneFinished = false;
    // The countdown holds the grid: it puts every grid car out of the AI's
    // hands and releases them at its end. A car let race before it starts
    // would run on through it with its last controls, out of the race
    // monitor's sight, and meet the green half a lap on.
    const bool released = ePreGreenCountdownState == PREGREEN_COUNTDOWN_DONE;
    for (s32 i = 0; i < racers; i++) {
        Car_t* car = &cars[i];
        if (car->db.control == CAR_CONTROL_PLAYER) car->db.control = CAR_CONTROL_AI;
        if (released && Waiting(i)) AIStateChange(car, AI_STATE_RACING);
        if (RMOGetLapNum(i) < 0) RMOSetLapNum(i, 0);
        const f32 mph = car->pPhysics->forwardSpeed * kMphPerFeetPerSecond;
        if (mph > RMOGetTopSpeed(i)) RMOSetTopSpeed(i, mph);
        if (DemoLap(car, now)) someoneFinished = true;
    }
    RLSetCarPlace(now);

    const RSRaceStageE stage =
        g_eCurrentRaceStage != RS_STAGE_INVALID ? g_eCurrentRaceStage : RSGetRaceStageNotInline();
    if (stage != RS_STAGE_RACE) {
        if (stage == RS_STAGE_POSTRACE && now > RLExitTime && !QuitTransition) {
            FGRaceQueueTransition(FLOW_STAGE_RACE_QUIT);
            QuitTransition = 1;
        }
    } else if (someoneFinished) {
        FGRaceQueueTransition(FLOW_STAGE_RACE_POSTRACE);
        RumbleInit();
        RLExitTime = now + kDemoQuitSeconds;
    } else if (released) {
        for (s32 i = 0; i < GameGetNumCars(); i++)
            if (Waiting(i)) AIStateChange(&cars[i], AI_STATE_RACING);
    }
    // A leader that stopped ends the demo. Before the green every car stands
    // on the grid out of the AI's hands, so only a racing leader counts.
    const bool racing = stage == RS_STAGE_RACE && released;
    if (!racing) {
        s_released = false;
    } else if (!s_released) {
        JudgeFromTheRelease(racers, now);
        s_released = true;
    }
    if (CarLeader && racing) {
        const s32 lead = s32(CarLeader->carIndex);
        if (!_RMO_pCars[lead].bIsActive || RMOGetCarIsStuck(lead))
            FGRaceQueueTransition(FLOW_STAGE_RACE_QUIT);
    }
}

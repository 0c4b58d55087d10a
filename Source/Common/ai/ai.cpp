// The AI module: set-up and tear-down for a race, the per-tick update that
// gives at most 12 cars a state update in round robin, and each car's AI
// record reset.
#include "ai/aicar.h"

#include <cmath>
#include <cstring>

#include "V3DbStmt.h"
#include "ai/AIRespect.h"
#include "ai/aidriver.h"
#include "ai/aiprivate.h"
#include "ai/aisc.h"
#include "ai/maneuver/aiobserver.h"
#include "ai/state/aistates.h"
#include "gamemanager/GameManager.h"
#include "race/racelogic.h"
#include "render/carobj.h"
#include "track/ptrack.h"

// Runs the computer drivers' share of a race tick from one set of globals. AIInit must come first:
// AIUpdate returns at once until bInitialized is set, and AIShutdown clears it again. In a tick,
// AIUpdate continues from iLastUpdatedCarIndex, collects the cars whose turn it is in a list,
// sorts the same cars by state into buckets, and passes these to the traffic, state and speed
// steps. Cars outside the list keep iUpdateIndex at -1, which is how the aim-point step finds
// them. Output then covers the active physics-driven cars not under player control, whether or not
// they were in the list.
AIDataT AI_Globals = {};
u32 _AI_uUpdateCount = 0;
f32 g_AICatchup = 1.0f;

namespace {

// First car index of the next tick's aim-point window.
s32 car_pos = 0;

// A side's traffic snapshot, cleared at set-up.
struct AITrafficSnapshotT {
    f32 fTime;
    Car_t* pInside;
    Car_t* pOutside;
};
AITrafficSnapshotT AIT_TrafficSnapshots[4];

// A network car counts only while it is in the proxy state. The index goes straight into both car
// tables, so callers must keep it below the clamped car count.
bool Eligible(s32 i) {
    const Car_t* car = &cars[i];
    if (!_RMO_pCars[i].bIsActive) return false;
    return car->db.control != CAR_CONTROL_NETWORK || RMOCarIsInProxyState(i);
}

// Searches the slots after from, wrapping at n, and tries from itself last, so a lone eligible car
// follows itself. With n = 4 and from = 3 the order is 0, 1, 2, 3. A from of -1 starts at car 0,
// and -1 comes back when no car qualifies.
s32 NextEligible(s32 from, s32 n) {
    s32 i = from;
    for (s32 tries = 0; tries < n; tries++) {
        i = i + 1 >= n ? 0 : i + 1;
        if (Eligible(i)) return i;
    }
    return -1;
}

// Keeps the player with the lowest position number; on a tie the later car index wins. When no
// player qualifies, pLeadPlayerCar keeps its earlier value.
void UpdateLeadPlayer() {
    s32 best = GameGetNumRacers() - 1;
    for (s32 i = 0; i < GameGetNumPlayers() && i < CAR_MAX_CARS; i++) {
        Car_t* car = &cars[i];
        if (RMOGetCarRaceState(i) == -1 || !AIIsPlayerId(car)) continue;
        const s32 pos = RMOGetRacePosition(i);
        if (pos <= best) {
            AI_Globals.pLeadPlayerCar = car;
            best = pos;
        }
    }
}

// Cars taken out that may come back: a fifth of the race behind the
// leader, under green, racing, and unseen.
void ReturnCars(s32 n, RSFlagE flag, RSRaceStageE stage) {
    const s32 laps = GameGetNumLaps();
    for (s32 i = 0; i < n; i++) {
        Car_t* car = &cars[i];
        // Set by AICarTeleportOutOfGame when the car was allowed to come back.
        if (car->ai.Teleported.bWaitingToReturn != 1) continue;
        if (laps <= 0 || !CarLeader) continue;
        // In a 200-lap race with the leader on lap 60, a car on lap 20 gives 40 / 200 = 0.2 and
        // may return, while one on lap 21 gives 0.195 and waits. The check above keeps laps from
        // being zero here.
        const f32 behind = f32(RMOGetLapNum(s32(CarLeader->carIndex)) - RMOGetLapNum(i)) / f32(laps);
        if (behind < 0.2f || flag != RS_FLAG_GREEN || stage != RS_STAGE_RACE || RMOGetCarSeenByPlayer(i))
            continue;
        AITeleportT& t = car->ai.Teleported;
        t.bWaitingToReturn = 0;
        t.bMayReturn = 0;
        // AICarIsOutOfRace reports true for as long as this flag is set.
        t.bOutOfGame = 0;
        car->ai.pit.bWantToPit = 0;
        t.bRacingForPoints = 1;
        car->ai.pit.bEndEvent = 1;
        CarObjSetVisibility(car, 1);
        RMOForceRaceFinishTime(i, 0.0f);
        RMOSetCarRaceState(i, 4);
        RMOSetLastStuckCheckLap(i, -1.0f);
        RMOSetCarIsStuck(i, 0);
    }
}

// Full aim points for a window of 11 cars not updated this tick; the others
// carry theirs along with the car.
void _AIUpdateAimPoints(s32 n) {
    // With 43 cars the windows are 0-10, 11-21, 22-32 and 33-42; car_pos is then 43 and the next
    // tick restarts at 0. Cars in the window that fail the tests below are not replaced by others,
    // so a tick may calculate fewer than 11 points.
    const s32 start = car_pos >= n ? 0 : car_pos;
    const s32 end = start + 11 < n ? start + 11 : n;
    car_pos = end;
    for (s32 i = 0; i < n; i++) {
        Car_t* car = &cars[i];
        if (!_RMO_pCars[i].bIsActive || car->ai.moModel != AI_MOTION_PHYSICS || car->ai.iUpdateIndex != -1 ||
            AIIsPlayerControlState(AICarState(car)) || car->ai.maneuver.bAimPointLocked)
            continue;
        if (i >= start && i < end) {
            AICarCalcAimPoint(car, false);
        } else if (car->pPhysObj) {
            // The velocity is in feet per tick, so one addition per tick moves the point exactly
            // as far as the car.
            car->ai.aimPoint.vx += car->pPhysObj->linear_velocity.vx;
            car->ai.aimPoint.vy += car->pPhysObj->linear_velocity.vy;
        }
    }
}

void _AIUpdateRacingSpeeds(Car_t** list) {
    // A null entry ends the list, which is filled from the front without gaps.
    for (s32 k = 0; k < AI_MAX_UPDATES && list[k]; k++) {
        Car_t* car = list[k];
        const AICarStateE s = AICarState(car);
        const AIManeuverE m = car->ai.maneuver.eType;
        if (car->ai.moModel != AI_MOTION_PHYSICS || (s != AI_STATE_RACING && s != AI_STATE_POSTRACE))
            continue;
        if (m == AI_MANEUVER_DRIVE || m == AI_MANEUVER_PASS || m == AI_MANEUVER_MOVE_ASIDE ||
            m == AI_MANEUVER_BLOCK || m == AI_MANEUVER_SHAREDRAFT)
            AIMRacingSpeedSelection(car);
    }
}

} // namespace

// ---------------------------------------------------------------- set-up and tear-down

void AIInit(void) {
    AI_Globals.bInitialized = 1;
    // Makes the first tick's search begin at car 0.
    AI_Globals.iLastUpdatedCarIndex = -1;
    const s32 track = TrackGetTrackID() & 0xFF;
    VDbCompilePerformOp(
        nullptr,
        "select 'CIIA' into \x86 and 'COIA' into \x86 and 'LDIA' into \x86 and 'DAPA' into \x86 "
        "from 'KCRT' where 'KCRT'.'DIRT' = \x83\n",
        &AI_Globals.TrackWallClearance.insideClearance, &AI_Globals.TrackWallClearance.outsideClearance,
        &AI_Globals.fTargetInOutDeltaLimit, &AI_Globals.fBypassAbortLineOffset, track);
    // One line for one car wide, two for two and three for three add up to w(w + 1) / 2 lines, so
    // the truncated root of twice the count gives w back. 6 lines: sqrt(12) = 3.46, so 3; 3 lines:
    // sqrt(6) = 2.45, so 2.
    AI_Globals.uWidth = u32(std::sqrt(f32(2 * PtkGetNumLines(PTK_AILINE_FAST))));
    AI_Globals.uPittingWidth = 0;
    const f32 length = PtkGetTrackLength();
    // The numerator is about 16.404, so a track length of 8202 gives 0.002 of a lap. A length of
    // zero gives 0 instead of a division by zero.
    AI_Globals.fAICarLapLength = length > 0.0f ? 13.12336f * 1.25f / length : 0.0f;
    AI_Globals.lastPitWindowLap = 0;
    for (f32& p : AI_Globals.lastTrackWarningLapPos)
        p = 0.0f;
    AI_Globals.bSpeedModifierOverride = 0;
    AI_Globals.fOptimalSpeedOffset = 0.0f;
    AI_Globals.fPassingModifier = 1.0f;
    AI_Globals.fBlockingModifier = 1.0f;
    AIMSetMaxRacingSpeedToAvoidLookahead(131.2336f);
    const f32 now = AIGameSeconds();
    for (s32 i = 0; i < GameGetNumCars(); i++) {
        cars[i].ai.tireHeating.heatingTires = 0;
        cars[i].ai.tireHeating.timeToCheck = now;
        cars[i].ai.tireHeating.timeToStop = now;
    }
    // Cleared before the query, so no values from an earlier race remain if it stores nothing.
    _AITH_offset = 0.0f;
    _AITH_period = 0;
    VDbCompilePerformOp(
        nullptr, "select 'OHTA' into \x86 and 'PHTA' into \x82 from 'KCRT' where 'KCRT'.'DIRT' = \x83\n",
        &_AITH_offset, &_AITH_period, track);
    std::memset(AIT_TrafficSnapshots, 0, sizeof(AIT_TrafficSnapshots));
    RMOTrafficCheckFlankInit();
    AIBDConstructor();
    AIOBAllocLists();
    s8 key = 0;
    _AIPD_fPitStrategyModifier = 0.0f;
    // The first query finds the key for the second. If it fails, the second is skipped and the
    // modifier stays 0.
    if (VDbCompilePerformOp(nullptr, "select 'IASP' into \x80 from 'SIAC'\n", &key) == VDB_ERROR_NONE)
        VDbCompilePerformOp(nullptr, "select 'OMSP' into \x86 from 'MESA' where 'MESA'.'MSIA' = \x82\n",
                            &_AIPD_fPitStrategyModifier, s32(key));
    AICLConstructor();
    AISCConstructor();
    // AIShutdown sets the pointer back to null, so the next set-up creates a new observer.
    if (!AIEventObserverC::s_pInstance) AIEventObserverC::s_pInstance = new AIEventObserverC();
    EQObserverRegister(AIEventObserverC::s_pInstance, 1);
    AISPlayerResetPitEntries();
    _AIO_fMaxThrottle = 1.0f;
    _AI_uUpdateCount = 0;
}

void AIShutdown(void) {
    if (AIEventObserverC::s_pInstance) {
        // Unregistered before it is deleted, so that the event queue is not left holding a pointer
        // to freed memory.
        EQObserverUnRegister(AIEventObserverC::s_pInstance);
        delete AIEventObserverC::s_pInstance;
        AIEventObserverC::s_pInstance = nullptr;
    }
    AISCReset();
    AICLFree();
    AIRPShutdown();
    AIOBFreeLists();
    AIBDFree();
    AI_Globals.bInitialized = 0;
}

// ---------------------------------------------------------------- the tick

void AIUpdate(void) {
    if (!AI_Globals.bInitialized) return;
    // Clamped once, because the loops below and the helpers given n index the fixed car tables
    // with it.
    const s32 n = GameGetNumCars() < CAR_MAX_CARS ? GameGetNumCars() : CAR_MAX_CARS;
    _AI_uUpdateCount++;

    u8 active = 0;
    for (s32 i = 0; i < n; i++)
        if (Eligible(i)) active++;
    AI_Globals.uActiveCarCount = active;

    UpdateLeadPlayer();
    const RSFlagE flag = RSGetRaceFlag();
    const RSRaceStageE stage = AIRaceStage();
    // Done before the state steps, so a returning car's flags and race state are already restored
    // when they run.
    ReturnCars(n, flag, stage);

    // The extra slot stays null and ends the list even when all the update slots are used.
    Car_t* list[AI_MAX_UPDATES + 1] = {};
    Car_t* buckets[AI_STATE_TOTAL][AI_BUCKET_SIZE] = {};
    s32 fill[AI_STATE_TOTAL] = {};
    // Clears last tick's slots in all cars first, since the loop below marks only those picked
    // now.
    for (s32 i = 0; i < n; i++)
        cars[i].ai.iUpdateIndex = -1;

    const s32 first = NextEligible(AI_Globals.iLastUpdatedCarIndex, n);
    if (first >= 0) {
        s32 c = first;
        // With 20 eligible cars, the first tick takes 0-11, the second 12-19 and then 0-3, the
        // third 4-15. Storing the index on each pass leaves the last car served as the next tick's
        // starting point.
        for (s32 k = 0;; k++) {
            AI_Globals.iLastUpdatedCarIndex = c;
            cars[c].ai.iUpdateIndex = k;
            list[k] = &cars[c];
            const AICarStateE s = AICarState(&cars[c]);
            // A state outside the table leaves the car in the list but in no bucket.
            if (s >= 0 && s < AI_STATE_TOTAL) buckets[s][fill[s]++] = &cars[c];
            const s32 next = NextEligible(c, n);
            // Coming back to the first car ends the round, so with fewer than 12 eligible cars
            // none is entered twice.
            if (next < 0 || next == first || k + 1 >= AI_MAX_UPDATES) break;
            c = next;
        }
    }

    RMOTrafficUpdate(list);
    AILineCalcNearestPointsOnCurrentLines();
    // The buckets are not sorted again between the two steps: a car stays in the row of the state
    // it had when the list was built.
    AIStateProcesses(buckets);
    AIStateTransitions(buckets);
    _AIUpdateAimPoints(n);
    _AIUpdateRacingSpeeds(list);

    // Goes over all cars and not just the list, as the controls are needed every tick while
    // decisions may be several ticks old.
    for (s32 i = 0; i < n; i++) {
        Car_t* car = &cars[i];
        if (_RMO_pCars[i].bIsActive && !AIIsPlayerControlState(AICarState(car)) &&
            car->ai.moModel == AI_MOTION_PHYSICS)
            AIOutput(car);
    }
    AITHProcess();
    AICLProcess();
    // Saved last, so it holds the state in which the car leaves the tick.
    for (s32 i = 0; i < n; i++)
        cars[i].ai.ePrevState = AICarState(&cars[i]);
}

f32 AISecondsBetweenUpdates(void) {
    // 36 eligible cars take 36 / 12 = 3 ticks to get round, which is 0.05 s at 60 ticks per
    // second. The count is the one from the latest AIUpdate.
    return f32(AI_Globals.uActiveCarCount) / 12.0f / GAMETICKS_PER_SECOND_FLOAT;
}

// ---------------------------------------------------------------- per car

void AICarInitData(Car_t* car) {
    AICar_t& ai = car->ai;
    const s32 i = AICarIndex(car);
    AIInitDriverData(car);
    ai.moModel = AI_MOTION_PHYSICS;
    const Vec4_t pos = car->pPhysObj ? car->pPhysObj->ObjPositionCopy : Vec4_t{};
    // One search on the pace line serves both records, so the current and the reference line start
    // out identical.
    if (ai.pCurLine && ai.pRefLine) {
        AILineCalcNearestPoint(i, PTK_AILINE_PACE, 0, ai.pCurLine, &pos);
        *ai.pRefLine = *ai.pCurLine;
    }
    ai.targetLine = {PTK_AILINE_CACHED, 0};
    ai.targetInOut = 0.0f;
    ai.targetBezierPos = Vec4_t{};
    ai.targetBezierIndex = -1;
    ai.targetBezierFraction = 0.0f;
    ai.iColNoReact = 0;
    RMOSetCarAILap(i, 0.0f);
    RMOSetLastStuckCheckLap(i, -1.0f);
    RMOSetNextStuckCheckTime(i, 0.0f);
    ai.pit.eStopLineType = PTK_AILINE_CACHED;
    ai.pit.uStopLineIndex = 0;
    ai.aimPoint = Vec4_t{};
    ai.turnUrgency = URGENCY_NORMAL;
    ai.Teleported.bOutOfGame = 0;
    // The handicap is reset before the speed is worked out, and fOptimal is copied only after
    // that; another order would carry over old values.
    AIManeuverResetSpeedHandicap(car);
    AIManeuverUpdateSpeed(car);
    ai.speed.fModified = ai.targetSpeed = ai.speed.fOptimal;
    ai.draft = {0, 0};
    // Starting from the car's present offset makes the difference used by LookAhead zero, which
    // gives the full look-ahead.
    ai.randLineOffset.fBase = ai.randLineOffset.fCurrent = ai.pCurLine ? ai.pCurLine->inOut : 0.0f;
    RMOSetCarState(i, AI_STATE_NONE);
    RMOSetCarActive(i, 1);
    RMOSetCarCollidable(i, 1);
    RMOSetCarSeenByPlayer(i, 1);
    RMOSetCarIsStuck(i, 0);
    RMOSetCarStability(i, 1.0f);
    AIManeuverDataInit(&ai.maneuver);
    AIManeuverDataInit(&ai.lastManeuver);
    AIManeuverStaticDataInit(&ai.staticManeuver);
    AIStateDataInit(&ai.stateData, AI_STATE_NONE);
    // The reset below zeroes the whole pit record, so the stop line is carried across it. Without
    // this the type would become 0 instead of PTK_AILINE_CACHED, which stands for no line.
    const PtkAILineT stopType = ai.pit.eStopLineType;
    const u32 stopIndex = ai.pit.uStopLineIndex;
    ai.pit = AIPittingT{};
    ai.pit.eStopLineType = stopType;
    ai.pit.uStopLineIndex = stopIndex;
    ai.bPlayerAbortedPitStop = 0;
    ai.bRegainingControl = 0;
    ai.eSwapping = AI_CARSWAP_NONE;
    ai.lastSoundSection = ai.curSoundSection = PTK_SOUND_SECTION_INVALID;
    ai.iUpdateIndex = -1;
    ai.ePrevState = AI_STATE_NONE;
    ai.Teleported = AITeleportT{};
    ai.bIsStuck = 0;
    ai.uAICarItemTimer = 0;
    AICarResetDistanceTraveledTable(car);
}

AIMoModelE AICarGetMotionModel(Car_t* car) {
    return car->ai.moModel;
}

u8 AICarIsOutOfRace(const Car_t* car) {
    const s32 i = AICarIndex(car);
    return AICarState(car) == AI_STATE_NONE || RMOGetCarRaceState(i) == -1 || car->ai.Teleported.bOutOfGame;
}

// A constant: the track's own limit in AI_Globals has no influence on it.
f32 AIGetTargetInOutDeltaLimit(void) {
    return 100.0f;
}

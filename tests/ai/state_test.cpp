// The AI state machine: the tables, the racing state's selection and stuck
// detection, the state change, the transitions, and the states around the
// racing (pre-race, pace formation, pace car, pit wait, cool-down).
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <optional>

#include "V3DbStmt.h"

#include "ai/aidriver.h"
#include "ai/state/aistates.h"
#include "ai_support.h"
#include "cars/car.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "maneuver_double.h"
#include "race/racestate.h"
#include "racedoubles.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace {

AICarStateE State(s32 car) {
    return _RMO_pCars[car].CurrentState;
}

// Puts every car of the list in a state without entry actions.
void SetStates(std::initializer_list<s32> list, AICarStateE s) {
    for (s32 i : list)
        RMOSetCarState(i, s);
}

// The tables are compared by function address and nothing is run. A null entry means that the
// state has no function in that table. The race type matters: pre-race and post-race each run
// their own function in one table and the racing one in the other, and cool-down has no entry at
// all for a weekend.
TEST(AIStateTables, EmptyRowsAndTheRacingMarkerByRaceType) {
    struct Row {
        AICarStateE s;
        AIStateFuncT normal, weekend, transition;
    };
    // The same alias marks racing in both tables, so a state that should be driven by the race
    // selection must hold exactly this address.
    const AIStateFuncT race = AISRaceStateExecuteAlias;
    const Row rows[] = {
        {AI_STATE_NONE, nullptr, nullptr, nullptr},
        {AI_STATE_PRERACE, AISPreRaceStateExecute, race, AISPreRaceStateTransition},
        {AI_STATE_RACING, race, race, AISRaceStateTransition},
        {AI_STATE_PIT_DRIVING, AISPitDrivingStateExecute, AISPitDrivingStateExecute,
         AISPitDrivingStateTransition},
        {AI_STATE_POSTRACE, race, AISPostRaceStateExecute, AISPostRaceStateTransition},
        {AI_STATE_COOLDOWN, AISCoolDownStateExecute, nullptr, AISCoolDownStateTransition},
        {AI_STATE_QC_PITTING, nullptr, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(_RaceNormalStateExecute[r.s], r.normal) << r.s;
        EXPECT_EQ(_RaceWeekendStateExecute[r.s], r.weekend) << r.s;
        EXPECT_EQ(statetransition[r.s], r.transition) << r.s;
    }
    // Every maneuver choosing a line takes the one-wide fast line.
    EXPECT_EQ(AISSelectFastLine(&cars[0]), u32(AIL_FASTLINEINDEX_1WIDE));
}

// The maneuvers are offered in a fixed order, and the first to claim a car takes it out of the
// later rounds. Car 0 is claimed by maneuver 11, so 5, 16 and 0 are put only to cars 1 and 3.
TEST(AIRacing, OneSelectionPerBucketInTheFixedOrder) {
    aitest::Begin(4);
    SetStates({0, 1, 2, 3}, AI_STATE_RACING);
    cars[2].db.control = CAR_CONTROL_NETWORK;
    cars[3].ai.maneuver.eType = AI_MANEUVER_SLINGSHOT;
    // Two of these claims must come to nothing: car 0 is already taken when DRIVE is reached, and
    // car 2 is under network control.
    MD().claims = {
        {AI_MANEUVER_AVOID, 0}, {AI_MANEUVER_DRIVE, 0}, {AI_MANEUVER_DRIVE, 1}, {AI_MANEUVER_DRIVE, 2}};
    cars[0].ai.bRegainingControl = cars[1].ai.bRegainingControl = 1;
    AIUpdate();
    // Each maneuver asks the cars still unclaimed, in list order; the
    // network car is never asked.
    EXPECT_EQ(
        aitest::LogOf("Eval"),
        (std::vector<std::string>{"Eval(15, 0)", "Eval(15, 1)", "Eval(15, 3)", "Eval(13, 0)", "Eval(13, 1)",
                                  "Eval(13, 3)", "Eval(11, 0)", "Eval(11, 1)", "Eval(11, 3)", "Eval(5, 1)",
                                  "Eval(5, 3)", "Eval(16, 1)", "Eval(16, 3)", "Eval(0, 1)", "Eval(0, 3)"}));
    // Execution does not follow the order of evaluation: the drive maneuver of car 1 runs before
    // the avoid maneuver of car 0, although avoid was evaluated first.
    EXPECT_EQ(aitest::LogOf("Exec"), (std::vector<std::string>{"Exec(0, 1)", "Exec(11, 0)"}));
    EXPECT_EQ(cars[0].ai.maneuver.eType, AI_MANEUVER_AVOID);
    EXPECT_EQ(cars[0].ai.bRegainingControl, 0);
    // Driving leaves the regaining flag as it was, while the avoid maneuver of car 0 has cleared
    // it.
    EXPECT_EQ(cars[1].ai.bRegainingControl, 1);
    // Unclaimed: the record the selection copied stays.
    EXPECT_EQ(cars[3].ai.maneuver.eType, AI_MANEUVER_SLINGSHOT);
    // The previous maneuver is copied before the choice is made, so an unclaimed car ends with the
    // same type in both records.
    EXPECT_EQ(cars[3].ai.lastManeuver.eType, AI_MANEUVER_SLINGSHOT);
    aitest::End();
}

TEST(AIRacing, StuckOnlyAfter120StillUpdatesAndNeverWhileSpinning) {
    for (bool spinning : {false, true}) {
        aitest::Begin(2);
        SetStates({0}, AI_STATE_RACING);
        MD().driveClaimsAll = true;
        // The table is emptied first, so that the 120 updates are counted from here and not from
        // distances left by the setup.
        AICarResetDistanceTraveledTable(&cars[0]);
        if (spinning) cars[0].pPhysics->mMotionState = SPINOUT;
        // The car stands still throughout. After 119 updates it must not yet count as stuck; the
        // next update completes the table and decides it.
        for (s32 t = 0; t < 119; t++)
            AIUpdate();
        EXPECT_EQ(cars[0].ai.bIsStuck, 0);
        AIUpdate();
        EXPECT_EQ(cars[0].ai.bIsStuck, spinning ? 0 : 1) << spinning;
        aitest::End();
    }
}

// A racing car against a wall that crawls steadily (over each 60 updates and
// now short of 35% of its target speed, yet over 25 feet a second) is stuck;
// one that keeps a faster pace, crawls clear of the walls, is slow enough
// for the recover maneuver, is fast now, or covers more ground in the later
// 60 updates than in the earlier (gathers speed) is not.
TEST(AIRacing, PinnedAgainstAWallAtACrawlIsStuck) {
    // With 60 updates a second, a step of 0.5 feet is 30 feet a second, below 42, which is 35% of
    // the target speed of 120, and above 25. A step of 0.8 is 48 and too fast; 0.3 is 18 and too
    // slow. The last row goes from 24 to 36 feet a second, so it is gathering speed.
    struct Case {
        f32 olderStep, recentStep; // feet an update, in the first and last 60
        f32 inExtent;
        f32 speed; // forward, feet a second
        u8 stuck;
    } cases[] = {{0.5f, 0.5f, -19.5f, 30.0f, 1}, {0.8f, 0.8f, -19.5f, 48.0f, 0},
                 {0.5f, 0.5f, -15.0f, 30.0f, 0}, {0.3f, 0.3f, -19.5f, 18.0f, 0},
                 {0.5f, 0.5f, -19.5f, 80.0f, 0}, {0.4f, 0.6f, -19.5f, 36.0f, 0}};
    for (const Case& c : cases) {
        aitest::Begin(2);
        SetStates({0}, AI_STATE_RACING);
        MD().driveClaimsAll = true;
        Car_t* car = &cars[0];
        AICarResetDistanceTraveledTable(car);
        for (s32 t = 0; t < 120; t++) {
            car->ai.insideWallInOut = -20.0f;
            car->ai.outsideWallInOut = 20.0f;
            // The inner wall is at -20, so an extent of -19.5 leaves half a foot, while -15 leaves
            // five feet and counts as clear. The values are written again before every update, so
            // that each one works from the row's own numbers.
            _RMO_pCars[0].fInExtent = c.inExtent;
            _RMO_pCars[0].fOutExtent = c.inExtent + 6.5f;
            car->ai.targetSpeed = 120.0f;
            car->pPhysics->forwardSpeed = c.speed;
            // The car is moved by hand, so the ground covered and the forward speed are
            // independent inputs. The row with a speed of 80 relies on this: its steps are a
            // crawl, but its speed at the moment is not.
            car->pPhysObj->ObjPositionCopy.vx += t < 60 ? c.olderStep : c.recentStep;
            AIUpdate();
        }
        EXPECT_EQ(car->ai.bIsStuck, c.stuck)
            << c.olderStep << "->" << c.recentStep << " " << c.inExtent << " " << c.speed;
        aitest::End();
    }
}

// Changing to the state a car is already in still runs the leave and enter actions, so state data
// is filled in afresh and the regaining flag is cleared. Only the chosen maneuver survives, and a
// change to a different state drops that too.
TEST(AIStateChange, SameStateKeepsManeuversButRedoesTheActions) {
    aitest::Begin(2);
    Car_t* car = &cars[0];
    AIStateChange(car, AI_STATE_RACING);
    car->ai.maneuver.eType = AI_MANEUVER_DRIVE;
    // 12345 is a marker that the entry action has to overwrite.
    car->ai.stateData.data.race.uTimeOkToLeaveLine = 12345;
    car->ai.bRegainingControl = 1;
    // Emptied here so that the requests rescinded by the first change are not counted with those
    // of the second.
    aitest::ClearLog();
    AIStateChange(car, AI_STATE_RACING);
    EXPECT_EQ(car->ai.maneuver.eType, AI_MANEUVER_DRIVE);
    EXPECT_EQ(car->ai.bRegainingControl, 0);
    EXPECT_NE(car->ai.stateData.data.race.uTimeOkToLeaveLine, 12345u);
    // Leaving and entering racing: the requests rescinded twice.
    EXPECT_EQ(aitest::LogOf("Rescind").size(), 2u);
    AIStateChange(car, AI_STATE_PACE);
    EXPECT_EQ(car->ai.maneuver.eType, AI_MANEUVER_INVALID);
    EXPECT_EQ(car->ai.stateData.state, AI_STATE_PACE);
    aitest::End();
}

// The state asked for is not necessarily the state reached: a car in the pits that is sent to
// post-race ends up racing, with its wish to pit withdrawn. A caller that needs the result has to
// read the state afterwards.
TEST(AIStateChange, PostRaceInThePitsEndsRacing) {
    aitest::Begin(2);
    RMOSetCarIsInPits(0, 1);
    cars[0].ai.pit.bWantToPit = 1;
    AIStateChange(&cars[0], AI_STATE_POSTRACE);
    EXPECT_EQ(State(0), AI_STATE_RACING);
    EXPECT_EQ(cars[0].ai.pit.bWantToPit, 0);
    aitest::End();
}

TEST(AIRacing, TransitionsToPostRaceAndBackToThePlayer) {
    rmh::Options o;
    o.playerIds = {0};
    aitest::Begin(3, o);
    SetStates({0, 1}, AI_STATE_RACING);
    // The player's car starts under AI control, so the racing transition has something to hand
    // back: both the state and the control must return to the player.
    cars[0].db.control = CAR_CONTROL_AI;
    // Race state 6 is a finished car, which leads from racing to post-race.
    RMOSetCarRaceState(1, 6);
    AIUpdate();
    EXPECT_EQ(State(0), AI_STATE_LOCAL_PLAYER_CONTROL);
    EXPECT_EQ(cars[0].db.control, CAR_CONTROL_PLAYER);
    EXPECT_EQ(State(1), AI_STATE_POSTRACE);
    // The player's finish hands the car to the AI.
    RMOSetCarRaceState(0, 6);
    // This time the state to leave is local player control, so the finish has to be noticed there
    // as well and not only in the racing state.
    AIUpdate();
    EXPECT_EQ(State(0), AI_STATE_POSTRACE);
    aitest::End();
}

// The player's car is last on the lap, at 0.10, with three cooling cars ahead of it at 0.11 to
// 0.13. One transition under yellow must put it into cool-down as well.
TEST(AIRacing, PlayerUnderYellowCoolsDownOncePerCoolingCarAhead) {
    rmh::Options o;
    o.playerIds = {0};
    aitest::Begin(4, o);
    SetStates({0}, AI_STATE_RACING);
    SetStates({1, 2, 3}, AI_STATE_COOLDOWN);
    RSSetRaceFlag(RS_FLAG_YELLOW);
    for (s32 i = 0; i < 4; i++)
        RMOSetLapPctComplete(i, 0.1f + 0.01f * f32(i));
    // The list of cars ends with a null pointer, which is why it has one place more than there are
    // cars.
    Car_t* list[5] = {&cars[0], &cars[1], &cars[2], &cars[3], nullptr};
    RMOTrafficUpdate(list);
    MD().logSpeedUpdates = false;
    aitest::ClearLog();
    // Called directly, so that only this one transition runs and no other car's update can alter
    // the result.
    AISRaceStateTransition(&cars[0]);
    EXPECT_EQ(State(0), AI_STATE_COOLDOWN);
    aitest::End();
}

// ---------------------------------------------------------------- pre-race and pace

TEST(AIPreRace, CountsDownThenHoldsItsSpeedAndReachesThePaceLine) {
    // The countdown is used up before the speed is touched. Starting from 2, the first two runs
    // bring it to 0 and leave the target at 5; the third finds it at 0 and sets the pre-race speed
    // of 30.
    aitest::Begin(2);
    Car_t* car = &cars[1];
    AIStateChange(car, AI_STATE_PRERACE);
    car->ai.stateData.data.prerace.iStartCountdown = 2;
    car->ai.stateData.data.prerace.fPreraceTargetSpeed = 30.0f;
    car->ai.targetSpeed = 5.0f;
    AISPreRaceStateExecute(car);
    AISPreRaceStateExecute(car);
    EXPECT_EQ(car->ai.stateData.data.prerace.iStartCountdown, 0);
    EXPECT_EQ(car->ai.targetSpeed, 5.0f);
    AISPreRaceStateExecute(car);
    EXPECT_EQ(car->ai.targetSpeed, 30.0f);
    // From a fast line the pace line is reached at once.
    AILineSetCarOnLine(car, PTK_AILINE_FAST, 0);
    AISPreRaceStateExecute(car);
    // Reaching the pace line changes the state within the same run, and entering the pace state
    // replaces the target of 30 with its own speed.
    EXPECT_EQ(State(1), AI_STATE_PACE);
    EXPECT_FLOAT_EQ(car->ai.targetSpeed, 183.33334f);
    aitest::End();
}

// An even start position keeps behind the car two places ahead, and an odd one keeps beside the
// car one place ahead. Car 3 starts at position 4, so it follows position 2, which is car 2, and
// pairs with position 5, which is car 4. Car 2 has nobody beside it because position 3 is empty.
// The front row follows the pace car.
TEST(AIPace, FormationPairsTheRowsOnLanesBehindThePaceCar) {
    aitest::Begin(5);
    g_eCurrentRaceStage = RS_STAGE_PREGREEN;
    const s32 order[5] = {0, 1, 2, 4, 5}; // start positions; 3 is missing
    for (s32 i = 0; i < 5; i++)
        RMOSetRaceStartPosition(i, u8(order[i]));
    Car_t* pace = &cars[5];
    CarPace = pace;
    // The direction belongs to the shared track record, so it is saved here and put back after
    // both passes.
    const u8 clockwise = _trackInfo.bIsClockwise;
    for (u8 cw : {0, 1}) {
        SCOPED_TRACE(cw ? "clockwise" : "counter-clockwise");
        _trackInfo.bIsClockwise = cw;
        AISPaceStateInitPreRaceLines();
        // The lanes swap sides with the direction of the track: even positions take the negative
        // offset when it runs counter-clockwise and the positive one when it runs clockwise.
        const f32 sign = cw ? -1.0f : 1.0f;
        struct Expect {
            AISPaceChoiceE choice;
            Car_t* ahead;
            Car_t* beside;
            f32 inOut;
        };
        const Expect e[5] = {
            {AISPACE_KEEP_BEHIND, pace, &cars[1], -6.56168f * sign},
            {AISPACE_KEEP_BESIDE, nullptr, &cars[0], 6.56168f * sign},
            {AISPACE_KEEP_BEHIND, &cars[0], nullptr, -6.56168f * sign},
            {AISPACE_KEEP_BEHIND, &cars[2], &cars[4], -6.56168f * sign},
            {AISPACE_KEEP_BESIDE, nullptr, &cars[3], 6.56168f * sign},
        };
        for (s32 i = 0; i < 5; i++) {
            EXPECT_EQ(_AISPaceInfo[i].ePaceChoice, e[i].choice) << i;
            EXPECT_EQ(_AISPaceInfo[i].pCarAhead, e[i].ahead) << i;
            EXPECT_EQ(_AISPaceInfo[i].pCarBeside, e[i].beside) << i;
            EXPECT_FLOAT_EQ(_AISPaceInfo[i].fBaseInOut, e[i].inOut) << i;
        }
    }
    _trackInfo.bIsClockwise = clockwise;
    EXPECT_EQ(AISPaceStateGetPartner(&cars[3]), &cars[4]);
    // A car two places ahead missing: the car after the racers.
    RMOSetRaceStartPosition(0, 9);
    AISPaceStateInitPreRaceLines();
    EXPECT_EQ(_AISPaceInfo[2].pCarAhead, &cars[5]);
    // CarPace is shared by the whole program, so it must not go on pointing at this test's car.
    CarPace = nullptr;
    aitest::End();
}

TEST(AIPace, ModifiedSeriesTakesThePaceCarOut) {
    aitest::Begin(3);
    // The pace car sits right after the racers, at index 3 in a field of three.
    cars[3].pInfo->carType = CARTYPE_PACE;
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'SRES' = 3\n");
    // The series is read back first, because the expectations below mean nothing unless the
    // database change took effect.
    ASSERT_EQ(GameGetActiveSeries(), SERIES_MODIFIED);
    // Setting up the formation lines is also what removes the pace car in this series; no separate
    // call does it.
    AISPaceStateInitPreRaceLines();
    EXPECT_EQ(cars[3].ai.Teleported.bOutOfGame, 1);
    EXPECT_EQ(State(3), AI_STATE_PIT_WAIT);
    aitest::End();
}

TEST(AIPace, EnteringPaceTakesTheLaneAndTheRaceStageReleasesIt) {
    rmh::Options o;
    o.playerIds = {0};
    aitest::Begin(3, o);
    // The lane has to be in the table before the state changes, because entering the pace state
    // copies it into the car's target offset.
    _AISPaceInfo[1].fBaseInOut = 6.56168f;
    AIStateChange(&cars[1], AI_STATE_PACE);
    EXPECT_FLOAT_EQ(cars[1].ai.targetInOut, 6.56168f);
    const AISPaceDataT& p = cars[1].ai.stateData.data.pace;
    // The period is not a fixed number, so only its range is checked: from 60 up to, but not
    // including, 300.
    EXPECT_GE(p.uiInOutUpdatePeriod, 60u);
    EXPECT_LT(p.uiInOutUpdatePeriod, 300u);
    AIStateChange(&cars[0], AI_STATE_PACE);
    g_eCurrentRaceStage = RS_STAGE_PREGREEN;
    // Before the green flag the transition must leave the car pacing; only the race stage lets it
    // go, the player's car to the player and the other to racing.
    AISPaceStateTransition(&cars[1]);
    EXPECT_EQ(State(1), AI_STATE_PACE);
    g_eCurrentRaceStage = RS_STAGE_RACE;
    AISPaceStateTransition(&cars[0]);
    AISPaceStateTransition(&cars[1]);
    EXPECT_EQ(State(0), AI_STATE_LOCAL_PLAYER_CONTROL);
    EXPECT_EQ(State(1), AI_STATE_RACING);
    aitest::End();
}

TEST(AIPaceCar, OutIsParkedAtThePaceLineStartOutOfTheGame) {
    aitest::Begin(2);
    Car_t* pace = &cars[2];
    // Placed well away from the line, so that ending up at the line's first control point shows
    // that entering the state moved the car.
    pace->pPhysObj->ObjPositionCopy = {1000.0f, 1000.0f, 50.0f, 0.0f};
    AIStateChange(pace, AI_STATE_PACE_CAR_OUT);
    const Vec3_t* cv = PtkGetFirstSegCVs(PTK_AILINE_PACE, 0);
    EXPECT_NEAR(pace->pPhysObj->ObjPositionCopy.vx, cv[0].vx, 0.01f);
    EXPECT_NEAR(pace->pPhysObj->ObjPositionCopy.vy, cv[0].vy, 0.01f);
    EXPECT_EQ(pace->ai.Teleported.bOutOfGame, 1);
    // Being out of the game does not decide the motion model: the pace car stays on physics here,
    // while a car entering pit wait is put on the spline.
    EXPECT_EQ(pace->ai.moModel, AI_MOTION_PHYSICS);
    EXPECT_EQ(pace->ai.pCurLine->locId.segId.uSegIndex, 0u);
    EXPECT_EQ(pace->pPhysics->fRpm, 2000.0f);
    aitest::End();
}

// Nothing moves the pace car: it has no body, and the pacing state only
// sets targets, which stay finite.
TEST(AIPaceCar, ForcedIntoPacingStaysPutWithFiniteTargets) {
    aitest::Begin(2);
    Car_t* pace = &cars[2];
    CarPace = pace;
    // The field was set up for two cars, so the count is raised to take in the pace car at index
    // 2.
    _gmData.numCars = 3;
    AIStateChange(pace, AI_STATE_PACE_CAR_OUT);
    // The position is taken after the car has been parked and before pacing starts, so any
    // movement during the 120 updates shows up in the exact comparisons below.
    const Vec4_t at = pace->pPhysObj->ObjPositionCopy;
    AIStateChange(pace, AI_STATE_PACE_CAR_PACING);
    RMOSetCarActive(2, 1);
    // Entering the pacing state brings the car back into the game, undoing what the out state had
    // set.
    EXPECT_EQ(pace->ai.Teleported.bOutOfGame, 0);
    EXPECT_EQ(pace->ai.moModel, AI_MOTION_PHYSICS);
    for (s32 t = 0; t < 120; t++)
        AIUpdate();
    EXPECT_EQ(State(2), AI_STATE_PACE_CAR_PACING);
    const Vec4_t& now = pace->pPhysObj->ObjPositionCopy;
    EXPECT_EQ(now.vx, at.vx);
    EXPECT_EQ(now.vy, at.vy);
    EXPECT_EQ(now.vz, at.vz);
    EXPECT_TRUE(std::isfinite(pace->ai.targetSpeed));
    // The pace car may be told to go slower than the line's best speed at its place, but not
    // faster.
    EXPECT_LE(pace->ai.targetSpeed, AILineGetOptimalSpeed(&pace->ai.pCurLine->locId));
    for (f32 v : {pace->ai.aimPoint.vx, pace->ai.aimPoint.vy, pace->ai.aimPoint.vz, pace->ai.targetInOut})
        EXPECT_TRUE(std::isfinite(v));
    CarPace = nullptr;
    aitest::End();
}

// ---------------------------------------------------------------- pit wait and cool-down

class EventCounter : public CEventObserver {
  public:
    // The observer registers itself for as long as it exists, so a local variable in a test
    // collects the events raised from that point until the test returns. The destructor takes it
    // off the list, and without that the queue would keep a pointer to a dead object.
    EventCounter() : CEventObserver(s_types, 2) { EQObserverRegister(this, 2); }
    ~EventCounter() override { EQObserverUnRegister(this); }
    void Notify(_TorvikEvent_t* ev) override {
        // Only two event types are registered, so whatever is not a pit start is counted as an
        // expunged driver. Adding a type to the list means changing this line too.
        const EQEventType_e t = EQEventType_e(ev->type);
        (t == RACEEVENT_PIT_START ? pitStarts : expunged)++;
    }
    s32 pitStarts = 0, expunged = 0;
    // Static, because the list is handed to the base class constructor, which runs before the
    // members of the object itself are set up.
    static EQEventType_e s_types[2];
};
EQEventType_e EventCounter::s_types[2] = {RACEEVENT_PIT_START, RACEEVENT_DRIVER_EXPUNGED};

// Entering pit wait raises one of two events. A car still in the game reports a pit start; a car
// out of the game reports its driver expunged and gets race state -1. Entering again must not
// report the same driver twice.
TEST(AIPitWait, EntryExpungesAnOutCarOnceElsePitStarts) {
    aitest::Begin(3);
    EventCounter events;
    RMOSetCarRaceState(1, 4);
    AIStateChange(&cars[1], AI_STATE_RACING);
    AIStateChange(&cars[1], AI_STATE_PIT_WAIT);
    EXPECT_EQ(events.pitStarts, 1);
    EXPECT_EQ(events.expunged, 0);
    cars[2].ai.Teleported.bOutOfGame = 1;
    AIStateChange(&cars[2], AI_STATE_PIT_WAIT);
    AIStateChange(&cars[2], AI_STATE_PIT_WAIT);
    EXPECT_EQ(events.expunged, 1);
    EXPECT_EQ(events.pitStarts, 1);
    EXPECT_EQ(RMOGetCarRaceState(2), -1);
    EXPECT_EQ(cars[2].ai.moModel, AI_MOTION_SPLINE);
    aitest::End();
}

// Leaving the stall takes both the end event and a car that has not finished. The finished car
// ignores the event but does not use it up, so the third call succeeds without the flag being set
// again. Moving on is what clears it.
TEST(AIPitWait, EndEventMovesOnToPitDriving) {
    aitest::Begin(2);
    RMOSetCarRaceState(1, 4);
    AIStateChange(&cars[1], AI_STATE_PIT_WAIT);
    AISPitWaitStateTransition(&cars[1]);
    EXPECT_EQ(State(1), AI_STATE_PIT_WAIT);
    cars[1].ai.pit.bEndEvent = 1;
    RMOSetCarRaceState(1, 6);
    AISPitWaitStateTransition(&cars[1]);
    EXPECT_EQ(State(1), AI_STATE_PIT_WAIT);
    RMOSetCarRaceState(1, 4);
    AISPitWaitStateTransition(&cars[1]);
    EXPECT_EQ(State(1), AI_STATE_PIT_DRIVING);
    EXPECT_EQ(cars[1].ai.pit.bEndEvent, 0);
    aitest::End();
}

// Out of the stall: along a pit line at the line's speed, still pit
// driving; on a track whose stall stands on the looping road, handed to the
// driving model at once and out of the pits, to the player or racing.
TEST(AIPitDriving, LeavesTheStallToThePlayerOrTheRace) {
    // The outcome depends on whether there is a pit line to follow. With one, the car stays on the
    // spline in the pit driving state; without one, it is handed to physics at once and goes to
    // the player or to racing, depending on its player id, where -1 means no player.
    struct Case {
        const char* name;
        s8 playerId;
        bool pitLine;
        AICarStateE after;
    } cases[] = {{"AI car, stall on the road", -1, false, AI_STATE_RACING},
                 {"player's car, stall on the road", 0, false, AI_STATE_LOCAL_PLAYER_CONTROL},
                 {"AI car on its pit line", -1, true, AI_STATE_PIT_DRIVING}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aitest::Begin(2);
        // Only one case needs the pit line, and the optional lets it be built there and taken down
        // before the session ends.
        std::optional<aitest::PitTrack> track;
        if (c.pitLine) track.emplace();
        Car_t* car = &cars[1];
        car->db.playerId = c.playerId;
        car->db.owner = CAR_OWNER_LOCAL;
        AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
        AIStateChange(car, AI_STATE_PIT_DRIVING);
        // Set after the state change, so that the run starts from spline motion whatever the entry
        // action chose.
        car->ai.moModel = AI_MOTION_SPLINE;
        RMOSetCarIsInPits(1, 1);
        AISPitDrivingStateExecute(car);
        AISPitDrivingStateTransition(car);
        EXPECT_EQ(State(1), c.after);
        if (c.pitLine) {
            EXPECT_EQ(car->ai.moModel, AI_MOTION_SPLINE);
            EXPECT_GT(car->ai.targetSpeed, 0.0f);
            // On the pit line the target is exactly the line's own speed at the car's place, with
            // nothing added or taken off.
            EXPECT_EQ(car->ai.targetSpeed, AILineGetOptimalSpeed(&car->ai.pCurLine->locId));
            EXPECT_EQ(RMOGetCarIsInPits(1), 1);
        } else {
            EXPECT_EQ(car->ai.moModel, AI_MOTION_PHYSICS);
            EXPECT_EQ(RMOGetCarIsInPits(1), 0);
        }
        track.reset();
        aitest::End();
    }
}

// Each row changes what the transition looks at. Fuel 1 means all of it is used, which takes a
// resting AI car out of the game but not a lone human. The green flag releases the human and not
// the AI car, the white flag sends an AI car racing, and a finished car goes to post-race even
// under yellow.
TEST(AICoolDown, TransitionsByFuelFlagAndRaceState) {
    struct Case {
        const char* name;
        bool human;
        f32 fuel;
        RSFlagE flag;
        s16 raceState;
        AICarStateE to;
        bool out;
    };
    const Case cases[] = {
        {"AI car out of fuel at rest", false, 1.0f, RS_FLAG_YELLOW, 4, AI_STATE_PIT_WAIT, true},
        {"lone human out of fuel stays", true, 1.0f, RS_FLAG_YELLOW, 4, AI_STATE_COOLDOWN, false},
        {"human under green", true, 0.0f, RS_FLAG_GREEN, 4, AI_STATE_LOCAL_PLAYER_CONTROL, false},
        {"AI under green stays", false, 0.0f, RS_FLAG_GREEN, 4, AI_STATE_COOLDOWN, false},
        {"white flag racing", false, 0.0f, RS_FLAG_WHITE, 4, AI_STATE_RACING, false},
        {"yellow racing stays", false, 0.0f, RS_FLAG_YELLOW, 4, AI_STATE_COOLDOWN, false},
        {"finished", false, 0.0f, RS_FLAG_YELLOW, 6, AI_STATE_POSTRACE, false},
    };
    for (const Case& c : cases) {
        rmh::Options o;
        // The ids go by car index: car 0 gets -1, no player, and car 1 gets player 0.
        if (c.human) o.playerIds = {-1, 0};
        aitest::Begin(2, o);
        RMOSetCarState(1, AI_STATE_COOLDOWN);
        cars[1].pDamage->fuel = c.fuel;
        // At rest, because an empty tank is meant to take out a car that has already rolled to a
        // stop.
        cars[1].pPhysics->forwardSpeed = 0.0f;
        RSSetRaceFlag(c.flag);
        RMOSetCarRaceState(1, c.raceState);
        AISCoolDownStateTransition(&cars[1]);
        EXPECT_EQ(State(1), c.to) << c.name;
        EXPECT_EQ(cars[1].ai.Teleported.bOutOfGame, c.out ? 1 : 0) << c.name;
        aitest::End();
    }
}

// A car that has been recovering for too long beside another car is taken out, and in that same
// run no maneuver is executed for it.
TEST(AICoolDown, LongRecoveryNextToACarTakesTheAICarOut) {
    aitest::Begin(3);
    RMOSetCarState(1, AI_STATE_COOLDOWN);
    MD().claims = {{AI_MANEUVER_RECOVER, 1}};
    // 901 updates, one more than 15 seconds at 60 updates a second.
    MD().recoverCount = 15 * 60 + 1;
    Car_t* list[4] = {&cars[0], &cars[1], &cars[2], nullptr};
    // The car's neighbours come from this update, so it has to run before the state does.
    RMOTrafficUpdate(list);
    AISCoolDownStateExecute(&cars[1]);
    EXPECT_EQ(cars[1].ai.Teleported.bOutOfGame, 1);
    EXPECT_TRUE(aitest::LogOf("Exec").empty());
    aitest::End();
}

// The target becomes the smaller of zero and the speed needed to avoid others. With a limit of 20
// the result is 0, straight from 150; with a limit of -5 it is -5, so the target can go below
// zero.
TEST(AICoolDown, DriveSlowsToAStopOnItsLane) {
    aitest::Begin(2);
    RMOSetCarState(1, AI_STATE_COOLDOWN);
    MD().maxSpeedToAvoid = 20.0f;
    cars[1].ai.targetSpeed = 150.0f;
    AISCoolDownStateExecute(&cars[1]);
    EXPECT_EQ(cars[1].ai.targetSpeed, 0.0f);
    EXPECT_EQ(cars[1].ai.speed.fOptimal, 0.0f);
    // Cooling down puts the car on a line of the fast type, whichever line it was on before.
    EXPECT_EQ(cars[1].ai.pCurLine->locId.segId.lineId.eLineType, PTK_AILINE_FAST);
    MD().maxSpeedToAvoid = -5.0f;
    AISCoolDownStateExecute(&cars[1]);
    EXPECT_EQ(cars[1].ai.targetSpeed, -5.0f);
    aitest::End();
}

} // namespace

// Race logic on the scripted harness: line crossings, lap times, the
// checkered flag, tenths, wrong way, places, retirement, the time-out, the
// first tick after a finish and the race's stages.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "Sort.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "cars/carphysics.h"
#include "cars/physobj.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "interface/HudElements/HEShared.h"
#include "mathbasic/random.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "race/BestLapEvent.h"
#include "race/EventManager.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "racedoubles.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"
#include "support.h"

namespace {

using rr::Events;
using rr::LogOf;
using Strings = std::vector<std::string>;

// Drives the race logic from fixed inputs and checks what it leaves in the race monitor, the event
// list and the doubles' log. A test sets up a field with Start, writes the laps, times, flag and
// track fractions it needs, then calls one step, such as _RLProcessLapLogic or RLSetCarPlace, or
// the whole tick RaceLogicUpdateRace. The cars, the monitor's records and the race state are
// globals, so a test that loops over cases calls TearDown at the end of each pass and Start at the
// top of the next.
class RaceLogic : public rr::Field {};

// ---------------------------------------------------------------- crossings

TEST_F(RaceLogic, Crossings) {
    struct Case {
        const char* name;
        // Fractions of the lap before and after the step. 0.9 to 0.1 reads as forward over the
        // line, 0.1 to 0.9 as backward.
        f32 prev, cur;
        bool outOfGame;
        RSFlagE flag;
        s32 car;         // the crossing car (car 0 leads)
        u8 cautionOrder; // the leader's caution order
        s16 wantLap;     // from lap 2
        // Laps done plus the fraction: on lap 3 at 0.1 that is 2 + 0.1 = 2.1, and a crossing that
        // isn't counted stays on lap 2 with 1.1. Going backward drops the 0.9, which leaves 1.0
        // and not 1.9.
        f32 wantAmount;  // amount of race completed
        // A counted crossing gives the car, the lap just ended, the lap time and the clock. The
        // lap ran from 45 to 50, and place 1 adds 0.001, hence 5.001.
        Strings events;
    } cases[] = {
        {"forward", 0.9f, 0.1f, false, RS_FLAG_GREEN, 1, 0, 3, 2.1f, {"cross 1 2 5.001 50.000"}},
        {"backward", 0.1f, 0.9f, false, RS_FLAG_GREEN, 1, 0, 2, 1.0f, {}},
        {"out of the game", 0.9f, 0.1f, true, RS_FLAG_GREEN, 1, 0, 2, 1.1f, {}},
        {"yellow, the leader", 0.9f, 0.1f, false, RS_FLAG_YELLOW, 0, 0, 2, 1.1f, {}},
        {"yellow, no caution order",
         0.9f,
         0.1f,
         false,
         RS_FLAG_YELLOW,
         1,
         0,
         3,
         2.1f,
         {"cross 1 2 5.001 50.000"}},
        {"yellow, caution order", 0.9f, 0.1f, false, RS_FLAG_YELLOW, 1, 1, 2, 1.1f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(3);
        RMOSetRacePosition(1, 1);
        // Set by hand because RLSetCarPlace isn't run here. Under yellow the outcome depends on
        // whether the crossing car is the leader.
        CarLeader = &cars[0];
        _RMO_pCars[0].uCautionOrder = c.cautionOrder;
        _rsRaceState.Flag = c.flag;
        RMOSetLapNum(c.car, 2);
        RMOSetRaceStartTime(c.car, 1.0f);
        RMOSetLapStartTime(c.car, 45.0f);
        cars[c.car].ai.Teleported.bOutOfGame = c.outOfGame;
        Fractions(c.car, c.prev, c.cur);
        _RLProcessLapLogic(&cars[c.car], 50.0f);
        EXPECT_EQ(RMOGetLapNum(c.car), c.wantLap);
        EXPECT_FLOAT_EQ(RMOGetAmtRaceCompleted(c.car), c.wantAmount);
        EXPECT_EQ(Events(), c.events);
        // The framework calls TearDown once more after the loop, so it has to bear a second call
        // without a Start in between.
        TearDown();
    }
}

// Backwards over the line and forwards again: the lap count is kept and the
// fraction comes back into the amount completed.
TEST_F(RaceLogic, BackwardThenForwardKeepsTheLap) {
    Start(2);
    RMOSetLapNum(1, 2);
    Fractions(1, 0.05f, 0.95f);
    _RLProcessLapLogic(&cars[1], 10.0f);
    EXPECT_TRUE(RMOGetFinishedLapWrongWayOnce(1));
    // Held at the one full lap. Adding the new fraction would give 1.95, nearly a lap gained by
    // reversing over the line.
    EXPECT_FLOAT_EQ(RMOGetAmtRaceCompleted(1), 1.0f);
    Fractions(1, 0.95f, 0.05f);
    _RLProcessLapLogic(&cars[1], 11.0f);
    // The forward crossing cancels the backward one: the lap stays 2, the mark is cleared and the
    // amount is 1 + 0.05. No crossing record goes out, as no lap was run.
    EXPECT_EQ(RMOGetLapNum(1), 2);
    EXPECT_FALSE(RMOGetFinishedLapWrongWayOnce(1));
    EXPECT_FLOAT_EQ(RMOGetAmtRaceCompleted(1), 1.05f);
    EXPECT_EQ(Events(), Strings{});
}

// Lap 0 to 1: a crossing record with lap 0 and time 0, the race start time,
// and no lap recorded.
TEST_F(RaceLogic, LapZeroToOne) {
    Start(2);
    RMOSetLapNum(1, 0);
    RMOSetRacePosition(1, 1);
    Fractions(1, 0.99f, 0.01f);
    _RLProcessLapLogic(&cars[1], 7.5f);
    // The car is in place 1, yet the time is a plain 0.000: the thousandth per place isn't added
    // to this first crossing.
    EXPECT_EQ(Events(), Strings{"cross 1 0 0.000 7.500"});
    EXPECT_EQ(RMOGetLapNum(1), 1);
    EXPECT_FLOAT_EQ(RMOGetRaceStartTime(1), 7.5f);
    EXPECT_FLOAT_EQ(RMOGetLapStartTime(1), 7.5f);
    // Storing the 0 s of this crossing as a lap would leave a fastest time that no real lap could
    // beat.
    EXPECT_FLOAT_EQ(RMOGetFastestLapTime(1), RMO_NO_LAP_TIME);
}

// Two cars with the same lap: 0.001 s a place, so the order is kept.
TEST_F(RaceLogic, EqualLapTimesKeepTheOrder) {
    Start(3);
    for (s32 i : {0, 2}) {
        RMOSetRacePosition(i, s16(i));
        RMOSetLapNum(i, 1);
        RMOSetRaceStartTime(i, 2.0f);
        RMOSetLapStartTime(i, 2.0f);
        Fractions(i, 0.98f, 0.02f);
        _RLProcessLapLogic(&cars[i], 22.0f);
    }
    // Both laps are 22 - 2 = 20 s. Place 0 adds nothing and place 2 adds 2 x 0.001 s, so the later
    // car can't tie with the earlier one.
    EXPECT_EQ(Events(), (Strings{"cross 0 1 20.000 22.000", "cross 2 1 20.002 22.000"}));
    // The added thousandths are part of the stored fastest time too, not just of the event.
    EXPECT_FLOAT_EQ(RMOGetFastestLapTime(0), 20.0f);
    EXPECT_FLOAT_EQ(RMOGetFastestLapTime(2), 20.002f);
}

// The leader starting lap count + 1 gets one checkered flag; none in practice.
TEST_F(RaceLogic, CheckeredFlag) {
    struct Case {
        RSRaceTypeE type;
        s32 car;
        // The lap before the crossing. From 3 the car starts lap 4, one past the three laps of the
        // race; from 2 it starts lap 3 and no flag is due.
        s16 lap;
        bool flag;
    } cases[] = {
        {RS_RACETYPE_RACE, 0, 3, true},       {RS_RACETYPE_RACE, 1, 3, false},
        {RS_RACETYPE_RACE, 0, 2, false},      {RS_RACETYPE_PRACTICE, 0, 3, false},
        {RS_RACETYPE_QUELLMOOR, 0, 3, false}, {RS_RACETYPE_DEMO, 0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " car " << c.car << " lap " << c.lap);
        Start(2, {}, c.type);
        CarLeader = &cars[0];
        RMOSetLapNum(c.car, c.lap);
        Fractions(c.car, 0.9f, 0.1f);
        _RLProcessLapLogic(&cars[c.car], 30.0f);
        s32 flags = 0;
        // The whole string must match, so the car, the checkered flag 3, lap 4 and the cause are
        // checked together, while crossing records and other events are passed over.
        for (const std::string& e : Events())
            flags += e == "flag " + std::to_string(c.car) + " 3 lap 4 cause 14";
        EXPECT_EQ(flags, c.flag ? 1 : 0);
        // The leader's lap only grows: its next crossing sends none.
        Events().clear();
        // This crossing takes the leader from lap 4 to 5. A rule that fired at lap 4 or later
        // would show up here as a second flag.
        if (c.flag) {
            Fractions(c.car, 0.9f, 0.1f);
            _RLProcessLapLogic(&cars[c.car], 50.0f);
        }
        // Looser than the match above: it finds a checkered flag for whatever car, lap or cause.
        for (const std::string& e : Events())
            EXPECT_EQ(e.find(" 3 lap"), std::string::npos) << e;
        TearDown();
    }
}

// Tenths of a lap for local players only; the amount completed follows.
TEST_F(RaceLogic, TenthsForLocalPlayers) {
    Start(2, {0});
    for (s32 i : {0, 1}) {
        RMOSetLapNum(i, 2);
        // 0.29 to 0.31 passes 0.3, which is tenth 3. The second step, 0.31 to 0.39, stays within
        // that tenth and must add no event.
        Fractions(i, 0.29f, 0.31f);
        _RLProcessLapLogic(&cars[i], 5.0f);
        Fractions(i, 0.31f, 0.39f);
        _RLProcessLapLogic(&cars[i], 5.1f);
    }
    EXPECT_EQ(Events(), Strings{"tenth 0 2 3"});
    // Car 1 isn't a local player and sent no tenth, but its amount still moved on: one full lap
    // plus 0.39.
    EXPECT_FLOAT_EQ(RMOGetAmtRaceCompleted(1), 1.39f);
}

// Facing against the line: one sound, the flag kept while it lasts.
TEST_F(RaceLogic, WrongWayPlaysOnce) {
    Start(2, {0, -1});
    // Both cars get the reverse of their own line's forward vector as heading, so they differ in
    // just one thing: car 1 is entered with -1 and isn't a local player.
    for (s32 i : {0, 1})
        cars[i].pPhysObj->ForwardDirCopy =
            Vec4_t{-cars[i].ai.pCurLine->fwdVec.vx, -cars[i].ai.pCurLine->fwdVec.vy, 0, 0};
    for (s32 k = 0; k < 3; k++) {
        _RLProcessLapLogic(&cars[0], 1.0f);
        _RLProcessLapLogic(&cars[1], 1.0f);
    }
    // Six calls leave one sound. Car 0 plays it on its first call and stays silent on the next two
    // while isWrongWay is set; car 1 plays none.
    EXPECT_EQ(RD().oneShots, std::vector<s32>{16});
    EXPECT_EQ(cars[0].pPlayerInfo->isWrongWay, 1);
    EXPECT_EQ(cars[1].pPlayerInfo->isWrongWay, 0);
    cars[0].pPhysObj->ForwardDirCopy =
        Vec4_t{cars[0].ai.pCurLine->fwdVec.vx, cars[0].ai.pCurLine->fwdVec.vy, 0, 0};
    _RLProcessLapLogic(&cars[0], 1.0f);
    EXPECT_EQ(cars[0].pPlayerInfo->isWrongWay, 0);
}

// The live lap time: 0 under caution, 99999.99 before the start, else the
// time since the lap started; a finished car keeps its own.
TEST_F(RaceLogic, LiveLapTime) {
    struct Case {
        const char* name;
        RSFlagE flag;
        s16 cautionLap;
        u8 wasUnderCaution;
        s16 lap;
        // On lap 0 this decides the result: zero means not started and gives 99999.99, while 1.0
        // gives the running time.
        f32 raceStart;
        f32 finish;
        // The clock is 10 and the lap began at 6, so a running lap shows 4. Yellow alone doesn't
        // zero it: the car needs a caution lap number as well, or the mark that it was under
        // caution this lap, which works under green too.
        f32 want;
    } cases[] = {
        {"racing", RS_FLAG_GREEN, 0, 0, 2, 1.0f, 0.0f, 4.0f},
        {"yellow, caution lap", RS_FLAG_YELLOW, 1, 0, 2, 1.0f, 0.0f, 0.0f},
        {"yellow, no caution lap", RS_FLAG_YELLOW, 0, 0, 2, 1.0f, 0.0f, 4.0f},
        {"under caution this lap", RS_FLAG_GREEN, 0, 1, 2, 1.0f, 0.0f, 0.0f},
        {"lap 0, not started", RS_FLAG_GREEN, 0, 0, 0, 0.0f, 0.0f, RMO_NO_LAP_TIME},
        {"lap 0, started", RS_FLAG_GREEN, 0, 0, 0, 1.0f, 0.0f, 4.0f},
        {"finished", RS_FLAG_GREEN, 0, 0, 2, 1.0f, 60.0f, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(1);
        _rsRaceState.Flag = c.flag;
        _RMO_pCars[0].iCurCautionLapNum = c.cautionLap;
        RMOSetWasUnderCaution(0, c.wasUnderCaution);
        RMOSetLapNum(0, c.lap);
        RMOSetRaceStartTime(0, c.raceStart);
        RMOSetLapStartTime(0, 6.0f);
        // A leftover value that the running cases must overwrite and the finished car must keep.
        RMOSetLapTime(0, 7.0f);
        // Zero stands for not finished, so a finish time is set just for the case that has one.
        if (c.finish != 0.0f) RMOForceRaceFinishTime(0, c.finish);
        // A small step well away from the line, so no crossing can restart the lap and change the
        // time.
        Fractions(0, 0.4f, 0.41f);
        _RLProcessLapLogic(&cars[0], 10.0f);
        EXPECT_FLOAT_EQ(RMOGetLapTime(0), c.want);
        TearDown();
    }
}

// ---------------------------------------------------------------- places

// Place events only for cars whose place changed; the leader follows.
TEST_F(RaceLogic, PlacesChangeOnlyOnChange) {
    Start(4);
    for (s32 i = 0; i < 4; i++)
        RMOSetAmtRaceCompleted(i, 0.1f * f32(4 - i));
    // The first call settles the order 0, 1, 2, 3 from the amounts 0.4, 0.3, 0.2 and 0.1. Its
    // events are cleared so that the next call's stand alone.
    RLSetCarPlace(1.0f);
    Events().clear();
    RMOSetAmtRaceCompleted(2, 0.5f);
    RLSetCarPlace(2.0f);
    // Car 2 jumps from 0.2 to 0.5, which makes the order 2, 0, 1, 3. The last two numbers are the
    // old and the new place, and the events come in the new order. Car 3 keeps its place and sends
    // none.
    EXPECT_EQ(Events(), (Strings{"place 2 1 2 0", "place 0 1 0 1", "place 1 1 1 2"}));
    EXPECT_EQ(CarLeader, &cars[2]);
    EXPECT_EQ(RMOGetCarByPosition(0), &cars[2]);
    Events().clear();
    RLSetCarPlace(3.0f);
    EXPECT_EQ(Events(), Strings{});
}

// After a caution end the order is frozen.
TEST_F(RaceLogic, PlacesFrozenAfterCautionEnd) {
    Start(3);
    RLSetCarPlace(1.0f);
    Events().clear();
    _rsRaceState.EndedOnCaution = 1;
    // Far more than the others have, so without the freeze car 2 would take the lead and send
    // place events.
    RMOSetAmtRaceCompleted(2, 5.0f);
    RLSetCarPlace(2.0f);
    EXPECT_EQ(Events(), Strings{});
    EXPECT_NE(CarLeader, &cars[2]);
}

// A full field of equals: the order the quicksort leaves (golden), every
// car placed once. The pointers are swapped whole: 13 places, each once.
TEST_F(RaceLogic, TiesStayAsTheSortLeavesThem) {
    Start(12);
    for (s32 i = 0; i < 12; i++) {
        RMOSetAmtRaceCompleted(i, 1.0f);
        RMOSetLapPctComplete(i, 0.5f);
        RMOSetRacePosition(i, s16(11 - i));
    }
    RLSetCarPlace(1.0f);
    std::vector<s32> order;
    for (u8 p = 0; p < 12; p++)
        order.push_back(s32(RMOGetCarByPosition(p)->carIndex));
    // Checks a sorted copy against 0 to 11 first. A car lost or placed twice fails here, which
    // tells it apart from a mere change in the order of ties.
    std::vector<s32> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (s32 i = 0; i < 12; i++)
        EXPECT_EQ(sorted[size_t(i)], i);
    // With equal keys this order comes from the sort's own sequence of swaps. Another sorting
    // method, even a correct one, would break it, and so would a different starting order of the
    // pointers.
    EXPECT_EQ(order, (std::vector<s32>{5, 6, 1, 7, 3, 8, 0, 9, 4, 10, 2, 11}));
}

// ---------------------------------------------------------------- retirement

TEST_F(RaceLogic, Expungement) {
    struct Case {
        const char* name;
        DamageE damage;
        u8 repairMsg;
        u8 enteringStall;
        // Counts while the car is entering its stall: at 5 the car is still let in and not
        // retired, at 4.9 it no longer is.
        f32 forwardSpeed;
        // The limit for standing still lies between the rows with 1.9 and 2.1. Under yellow with a
        // caution order it doesn't apply, and a car doing 80 is retired as well.
        f32 speed; // feet per second
        u8 inPits;
        RSFlagE flag;
        u8 cautionOrder;
        u16 fuelTank;
        // 1.0 retires the car as out of fuel and 0.999 doesn't, so the larger number is the
        // emptier tank.
        f32 fuel;
        AIMoModelE model;
        AICarStateE state;
        u8 outOfGame;
        u8 want;
        // NOTPLAYER and ENGINE are also the values passed in, so rows that want 0 check that the
        // outputs are left alone. The repair message row wants the same pair, so there the return
        // value alone tells it from an untouched car.
        ExpungementType type;
        ExpungementCause cause;
    } cases[] = {
        {"repair message", DAMAGE_NORMAL, 1, 0, 0, 50, 0, RS_FLAG_GREEN, 0, 1, 0, AI_MOTION_PHYSICS,
         AI_STATE_RACING, 0, 1, EXPUNGE_TYPE_NOTPLAYER, EXPUNGE_CAUSE_ENGINE},
        {"repair message, visual damage", DAMAGE_VISUALONLY, 1, 0, 0, 50, 0, RS_FLAG_GREEN, 0, 1, 0,
         AI_MOTION_PHYSICS, AI_STATE_RACING, 0, 0, EXPUNGE_TYPE_NOTPLAYER, EXPUNGE_CAUSE_ENGINE},
        {"into the stall", DAMAGE_NORMAL, 0, 1, 5, 0, 0, RS_FLAG_GREEN, 0, 0, 0, AI_MOTION_PHYSICS,
         AI_STATE_RACING, 0, 0, EXPUNGE_TYPE_NOTPLAYER, EXPUNGE_CAUSE_ENGINE},
        {"fuel cell", DAMAGE_NORMAL, 0, 1, 4.9f, 1.9f, 0, RS_FLAG_GREEN, 0, 0, 0, AI_MOTION_PHYSICS,
         AI_STATE_RACING, 0, 1, EXPUNGE_TYPE_BREAKDOWN, EXPUNGE_CAUSE_FUELCELL},
        {"fuel cell, moving", DAMAGE_NORMAL, 0, 0, 0, 2.1f, 0, RS_FLAG_GREEN, 0, 0, 0, AI_MOTION_PHYSICS,
         AI_STATE_RACING, 0, 0, EXPUNGE_TYPE_NOTPLAYER, EXPUNGE_CAUSE_ENGINE},
        {"fuel cell, in the pits", DAMAGE_NORMAL, 0, 0, 0, 0, 1, RS_FLAG_GREEN, 0, 0, 0, AI_MOTION_PHYSICS,
         AI_STATE_RACING, 0, 0, EXPUNGE_TYPE_NOTPLAYER, EXPUNGE_CAUSE_ENGINE},
        {"fuel cell, on the spline", DAMAGE_NORMAL, 0, 0, 0, 0, 0, RS_FLAG_GREEN, 0, 0, 0, AI_MOTION_SPLINE,
         AI_STATE_RACING, 0, 0, EXPUNGE_TYPE_NOTPLAYER, EXPUNGE_CAUSE_ENGINE},
        {"moving under caution order", DAMAGE_NORMAL, 0, 0, 0, 80, 0, RS_FLAG_YELLOW, 1, 0, 0,
         AI_MOTION_PHYSICS, AI_STATE_RACING, 0, 1, EXPUNGE_TYPE_BREAKDOWN, EXPUNGE_CAUSE_FUELCELL},
        {"moving under yellow, no order", DAMAGE_NORMAL, 0, 0, 0, 80, 0, RS_FLAG_YELLOW, 0, 0, 0,
         AI_MOTION_PHYSICS, AI_STATE_RACING, 0, 0, EXPUNGE_TYPE_NOTPLAYER, EXPUNGE_CAUSE_ENGINE},
        {"out of fuel", DAMAGE_NORMAL, 0, 0, 0, 0, 0, RS_FLAG_GREEN, 0, 1, 1.0f, AI_MOTION_PHYSICS,
         AI_STATE_RACING, 0, 1, EXPUNGE_TYPE_GENERIC, EXPUNGE_CAUSE_FUEL},
        {"almost out of fuel", DAMAGE_NORMAL, 0, 0, 0, 0, 0, RS_FLAG_GREEN, 0, 1, 0.999f, AI_MOTION_PHYSICS,
         AI_STATE_RACING, 0, 0, EXPUNGE_TYPE_NOTPLAYER, EXPUNGE_CAUSE_ENGINE},
        {"waiting out of the game", DAMAGE_NORMAL, 0, 0, 0, 0, 0, RS_FLAG_GREEN, 0, 1, 0, AI_MOTION_SPLINE,
         AI_STATE_PIT_WAIT, 1, 1, EXPUNGE_TYPE_GENERIC, EXPUNGE_CAUSE_GENERIC},
        {"waiting in the game", DAMAGE_NORMAL, 0, 0, 0, 0, 0, RS_FLAG_GREEN, 0, 1, 0, AI_MOTION_SPLINE,
         AI_STATE_PIT_WAIT, 0, 0, EXPUNGE_TYPE_NOTPLAYER, EXPUNGE_CAUSE_ENGINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(1, {0});
        _gmData.damage = c.damage;
        Car_t* car = &cars[0];
        car->pPlayerInfo->showRepairMsg = c.repairMsg;
        car->ai.pit.bEnteringStall = c.enteringStall;
        car->pPhysics->forwardSpeed = c.forwardSpeed;
        // 0.6 and 0.8 make a direction of length 1 (0.36 + 0.64), so the vector's length is speed
        // / 60: the velocity is held in feet per sixtieth of a second. Splitting it over two axes
        // also shows that the speed is taken from the whole vector.
        car->pPhysObj->linear_velocity = Vec4_t{0.6f * c.speed / 60.0f, 0.8f * c.speed / 60.0f, 0, 0};
        RMOSetCarIsInPits(0, c.inPits);
        _rsRaceState.Flag = c.flag;
        _RMO_pCars[0].uCautionOrder = c.cautionOrder;
        car->pDamage->fuelTank = c.fuelTank;
        car->pDamage->fuel = c.fuel;
        car->ai.moModel = c.model;
        _RMO_pCars[0].CurrentState = c.state;
        car->ai.Teleported.bOutOfGame = c.outOfGame;
        ExpungementType type = EXPUNGE_TYPE_NOTPLAYER;
        ExpungementCause cause = EXPUNGE_CAUSE_ENGINE;
        EXPECT_EQ(RLCarShouldBeExpunged(car, &type, &cause), c.want);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(cause, c.cause);
        TearDown();
    }
}

// A local player's car that cannot go on is finished; with two local
// players it is also taken out of the race.
TEST_F(RaceLogic, RetiringLocalPlayers) {
    for (s32 locals : {1, 2}) {
        SCOPED_TRACE(locals);
        Start(3, locals == 1 ? std::vector<s8>{0} : std::vector<s8>{0, 1});
        rr::Field::SetNow(20.0f);
        cars[0].pDamage->fuel = 1.0f; // out of fuel, standing
        RaceLogicUpdateRace();
        EXPECT_EQ(cars[0].pPlayerInfo->finished, 1);
        // With one local player the car is finished but stays on the track; with two it is taken
        // out as well.
        EXPECT_EQ(LogOf("AICarTeleportOutOfGame"),
                  locals == 1 ? Strings{} : Strings{"AICarTeleportOutOfGame(0, 0)"});
        EXPECT_EQ(cars[0].ai.Teleported.bOutOfGame, locals == 1 ? 0 : 1);
        EXPECT_NE(RMOGetRaceFinishTime(0), 0.0f);
        // In the second pass car 1 is a local player too, and its race must go on.
        EXPECT_EQ(cars[1].pPlayerInfo->finished, 0);
        TearDown();
    }
}

// The time-out finishes every local player, by force, and stays armed: it
// repeats every tick.
TEST_F(RaceLogic, TimeOutRepeatsEveryTick) {
    for (u8 caution : {0, 1}) {
        SCOPED_TRACE(int(caution));
        Start(3, {0, 1});
        _rsRaceState.EndedOnCaution = caution;
        // Car 1 has finished before the time-out, to show what the time-out may still change on
        // such a car and what it must leave.
        cars[1].pPlayerInfo->finished = 1;
        RMOForceRaceFinishTime(1, 33.0f);
        _RL_raceEndTimeout = 1800000;
        _RL_raceEndTimeoutActive = 1;
        // The limit is in milliseconds and the clock in seconds: 1800000 ms is 1800 s. One
        // millisecond short does nothing, and exactly 1800 fires.
        SetNow(1799.999f);
        RaceLogicUpdateRace();
        EXPECT_EQ(cars[0].pPlayerInfo->finished, 0);
        SetNow(1800.0f);
        RaceLogicUpdateRace();
        for (s32 i : {0, 1}) {
            EXPECT_EQ(cars[i].pPlayerInfo->finished, 1);
            EXPECT_EQ(RMOGetCarRaceState(i), 6);
            // Both are put at the full three laps, even car 1, which had already finished.
            EXPECT_FLOAT_EQ(RMOGetAmtRaceCompleted(i), 3.0f);
        }
        // The mark goes just to the player who was still racing when the time ran out. Car 1 also
        // keeps its own finish time of 33.
        EXPECT_EQ(cars[0].pPlayerInfo->bTimedOut, 1);
        EXPECT_EQ(cars[1].pPlayerInfo->bTimedOut, 0);
        EXPECT_FLOAT_EQ(RMOGetRaceFinishTime(1), 33.0f);
        EXPECT_NE(RMOGetRaceFinishTime(0), 0.0f);
        // Without a caution end the AI takes over the car and it gets state 7. After a caution end
        // the control stays with the player and no state change is made.
        EXPECT_EQ(cars[0].db.control, caution ? CAR_CONTROL_PLAYER : CAR_CONTROL_AI);
        EXPECT_EQ(LogOf("AIStateChange(0, 7)").size(), caution ? 0u : 1u);
        EXPECT_EQ(LogOf("AIStateChange(1").size(), 0u);
        EXPECT_EQ(RMOGetCarRaceState(2), 4); // AI cars are left alone
        // The next tick does it again.
        RMOSetAmtRaceCompleted(0, 1.5f);
        // The mark is cleared and the amount was put back to 1.5, so the next tick's work can be
        // seen. The amount returns to 3.0, but the mark stays 0.
        cars[0].pPlayerInfo->bTimedOut = 0;
        RaceLogicUpdateRace();
        EXPECT_FLOAT_EQ(RMOGetAmtRaceCompleted(0), 3.0f);
        EXPECT_EQ(cars[0].pPlayerInfo->bTimedOut, 0); // finished by then
        EXPECT_EQ(_RL_raceEndTimeoutActive, 1);
        RaceLogicCancelRaceEndTimeout();
        EXPECT_EQ(_RL_raceEndTimeoutActive, 0);
        TearDown();
    }
}

// The first tick after a local player's finish: post-race view, finish
// position from the race monitor, items, boost, message and driver reaction;
// once. A null camera skips the camera steps.
TEST_F(RaceLogic, FirstTickAfterFinishing) {
    const Strings cameraLog = {"CamGameChangeType(0, 4)", "CamMainFollow(1, 0, 0)"};
    struct Case {
        const char* name;
        bool camera;
        bool first; // car 0 finished first
        EventTypeE type;
        u8 caution;
        bool cameraSteps;
        // Counted from 0, so the winner shows 0 and the second car 1. A best lap event shows no
        // place.
        s8 message;   // the HUD's win message: the place shown, -1 none
        Strings rest; // after the items: the driver's reaction
    } cases[] = {
        {"winner of a race", true, true, EVENTTYPE_RACE, 0, true, 0, {"TriggerEvent(car0, 12, 0)"}},
        {"second in a race", true, false, EVENTTYPE_RACE, 0, true, 1, {"TriggerEvent(car0, 13, 0)"}},
        {"winner of a best lap", true, true, EVENTTYPE_BESTLAP, 0, true, -1, {"TriggerEvent(car0, 12, 0)"}},
        // The order is frozen: car 0 stays first.
        {"ended under caution", true, false, EVENTTYPE_RACE, 1, false, 0, {"TriggerEvent(car0, 12, 0)"}},
        {"no camera", false, false, EVENTTYPE_RACE, 0, false, 1, {"TriggerEvent(car0, 13, 0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(2, {0});
        RaceDoublesSetEventType(c.type);
        if (c.type == EVENTTYPE_BESTLAP) {
            // Its lap beats the time to beat.
            static_cast<BestLapEvent*>(EventManager::CurrentEvent())->bLeaderboardGenerated = 0;
            // The 50 s lap set below beats these 60 s, which is what earns the winner's reaction
            // in this event type.
            BestLapEvent::mTimeToBeat = 60.0f;
            RMOSetFastestLapTime(0, 50.0f);
        }
        CamMain_t camera{};
        camera.Type = CAMERATYPE_CHASE;
        RD().cameras[0] = c.camera ? &camera : nullptr;
        RecCarEntity entity("car0");
        cars[0].pEntity = &entity;
        HEWinMessage win;
        HUDManager::GetInstance()->mWinState = &win;
        _rsRaceState.EndedOnCaution = c.caution;
        RMOSetAmtRaceCompleted(1, 3.0f);
        // Both cars have the full three laps, so the earlier finish time decides who is first.
        RMOForceRaceFinishTime(1, c.first ? 2.0f : 1.0f);
        RMOSetAmtRaceCompleted(0, 3.0f);
        RMOForceRaceFinishTime(0, c.first ? 1.0f : 2.0f);
        cars[0].pPlayerInfo->finished = 1;
        cars[0].carStatusFlags = CAR_STATUS_BOOSTING;
        // Settles the places before the tick that reads them. EndedOnCaution is already set by
        // now, so in the caution case car 0 stays first although its time of 2.0 is the later one.
        RLSetCarPlace(0.0f);
        RaceDoubleLog().clear();
        RaceLogicUpdateRace();
        Strings log;
        for (const std::string& l : RaceDoubleLog())
            if (l.rfind("Cam", 0) == 0 || l.rfind("SetItems", 0) == 0 || l.rfind("TriggerEvent", 0) == 0)
                log.push_back(l);
        Strings want;
        // The camera steps are missing in two cases, after a caution end and with a null camera,
        // but the items and the reaction follow in both.
        if (c.cameraSteps) want.insert(want.end(), cameraLog.begin(), cameraLog.end());
        want.push_back("SetItemsToDefaults(0)");
        want.insert(want.end(), c.rest.begin(), c.rest.end());
        EXPECT_EQ(log, want);
        EXPECT_EQ(win.mState[0], c.message);
        EXPECT_TRUE(win.mPostraceMode); // the player's HUD in post-race mode
        EXPECT_EQ(RMOGetFinishRacePosition(0), RMOGetRacePosition(0));
        EXPECT_EQ(cars[0].carStatusFlags, 0);
        // The largest finite float, a time the clock won't reach.
        EXPECT_EQ(cars[0].pPlayerInfo->raceEndingWreckTimer, 3.4028235e38f);
        RaceDoubleLog().clear();
        // Cleared by hand, so that if the next tick ran the finish steps again the HUD would show
        // it.
        win.mPostraceMode = false;
        RaceLogicUpdateRace();
        EXPECT_FALSE(win.mPostraceMode); // once
        // win and entity live on this pass's stack, so the globals that point to them are cleared
        // before they go.
        HUDManager::GetInstance()->mWinState = nullptr;
        cars[0].pEntity = nullptr;
        TearDown();
    }
}

// Without a pace car every racer runs; with one, its laps are counted
// first and it sends no crossing record.
TEST_F(RaceLogic, PaceCar) {
    for (bool pace : {false, true}) {
        SCOPED_TRACE(pace);
        Start(2);
        if (pace) {
            // The pace car takes the slot after the two racers, and numCars grows to 3 to take it
            // in.
            CarPace = &cars[2];
            cars[2].pInfo->carType = CARTYPE_PACE;
            _gmData.numCars = 3;
            RMOSetLapNum(2, 1);
            Fractions(2, 0.9f, 0.1f);
        }
        Fractions(1, 0.9f, 0.1f);
        RMOSetLapNum(1, 1);
        RaceLogicUpdateRace();
        // Car 1 is the last racer, so this catches a loop that stops one car short when there is
        // no pace car.
        EXPECT_EQ(RMOGetLapNum(1), 2);
        if (pace) {
            EXPECT_EQ(RMOGetLapNum(2), 2);
        }
        for (const std::string& e : Events())
            EXPECT_EQ(e.rfind("cross 2", 0), std::string::npos) << e;
        TearDown();
    }
}

// ---------------------------------------------------------------- stages

// Every local player finished: the post-race stage queued once, the exit
// time renewed every tick; before that the held cars are released.
TEST_F(RaceLogic, RaceStage) {
    Start(3, {0});
    _RMO_pCars[1].CurrentState = AI_STATE_PRERACE;
    _RMO_pCars[2].CurrentState = AI_STATE_PACE;
    _RMO_pCars[0].CurrentState = AI_STATE_PACE;
    SetNow(10.0f);
    RaceLogicUpdateRace();
    // The player's car is released to state 3 and the AI cars to 2, whether they were held as
    // PRERACE or PACE.
    EXPECT_EQ(LogOf("AIStateChange"),
              (Strings{"AIStateChange(0, 3)", "AIStateChange(1, 2)", "AIStateChange(2, 2)"}));
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), -1);
    cars[0].pPlayerInfo->finished = 1;
    // Set to 1 beforehand so that the reset to 0 in the tick that queues the stage can be seen.
    _RL_bResultsScreenLoaded = 1;
    RaceLogicUpdateRace();
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_POSTRACE);
    EXPECT_EQ(_RL_bResultsScreenLoaded, 0);
    // Ten seconds past the clock: 10 + 10 = 20, and 21 after the next tick at 11.
    EXPECT_FLOAT_EQ(RLExitTime, 20.0f);
    SetNow(11.0f);
    _RL_bResultsScreenLoaded = 1;
    RaceLogicUpdateRace();
    EXPECT_EQ(flowManager.GetNumQueuedTransitions(), 1);
    EXPECT_EQ(_RL_bResultsScreenLoaded, 1); // held back while one is queued
    EXPECT_FLOAT_EQ(RLExitTime, 21.0f);
    // A second request of the race group is refused.
    EXPECT_EQ(FGRaceQueueTransition(FLOW_STAGE_RACE_QUIT), 0);
}

// Post-race: the results 4 s in, only when the leader ran exactly the lap
// count; the wind-up once, at 10 s or on continue.
TEST_F(RaceLogic, PostRaceStage) {
    struct Case {
        const char* name;
        // Compared exactly with the three laps: 2.999 and 3.001 both hold the results back.
        f32 leaderAmount;
        bool advance;
        // The exit time is fixed at 20, ten seconds after the stage began, so "4 s in" is a clock
        // of 14. At exactly 20 there is no wind-up yet; at 20.01 there is.
        f32 now;
        u8 results;
        bool windUp;
    } cases[] = {
        {"3.9 s in", 3.0f, false, 13.9f, 0, false},
        {"4 s in", 3.0f, false, 14.0f, 1, false},
        {"4 s in, leader short", 2.999f, false, 14.0f, 0, false},
        {"4 s in, leader past", 3.001f, false, 14.0f, 0, false},
        {"continue", 3.0f, true, 11.0f, 1, true},
        {"10 s in", 3.0f, false, 20.0f, 1, false},
        {"past 10 s", 2.0f, false, 20.01f, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(2, {0}, RS_RACETYPE_RACE, RS_STAGE_POSTRACE);
        cars[0].pPlayerInfo->finished = 1;
        RLExitTime = 20.0f;
        _RL_bResultsScreenLoaded = 0;
        QuitTransition = 0;
        bAdvanceToPostRace = c.advance;
        RMOSetAmtRaceCompleted(1, c.leaderAmount);
        RMOForceRaceFinishTime(1, 1.0f);
        RMOForceRaceFinishTime(0, 2.0f);
        RMOSetAmtRaceCompleted(0, 0.5f);
        // Makes car 1 the leader, as it finished earlier and has the larger amount, so
        // leaderAmount is the value that the results check reads.
        RLSetCarPlace(0.0f);
        RaceDoubleLog().clear();
        SetNow(c.now);
        RaceLogicUpdateRace();
        // A wind-up marks the results as loaded whatever the leader's amount, as in the last case
        // with 2.0 laps.
        EXPECT_EQ(_RL_bResultsScreenLoaded, c.windUp ? 1 : c.results);
        EXPECT_EQ(QuitTransition, c.windUp ? 1 : 0);
        EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE),
                  c.windUp ? FLOW_STAGE_RACE_POSTRACEMENU : -1);
        EXPECT_EQ(LogOf("SenseOfSpeedDisable").size(), c.windUp ? 1u : 0u);
        EXPECT_EQ(HUDManager::GetInstance()->bHideAll, c.windUp ? 1 : 0);
        if (c.windUp) {
            // Once.
            RaceDoubleLog().clear();
            RaceLogicUpdateRace();
            EXPECT_EQ(LogOf("SenseOfSpeedDisable").size(), 0u);
        }
        // Put back by hand: both are globals, and a hidden HUD carried over would spoil the next
        // case's check.
        HUDManager::GetInstance()->bHideAll = 0;
        bAdvanceToPostRace = 0;
        TearDown();
    }
}

TEST(RaceLogicMovie, PostRaceScreenPerEventType) {
    // Indexed by the event type's number. An entry left out is null, which EXPECT_STREQ tells
    // apart from any string, so a type added at the end without a name here fails as soon as the
    // lookup returns one for it.
    const char* want[EVENTTYPE_MAX] = {"scrleaderboard.kyt", "scrleaderboard.kyt", "scrbestlaps.kyt",
                                       "scrbestlaps.kyt",    "scrbestlaps.kyt",    "scrbestlaps.kyt",
                                       "scrleaderboard.kyt", "scrleaderboard.kyt", "scrleaderboard.kyt",
                                       "scrleaderboard.kyt", "scrleaderboard.kyt", "scrleaderboard.kyt"};
    for (s32 t = 0; t < EVENTTYPE_MAX; t++) {
        const char* got = RLPostRaceMovie(t);
        EXPECT_STREQ(got, want[t]) << t;
    }
    EXPECT_EQ(RLPostRaceMovie(EVENTTYPE_INVALID), nullptr);
}

// ---------------------------------------------------------------- set-up

TEST_F(RaceLogic, InitPerRaceType) {
    struct Case {
        RSRaceTypeE type;
        bool weekend;
        Strings log;
        Strings events;
    } cases[] = {
        {RS_RACETYPE_RACE, false, {"CarSetPreGreenPositions()"}, {}},
        {RS_RACETYPE_DEMO,
         false,
         {"CarSetPreGreenPositions()", "CamDemoDirectorForceTargets(0, -1)",
          "CamDemoDirectorForceCamera(-99999)", "CamMainMsg(1)"},
         {"flag -1 0 lap 0 cause 14"}},
        {RS_RACETYPE_PRACTICE, false, {}, {}},
        {RS_RACETYPE_SPEEDZONE, false, {}, {}},
        {RS_RACETYPE_SPEEDZONE, true, {"CarSetSpeedzoneDemoPositions()"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " weekend " << c.weekend);
        Start(3, {0}, c.type);
        CamMain_t camera{};
        camera.Type = CAMERATYPE_CHASE;
        RD().cameras[0] = &camera;
        RD().raceWeekendShows = c.weekend;
        // The slot after the three racers. The pace car is present in all cases, and practice
        // alone must send it out.
        CarPace = &cars[3];
        // A made-up time, as are the flag and bAdvanceToPostRace below: a reset shows just when
        // the old value differs from the new one.
        RMOSetFastestLapTime(1, 12.0f);
        cars[0].ai.pit.bEndEvent = 0;
        _rsRaceState.Flag = RS_FLAG_GREEN;
        bAdvanceToPostRace = 1;
        RaceLogicInit();
        Strings log;
        for (const std::string& l : RaceDoubleLog())
            if (l.rfind("Car", 0) == 0 || l.rfind("CamDemo", 0) == 0 || l.rfind("CamMain", 0) == 0)
                log.push_back(l);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(Events(), c.events);
        // This holds for the demo as well: its green flag shows up in the event list, while the
        // state itself still reads INVALID after the init.
        EXPECT_EQ(_rsRaceState.Flag, RS_FLAG_INVALID);
        EXPECT_EQ(bAdvanceToPostRace, 0);
        const bool resets = c.type == RS_RACETYPE_RACE || c.type == RS_RACETYPE_PRACTICE;
        EXPECT_FLOAT_EQ(RMOGetFastestLapTime(1), resets ? RMO_NO_LAP_TIME : 12.0f);
        EXPECT_EQ(cars[0].ai.pit.bEndEvent, c.type == RS_RACETYPE_PRACTICE ? 1 : 0);
        // Compares two truth values, so it also fails if another race type sends the pace car out.
        EXPECT_EQ(_RMO_pCars[3].CurrentState == AI_STATE_PACE_CAR_OUT, c.type == RS_RACETYPE_PRACTICE);
        TearDown();
    }
}

// A demo without a full-screen camera still starts under green.
TEST_F(RaceLogic, DemoInitWithoutCamera) {
    Start(2, {}, RS_RACETYPE_DEMO);
    RaceLogicInit();
    EXPECT_EQ(LogOf("CamDemo"), Strings{});
    EXPECT_EQ(LogOf("CamMainMsg"), Strings{});
    EXPECT_EQ(Events(), Strings{"flag -1 0 lap 0 cause 14"});
}

// The AI cars leave the pits in seeded random order, 15 to 30 s apart; the
// players never.
TEST_F(RaceLogic, SeededPitExitTimes) {
    auto times = [](u32 seed) {
        Seed(seed);
        _RLSetPitExitTimes();
        std::vector<f32> t;
        for (s32 i = 0; i < 6; i++)
            t.push_back(cars[i].pRaceLogic->fInitialPitExitTime);
        return t;
    };
    Start(6, {0, 1}, RS_RACETYPE_PRACTICE);
    _gmData.numPlayers = 2;
    _gmData.numAI = 4;
    // The seed is set again inside the lambda, so the second run with 7 doesn't depend on what the
    // first one drew.
    const std::vector<f32> a = times(7), b = times(7), c = times(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // -1 stands for no exit time, which the players keep.
    EXPECT_EQ(a[0], -1.0f);
    EXPECT_EQ(a[1], -1.0f);
    std::vector<f32> ai(a.begin() + 2, a.end());
    // The cars leave in random order, so the times are sorted before the gaps between neighbours
    // are measured. The first exit is itself 15 to 30 s in, so the fourth AI car leaves after 120
    // s at the latest.
    std::sort(ai.begin(), ai.end());
    EXPECT_GE(ai[0], 15.0f);
    EXPECT_LE(ai[0], 30.0f);
    for (size_t k = 1; k < ai.size(); k++) {
        // The times are sums of floats, so a gap taken back out by subtraction can miss the limit
        // by a rounding error.
        EXPECT_GE(ai[k] - ai[k - 1], 15.0f - 1e-3f);
        EXPECT_LE(ai[k] - ai[k - 1], 30.0f + 1e-3f);
    }
}

} // namespace

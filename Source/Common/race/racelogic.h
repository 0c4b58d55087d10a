// Race logic: laps, places, expungement and race end.
#pragma once

#include "types.h"

struct Car_t;

// The race-logic part of each car.
struct RaceLogic_t {
    f32 fTotalWearToPit;
    f32 fInitialPitExitTime; // -1.0 when none
};

// The sort record of one racer; the event comparators are handed two
// pointers to pointers to such records.
struct CarPlaceT {
    Car_t* car;
    s32 prevPos;
    f32 raceCompleted;
    f32 finishTime; // 0 = not finished
    f32 lapPctComplete;
    f32 bestLap;
    s32 numberOfItemsCollected;
    s32 numberOfSpinouts;
    s32 numberOfSpinoutsForced;
    f32 totalDistanceTraveled;
};

enum NewLapE : s32 {
    RL_BACKWARD_LAP = -1,
    RL_NO_NEW_LAP = 0,
    RL_NEW_LAP = 1,
    RL_NEW_LAP_UNDER_CAUTION = 2,
};

// Why a car is retired (declared with the retirement event).
enum ExpungementType : s32;
enum ExpungementCause : s32;

// Race states of a car in the race monitor.
enum : s16 {
    RL_CARSTATE_OUT = -1,
    RL_CARSTATE_PRESTART = 1,
    RL_CARSTATE_GRID = 3,
    RL_CARSTATE_RACING = 4,
    RL_CARSTATE_FINISHED = 6,
};

// Flag events sent by race logic carry this cause.
constexpr s32 RL_FLAG_CAUSE = 14;

// The car in first place.
extern Car_t* CarLeader;
// Game milliseconds at which the race is ended by force, once armed.
extern u32 _RL_raceEndTimeout;
extern u8 _RL_raceEndTimeoutActive;
// Race time at which the race leaves the post-race stage.
extern f32 RLExitTime;
// Set once the race has been wound up.
extern u8 QuitTransition;
extern u8 _RL_bResultsScreenLoaded;
// Set when the player confirms the post-race screen.
extern u8 bAdvanceToPostRace;

void RaceLogicPartialInit(void);
void RaceLogicInit(void);
// In a demo race: the full-screen camera on the car in first place.
void RaceLogicDemoCameraStart(void);
void RaceLogicUpdateRace(void);
void RaceLogicUpdatePracticeOrQualify(void);
void RaceLogicUpdateDemo(void);
void RaceLogicCancelRaceEndTimeout(void);
void RLSetCarPlace(f32 time);
NewLapE _RLCarStartsNewLap(Car_t* car);
void _RLProcessLapLogic(Car_t* car, f32 CurTime);
u8 RLCarShouldBeExpunged(const Car_t* pCar, ExpungementType* pType, ExpungementCause* pCause);
void _RLSetPitExitTimes(void);
// A local player's car facing against its line: the wrong-way flag and warning.
void RLUpdateWrongWay(Car_t* car);

// Race time in seconds: the game clock's milliseconds / 1000.
f32 RLGameSeconds(void);
// The game clock's milliseconds as a whole number (NaN and negatives: 0).
u32 RLGameMillisecondsU32(void);
// The post-race screen's movie for an event type; null for none.
const char* RLPostRaceMovie(s32 eventType);

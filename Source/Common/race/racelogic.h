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

// The car in first place.
extern Car_t* CarLeader;
// Re-sorts the field into places at the game time (seconds).
void RLSetCarPlace(f32 time);

// Set when the player confirms the post-race screen.
extern u8 bAdvanceToPostRace;

void RaceLogicInit(void);
void RaceLogicUpdateRace(void);
void RaceLogicUpdatePracticeOrQualify(void);
void RaceLogicUpdateDemo(void);

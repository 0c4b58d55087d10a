// Race logic: laps, places, expungement and race end.
#pragma once

#include "types.h"

struct Car_t;

// The race-logic part of each car.
struct RaceLogic_t {
    f32 fTotalWearToPit;
    f32 fInitialPitExitTime; // -1.0 when none
};

// The car in first place.
extern Car_t* CarLeader;

// Set when the player confirms the post-race screen.
extern u8 bAdvanceToPostRace;

void RaceLogicInit(void);
void RaceLogicUpdateRace(void);
void RaceLogicUpdatePracticeOrQualify(void);
void RaceLogicUpdateDemo(void);

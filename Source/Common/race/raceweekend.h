// Race weekend sessions and the race simulation.
#pragma once

#include "types.h"

enum RaceWeekendSessionE : s32 {
    RACEWEEKEND_SESSION_INITIALSYNC = 0,
    RACEWEEKEND_SESSION_PRACTICE = 1,
    RACEWEEKEND_SESSION_QUALIFY = 2,
    RACEWEEKEND_SESSION_QUELLMOOR = 3,
    RACEWEEKEND_SESSION_RACEREADY = 4,
    RACEWEEKEND_SESSION_RACE = 5,
    RACEWEEKEND_SESSION_QUIT = 6,
    RACEWEEKEND_SESSION_INVALID = 7,
};

extern s32 _RWknd_iCurrSession; // index of the current session in the list
extern u8 _RWknd_bCanProcess;

void _RaceWeekendBuildSessionList(u16 eSessionList);
void RaceWeekendSetSessionImmediate(RaceWeekendSessionE session);
RaceWeekendSessionE RaceWeekendGetSession(void);
// Cars that have not finished get simulated results.
void RSIM_SimulatePartialRace(void);
// Allows or stops race-weekend session processing.
void RaceWeekendSetCanProcess(u8 canProcess);
// Enters the race-weekend interface state.
void RaceWeekendUiStateEnter(void);

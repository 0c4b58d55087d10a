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

// One session of the weekend's list.
struct RaceWeekendSessionInfoT {
    RaceWeekendSessionE eSessionId;
    s32 iTimerTime; // the session's length in seconds; -1 untimed
    char strName[20];
};

// The race-weekend menu's state.
struct RaceWeekendUiStateT {
    u8 m_bEnabled;
    u8 m_bExiting;
    u8 m_bSyncInitialEntry;
    u8 m_bSyncRaceStart;
};

constexpr s32 RACEWEEKEND_MAX_SESSIONS = 8;

extern RaceWeekendSessionInfoT _RWknd_aSessionList[RACEWEEKEND_MAX_SESSIONS];
extern s32 _RWknd_iCurrSession; // index of the current session in the list
extern u8 _RWknd_bCanProcess;
extern RaceWeekendUiStateT _RWknd_UiState;

// The sessions of a race's session mask, in order.
void _RaceWeekendBuildSessionList(u16 eSessionList);
// Makes a session of the list current; one not in the list changes nothing.
void RaceWeekendSetSessionImmediate(RaceWeekendSessionE session);
RaceWeekendSessionE RaceWeekendGetSession(void);
// Cars that have not finished get simulated results.
void RSIM_SimulatePartialRace(void);
// Allows or stops race-weekend session processing.
void RaceWeekendSetCanProcess(u8 canProcess);
// The race-weekend menu opens.
void RaceWeekendUiStateEnter(void);
// The menu starts a session: its race type queued and the flow moved on.
void RaceWeekendUiStateStartSession(RaceWeekendSessionE session);

// The race weekend: the list of sessions around one race (practice,
// qualifying, race) built from the race's session mask, the current one, and
// what starting a session from the race-weekend menu does: its race type is
// queued for the next transition and the flow is moved into the race.
#include "race/raceweekend.h"

#include <cstring>

#include "gamemanager/GameManager.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "race/qualify.h"
#include "race/racemanager.h"
#include "race/racestate.h"

RaceWeekendSessionInfoT _RWknd_aSessionList[RACEWEEKEND_MAX_SESSIONS] = {};
s32 _RWknd_iCurrSession = RACEWEEKEND_SESSION_INVALID;
u8 _RWknd_bCanProcess = 0;
RaceWeekendUiStateT _RWknd_UiState = {};

namespace {

void ClearMenu() {
    _RWknd_UiState = RaceWeekendUiStateT{};
}

} // namespace

// Unused entries hold the invalid session, so a stale one never matches.
void _RaceWeekendBuildSessionList(u16 mask) {
    for (RaceWeekendSessionInfoT& s : _RWknd_aSessionList)
        s = RaceWeekendSessionInfoT{RACEWEEKEND_SESSION_INVALID, -1, ""};
    s32 n = 0;
    const auto add = [&n](RaceWeekendSessionE id, s32 timer, const char* name) {
        RaceWeekendSessionInfoT& s = _RWknd_aSessionList[n++];
        s.eSessionId = id;
        s.iTimerTime = timer;
        std::strncpy(s.strName, name, sizeof(s.strName) - 1);
    };
    add(RACEWEEKEND_SESSION_INITIALSYNC, -1, "Waiting . . .");
    if (mask & RACESESSION_PRACTICE) add(RACEWEEKEND_SESSION_PRACTICE, 300, "Practice");
    if (mask & RACESESSION_QUALIFY) {
        // Four and a half slow laps.
        f32 best = 0.0f, worst = 0.0f;
        QualifyAIGetBestWorstTrackPoleTimes(GameGetActiveSeries(), &best, &worst);
        add(RACEWEEKEND_SESSION_QUALIFY, s32(4.5f * worst + 0.5f), "Qualify");
    }
    if (mask & RACESESSION_RACE) {
        add(RACEWEEKEND_SESSION_RACEREADY, 30, "Race Ready");
        add(RACEWEEKEND_SESSION_RACE, -1, "Race In Progress");
    }
    add(RACEWEEKEND_SESSION_QUIT, -1, "Quit");
}

void RaceWeekendSetSessionImmediate(RaceWeekendSessionE session) {
    s32 index = -1;
    for (s32 k = 0; k < RACEWEEKEND_MAX_SESSIONS && index < 0; k++)
        if (_RWknd_aSessionList[k].eSessionId == session) index = k;
    if (session >= RACEWEEKEND_SESSION_PRACTICE && session <= RACEWEEKEND_SESSION_RACE) _RM_bTimeCritical = 1;
    // A session the list does not hold (the final practice) keeps the current one.
    if (index < 0) return;
    _RWknd_iCurrSession = index;
    if (flowManager.GetActiveStage(FLOW_GROUP_INTERFACE) != FLOW_STAGE_INTERFACE_RACEWEEKEND ||
        _RWknd_UiState.m_bExiting)
        return;
    if (session == RACEWEEKEND_SESSION_RACE) _RWknd_UiState.m_bSyncRaceStart = 1;
    if (session == RACEWEEKEND_SESSION_QUIT) RaceWeekendUiStateStartSession(RACEWEEKEND_SESSION_QUIT);
}

RaceWeekendSessionE RaceWeekendGetSession(void) {
    if (_RWknd_iCurrSession < 0 || _RWknd_iCurrSession >= RACEWEEKEND_MAX_SESSIONS)
        return RACEWEEKEND_SESSION_INVALID;
    return _RWknd_aSessionList[_RWknd_iCurrSession].eSessionId;
}

void RaceWeekendSetCanProcess(u8 canProcess) {
    _RWknd_bCanProcess = canProcess;
}

void RaceWeekendUiStateEnter(void) {
    ClearMenu();
    _RWknd_UiState.m_bEnabled = 1;
    _RWknd_bCanProcess = 1;
}

void RaceWeekendUiStateStartSession(RaceWeekendSessionE session) {
    _RWknd_UiState.m_bExiting = 1;
    _RWknd_bCanProcess = 0;
    switch (session) {
    case RACEWEEKEND_SESSION_RACE:
        RSStartRaceType(RS_RACETYPE_RACE);
        break;
    case RACEWEEKEND_SESSION_PRACTICE:
        RSStartRaceType(RS_RACETYPE_PRACTICE);
        break;
    case RACEWEEKEND_SESSION_QUELLMOOR:
        RSStartRaceType(RS_RACETYPE_QUELLMOOR);
        break;
    case RACEWEEKEND_SESSION_QUIT:
        RaceWeekendSetSessionImmediate(RACEWEEKEND_SESSION_QUIT);
        break;
    default:
        break;
    }
    ClearMenu();
    if (RaceWeekendGetSession() != RACEWEEKEND_SESSION_QUIT) {
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_INGAME);
        if (flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE))
            flowManager.QueueTransition(FLOW_GROUP_QUICKRACE, FLOW_STAGE_QUICKRACE_RACE);
        const RSRaceTypeE queued = _rsRaceState.queuedRaceType;
        if (_rsRaceState.bQueued && (queued == RS_RACETYPE_PRACTICE || queued == RS_RACETYPE_QUELLMOOR))
            FGRaceQueueTransition(FLOW_STAGE_RACE_RACE);
    }
    if (session == RACEWEEKEND_SESSION_RACE || session == RACEWEEKEND_SESSION_QUELLMOOR) RSQualifyingCheck();
}

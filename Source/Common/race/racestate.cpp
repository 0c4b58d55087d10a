// Race state: the race type kept in the game-information row, the flag and
// green-flag ticks, a queued race-type change, and the race stage read from
// the race flow group.
#include "race/racestate.h"

#include "V3DbStmt.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "interface/flash.h"
#include "nflowman/gsflowman.h"
#include "race/qualify.h"
#include "race/raceweekend.h"
#include "race/track.h"
#include "sound/nsndgame.h"

RaceStateT _rsRaceState = {0, RS_FLAG_INVALID, 0, 0, RS_RACETYPE_INVALID, RS_RACETYPE_INVALID, 0};
u8 _rsInit = 0;
RSRaceStageE g_eCurrentRaceStage = RS_STAGE_INVALID;

namespace {

// S1: the race type into the game-information row.
void WriteRaceType(RSRaceTypeE type) {
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'PYTR' = \x82\n", s32(type));
}

} // namespace

// S3: qualifying results of players' drivers in the active series.
s32 RSCountPlayerQualifyingResults(void) {
    s32 count = 0;
    VDbCompilePerformOp(
        nullptr,
        "select count('SQRD'.'DIRD') into \x82 from 'PMRC' inner join 'SQRD' on 'PMRC'.'DIRD' = "
        "'SQRD'.'DIRD' where ('PMRC'.'DILP' >= \x82) and 'SQRD'.'SRES' = \x80\n",
        &count, s32(0), s32(s8(GameGetActiveSeries())));
    return count;
}

// Players who skipped qualifying get generated results before the final
// practice or the race.
void RSQualifyingCheck(void) {
    const s32 n = GameGetNumPlayers();
    const s32 count = RSCountPlayerQualifyingResults();
    if (!(count >= n && n > 0)) QualifyPlayerGenerateQualifyingResults();
}

// ---------------------------------------------------------------- set-up

// A race always starts as RACE in the database; the weekend enters practice
// itself.
void RSInit(void) {
    _rsInit = 1;
    _rsRaceState.EndedOnCaution = 0;
    _rsRaceState.Flag = RS_FLAG_INVALID;
    _rsRaceState.uGreenFlagTime = 0;
    _rsRaceState.bQueued = 0;
    _rsRaceState.queuedRaceType = RS_RACETYPE_INVALID;
    if (GameGetGameMode() == GAMEMODE_DEMO) {
        WriteRaceType(RS_RACETYPE_RACE);
        NSndRefreshSettings();
    } else if (!flowManager.IsGroupStarted(FLOW_GROUP_SPEEDZONE)) {
        WriteRaceType(RS_RACETYPE_RACE);
        _RWknd_iCurrSession = RACEWEEKEND_SESSION_INVALID;
        _RWknd_bCanProcess = 1;
        const u16 sessions = GameGetRaceSessions();
        _RaceWeekendBuildSessionList(sessions);
        RaceWeekendSetSessionImmediate((sessions & RACESESSION_PRACTICE) ? RACEWEEKEND_SESSION_PRACTICE
                                                                         : RACEWEEKEND_SESSION_RACE);
        NSndRefreshSettings();
    }
    RSTransition();
}

void RSShutdown(void) {
    _rsRaceState.bQueued = 0;
    _rsInit = 0;
    _rsRaceState.queuedRaceType = _rsRaceState.raceType = RS_RACETYPE_INVALID;
}

// Applies a queued race type, moving the weekend forward to its session;
// always re-reads the race type.
void RSTransition(void) {
    if (_rsRaceState.bQueued) {
        const RSRaceTypeE type = _rsRaceState.queuedRaceType;
        WriteRaceType(type);
        const RaceWeekendSessionE session = RaceWeekendGetSession();
        switch (type) {
        case RS_RACETYPE_PRACTICE:
            if (session < RACEWEEKEND_SESSION_PRACTICE)
                RaceWeekendSetSessionImmediate(RACEWEEKEND_SESSION_PRACTICE);
            break;
        case RS_RACETYPE_QUELLMOOR:
            if (session < RACEWEEKEND_SESSION_QUELLMOOR)
                RaceWeekendSetSessionImmediate(RACEWEEKEND_SESSION_QUELLMOOR);
            RSQualifyingCheck();
            break;
        case RS_RACETYPE_RACE:
            if (session != RACEWEEKEND_SESSION_RACE) RaceWeekendSetSessionImmediate(RACEWEEKEND_SESSION_RACE);
            RSQualifyingCheck();
            break;
        default:
            break;
        }
        _rsRaceState.bQueued = 0;
    }
    s32 type = _rsRaceState.raceType;
    VDbCompilePerformOp(nullptr, "select 'PYTR' into \x82 from 'FNIG'\n", &type);
    _rsRaceState.raceType = RSRaceTypeE(type);
}

void RSStartRaceType(RSRaceTypeE eRaceType) {
    _rsRaceState.bQueued = 1;
    _rsRaceState.queuedRaceType = eRaceType;
}

// The same race again: delayed events of the abandoned race are dropped and
// the last queued race type applies at the next transition.
void RSRestart(void) {
    GameSetRestart(1);
    EQFlushDelayedEvents();
    _rsRaceState.bQueued = 1;
    _rsRaceState.EndedOnCaution = 0;
    TrackLightsSetCaution(0);
}

// ---------------------------------------------------------------- flag and times

void RSSetEndedOnCaution(void) {
    _rsRaceState.EndedOnCaution = 1;
}

void RSSetRaceFlag(RSFlagE flag) {
    _rsRaceState.Flag = flag;
}

// The start time is the first green after a clear; later greens leave it.
void RSSetGreenFlagTime(u32 tick) {
    _rsRaceState.uGreenFlagTime = tick;
    if (tick == 0) _rsRaceState.uRaceStartTime = 0;
    if (_rsRaceState.uRaceStartTime == 0) _rsRaceState.uRaceStartTime = tick;
}

RSFlagE RSGetRaceFlag(void) {
    return _rsRaceState.Flag;
}

u32 RSGetGreenFlagTime(void) {
    return _rsRaceState.uGreenFlagTime;
}

u32 RSGetRaceStartTime(void) {
    return _rsRaceState.uRaceStartTime;
}

RSRaceTypeE RSGetRaceType(void) {
    return _rsRaceState.raceType;
}

bool RSRaceTypeIsDemo(void) {
    return _rsRaceState.raceType == RS_RACETYPE_DEMO;
}

u8 RSRaceTypeIsRaceWeekend(void) {
    return FlashIsRaceWeekend();
}

// ---------------------------------------------------------------- stage

RSRaceStageE RSStageFromFlowStage(s32 stage) {
    switch (stage) {
    case FLOW_STAGE_RACE_RACEWEEKEND:
    case FLOW_STAGE_RACE_TRANSITIONTORACEWEEKEND:
    case FLOW_STAGE_RACE_TRANSITIONTORACE:
    case FLOW_STAGE_RACE_RACE:
        return RS_STAGE_RACE;
    case FLOW_STAGE_RACE_CAMERAFLYTHROUGH:
        return RS_STAGE_CAMERAFLYTHROUGH;
    case FLOW_STAGE_RACE_PREGREEN:
        return RS_STAGE_PREGREEN;
    case FLOW_STAGE_RACE_POSTRACE:
        return RS_STAGE_POSTRACE;
    case FLOW_STAGE_RACE_PAUSE:
        return RS_STAGE_PAUSE;
    default:
        return RS_STAGE_INVALID;
    }
}

// Always from the flow group, never from the cache.
RSRaceStageE RSGetRaceStageNotInline(void) {
    if (!_rsInit || !flowManager.IsGroupStarted(FLOW_GROUP_RACE)) return RS_STAGE_INVALID;
    return RSStageFromFlowStage(flowManager.GetActiveStage(FLOW_GROUP_RACE));
}

u8 RSRaceIsInteractive(void) {
    if (RSRaceTypeIsRaceWeekend() || _rsRaceState.raceType == RS_RACETYPE_DEMO) return 0;
    const RSRaceStageE stage =
        g_eCurrentRaceStage != RS_STAGE_INVALID ? g_eCurrentRaceStage : RSGetRaceStageNotInline();
    return stage != RS_STAGE_INTRO;
}

u8 RSRaceStageIsReplay(void) {
    return 0;
}

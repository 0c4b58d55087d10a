/*
 * Holds the four events of the chosen championship series in memory and turns four wins into
 * database updates and unlocks. ChampionshipSetSeries has to run first: it fills the shared event
 * table for the current difficulty, clears the wins and stores the series and its rival team,
 * which the getters then report. Selecting an event prepares its track and event type, while
 * starting one hands its race id to the game. Each reported win sets a flag in the table, and once
 * no event is left open CompleteSeries runs for the stored series.
 */
#include "championship.h"

#include <cstring>

#include "V3DbStmt.h"
#include "race/EventManager.h"
#include "stylepoints/achievements.h"
#include "unlock/unlock.h"

ChampionshipEventInfo _championshipEventInfo[CHAMPIONSHIP_NUM_EVENTS];

namespace {

ChampionshipE _championshipSeries = CHAMPIONSHIP_INVALID;
// -1 until ChampionshipSelectEvent accepts an index.
s32 _championshipActiveEventIndex = -1;
s32 _championshipRivalTeamID = -1;

// Fetched texts land here first: the engine writes a whole column value.
char s_textScratch[1024];

bool ValidIndex(s32 index) {
    return index >= 0 && index < CHAMPIONSHIP_NUM_EVENTS;
}

// Keeps room for the terminator: with size 4, "ABCDE" is stored as "ABC". A null or zero-sized
// target is left alone.
void CopyBounded(char* out, u32 size, const char* text) {
    if (!out || size == 0) return;
    const size_t n = strnlen(text, size - 1);
    memcpy(out, text, n);
    out[n] = '\0';
}

void EarnDriverTrophy(s32 driver) {
    // Stays at -1 when the query delivers nothing, and then no trophy is unlocked.
    s32 achievement = -1;
    VDbCompilePerformOp(nullptr, "select 'DIIA' into \x82 from 'RVRD' where 'DIRD' = \x82\n", &achievement,
                        driver);
    if (achievement >= 0) UnlockTrophy(AchievementE(achievement));
}

void CompleteSeries() {
    const s32 series = _championshipSeries;
    // The first update marks the row of this series; the second sets 'LUIT' on the rows that refer
    // to it through 'DIQP'.
    VDbCompilePerformOp(nullptr, "update 'RSHC' set 'PCSI' = 1 where 'DIMC' = \x82\n", series);
    VDbCompilePerformOp(nullptr, "update 'RSHC' set 'LUIT' = 1 where 'DIQP' = \x82\n", series);
    // The Generations series awards no rival drivers; for the others both the rival and the mate
    // are unlocked, each with the trophy the database links to that driver.
    if (series != CHAMPIONSHIP_GENERATIONS) {
        s32 rival = -1, mate = -1;
        GameManagerGetRivals(rival, mate);
        UnlockDriver(rival);
        EarnDriverTrophy(rival);
        UnlockDriver(mate);
        EarnDriverTrophy(mate);
    }
    // The track of the fourth event is the prize. The events were loaded in ascending 'SBSI'
    // order, the column kept as mIsBoss, so boss events sit at the end of the table.
    u8 track = 255;
    VDbCompilePerformOp(nullptr, "select 'DIRT' into \x83 from 'ECAR' where 'DIAR' = \x84\n", &track,
                        u32(u16(_championshipEventInfo[3].mRaceID)));
    UnlockTrack(track);
    s32 achievement = -1;
    VDbCompilePerformOp(nullptr, "select 'DIIA' into \x82 from 'KCRT' where 'DIRT' = \x82\n", &achievement,
                        s32(track));
    if (achievement >= 0) UnlockTrophy(AchievementE(achievement));
    // Each of the four event types is unlocked for use, and some also bring a trophy. A reverse
    // variant falls through to its forward case: TEAMBESTLAP_REVERSE earns the reverse trophy and
    // the team best laps trophy, while RACE_REVERSE earns the reverse one alone.
    for (const ChampionshipEventInfo& e : _championshipEventInfo) {
        UnlockEvent(e.mEventType);
        switch (e.mEventType) {
        case EVENTTYPE_RACE_REVERSE:
        case EVENTTYPE_BESTLAP_REVERSE:
            UnlockTrophy(ACHIEVEMENT_UNLOCK_REVERSE);
            break;
        case EVENTTYPE_TEAMBESTLAP_REVERSE:
            UnlockTrophy(ACHIEVEMENT_UNLOCK_REVERSE);
            [[fallthrough]];
        case EVENTTYPE_TEAMBESTLAP:
            UnlockTrophy(ACHIEVEMENT_UNLOCK_TEAM_BEST_LAPS);
            break;
        case EVENTTYPE_COLLECTION_REVERSE:
            UnlockTrophy(ACHIEVEMENT_UNLOCK_REVERSE);
            [[fallthrough]];
        case EVENTTYPE_COLLECTION:
            UnlockTrophy(ACHIEVEMENT_UNLOCK_PRECISION_DRIVING);
            break;
        case EVENTTYPE_TIMEDCOLLECTION_REVERSE:
            UnlockTrophy(ACHIEVEMENT_UNLOCK_REVERSE);
            [[fallthrough]];
        case EVENTTYPE_TIMEDCOLLECTION:
            UnlockTrophy(ACHIEVEMENT_UNLOCK_FUEL_CHALLENGE);
            break;
        default:
            break;
        }
    }
    if (series == CHAMPIONSHIP_GENERATIONS) UnlockTrophy(ACHIEVEMENT_VASKEL);
    if (series == CHAMPIONSHIP_XTREME) UnlockTrophy(ACHIEVEMENT_ZEPO);
}

} // namespace

// The column is chosen at run time, so it is passed to the statement as a number holding its four
// characters, the first in the highest byte: 'R' is 0x52 in 0x52435354.
u32 ChampionshipTargetColumn(s32 difficulty) {
    switch (difficulty) {
    case SKILLLEVEL_ROOKIE:
        return 0x52435354; // 'RCST'
    case SKILLLEVEL_VETERAN:
        return 0x56435354; // 'VCST'
    case SKILLLEVEL_LEGEND:
        return 0x4C435354; // 'LCST'
    default:
        return 0xFFFFFFFFu;
    }
}

void ChampionshipInit(void) {
    // The series itself is not touched here; ChampionshipShutdown is what returns it to invalid.
    _championshipRivalTeamID = -1;
    _championshipActiveEventIndex = -1;
}

void ChampionshipShutdown(void) {
    _championshipSeries = CHAMPIONSHIP_INVALID;
}

void ChampionshipSetSeries(ChampionshipE series) {
    // Remains -1 if no difficulty is delivered, which ChampionshipTargetColumn answers with
    // 0xFFFFFFFF.
    s32 difficulty = -1;
    VDbCompilePerformOp(nullptr, "select 'FIDS' into \x82 from 'PPGS'\n", &difficulty);
    const u32 column = ChampionshipTargetColumn(difficulty);
    // The cursor fixes the order of the events, and the same column value must be given here and
    // in each fetch below.
    VDbExprCursor_t cursor = {};
    VDbCompilePerformOp(
        nullptr,
        "declare \x8a cursor for select 'DIAR' and 'PTVE' and 'SBSI' and 'MNVE' and \x8c from 'VEHC' "
        "where 'DIMC' = \x82 order by 'SBSI' asc and 'NRVE' asc\n",
        &cursor, column, s32(series));
    // One fetch per slot, so the first four rows in cursor order become events 0 to 3.
    for (ChampionshipEventInfo& e : _championshipEventInfo) {
        // The fetch writes to locals, and the slot is changed only when it succeeds; after a
        // failure the slot keeps its former fields, though its win is still cleared.
        s32 race = e.mRaceID, type = e.mEventType, target = e.mTargetScore;
        s8 boss = e.mIsBoss ? 1 : 0;
        s_textScratch[0] = '\0';
        const VDbErrorE err =
            VDbCompilePerformOp(nullptr,
                                "fetch from \x8a 'DIAR' into \x82 and 'PTVE' into \x82 and 'SBSI' into \x80 "
                                "and 'MNVE' into \x88 and "
                                "\x8c into \x82\n",
                                &cursor, &race, &type, &boss, s_textScratch, column, &target);
        if (err == VDB_ERROR_NONE) {
            e.mRaceID = race;
            e.mEventType = EventTypeE(type);
            e.mIsBoss = boss != 0;
            e.mTargetScore = target;
            // Guarantees an end to the text before it is cut down to the 100 bytes of the event
            // name.
            s_textScratch[sizeof(s_textScratch) - 1] = '\0';
            CopyBounded(e.mEventName, sizeof(e.mEventName), s_textScratch);
        }
        e.mIsComplete = false;
    }
    VDbSQLDestroyCursor(&cursor);
    VDbCompilePerformOp(nullptr, "select 'DIMT' into \x82 from 'RSHC' where 'DIMC' = \x82\n",
                        &_championshipRivalTeamID, s32(series));
    // Stored before the rivals are selected, so any getter of this module used during that call
    // already answers for the new series and rival team.
    _championshipSeries = series;
    GameManagerSelectRivals();
}

void ChampionshipGetSeriesName(char* name, u32 size) {
    if (_championshipSeries == CHAMPIONSHIP_INVALID) {
        CopyBounded(name, size, "INVALID SERIES");
        return;
    }
    s_textScratch[0] = '\0';
    VDbCompilePerformOp(nullptr, "select 'NSHC' into \x88 from 'RSHC' where 'DIMC' = \x82\n", s_textScratch,
                        s32(_championshipSeries));
    s_textScratch[sizeof(s_textScratch) - 1] = '\0';
    CopyBounded(name, size, s_textScratch);
}

EventTypeE ChampionshipGetEventType(s32 index) {
    return ValidIndex(index) ? _championshipEventInfo[index].mEventType : EVENTTYPE_INVALID;
}

// The pointer leads into the event table, so its text changes when another series is loaded.
const char* ChampionshipGetEventName(s32 index) {
    return ValidIndex(index) ? _championshipEventInfo[index].mEventName : "";
}

s32 ChampionshipGetEventRaceID(s32 index) {
    return ValidIndex(index) ? _championshipEventInfo[index].mRaceID : -1;
}

s32 ChampionshipGetEventTargetScore(s32 index) {
    return ValidIndex(index) ? _championshipEventInfo[index].mTargetScore : 0;
}

bool ChampionshipIsEventComplete(s32 index) {
    return ValidIndex(index) && _championshipEventInfo[index].mIsComplete;
}

// Writes the event's track to 'PPGS', then sets the event type before the player configuration is
// determined. The race id is left to ChampionshipStartEvent.
void ChampionshipSelectEvent(s32 index) {
    if (!ValidIndex(index)) return;
    _championshipActiveEventIndex = index;
    u8 track = 255;
    VDbCompilePerformOp(nullptr, "select 'DIRT' into \x83 from 'ECAR' where 'DIAR' = \x84\n", &track,
                        u32(u16(_championshipEventInfo[index].mRaceID)));
    VDbCompilePerformOp(nullptr, "update 'PPGS' set 'DIRT' = \x82\n", s32(track));
    EventManager::sEventManagerInstance->SetEventType(_championshipEventInfo[index].mEventType);
    EventManager::sEventManagerInstance->DeterminePlayerConfiguration();
}

void ChampionshipStartEvent(s32 index) {
    if (!ValidIndex(index)) return;
    GameSetRaceId(u16(_championshipEventInfo[index].mRaceID));
}

s32 ChampionshipGetRivalTeam(void) {
    return _championshipRivalTeamID;
}
s32 ChampionshipGetActiveEventIndex(void) {
    return _championshipActiveEventIndex;
}
ChampionshipE ChampionshipGetSeriesID(void) {
    return _championshipSeries;
}

void SetChampionshipEventComplete(s32 index, bool complete, s32, s32) {
    if (!ValidIndex(index)) return;
    _championshipEventInfo[index].mIsComplete = complete;
    if (!complete) return;
    // A single open event ends the check. With events 0, 1 and 2 won, marking 3 completes the
    // series; marking an event again while all four are won runs the completion again.
    for (const ChampionshipEventInfo& e : _championshipEventInfo)
        if (!e.mIsComplete) return;
    CompleteSeries();
}

void ChampionshipUnlockAllSeries(void) {
    // With no condition the update reaches every series row; 'PCSI', which records completion, is
    // not changed.
    VDbCompilePerformOp(nullptr, "update 'RSHC' set 'LUIT' = 1\n");
}

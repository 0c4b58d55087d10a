// Championship mode: a series of four events; winning all four completes the
// series and unlocks what follows it.
#pragma once

#include "gamemanager/GameManager.h"
#include "types.h"

enum ChampionshipE : s32 {
    CHAMPIONSHIP_INVALID = -1,
    CHAMPIONSHIP_DIRT = 0,
    CHAMPIONSHIP_EURO = 1,
    CHAMPIONSHIP_STREET = 2,
    CHAMPIONSHIP_XTREME = 3,
    CHAMPIONSHIP_MUSCLE = 4,
    CHAMPIONSHIP_PELVARON = 5,
    CHAMPIONSHIP_VOSKA = 6,
    CHAMPIONSHIP_QUILLSTAM = 7,
    CHAMPIONSHIP_DREVO = 8,
    CHAMPIONSHIP_QUAMBY = 9,
    CHAMPIONSHIP_OSTRAVEN = 10,
    CHAMPIONSHIP_BELKARD = 11,
    CHAMPIONSHIP_LEGEND = 12,
    CHAMPIONSHIP_GENERATIONS = 13,
    CHAMPIONSHIP_COUNT = 14,
};

enum : s32 { CHAMPIONSHIP_NUM_EVENTS = 4, CHAMPIONSHIP_EVENT_NAME_SIZE = 100 };

struct ChampionshipEventInfo {
    s32 mRaceID;
    EventTypeE mEventType;
    s32 mTargetScore;
    bool mIsBoss;
    bool mIsComplete;
    char mEventName[CHAMPIONSHIP_EVENT_NAME_SIZE];
};

void ChampionshipInit(void);
void ChampionshipShutdown(void);
void ChampionshipSetSeries(ChampionshipE series);
// Writes at most size bytes, cut and terminated; "INVALID SERIES" when none is set.
void ChampionshipGetSeriesName(char* name, u32 size);
// Event fields by index; an index outside 0..3 answers an empty event
// (type -1, empty name, race -1, target 0, not complete).
EventTypeE ChampionshipGetEventType(s32 index);
const char* ChampionshipGetEventName(s32 index);
s32 ChampionshipGetEventRaceID(s32 index);
s32 ChampionshipGetEventTargetScore(s32 index);
bool ChampionshipIsEventComplete(s32 index);
// An index outside 0..3 selects or starts nothing.
void ChampionshipSelectEvent(s32 index);
void ChampionshipStartEvent(s32 index);
s32 ChampionshipGetRivalTeam(void);
s32 ChampionshipGetActiveEventIndex(void);
ChampionshipE ChampionshipGetSeriesID(void);
// Marks event i won or not; the fourth won event completes the series. The
// last two values have no effect.
void SetChampionshipEventComplete(s32 index, bool complete, s32 unused1, s32 unused2);
void ChampionshipUnlockAllSeries(void);

// The target-score column of a difficulty as a statement reference, -1 for
// an unknown difficulty.
u32 ChampionshipTargetColumn(s32 difficulty);

extern ChampionshipEventInfo _championshipEventInfo[CHAMPIONSHIP_NUM_EVENTS];

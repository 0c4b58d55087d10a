// Season statistics: each race's points and bonus, and the standings with
// their tie-breaks.
#pragma once

#include "gamemanager/GameManager.h"
#include "types.h"

// One driver's row from 'SRRD' as SeasonStatMgrGetLastRaceStats hands it out. Both positions count
// from 0.
struct SSMDriverRaceStats_t {
    u8 uRaceEndPosition;
    u8 uRaceStartPosition;
    f32 raceTopSpeed;
    s32 raceNumLapsLed;
    s32 raceNumLaps;
    s32 raceEarnings;
    u16 raceChampionshipPoints;
    s32 raceBonusPoints;
    s8 iSeries;
};

// Working entry of the tie-breaks. Each level reloads value, and a lower one ranks higher; the
// entries are reordered in place, so the caller reads the result from their order.
struct TieBreakList_t {
    s32 driverID;
    s32 value;
    s8 rankAssigned; // 1 placed, 0 still tied
};

// Bounds the driver and result arrays; at 100 a whole list still fits the s8 counts of the
// tie-breaks.
enum : s32 { SSM_MAX_ROWS = 100 };

extern u8 _SSMInit;

void SeasonStatMgrInit(void);
void SeasonStatMgrShutdown(void);
void SeasonStatMgrProcessBeforeRace(void);
// Call once per race, after its rows are in 'SRRD': in a season or career a second call would add
// the race to the totals again.
void SeasonStatMgrUpdateAllDriverStats(u16 RaceID, s16 Year, SeriesE eSeries);
u8 SeasonStatMgrGetLastRaceStats(s32 driver, SeriesE eSeries, SSMDriverRaceStats_t* pStats);
void SeasonStatMgrWipeDriverQualifyingStatsPerSeries(SeriesE eSeries);
void SeasonStatMgrArrangeDriverStats(s16 Year, SeriesE eSeries, s32 iRaceTime);
void SeasonStatMgrBreakTie_Initial(s8 tiedDrivers, TieBreakList_t* list, u8 uRank, s16 maxRaceOrder, s16 year,
                                   SeriesE eSeries);
void _SSMBreakTie_Secondary(s8 tiedDrivers, TieBreakList_t* list, u8 uRace, s16 maxRaceOrder, s16 year,
                            SeriesE eSeries);
void _SSMUpdateSeasonStats(s32 DriverID, u16 RaceID, s16 Year, s32 iRaceTime, u8 uEndPosition,
                           SeriesE eSeries);

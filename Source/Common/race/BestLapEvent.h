// The best-lap event and its team variant (the team best-lap event is a
// best-lap event that looks at the event type where it differs): each car's
// score is its fastest lap. Stored laps per track, direction and difficulty
// set the time to beat and join the players' laps on the leaderboard.
#pragma once

#include "race/EventManager.h"
#include "race/eventrules.h"

// One leaderboard row.
struct BestLapPlace {
    s32 driverId;
    s32 playerId;    // 0-3 a player of this race, 4 a CPU or rival row, 5 a stored player row, -2 empty
    f32 bestLapTime; // seconds; -1 in an empty row
    u8 bQualified;
};

class BestLapEvent : public BaseEvent {
  public:
    ~BestLapEvent() override;
    void InitUI() override;
    void Reset() override;
    void PerLapProcess(Car_t* car) override;
    CarPlaceCompareT GetComparator() override;
    void GetPostRaceResultString(Car_t* car, char* buf) override;
    u8 IsWinner(Car_t* car) override;
    Car_t* GetLeadingCar() override;
    void GenerateLeaderboard() override;
    s32 GetNumLeaderboardRows() override;
    virtual void UpdateDatabase();
    // Returns the next free leaderboard index.
    virtual s32 AddToDbLeaderboardFromTable(u32 table, s32 index, s32 playerId);

    // The fastest stored lap and its holder by type: found or not; time is
    // the largest float when nothing is found.
    static u8 GetBestLapByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty, f32& time,
                               s32& driver);
    static u8 GetTeamBestLapByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty, f32& time,
                                   s32& driver);

    // The leaderboard in place order (from 0); a place out of range or
    // before any leaderboard answers as an empty row.
    static s32 GetDriverIdInPlace(s32 place);
    static f32 GetDriverScoreInPlace(s32 place);
    static s32 GetDriverPlayerInPlace(s32 place);
    static u8 GetDriverFinishedInPlace(s32 place);
    static u8 GetDriverQualifiedInPlace(s32 place);

    static BestLapPlace sCarPositions[EVENT_LEADERBOARD_PLACES];
    static BestLapPlace* sCarPointers[EVENT_LEADERBOARD_PLACES];
    // Seconds; -1 before the first Reset.
    static f32 mTimeToBeat;
    static s32 mDriverToBeat;

    u32 lapTimeInMS[4] = {};
    s32 mNumLeaderboardRows = 0;
    u8 bLeaderboardGenerated = 0;
};

// The smaller lap ranks ahead; equal laps give 1 both ways, never 0.
s32 _CarPlaceCompareBestLapEvent(const void* a, const void* b);
s32 _BestLapPlaceCompareBestLapEvent(const void* a, const void* b);

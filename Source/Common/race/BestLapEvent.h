// The best-lap event and its team variant (the team best-lap event is a
// best-lap event that looks at the event type where it differs).
#pragma once

#include "race/EventManager.h"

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

    u32 lapTimeInMS[4] = {};
    s32 mNumLeaderboardRows = 0;
    u8 bLeaderboardGenerated = 0;
};

// The collection event: cars collect pickups; the timed variant derives.
#pragma once

#include "race/EventManager.h"

class CollectionEvent : public BaseEvent {
  public:
    ~CollectionEvent() override;
    void InitUI() override;
    void Reset() override;
    void PerFrameProcess(Car_t* car) override;
    void PerLapProcess(Car_t* car) override;
    CarPlaceCompareT GetComparator() override;
    void GetPostRaceResultString(Car_t* car, char* buf) override;
    u8 IsWinner(Car_t* car) override;
    f32 GetTimeLimit() override;
    Car_t* GetLeadingCar() override;
    void GenerateLeaderboard() override;
    s32 GetNumLeaderboardRows() override;
    // Returns the next free leaderboard index.
    virtual s32 AddToDbLeaderboardFromTable(u32 table, s32 index, s32 playerId);
    virtual void EndRace(Car_t* car);
    virtual void UpdateDatabase();

    u8 bLeaderboardGenerated = 0;
    f32 mTimeLimit = 0.0f;
    s32 mNumLeaderboardRows = 0;
};

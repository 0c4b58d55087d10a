// The timed collection event: a collection event against a fixed time limit.
#pragma once

#include "race/CollectionEvent.h"

class TimedCollectionEvent : public CollectionEvent {
  public:
    static constexpr f32 COLLECTION_EVENT_TIME_LIMIT = 90.0f;

    ~TimedCollectionEvent() override;
    void InitUI() override;
    void Reset() override;
    void PerFrameProcess(Car_t* car) override;
    // Laps count for nothing here.
    void PerLapProcess(Car_t* car) override;
    CarPlaceCompareT GetComparator() override;
    u8 IsWinner(Car_t* car) override;
    f32 GetTimeLimit() override;
    Car_t* GetLeadingCar() override;
    void GenerateLeaderboard() override;
    void EndRace(Car_t* car) override;
    void UpdateDatabase() override;
};

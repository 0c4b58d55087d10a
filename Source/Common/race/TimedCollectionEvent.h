// The timed collection event: each player has 90 seconds; the pickups charge
// the slingshot and the score is the distance covered, in whole feet.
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

    // As the collection event's, over the timed tables.
    static void GetTopScoreByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty, s32& score,
                                  s32& driver);
};

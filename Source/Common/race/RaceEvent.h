// The race event: a fixed number of laps, cars placed by how much of the race
// they have completed; the leader's last lap shows the white flag.
#pragma once

#include "race/EventManager.h"

class RaceEvent : public BaseEvent {
  public:
    ~RaceEvent() override;
    void InitUI() override;
    void PerLapProcess(Car_t* car) override;
    CarPlaceCompareT GetComparator() override;
    void GetPostRaceResultString(Car_t* car, char* buf) override;
    u8 IsWinner(Car_t* car) override;
    s32 GetNumLeaderboardRows() override;
};

// Race completed, then finished before unfinished, then the earlier finish
// time, then the greater lap fraction.
s32 _CarPlaceCompareRaceEvent(const void* a, const void* b);

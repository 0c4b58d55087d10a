// The showdown event.
#pragma once

#include "race/EventManager.h"

class ShowdownEvent : public BaseEvent {
  public:
    ~ShowdownEvent() override;
    void InitUI() override;
    void PerFrameProcess(Car_t* car) override;
    // Laps count for nothing here.
    void PerLapProcess(Car_t* car) override;
    CarPlaceCompareT GetComparator() override;
    void GetPostRaceResultString(Car_t* car, char* buf) override;
    u8 IsWinner(Car_t* car) override;
};

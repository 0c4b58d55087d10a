// The showdown event: cars score by spinning others out and lose by being
// spun out; every run ends once one car reaches 5 or has run the laps. Places
// follow the score.
#pragma once

#include "race/EventManager.h"

class ShowdownEvent : public BaseEvent {
  public:
    static constexpr const char* SCORE_POST_RACE_STRING = "score:";
    // The score that ends the event.
    static constexpr s32 SHOWDOWN_WINNING_SCORE = 5;

    ~ShowdownEvent() override;
    void InitUI() override;
    void PerFrameProcess(Car_t* car) override;
    // Laps count for nothing here.
    void PerLapProcess(Car_t* car) override;
    CarPlaceCompareT GetComparator() override;
    void GetPostRaceResultString(Car_t* car, char* buf) override;
    u8 IsWinner(Car_t* car) override;
};

// The higher score (spin-outs caused less suffered) ranks ahead; equal gives 0.
s32 _CarPlaceCompareShowdownEvent(const void* a, const void* b);

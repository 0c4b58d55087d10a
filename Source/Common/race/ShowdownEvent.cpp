// Showdown event: once any racer's score reaches 5, or any racer has run the
// race's laps, every car's run ends; the check repeats each tick, so a finish
// time follows the clock until the race ends. The winner is whoever is first
// by score.
#include "race/ShowdownEvent.h"

#include <cstdio>

#include "cars/car.h"
#include "interface/HUDManager.h"
#include "race/eventrules.h"
#include "race/racelogic.h"
#include "racemon/racemon.h"

namespace {

s32 Score(s32 car) {
    return RMOGetNumberOfSpinoutsForced(car) - RMOGetNumberOfSpinouts(car);
}

} // namespace

ShowdownEvent::~ShowdownEvent() {}

void ShowdownEvent::PerLapProcess(Car_t*) {}

s32 _CarPlaceCompareShowdownEvent(const void* a, const void* b) {
    const CarPlaceT* pa = *static_cast<const CarPlaceT* const*>(a);
    const CarPlaceT* pb = *static_cast<const CarPlaceT* const*>(b);
    const s32 sa = pa->numberOfSpinoutsForced - pa->numberOfSpinouts;
    const s32 sb = pb->numberOfSpinoutsForced - pb->numberOfSpinouts;
    return sa > sb ? 1 : sa < sb ? -1 : 0;
}

CarPlaceCompareT ShowdownEvent::GetComparator() {
    return _CarPlaceCompareShowdownEvent;
}

void ShowdownEvent::InitUI() {
    const s32 players = EvNumPlayers();
    for (s32 p = 0; p < players; p++)
        HUDManager::GetInstance()->SetupShowdownLayout(PlayerIdE(p));
}

// Spin-outs are rare between cars that both cause and suffer them: the laps
// bound a showdown where no score reaches 5, which would otherwise run to the
// 30-minute time-out.
void ShowdownEvent::PerFrameProcess(Car_t* car) {
    bool over = false;
    const s32 racers = GameGetNumRacers(), laps = GameGetNumLaps();
    for (s32 i = 0; i < racers && !over; i++)
        over = Score(i) >= SHOWDOWN_WINNING_SCORE || RMOGetLapNum(i) > laps;
    if (!over) return;
    EvEndRun(car);
    RMOSetRaceFinishTime(s32(car->carIndex), EvGameSeconds());
    EvFinishPlayer(car, false);
}

void ShowdownEvent::GetPostRaceResultString(Car_t* car, char* buf) {
    std::snprintf(buf, EVENT_RESULT_STRING_SIZE, "%s %d", SCORE_POST_RACE_STRING, Score(s32(car->carIndex)));
}

u8 ShowdownEvent::IsWinner(Car_t* car) {
    return RMOGetRacePosition(s32(car->carIndex)) == 0;
}

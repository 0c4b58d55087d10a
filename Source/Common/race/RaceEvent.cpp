// Race event: laps to run, places by race completed, the white flag on the
// leader's last lap, finishing on the line, and the winner (first, or second
// behind the own team-mate).
#include "race/RaceEvent.h"

#include "cars/car.h"
#include "interface/HUDManager.h"
#include "interface/UISUtils.h"
#include "race/eventrules.h"
#include "race/racelogic.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"

RaceEvent::~RaceEvent() {}

s32 _CarPlaceCompareRaceEvent(const void* a, const void* b) {
    const CarPlaceT* pa = *static_cast<const CarPlaceT* const*>(a);
    const CarPlaceT* pb = *static_cast<const CarPlaceT* const*>(b);
    if (pa->raceCompleted != pb->raceCompleted) return pa->raceCompleted > pb->raceCompleted ? 1 : -1;
    const bool fa = pa->finishTime != 0.0f, fb = pb->finishTime != 0.0f;
    if (fa != fb) return fa ? 1 : -1;
    if (pa->finishTime != pb->finishTime) return pa->finishTime < pb->finishTime ? 1 : -1;
    if (pa->lapPctComplete != pb->lapPctComplete) return pa->lapPctComplete > pb->lapPctComplete ? 1 : -1;
    return 0;
}

CarPlaceCompareT RaceEvent::GetComparator() {
    return _CarPlaceCompareRaceEvent;
}

void RaceEvent::InitUI() {
    const s32 players = GameGetNumPlayers();
    for (s32 p = 0; p < players; p++)
        HUDManager::GetInstance()->SetupRaceLayout(PlayerIdE(p));
}

// The leader starting the last lap shows the white flag (not in practice);
// completing the last lap finishes the car, and a local player's car is
// handed to the AI unless the race ended under caution.
void RaceEvent::PerLapProcess(Car_t* car) {
    EvLapProcess(car, true);
}

void RaceEvent::GetPostRaceResultString(Car_t* car, char* buf) {
    UISUtils_FormatTimeString(RMOGetRaceFinishTime(s32(car->carIndex)), buf);
}

// First, or second right behind the own team-mate; a timed-out player never.
u8 RaceEvent::IsWinner(Car_t* car) {
    if (car->pPlayerInfo->bTimedOut) return 0;
    if (!car->pPlayerInfo->finished) return 0;
    const s32 index = s32(car->carIndex);
    const s16 position = RMOGetRacePosition(index);
    if (position == 0) return 1;
    TeamManager* teams = TeamManager::GetInstance();
    for (s32 i = 0; i < teams->mNumCars; i++) {
        if (teams->GetRelationship(i, index) != TEAM_RELATION_ALLIES) continue;
        return RMOGetRacePosition(i) == 0 && position == 1;
    }
    return 0;
}

s32 RaceEvent::GetNumLeaderboardRows() {
    return 12;
}

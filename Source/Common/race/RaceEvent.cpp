// Race event: laps to run, places by race completed, the white flag on the
// leader's last lap, finishing on the line, and the winner (first, or second
// behind the own team-mate).
#include "race/RaceEvent.h"

#include "ai/aicar.h"
#include "cars/car.h"
#include "eventqueue/eventqueue.h"
#include "gametime/gametime.h"
#include "interface/HUDManager.h"
#include "interface/UISUtils.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"

namespace {

enum : s32 { kFlagCauseLastLap = 14 };

f32 GameSeconds() {
    return gameData._TIME_useFPSHack ? 0.001f * gameData.fGameMilliseconds
                                     : 0.001f * f32(gameData.uGameMilliseconds);
}

bool IsLocalPlayer(const Car_t* car) {
    const s8 id = car->db.playerId;
    return id != PLAYER_ID_AICAR && id != PLAYER_ID_INVALID && id < MAX_PLAYERS;
}

} // namespace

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
    const s32 index = s32(car->carIndex);
    const s16 lap = RMOGetLapNum(index);
    const s32 laps = GameGetNumLaps();
    const f32 now = GameSeconds();
    const f32 positionTerm = 0.001f * f32(RMOGetRacePosition(index));
    if (lap == laps && car == CarLeader) {
        const RSRaceTypeE type = RSGetRaceType();
        if (type != RS_RACETYPE_PRACTICE && type != RS_RACETYPE_QUELLMOOR) {
            RaceEventFlag flag = {CarLeader, RS_FLAG_WHITE, laps, _RM_uActualTicks, kFlagCauseLastLap};
            EQEnqueueEvent(sizeof(flag), RACEEVENT_FLAG, &flag, 0);
        }
        return;
    }
    if (lap != laps + 1) return;
    RMOSetAmtRaceCompleted(index, f32(laps));
    RMOSetCarRaceState(index, RS_STAGE_POSTRACE);
    // Cars finishing in one tick get times a thousandth apart, in position order.
    RMOSetRaceFinishTime(index, now + positionTerm);
    RMOSetRaceFinishPosition(index, u8(RMOGetRacePosition(index)));
    if (!IsLocalPlayer(car) || car->pPlayerInfo->finished) return;
    car->pPlayerInfo->finished = 1;
    if (_rsRaceState.EndedOnCaution) return;
    car->db.control = CAR_CONTROL_AI;
    AIStateChange(car, AI_STATE_POSTRACE);
    const f32 inOut = car->ai.pCurLine->inOut;
    car->ai.randLineOffset.fBase = inOut;
    car->ai.randLineOffset.fCurrent = inOut;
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

// The race simulator: a race ended early (a caution ending, a quit) gives
// every car still running a finish time by completing its current lap at
// its current pace; a car that stopped finishes where its last lap began.
#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "gamemanager/GameManager.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "race/raceweekend.h"
#include "racemon/racemon.h"

namespace {

bool IsLocalPlayer(const Car_t* car) {
    return car->db.playerId >= 0 && car->db.playerId < 4;
}

bool Stopped(const Car_t* car) {
    const s32 i = s32(car->carIndex);
    if (RMOGetCarRaceState(i) == RL_CARSTATE_OUT || car->ai.Teleported.bOutOfGame) return true;
    return car->db.playerId == PLAYER_ID_AICAR && car->pDamage &&
           (car->pDamage->fuelTank == 0 || car->pDamage->engine == 0.0f);
}

} // namespace

void RSIM_SimulatePartialRace(void) {
    const f32 now = RLGameSeconds();
    RMOClampLapNums(now);
    const s32 laps = GameGetNumLaps();
    for (s32 i = 0; i < GameGetNumRacers(); i++) {
        Car_t* car = &cars[i];
        // Local players keep their own result, unless the race ended under
        // caution before they finished.
        if (IsLocalPlayer(car) && !(_rsRaceState.EndedOnCaution && RMOGetRaceFinishTime(i) == 0.0f)) continue;
        const f32 start = RMOGetLapStartTime(i);
        if (RMOGetAmtRaceCompleted(i) < f32(laps) && Stopped(car)) {
            RMOSetRaceFinishTime(i, start);
            continue;
        }
        if (RMOGetRaceFinishTime(i) != 0.0f) continue;
        const f32 fraction = RMOGetLapPctComplete(i);
        if (fraction == 0.0f) {
            RMOSetRaceFinishTime(i, start);
            continue;
        }
        // The lap completed at the pace it has been run so far.
        const f32 lapTime = (now - start) / fraction;
        const f32 crossing = start + lapTime;
        RMOSetLapPctComplete(i, 0.0f);
        RMOSetLapStartTime(i, crossing);
        s32 lap = RMOGetLapNum(i);
        RMOLapComplete(car, lap, lapTime, crossing);
        if (lap < laps) lap++;
        RMOSetLapNum(i, s16(lap));
        RMOSetRaceFinishTime(i, crossing);
        RMOSetAmtRaceCompleted(i, f32(lap));
    }
    RLSetCarPlace(now);
}

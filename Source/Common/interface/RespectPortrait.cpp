// The respect portrait's record of courtesies: an AI car that moved aside for
// or blocked a local player for long enough.
#include "interface/RespectPortrait.h"

#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "race/racemanager.h"

const Car_t* _RespectPortrait_pMoveAsideCar[RESPECT_PORTRAIT_PLAYERS];
const Car_t* _RespectPortrait_pBlockingCar[RESPECT_PORTRAIT_PLAYERS];
u32 _RespectPortrait_uMoveAsideStartTick[RESPECT_PORTRAIT_PLAYERS];
u32 _RespectPortrait_uBlockingStartTick[RESPECT_PORTRAIT_PLAYERS];
u8 _RespectPortrait_bMoveAsideDone[RESPECT_PORTRAIT_PLAYERS];
u8 _RespectPortrait_bBlockingDone[RESPECT_PORTRAIT_PLAYERS];

namespace {

// A new car restarts the clock; the same car keeps its start.
void Register(const Car_t* playerCar, const Car_t* otherCar, const Car_t** cars, u32* start, u8* done) {
    const s32 i = playerCar->db.playerId;
    // AI cars (-1) and cars of no player (-2) have no portrait.
    if (i < 0 || i >= s32(RESPECT_PORTRAIT_PLAYERS)) return;
    if (cars[i] == otherCar) return;
    cars[i] = otherCar;
    start[i] = _RM_uActualTicks;
    done[i] = 0;
}

void Track(u32 i, AIManeuverE kind, const Car_t** cars, const u32* start, u8* done) {
    const Car_t* car = cars[i];
    if (!car) return;
    if (car->ai.maneuver.eType != kind) {
        cars[i] = nullptr;
        return;
    }
    if (_RM_uActualTicks - start[i] > RESPECT_PORTRAIT_HOLD_TICKS) done[i] = 1;
}

} // namespace

void RespectPortraitRegisterMoveAside(const Car_t* playerCar, const Car_t* otherCar) {
    Register(playerCar, otherCar, _RespectPortrait_pMoveAsideCar, _RespectPortrait_uMoveAsideStartTick,
             _RespectPortrait_bMoveAsideDone);
}

void RespectPortraitRegisterBlocking(const Car_t* playerCar, const Car_t* otherCar) {
    Register(playerCar, otherCar, _RespectPortrait_pBlockingCar, _RespectPortrait_uBlockingStartTick,
             _RespectPortrait_bBlockingDone);
}

void RespectPortraitRegisterNoBlock(const Car_t*, const Car_t*) {}

void RespectPortraitProcess(void) {
    const s32 players = GameGetNumPlayersLocal();
    for (s32 i = 0; i < players && i < s32(RESPECT_PORTRAIT_PLAYERS); ++i) {
        Track(u32(i), AI_MANEUVER_MOVE_ASIDE, _RespectPortrait_pMoveAsideCar,
              _RespectPortrait_uMoveAsideStartTick, _RespectPortrait_bMoveAsideDone);
        Track(u32(i), AI_MANEUVER_BLOCK, _RespectPortrait_pBlockingCar, _RespectPortrait_uBlockingStartTick,
              _RespectPortrait_bBlockingDone);
    }
}

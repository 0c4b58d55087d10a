// The AI's own small helpers, shared by its files.
#pragma once

#include "types.h"
#include "cars/car.h"
#include "gametime/gametime.h"
#include "race/racestate.h"
#include "racemon/racemon.h"

// Game time in seconds, from the game clock as its frame-rate switch says.
inline f32 AIGameSeconds() {
    return 0.001f *
           (gameData._TIME_useFPSHack ? gameData.fGameMilliseconds : f32(gameData.uGameMilliseconds));
}

inline s32 AICarIndex(const Car_t* car) {
    return s32(car->carIndex);
}

inline AICarStateE AICarState(const Car_t* car) {
    return _RMO_pCars[car->carIndex].CurrentState;
}

inline bool AIIsLocalHuman(const Car_t* car) {
    return car->db.playerId >= 0 && car->db.playerId <= 3 && car->db.owner == CAR_OWNER_LOCAL;
}

inline bool AIIsPlayerId(const Car_t* car) {
    return car->db.playerId >= 0 && car->db.playerId <= 3;
}

inline RSRaceStageE AIRaceStage() {
    return g_eCurrentRaceStage != RS_STAGE_INVALID ? g_eCurrentRaceStage : RSGetRaceStageNotInline();
}

inline bool AIIsPlayerControlState(AICarStateE s) {
    return s == AI_STATE_LOCAL_PLAYER_CONTROL || s == AI_STATE_REMOTE_PLAYER_CONTROL;
}

// A car put in its stall: tires straight, at rest load, no skid (a network
// car's skid is its peer's).
inline void AICarSettleTires(Car_t* car) {
    if (!car->pTires) return;
    for (s32 t = 0; t < 4; t++) {
        CarTire_t& tire = car->pTires[t];
        if (car->db.control != CAR_CONTROL_NETWORK) {
            tire.skid_factor = 0.0f;
            tire.skid_status = 0;
        }
        tire.angle = 0;
        tire.fLoad = 0.0960632f;
        tire.traction_diff = 0.0f;
    }
}

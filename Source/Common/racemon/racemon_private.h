// Race monitor internals shared by its modules.
#pragma once

#include "types.h"
#include "gametime/gametime.h"
#include "race/racestate.h"

constexpr f32 RMO_FLOAT_MAX = 3.4028235e38f;

// Game time in milliseconds and seconds, from the game clock.
inline f32 RMOGameMilliseconds() {
    return gameData._TIME_useFPSHack ? gameData.fGameMilliseconds : f32(gameData.uGameMilliseconds);
}
inline f32 RMOGameSeconds() {
    return 0.001f * RMOGameMilliseconds();
}

// The race stage as the race code reads it: the cached stage, else the flow's.
inline RSRaceStageE RMORaceStage() {
    return g_eCurrentRaceStage != RS_STAGE_INVALID ? g_eCurrentRaceStage : RSGetRaceStageNotInline();
}

// The cell-time recording of the interval manager, run by RMOProcess.
void RTIntervalMgrRecordCar(s32 car);

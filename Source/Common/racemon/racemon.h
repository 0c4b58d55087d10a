// Race monitor: the per-car race records and their accessors.
#pragma once

#include "types.h"
#include "ai/aistate.h"

struct Car_t;

struct RMOCar_t {
    AICarStateE CurrentState;
};

extern RMOCar_t* _RMO_pCars;

// The per-tick update of every car's race data.
void RMOProcess(void);
// The car in a race position (0 = first).
Car_t* RMOGetCarByPosition(u8 position);
s16 RMOGetRacePosition(s32 car);
void RMOSetRaceFinishPosition(s32 car, u8 position);
f32 RMOGetAmtRaceCompleted(s32 car);
// Recomputes the car's lateral extents and curb in-outs.
void RMOComputeCarExtents(s32 car);
f32 RMOGetCarInExtent(s32 car);
f32 RMOGetCarOutExtent(s32 car);
f32 RMOGetCarInnerCurbInOut(s32 car);
f32 RMOGetCarOuterCurbInOut(s32 car);
void RMOSetCarInnerCurbInOut(s32 car, f32 inOut);
void RMOSetCarOuterCurbInOut(s32 car, f32 inOut);
// The car's current lap number.
s16 RMOGetLapNum(s32 car);

// Race statistics.
void RMORaceStatsInit(void);
u16 RMOCalculateNumCautionLaps(void);
u16 RMOCalculateNumCautionFlags(void);
u16 RMOGetCautionLapsLeft(void);
void RMOSetNumCautions(u16 count);
void RMOSetTotalNumCautionLaps(u16 count);
void RMODumpPostRaceStats(const char* unused);

// The game's one shared random stream and its convenience draws.
#pragma once

#include "types.h"

extern void* ThisRandomStream;
extern const f32 _StatLookupTable[21];

void InitRand(u32 seed);
void DeInitRand(void);
f32 PosRandF(void);
f32 RangeRandF(f32 lower, f32 upper);
u32 Rand32(s32 n);
f32 RandStat(f32 fMean, f32 fStdDeviation);

// The game's one shared random stream and its convenience draws, and game
// sound's own stream (song order, effect and crash patch picks, engine revs),
// kept apart so that what is heard (a song or an effect starting while the
// race stands still, which cars are audible) leaves the race's draws alone.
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

extern void* SoundRandomStream;

void InitSoundRand(u32 seed);
void DeInitSoundRand(void);
// 0 to n - 1 from game sound's stream; 0 while it does not exist.
u32 SoundRand32(s32 n);
// lower to upper from game sound's stream; lower while it does not exist.
f32 SoundRangeRandF(f32 lower, f32 upper);

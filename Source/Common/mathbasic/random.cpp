// The game's random stream: a fast linear stream shared by all game code.
#include "random.h"

#include "Maths.h"

void* ThisRandomStream = nullptr;
void* SoundRandomStream = nullptr;

// Bounds of twenty equal-probability bands of a standard normal, ends cut at 3.
const f32 _StatLookupTable[21] = {-3.0f,   -1.645f, -1.285f, -1.035f, -0.845f, -0.675f, -0.525f,
                                  -0.385f, -0.255f, -0.125f, 0.0f,    0.125f,  0.255f,  0.385f,
                                  0.525f,  0.675f,  0.845f,  1.035f,  1.285f,  1.645f,  3.0f};

// Seeding again replaces the stream: the old one is freed, not lost.
void InitRand(u32 seed) {
    DeInitRand();
    ThisRandomStream = MathNewRandomStream(MATH_RAND_FASTLINEAR, seed);
}

void DeInitRand(void) {
    if (ThisRandomStream) {
        MathDelRandomStream(ThisRandomStream);
        ThisRandomStream = nullptr;
    }
}

f32 PosRandF(void) {
    return MathGetRandom(ThisRandomStream);
}

f32 RangeRandF(f32 lower, f32 upper) {
    return lower + (upper - lower) * PosRandF();
}

u32 Rand32(s32 n) {
    return MathGetRandomRange(ThisRandomStream, u32(n));
}

// A bell-shaped draw: one of twenty equally likely bands, uniform inside it.
f32 RandStat(f32 fMean, f32 fStdDeviation) {
    const u32 i = Rand32(20);
    const f32 fMin = fMean + _StatLookupTable[i] * fStdDeviation;
    const f32 fMax = fMean + _StatLookupTable[i + 1] * fStdDeviation;
    return fMin + (fMax - fMin) * PosRandF();
}

void InitSoundRand(u32 seed) {
    DeInitSoundRand();
    SoundRandomStream = MathNewRandomStream(MATH_RAND_FASTLINEAR, seed);
}

void DeInitSoundRand(void) {
    if (SoundRandomStream) {
        MathDelRandomStream(SoundRandomStream);
        SoundRandomStream = nullptr;
    }
}

u32 SoundRand32(s32 n) {
    return SoundRandomStream ? MathGetRandomRange(SoundRandomStream, u32(n)) : 0;
}

f32 SoundRangeRandF(f32 lower, f32 upper) {
    return SoundRandomStream ? lower + (upper - lower) * MathGetRandom(SoundRandomStream) : lower;
}

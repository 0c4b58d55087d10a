// Seeded random streams: fast linear congruential, Park-Miller with a
// Bays-Durham shuffle, and Knuth's subtractive generator.
#include "Maths.h"
#include "Mem.h"
#include "os.h"

namespace {

typedef void* (*MathRandInitFunc_t)(u32 Seed);
// The void pointer is the block the matching init function returned; each generator casts it back
// to its own stream struct.
typedef f32 (*MathRandFunc_t)(void* stream);

// Caps a draw at MATH_RAND_MAX, because converting a large integer to f32 can round it up.
inline f32 _MathRandClamp(f32 r) {
    return r > MATH_RAND_MAX ? MATH_RAND_MAX : r;
}

// Fast linear.

void* _MathRandInitFastLinear(u32 Seed) {
    auto* s = static_cast<MathRandFastLinear_t*>(MemAllocMem(sizeof(MathRandFastLinear_t), 0, 0));
    if (s) s->idum = Seed;
    return s;
}

f32 _MathRandFastLinear(void* stream) {
    auto* s = static_cast<MathRandFastLinear_t*>(stream);
    // Unsigned arithmetic wraps at 2^32, and that wrap is the generator's modulus.
    s->idum = s->idum * 1664525u + 1013904223u;
    // Large states round up to 1.0 in the conversion; the clamp catches them.
    return _MathRandClamp(f32(s->idum) * 2.3283064e-10f);
}

// Slow linear: Park-Miller minimal standard with Schrage's factorisation.

constexpr s32 kIA = 16807, kIM = 2147483647, kIQ = 127773, kIR = 2836;

// Computes 16807 * s modulo 2147483647 without leaving 32 bits. For s = 127773, k is 1 and the
// remainder 0, so s becomes -2836 and the correction gives 2147480811, which is the full product.
inline s32 _MathRandParkMillerStep(s32 s) {
    s32 k = s / kIQ;
    s = kIA * (s - k * kIQ) - kIR * k;
    if (s < 0) s += kIM;
    return s;
}

void _MathRandResetSlowLinear(MathRandSlowLinear_t* r, u32 Seed) {
    // Zero would map to zero on every step, so it is replaced by 1.
    s32 s = Seed == 0 ? 1 : s32(Seed);
    // The first eight of the forty steps (j = 39 to 32) only warm the state up; the rest fill iv
    // from 31 down to 0.
    for (int j = 39; j >= 0; --j) {
        s = _MathRandParkMillerStep(s);
        if (j < 32) r->iv[j] = s;
    }
    r->iy = r->iv[0];
    r->idum = u32(s);
}

void* _MathRandInitSlowLinear(u32 Seed) {
    auto* s = static_cast<MathRandSlowLinear_t*>(MemAllocMem(sizeof(MathRandSlowLinear_t), 0, 0));
    if (s) _MathRandResetSlowLinear(s, Seed);
    return s;
}

f32 _MathRandSlowLinear(void* stream) {
    auto* r = static_cast<MathRandSlowLinear_t*>(stream);
    s32 s = _MathRandParkMillerStep(s32(r->idum));
    r->idum = u32(s);
    // The last output picks the slot: iy lies below 2^31, so dividing by 2^26 gives 0 to 31. For
    // example, 200000000 picks slot 2.
    s32 j = r->iy / (1 << 26);
    // The old entry becomes the output before the new state takes its place; swapping these two
    // lines would undo the shuffle.
    r->iy = r->iv[j];
    r->iv[j] = s;
    return _MathRandClamp(f32(r->iy) * std::bit_cast<f32>(0x2FFFFCF2u));
}

// Subtractive, modulus 10^9, lags 55 and 24.

constexpr s32 kMBig = 1000000000, kMSeed = 161803398;

void _MathRandResetSubtractive(MathRandSubtractive_t* r, u32 Seed) {
    u32 seed = Seed == 0 ? 1 : Seed;
    s32 mj = s32(u32(kMSeed) - seed);
    mj = mj % kMBig; // truncating: keeps the sign
    r->ma[55] = mj;
    s32 mk = 1;
    for (int i = 1; i <= 54; ++i) {
        // 21 and 55 share no factor, so i = 1 to 54 reaches each of the slots 1 to 54 once: 21,
        // 42, 8 and so on.
        int ii = (21 * i) % 55;
        r->ma[ii] = mk;
        mk = mj - mk;
        if (mk < 0) mk += kMBig;
        mj = r->ma[ii];
    }
    for (int k = 0; k < 4; ++k) {
        for (int i = 1; i <= 55; ++i) {
            // The partner lies 31 slots ahead, wrapping from 55 to 1: i = 1 uses slot 32 and i =
            // 25 uses slot 1.
            r->ma[i] -= r->ma[1 + (i + 30) % 55];
            if (r->ma[i] < 0) r->ma[i] += kMBig;
        }
    }
    r->inext = 0;
    // Both indices are advanced before use, so the first draw reads slots 1 and 32. They must stay
    // 31 apart, as they were during the warm-up.
    r->inextp = 31;
    r->idum = 1;
}

void* _MathRandInitSubtractive(u32 Seed) {
    auto* s = static_cast<MathRandSubtractive_t*>(MemAllocMem(sizeof(MathRandSubtractive_t), 0, 0));
    if (s) _MathRandResetSubtractive(s, Seed);
    return s;
}

f32 _MathRandSubtractive(void* stream) {
    auto* r = static_cast<MathRandSubtractive_t*>(stream);
    if (++r->inext == 56) r->inext = 1;
    if (++r->inextp == 56) r->inextp = 1;
    s32 mj = r->ma[r->inext] - r->ma[r->inextp];
    // Brings the difference back into 0 to 999999999: 100 - 300 gives -200, stored as 999999800.
    if (mj < 0) mj += kMBig;
    r->ma[r->inext] = mj;
    return _MathRandClamp(f32(mj) * 1e-9f);
}

// Indexed by MathRandType_t, so this table and the next must keep the same order as that type's
// values.
const MathRandInitFunc_t _MathRand_InitFunc[MATH_RAND_NUMFUNCS] = {
    _MathRandInitFastLinear, _MathRandInitSlowLinear, _MathRandInitSubtractive};
const MathRandFunc_t _MathRand_Func[MATH_RAND_NUMFUNCS] = {_MathRandFastLinear, _MathRandSlowLinear,
                                                           _MathRandSubtractive};

} // namespace

void* MathNewRandomStream(MathRandType_t RandType, u32 Seed) {
    void* stream = _MathRand_InitFunc[RandType](Seed);
    // The init functions leave the type unset. It must be the first member of each stream struct,
    // because MathGetRandom reads it there to choose the generator.
    if (stream) *static_cast<MathRandType_t*>(stream) = RandType;
    return stream;
}

s32 MathDelRandomStream(void* stream) {
    return MemFree(stream);
}

// Needs a non-null stream, so check the result of MathNewRandomStream first.
f32 MathGetRandom(void* stream) {
    return _MathRand_Func[*static_cast<MathRandType_t*>(stream)](stream);
}

u32 MathGetRandomRange(void* stream, u32 Range) {
    // A draw of 0.37 with Range 10 gives 3.7 and so 3. A Range of 0 gives 0.
    f32 v = MathGetRandom(stream) * f32(Range);
    // v is in [0, Range]; rounding can carry it onto Range, which gives 0.
    u32 u = v >= 4294967296.0f ? 0xFFFFFFFFu : u32(v);
    return u < Range ? u : 0;
}

// Two calls within the same tick return the same seed.
u32 MathGetRandomSeed(void) {
    return OSGetTick();
}

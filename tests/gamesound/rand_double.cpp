// The random streams (the game's and game sound's): answer the world's list
// in turn (then n - 1), recording each n asked.
#include "mathbasic/random.h"
#include "support.h"

using gstest::W;

u32 Rand32(s32 n) {
    W().randAsked.push_back(n);
    if (W().rand.empty()) return n > 0 ? u32(n - 1) : 0;
    const u32 v = W().rand.front();
    W().rand.erase(W().rand.begin());
    return v;
}

u32 SoundRand32(s32 n) {
    return Rand32(n);
}

f32 RangeRandF(f32 lower, f32 upper) {
    if (W().randF.empty()) return (lower + upper) / 2;
    const f32 v = W().randF.front();
    W().randF.erase(W().randF.begin());
    return v;
}

f32 SoundRangeRandF(f32 lower, f32 upper) {
    return RangeRandF(lower, upper);
}

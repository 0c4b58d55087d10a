// The runtime's random numbers: the Mersenne Twister MT19937 with the 69069
// seeding; unseeded, it starts as if seeded with 4357.
#include "Kyt/KytRandom.h"

namespace {

// Hands out 32-bit random numbers from a 624-word state, tempering one word per draw and refilling
// the state once its words are used up.
constexpr int kN = 624;
constexpr int kM = 397;
constexpr u32 kMatrix = 0x9908B0DFu;
constexpr u32 kUpper = 0x80000000u;
constexpr u32 kLower = 0x7FFFFFFFu;

u32 s_RandState[kN + 1];
int s_RandLeft = -1;
u32* s_RandNext = s_RandState;

void Regenerate() {
    // An unseeded first draw takes the count from -1 to -2; after seeding it goes from 0 to -1 and
    // the state is kept.
    if (s_RandLeft < -1) KytSeedRand(4357);
    s_RandLeft = kN - 1;
    s_RandNext = s_RandState + 1;
    u32* s = s_RandState;
    for (int k = 0; k < kN; ++k) {
        u32 next = s[(k + 1) % kN];
        // From k = 227 on, the index wraps to words already refilled.
        s[k] = s[(k + kM) % kN] ^ (((s[k] & kUpper) | (next & kLower)) >> 1) ^ ((next & 1u) ? kMatrix : 0u);
    }
}

} // namespace

void KytSeedRand(u32 uSeed) {
    u32 x = uSeed | 1u;
    // Seeds 4356 and 4357 give the same sequence.
    s_RandState[0] = x;
    for (int k = 1; k < kN; ++k)
        s_RandState[k] = s_RandState[k - 1] * 69069u;
    s_RandLeft = 0;
}

u32 KytRand() {
    u32 y;
    if (--s_RandLeft >= 0) {
        y = *s_RandNext++;
    } else {
        Regenerate();
        y = s_RandState[0];
    }
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

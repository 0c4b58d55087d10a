// The runtime's random generator against the standard library's MT19937
// loaded with the same 624 words of the 69069 seeding. Its own binary: the
// unseeded start can only be seen before anything else draws a number.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "Kyt/KytRandom.h"

namespace {

std::mt19937 Loaded(u32 uSeed) {
    std::stringstream ss;
    u32 x = uSeed | 1u;
    for (int k = 0; k < 624; ++k, x *= 69069u)
        ss << x << ' ';
    ss << 624;
    std::mt19937 g;
    ss >> g;
    return g;
}

void ExpectSameSequence(std::mt19937 g, const char* szWhat) {
    for (int i = 0; i < 100000; ++i) {
        u32 want = u32(g());
        u32 got = KytRand();
        if (got != want) {
            ADD_FAILURE() << szWhat << ": number " << i << " is " << got << ", not " << want;
            return;
        }
    }
}

} // namespace

TEST(KytRand, UnseededStartsAsSeed4357) {
    ExpectSameSequence(Loaded(4357), "unseeded");
}

TEST(KytRand, MatchesMT19937ForEachSeed) {
    for (u32 uSeed : {0u, 1u, 4357u, 2u, 12345u, 0xFFFFFFFFu}) {
        KytSeedRand(uSeed);
        ExpectSameSequence(Loaded(uSeed), std::to_string(uSeed).c_str());
    }
    // 0 and 1 are one seed: bit 0 is forced.
    KytSeedRand(0);
    u32 a = KytRand();
    KytSeedRand(1);
    EXPECT_EQ(KytRand(), a);
}

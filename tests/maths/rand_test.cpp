// Random streams: first values per generator and seed, independence of
// streams, the clamp below 1.0 and ranges.
#include "Maths.h"

#include <gtest/gtest.h>

namespace {

// Ties a random stream to a scope. p has one owner, so pass a Stream by reference: a copy would
// release p a second time.
struct Stream {
    explicit Stream(MathRandType_t type, u32 seed) : p(MathNewRandomStream(type, seed)) {}
    ~Stream() { MathDelRandomStream(p); }
    void* p;
};

TEST(MathRandom, FirstValuesOfEachGenerator) {
    const struct {
        MathRandType_t type;
        u32 seed;
        f32 first[3];
    } cases[] = {
        {MATH_RAND_FASTLINEAR, 0, {0.236067966f, 0.278566897f, 0.819533765f}},
        {MATH_RAND_FASTLINEAR, 12345, {0.0204026848f, 0.0165478475f, 0.543155789f}},
        {MATH_RAND_SLOWLINEAR, 1, {0.415979952f, 0.091960609f, 0.756375194f}},
        {MATH_RAND_SLOWLINEAR, 0, {0.415979952f, 0.091960609f, 0.756375194f}}, // 0 seeds as 1
        {MATH_RAND_SLOWLINEAR, 12345, {0.923077524f, 0.333131075f, 0.197879195f}},
        {MATH_RAND_SUBTRACTIVE, 1, {0.29822734f, 0.715119123f, 0.0330211073f}},
        {MATH_RAND_SUBTRACTIVE, 0, {0.29822734f, 0.715119123f, 0.0330211073f}},
        {MATH_RAND_SUBTRACTIVE, 12345, {0.860606611f, 0.92546469f, 0.418061465f}},
    };
    for (const auto& c : cases) {
        Stream s(c.type, c.seed);
        ASSERT_NE(s.p, nullptr);
        // The stream record begins with its generator type, which is read here through the untyped
        // pointer.
        EXPECT_EQ(*static_cast<MathRandType_t*>(s.p), c.type);
        // The three draws must run in order, since each one advances the stream.
        for (f32 want : c.first)
            EXPECT_FLOAT_EQ(MathGetRandom(s.p), want) << "type " << c.type << " seed " << c.seed;
    }
}

TEST(MathRandom, EqualSeedsGiveEqualSequencesWithoutSharedState) {
    for (MathRandType_t type : {MATH_RAND_FASTLINEAR, MATH_RAND_SLOWLINEAR, MATH_RAND_SUBTRACTIVE}) {
        // a and b share a seed, while other differs by one and is drawn from between them. With
        // shared state, b would fall out of step with a.
        Stream a(type, 777), b(type, 777), other(type, 778);
        for (int i = 0; i < 200; ++i) {
            f32 va = MathGetRandom(a.p);
            MathGetRandom(other.p); // draws from another stream change nothing here
            EXPECT_EQ(va, MathGetRandom(b.p)) << "type " << type << " draw " << i;
        }
    }
}

TEST(MathRandom, NeverReachesOne) {
    // This seed steps the fast linear state to 0xFFFFFFFF, which converts to 1.0.
    Stream top(MATH_RAND_FASTLINEAR, 0x26F5B720);
    EXPECT_EQ(MathGetRandom(top.p), MATH_RAND_MAX);
    EXPECT_LT(MATH_RAND_MAX, 1.0f);
    for (MathRandType_t type : {MATH_RAND_FASTLINEAR, MATH_RAND_SLOWLINEAR, MATH_RAND_SUBTRACTIVE}) {
        Stream s(type, 99);
        for (int i = 0; i < 100000; ++i) {
            f32 r = MathGetRandom(s.p);
            // Fatal, so a bad generator stops at its first bad draw instead of reporting up to
            // 100000.
            ASSERT_GE(r, 0.0f);
            ASSERT_LE(r, MATH_RAND_MAX);
        }
    }
}

TEST(MathRandom, RangeStaysBelowItsBound) {
    Stream s(MATH_RAND_FASTLINEAR, 5);
    u32 seen[10] = {};
    for (int i = 0; i < 1000; ++i) {
        // A range of 0 has no value below it and still yields 0.
        EXPECT_EQ(MathGetRandomRange(s.p, 0), 0u);
        EXPECT_EQ(MathGetRandomRange(s.p, 1), 0u);
        u32 v = MathGetRandomRange(s.p, 10);
        // Fatal, because v indexes seen on the next line.
        ASSERT_LT(v, 10u);
        seen[v]++;
    }
    // 1000 draws over 10 values average 100 each; half of that leaves room for chance.
    for (u32 n : seen)
        EXPECT_GT(n, 50u); // every value turns up
    // The largest draw times a large range stays below the range.
    Stream top(MATH_RAND_FASTLINEAR, 0x26F5B720);
    // As a float, 0xFFFFFFFF rounds up to 2^32, which no u32 can hold. The clamped draw brings the
    // product 512 below that, to 0xFFFFFE00.
    EXPECT_EQ(MathGetRandomRange(top.p, 0xFFFFFFFFu), 0xFFFFFE00u);
}

} // namespace

// Named resource files, shared memory, the game's random stream and the axis
// conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "Matrix.h"
#include "SharedMem/SharedMem.h"
#include "mathbasic/mathbasic.h"
#include "mathbasic/random.h"
#include "resourceman/resourceman.h"
#include "support.h"

namespace {

class Services : public ::testing::Test {
  protected:
    void SetUp() override { gametest::HostUp(gametest::DiscDir()); }
};

TEST_F(Services, NamedResourceFilesOpenFromTheDisc) {
    // Empties the handle table, so handles left by earlier code can't satisfy the checks below.
    ResManClear();
    for (s32 f = 0; f < RESFILE_COUNT; ++f) {
        SCOPED_TRACE(ResFileLookupTable[f].Filename);
        // The table is indexed by the enum, so its entries must stand in enum order.
        EXPECT_EQ(ResFileLookupTable[f].FileEnum, f);
        EXPECT_EQ(ResManOpenResource(ResManFileT(f)), 1u);
        EXPECT_NE(ResManGetResource(ResManFileT(f)), nullptr);
    }
    // Kept only to compare addresses; the resource behind it is closed by the loop below.
    void* stale = ResManGetResource(RESFILE_EFFECT);
    for (s32 f = 0; f < RESFILE_COUNT; ++f)
        EXPECT_EQ(ResManCloseResource(ResManFileT(f)), 1u);
    // Closing keeps the handle in the table.
    EXPECT_EQ(ResManGetResource(RESFILE_EFFECT), stale);
    ResManClear();
    EXPECT_EQ(ResManGetResource(RESFILE_EFFECT), nullptr);
    EXPECT_EQ(ResManGetResource(RESFILE_INVALID), nullptr);
}

TEST_F(Services, SharedRegionIsReservedAndReleased) {
    SharedMemInit();
    SharedMemInitMem(SHAREDMEM_REGION_0, 597000);
    EXPECT_NE(_SharedMem_Buffers[0].pBuffer, nullptr);
    EXPECT_EQ(_SharedMem_Buffers[0].uBufSize, 597000u);
    SharedMemShutdown();
    EXPECT_EQ(_SharedMem_Buffers[0].pBuffer, nullptr);
    EXPECT_EQ(_SharedMem_Buffers[0].uBufSize, 0u);
    // Reserves the region again without another SharedMemInit, this time to release it by itself
    // and not with all the others.
    SharedMemInitMem(SHAREDMEM_REGION_0, 64);
    SharedMemShutdownMem(SHAREDMEM_REGION_0);
    EXPECT_EQ(_SharedMem_Buffers[0].pBuffer, nullptr);
}

TEST_F(Services, RandomDraws) {
    InitRand(12345);
    ASSERT_NE(ThisRandomStream, nullptr);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(Rand32(0), 0u);
        EXPECT_EQ(Rand32(1), 0u);
        EXPECT_EQ(RandStat(10.0f, 0.0f), 10.0f);
        EXPECT_EQ(RangeRandF(2.0f, 2.0f), 2.0f);
        // The bounds are given high first and the draw must still fall between them. The 1 is
        // excluded, while the 5 may be drawn.
        const f32 r = RangeRandF(5.0f, 1.0f);
        EXPECT_GT(r, 1.0f);
        EXPECT_LE(r, 5.0f);
    }
    // Twenty equally likely bands: the middle two hold a tenth of the draws.
    int inMiddle = 0;
    // Two bands of twenty make 0.1. Over 20000 draws the standard deviation of that share is about
    // 0.002, so the tolerance of 0.01 is wide, and the fixed seed makes the result repeatable.
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const f32 v = RandStat(0.0f, 1.0f);
        ASSERT_GE(v, -3.0f);
        ASSERT_LE(v, 3.0f);
        if (v >= -0.125f && v <= 0.125f) inMiddle++;
    }
    EXPECT_NEAR(double(inMiddle) / n, 0.1, 0.01);
    DeInitRand();
    EXPECT_EQ(ThisRandomStream, nullptr);
    // A second call with no stream left must do nothing.
    DeInitRand();
}

// Seeding again starts the stream over and frees the old one (its block is
// the one the new stream gets back), so a game that seeds every race keeps
// no stream behind.
TEST_F(Services, SeedingAgainReplacesTheStream) {
    InitRand(7);
    void* const first = ThisRandomStream;
    // Declarators are evaluated from left to right, so a is the first draw and b the second.
    const u32 a = Rand32(1000), b = Rand32(1000);
    InitRand(7);
    EXPECT_EQ(ThisRandomStream, first);
    EXPECT_EQ(Rand32(1000), a);
    EXPECT_EQ(Rand32(1000), b);
    DeInitRand();
}

TEST_F(Services, YUpToZUp) {
    Mat_t yUp;
    MatMakeUnitMatrix(&yUp);
    yUp.m[3] = 1.0f;
    yUp.m[7] = 2.0f;
    yUp.m[11] = 3.0f;
    yUp.m[12] = 9.0f; // the bottom row is taken as (0, 0, 0, 1)
    Mat_t zUp;
    // x stays, the old y becomes z and the old z becomes minus y, so the translation (1, 2, 3)
    // turns into (1, -3, 2).
    MatrixFromYUpToZUp(&yUp, &zUp);
    EXPECT_FLOAT_EQ(zUp.m[3], 1.0f);
    EXPECT_FLOAT_EQ(zUp.m[7], -3.0f);
    EXPECT_FLOAT_EQ(zUp.m[11], 2.0f);
    EXPECT_FLOAT_EQ(zUp.m[12], 0.0f);
    EXPECT_FLOAT_EQ(zUp.m[15], 1.0f);
    // Y up (0, 1, 0) is Z up (0, 0, 1).
    EXPECT_FLOAT_EQ(zUp.m[9], 1.0f);
    EXPECT_FLOAT_EQ(zUp.m[6], -1.0f);
}

TEST_F(Services, OrientationRoundTrip) {
    const Orient3_t in = {0x100000, 0x080000, 0x040000};
    Orient3_t zUp, back;
    OrientFromYUpToZUp(&in, &zUp);
    OrientFromZUpToYUp(&zUp, &back);
    // Angles are 24 bits to a full turn. The shifts wrap the difference into that range with its
    // sign, so 0xFFFFFF against 0 counts as -1 and not as nearly a whole turn. The tolerance of
    // 0x400 is about 0.02 degrees.
    auto near = [](s32 a, s32 b) { return std::abs(((a - b) << 8) >> 8) < 0x400; };
    EXPECT_TRUE(near(back.vx, in.vx)) << back.vx;
    EXPECT_TRUE(near(back.vy, in.vy)) << back.vy;
    EXPECT_TRUE(near(back.vz, in.vz)) << back.vz;
}

TEST_F(Services, Move3dAlongHeadingAndPitch) {
    struct Case {
        s32 a, b;
        f32 x, y, z;
    };
    // With both angles 0 the move runs along +y. A quarter turn, 0x400000, in the first angle
    // swings it to -x, and in the second it points it up +z.
    const Case cases[] = {
        {0, 0, 0.0f, 10.0f, 0.0f},
        {0x400000, 0, -10.0f, 0.0f, 0.0f},
        {0, 0x400000, 0.0f, 0.0f, 10.0f},
    };
    for (const Case& c : cases) {
        // Starts away from the origin, so a move that overwrote the position instead of adding to
        // it would fail. The 7 in the fourth component must come through unchanged.
        Vec4_t p = {1.0f, 2.0f, 3.0f, 7.0f};
        Move3d(&p, c.a, c.b, 10.0f);
        EXPECT_NEAR(p.vx, 1.0f + c.x, 0.01f);
        EXPECT_NEAR(p.vy, 2.0f + c.y, 0.01f);
        EXPECT_NEAR(p.vz, 3.0f + c.z, 0.01f);
        EXPECT_EQ(p.vw, 7.0f);
    }
}

} // namespace

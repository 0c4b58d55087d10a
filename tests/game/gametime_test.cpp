// The game clock: minimum step, deficit, derived fields, pause and smoothing.
#include <gtest/gtest.h>

#include "System.h"
#include "gametime/gametime.h"
#include "support.h"
#include "vi.h"

namespace {

class GameTime : public ::testing::Test {
  protected:
    // The clock's state is global, so the scale, the deficit and a pause left by an earlier test
    // are all undone here.
    void SetUp() override {
        gametest::HostUp(gametest::DiscDir());
        GameTime_fTimeScale = 1.0f;
        TIMEInit();
        TIMEGameElapsedDeficitReset();
        TIMEResume();
    }
    void TearDown() override { TIMEShutdown(); }
    static void StepFields(u32 n) {
        for (u32 i = 0; i < n; ++i)
            VIHostStepField();
    }
};

TEST_F(GameTime, InitStartsAtZeroCountingFields) {
    EXPECT_EQ(gameData.uGameMilliseconds, 0u);
    EXPECT_EQ(gameData.uGameVsync, 0u);
    EXPECT_FLOAT_EQ(gameData.fps, 15.0f);
    EXPECT_EQ(gameData._TIME_useFPSHack, 1);
}

// Frames given as (milliseconds, fields): game time after each, and the deficit.
TEST_F(GameTime, StepsDeficitAndDerivedFields) {
    struct Frame {
        s32 ms;
        u32 fields;
        u32 gameMs;
        s32 deficit;
        u32 vsync;
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    };
    // Traced with the 12 ms minimum: 5 ms is raised to 12 and leaves 5 - 12 = -7; the next 20 ms
    // pay that back and add 13, giving 25. In the second case 5 - 7 = -2 adds nothing, then 5 - 2
    // = 3 is raised to 12, leaving -9. With 0 fields given, 50 ms count as 50 * 60 / 1000 = 3.
    const Case cases[] = {
        {"5 ms then 20 ms", {{5, 0, 12, -7, 0}, {20, 0, 25, 0, 0}}},
        {"a deficit larger than the frame stands still",
         {{5, 0, 12, -7, 0}, {5, 0, 12, -2, 0}, {5, 0, 24, -9, 0}}},
        {"fields derived from the step", {{50, 0, 50, 0, 3}, {16, 1, 66, 0, 4}}},
        {"fields given are kept", {{33, 2, 33, 0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIMEInit();
        TIMEGameElapsedDeficitReset();
        for (const Frame& f : c.frames) {
            TIMETravel(f.ms, f.fields);
            EXPECT_EQ(gameData.uGameMilliseconds, f.gameMs);
            EXPECT_EQ(TIMEGetDeficit(), f.deficit);
            EXPECT_EQ(gameData.uGameVsync, f.vsync);
        }
    }
}

TEST_F(GameTime, ShortFramesInOneFieldNeverMoveTimeBack) {
    u32 last = 0;
    for (int i = 0; i < 200; ++i) {
        // Steps of 1, 2, 3 and 4 ms average 2.5, so 200 frames make 500 ms, or 30 fields at 60 a
        // second. The limits below leave a little room above both.
        TIMETravel(1 + i % 4, 0);
        EXPECT_GE(gameData.uGameMilliseconds, last);
        last = gameData.uGameMilliseconds;
    }
    // About as much game time as real time, never thousands of fields.
    EXPECT_LE(gameData.uGameMilliseconds, 520u);
    EXPECT_LT(gameData.uGameVsync, 40u);
}

TEST_F(GameTime, OtherTimeScalesHaveNoMinimum) {
    GameTime_fTimeScale = 0.5f;
    // Half of 10 ms is 5, below the 12 ms minimum, yet it is neither raised nor leaves a deficit.
    TIMETravel(10, 0);
    EXPECT_EQ(gameData.uGameMilliseconds, 5u);
    EXPECT_EQ(TIMEGetDeficit(), 0);
    GameTime_fTimeScale = 1.0f;
}

TEST_F(GameTime, PauseStopsGameTimeButNotMeasurement) {
    StepFields(6);
    TIMEUpdate();
    const u32 ms = gameData.uGameMilliseconds;
    const u32 vsync = gameData.uGameVsync;
    EXPECT_GT(ms, 0u);
    EXPECT_EQ(vsync, 6u);
    TIMEPause();
    const f32 fpsBefore = gameData.fps;
    // Sixty fields are one second, which shows up as the last frame's 1000 ms and in fps while the
    // game clock stands still.
    StepFields(60);
    TIMEUpdate();
    EXPECT_EQ(gameData.uGameMilliseconds, ms);
    EXPECT_EQ(gameData.uGameVsync, vsync);
    EXPECT_NEAR(TIMEGetMillisecondsLastFrame(), 1000u, 1u);
    EXPECT_NE(gameData.fps, fpsBefore);
    TIMEResume();
    StepFields(1);
    TIMEUpdate();
    EXPECT_GT(gameData.uGameMilliseconds, ms);
}

TEST_F(GameTime, LongJumpMovesTheSmoothedIntervalAtMost5000) {
    TIMEUpdate();
    const f32 before = TIMEGetSmoothedInterval();
    // 2460 fields are 41 seconds in a single frame, far more than the 5000 the interval may move.
    StepFields(60 * 41);
    TIMEUpdate();
    EXPECT_NEAR(TIMEGetSmoothedInterval() - before, 5000.0f, 0.01f);
    EXPECT_NEAR(gameData.fps, 1000.0f / TIMEGetSmoothedInterval(), 0.001f);
}

TEST_F(GameTime, GameTickFollowsFieldsOrMilliseconds) {
    TIMETravel(1000, 60);
    EXPECT_EQ(TIMEGetGameTick(), 60u);
    gameData._TIME_useFPSHack = 0;
    // The field count is still 60 here, so a tick of 150 can come just from 2500 * 60 / 1000.
    gameData.uGameMilliseconds = 2500;
    EXPECT_EQ(TIMEGetGameTick(), 150u);
}

} // namespace

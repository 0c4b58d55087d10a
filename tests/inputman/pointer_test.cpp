// Pointer processing: position mapping, roll, distance and the adaptive
// smoothing driven by the dead-zone filter.
#include "support.h"

#include <cmath>

namespace {

using namespace Zo::Input;

constexpr f32 kPi = 3.14159265f;

TEST(PointerPosition, CentreOfTheSensorMapsToTheScreen) {
    struct Case {
        bool above;
        f32 x, y;
    } cases[] = {{false, 427.0f, 240.0f}, {true, 427.0f, 144.0f}};
    for (const Case& c : cases) {
        InputMan man;
        man.mbSensorBarAbove = c.above;
        man.mDPDParameters.mfDPDScaleX = man.mDPDParameters.mfDPDTranslationX = 427.0f;
        man.mDPDParameters.mfDPDScaleY = man.mDPDParameters.mfDPDTranslationY = 240.0f;
        Controller& ctl = man.mController[0];
        ctl.mpInputMan = &man;
        cVector pos = ctl.CalcDPDPos(cVector(512.0f, 384.0f, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ(pos.x, c.x);
        EXPECT_FLOAT_EQ(pos.y, c.y);
    }
}

// Right after the second point returns, the roll takes the accelerometer's
// reference, so a flip by pi is not carried over.
TEST(PointerRoll, SecondPointReturningIsReReferenced) {
    struct Case {
        s32 prevNumPoints;
        f32 expect;
    } cases[] = {{1, 0.0f}, {2, kPi}};
    for (const Case& c : cases) {
        InputMan man;
        Controller& ctl = man.mController[0];
        ctl.mpInputMan = &man;
        cVector acc(0.01f, -1.0f, 0.0f); // held still
        for (int i = 0; i < 8; i++)
            ctl.mAccHistory.Add(acc);
        WPADStatus st = {};
        st.obj[0] = {600, 400, 4, 0};
        st.obj[1] = {500, 400, 4, 1};
        f32 prev = kPi;
        f32 roll = ctl.CalcDPDRoll(acc, 2, c.prevNumPoints, st, &prev);
        EXPECT_NEAR(roll, c.expect, 1e-5) << c.prevNumPoints;
        EXPECT_EQ(prev, roll);
    }
}

TEST(PointerRoll, CoincidentPointsGiveRollZero) {
    InputMan man;
    Controller& ctl = man.mController[0];
    ctl.mpInputMan = &man;
    WPADStatus st = {};
    st.obj[0] = {500, 400, 4, 0};
    st.obj[1] = {500, 400, 4, 1};
    f32 prev = 1.0f;
    EXPECT_EQ(ctl.CalcDPDRoll(cVector(), 2, 2, st, &prev), 0.0f);
}

TEST(PointerMidpoint, OnePointIsCompletedFromTheLastSeparation) {
    InputMan man;
    Controller& ctl = man.mController[0];
    MidpointState state;
    WPADStatus st = {};
    st.obj[0] = {400, 300, 4, 0};
    st.obj[1] = {600, 300, 4, 1};
    cVector mid;
    EXPECT_EQ(ctl.GetDPDMidpoint(cVector(0.0f, 1.0f, 0.0f), 0.0f, st, &mid, &state), 2);
    EXPECT_EQ(mid.x, 500.0f);
    st.obj[1].size = 0; // only the first point
    // Roll 0 from the accelerometer: the second point lies mWidth to the right.
    EXPECT_EQ(ctl.GetDPDMidpoint(cVector(0.0f, 1.0f, 0.0f), 0.0f, st, &mid, &state), 1);
    EXPECT_EQ(mid.x, 500.0f);
    EXPECT_EQ(mid.y, 300.0f);
    st.obj[0].size = 60; // too large: no point
    EXPECT_EQ(ctl.GetDPDMidpoint(cVector(0.0f, 1.0f, 0.0f), 0.0f, st, &mid, &state), 0);
    EXPECT_EQ(mid.x, 500.0f);
}

// Two points on top of each other give no distance, and nothing infinite
// reaches the filters.
TEST_F(ManagerTest, CoincidentPointsGiveNoDistance) {
    Start("r0 connect acc=0,-100,0 ir=500,400,4;500,400,4\n");
    Frames(30);
    EXPECT_EQ(C(0).GetInputValue(2004, false), -1.0f);
    EXPECT_EQ(C(0).mLastValidDPDDist, -1.0f);
    EXPECT_TRUE(C(0).mbNoPointsHaveDPD);
    EXPECT_TRUE(std::isfinite(C(0).GetInputValue(2002, false)));
    EXPECT_TRUE(std::isfinite(C(0).mIntention.mCurDistScale.Average()));
    EXPECT_TRUE(std::isfinite(man->mWeightForRunningAvgInstances[0]));
}

TEST_F(ManagerTest, TwoPointsGiveADistance) {
    Start("r0 connect ir=412,384,4;612,384,4\n");
    Frames(2);
    f32 expect = f32(1024.0 * 0.125 / std::tan(0.36651906) / 200.0);
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2004, false), expect);
    EXPECT_FALSE(C(0).mbNoPointsHaveDPD);
}

// A held pointer moves the smoothing weight from light to strong over about
// 240 frames; moving it returns to light smoothing within 7.
TEST_F(ManagerTest, HeldPointerSettlesAndAMovedOneRecovers) {
    Start("r0 connect ir=412,384,4;612,384,4\n*400 r0\nr0 ir=112,184,4;312,184,4\n");
    man->mDPDParameters.mfDPDScaleX = man->mDPDParameters.mfDPDTranslationX = 427.0f;
    man->mDPDParameters.mfDPDScaleY = man->mDPDParameters.mfDPDTranslationY = 240.0f;
    f32 peak = 0.0f;
    s32 settledAt = -1, leftAt = -1;
    for (s32 f = 0; f < 401; f++) {
        Frame();
        f32 w = man->mWeightForRunningAvgInstances[0];
        if (w > peak) peak = w;
        if (C(0).mDPDPosFilter.m_bInsideDZ && leftAt < 0 && f > 0) leftAt = f;
        if (settledAt < 0 && peak >= 0.29f && w <= 0.05f) settledAt = f;
    }
    EXPECT_FLOAT_EQ(peak, 0.29f);
    ASSERT_GE(leftAt, 0);
    EXPECT_NEAR(settledAt - leftAt, 240, 3);
    // The smoothed pointer needs a few frames to leave the 19.5-unit box;
    // from then on the weight is back at its ceiling within 7 frames.
    s32 left = -1, recovered = -1;
    for (s32 f = 1; f <= 40 && recovered < 0; f++) {
        Frame();
        if (left < 0 && !C(0).mDPDPosFilter.m_bInsideDZ) left = f;
        if (left >= 0 && man->mWeightForRunningAvgInstances[0] >= 0.29f) recovered = f;
    }
    ASSERT_GE(left, 1);
    ASSERT_GE(recovered, left);
    EXPECT_LE(recovered - left, 7);
}

TEST(WeightedRunningAvg, HoldsNMinusOneValuesAveragedOldestFirst) {
    WeightedRunningAvg<f32, 4> avg;
    avg.m_DefaultValue = 7.0f;
    EXPECT_EQ(avg.Average(), 7.0f);
    avg.SetWeight(0.5f);
    for (f32 v : {1.0f, 2.0f, 3.0f, 4.0f})
        avg.Add(v);
    EXPECT_EQ(avg.Count(), 3u);
    // 2, then 2 x 0.5 + 3 x 0.5 = 2.5, then 2.5 x 0.5 + 4 x 0.5 = 3.25.
    EXPECT_FLOAT_EQ(avg.Average(), 3.25f);
}

} // namespace

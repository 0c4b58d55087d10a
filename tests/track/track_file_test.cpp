// Track file entries: layout of the decoded block, node lists, reversal and
// the checks that refuse a damaged entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "gamemanager/GameManager.h"
#include "race/EventManager.h"
#include "terflib.h"
#include "track_fixture.h"

using tracktest::Loaded;
using tracktest::Maker;

namespace {

// Stores v with its high byte first, the order the entry uses for its words: 0x10000000 becomes 10
// 00 00 00. There is no bounds check, so at + 3 must lie inside the block.
void Put32(std::vector<u8>* b, size_t at, u32 v) {
    (*b)[at] = u8(v >> 24), (*b)[at + 1] = u8(v >> 16), (*b)[at + 2] = u8(v >> 8), (*b)[at + 3] = u8(v);
}
// Copying the bits, not the value, lets NaN and infinity reach the entry as they are.
void PutF(std::vector<u8>* b, size_t at, f32 f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    Put32(b, at, u);
}

} // namespace

TEST(TrackFile, OnePaceLineAndNoFastLines) {
    Maker m;
    // Specs must be set before Build, which derives the arrays from them.
    m.pace = {{3, {}}};
    m.Build();
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    EXPECT_EQ(t->hAICurveArray[0], t->pAIBezierArray);
    // Both line types share one table array, pace first. With no fast line the fast pointer stands
    // one past the single pace table, an empty range.
    EXPECT_EQ(t->hAICurveArray[1], t->pAIBezierArray + 1);
    EXPECT_EQ(PtkGetNumLines(PTK_AILINE_FAST), 0u);
    EXPECT_EQ(PtkGetNumLines(PTK_AILINE_TOTALTYPES), 1u);
    EXPECT_EQ(t->pAIBezierArray[0].pLapPos, t->pLapPosArray);
    // Maker gives each segment 100 ft, so three segments make 300.
    EXPECT_FLOAT_EQ(PtkGetLength(PTK_AILINE_PACE, 0), 300.0f);
}

TEST(TrackFile, LinesOfThreeAndFourSegmentsWithNodeLists) {
    Maker m;
    // The pace line has one node in list 0 and two in list 4, and the fast line has two in list
    // 10: five nodes in all, stored one after the other in that order.
    m.pace = {{3, {1, 0, 0, 0, 2}}};
    m.fast = {{4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}}};
    m.Build();
    const std::vector<u8> bytes = m.Bytes();
    // 112 + 2 x 60 + 60 + 2 x 128, then 7 x 4 + 3 x 4 x 7 + 9 x 4 bytes of floats
    // and 3 x 51 samples: 969 + 1 bytes, so 2 bytes of padding before the nodes.
    const size_t samplesEnd = 112 + 60 * 3 + 128 * 2 + 4 * 7 * 2 + 12 * 7 + 4 * 9 + 2 * 51 * 3;
    EXPECT_EQ(samplesEnd % 4, 2u);
    // After the padding come 5 nodes, 7 + 9 control points, 64 bytes of coefficients for each of 7
    // segments and the 4-byte out-light count: 1816 bytes in total.
    EXPECT_EQ(bytes.size(), samplesEnd + 2 + 28 * 5 + 12 * (7 + 9) + 64 * 7 + 4);
    Loaded t(bytes);
    ASSERT_TRUE(t.ok) << t.why;
    const ptrack_AI_table_t& a = t->pAIBezierArray[0];
    const ptrack_AI_table_t& b = t->pAIBezierArray[1];
    // The second line's arrays start where the first line's end. Three segments use 4 lap
    // positions, 7 x 3 + 1 = 22 samples, 2 x 3 + 1 = 7 control points and 4 x 3 = 12 coefficient
    // vectors.
    EXPECT_EQ(b.pLapPos, t->pLapPosArray + 4);
    EXPECT_EQ(b.pInOutsInches, t->pInOutsArrayInches + 22);
    // Maker restarts the sample values at 0 for each line, so the last of the 29 samples holds 28.
    EXPECT_EQ(b.pInOutsInches[28], 28);
    EXPECT_EQ(b.pCVs, t->pCVArray + 7);
    EXPECT_EQ(b.pSegCoeff, t->pSegCoeffArray + 12);
    EXPECT_FLOAT_EQ(b.pSegCoeff[0].vx, 1.0f);
    // A list of one links to itself; a list of two both ways to the other.
    const PTrackAINode_t* one = a.hAINodes[0];
    EXPECT_EQ(one->pNext, one);
    EXPECT_EQ(one->pPrev, one);
    const PTrackAINode_t* two = a.hAINodes[4];
    EXPECT_EQ(two, one + 1);
    EXPECT_EQ(two[0].pNext, &two[1]);
    EXPECT_EQ(two[0].pPrev, &two[1]);
    EXPECT_EQ(two[1].pNext, &two[0]);
    EXPECT_EQ(two[1].pPrev, &two[0]);
    // One node of list 0 and two of list 4 come before it, hence index 3.
    EXPECT_EQ(b.hAINodes[10], one + 3);
    EXPECT_EQ(b.hAINodes[10][1].pNext, b.hAINodes[10]);
}

TEST(TrackFile, ReversalOfLapPositionsLengthsAndCoefficients) {
    Maker m;
    m.pace = {{2, {}}};
    m.Build();
    // These edits come after Build because Build would overwrite them. Unequal segments of 10 and
    // 30 make a swap visible, which Maker's equal lengths would hide.
    m.lapPos = {0.0f, 0.4f, 1.0f};
    m.segLens = {10, 30};
    m.totals = {10, 40};
    m.coeffs = {0, 0, 10, 0, 0, 30};
    Loaded t(m.Bytes(), true);
    ASSERT_TRUE(t.ok) << t.why;
    const ptrack_AI_table_t& l = t->pAIBezierArray[0];
    EXPECT_FLOAT_EQ(l.pLapPos[0], 0.0f);
    // Positions are mirrored as well as reordered: the middle one becomes 1 - 0.4 = 0.6, while the
    // ends stay 0 and 1.
    EXPECT_FLOAT_EQ(l.pLapPos[1], 0.6f);
    EXPECT_FLOAT_EQ(l.pLapPos[2], 1.0f);
    EXPECT_FLOAT_EQ(l.pSegLens[0], 30);
    EXPECT_FLOAT_EQ(l.pSegLens[1], 10);
    // Totals are summed again in the new order, 30 and then 30 + 10. Merely swapping the stored 10
    // and 40 would give a falling sequence.
    EXPECT_FLOAT_EQ(l.pSegTotalLens[0], 30);
    EXPECT_FLOAT_EQ(l.pSegTotalLens[1], 40);
    // A linear segment keeps its shape when reversed, since L(1) - L(1 - t) is again 30t, so the
    // coefficient simply moves with its segment.
    EXPECT_FLOAT_EQ(l.pSegLenCoeffs[2], 30);
    // Control points reversed, coefficient blocks' first two vectors exchanged.
    EXPECT_FLOAT_EQ(l.pCVs[0].vx, 200);
    EXPECT_FLOAT_EQ(l.pCVs[4].vx, 0);
    // Maker writes the segment number into vy, so vy tells which block a vector came from. Vectors
    // 0 and 1 now come from segment 1, while vector 2 has stayed with segment 0; vector 4, the
    // first of the second block, came from segment 0.
    EXPECT_FLOAT_EQ(l.pSegCoeff[0].vy, 1);
    EXPECT_FLOAT_EQ(l.pSegCoeff[1].vy, 1);
    EXPECT_FLOAT_EQ(l.pSegCoeff[2].vy, 0);
    EXPECT_FLOAT_EQ(l.pSegCoeff[4].vy, 0);
}

TEST(TrackFile, ReversalOfInOutsAndCurbsWithAnOddMiddleSample) {
    Maker m;
    m.pace = {{2, {}}}; // 15 samples, sample 7 in the middle
    m.Build();
    Loaded t(m.Bytes(), true);
    ASSERT_TRUE(t.ok) << t.why;
    const ptrack_AI_table_t& l = t->pAIBezierArray[0];
    for (s32 k = 0; k < 15; ++k) {
        // Travel in the other direction turns left into right, so values change sign as well as
        // place. Sample 7 is its own mirror and must still be negated, once, to -7.
        EXPECT_EQ(l.pInOutsInches[k], -(14 - k)) << k;
        // The curbs also trade sides: the new inner curb is the old outer one, mirrored and
        // negated. At k = 0 the old outer sample 14 is 114, which gives -114.
        EXPECT_EQ(l.pInnerCurbInches[k], -(100 + (14 - k))) << k;
        EXPECT_EQ(l.pOuterCurbInches[k], 100 + (14 - k)) << k;
    }
}

TEST(TrackFile, ReversalKeepsTheNoDataMarkFirst) {
    Maker m;
    m.pace = {{1, {}}};
    m.Build();
    // One segment has samples 0 to 7. The mark counts in sample 0, so plain mirroring would carry
    // it to sample 7 and negate it.
    m.inOuts[0] = PTRACK_NO_DATA;
    m.outer[0] = PTRACK_NO_DATA;
    Loaded t(m.Bytes(), true);
    ASSERT_TRUE(t.ok) << t.why;
    const ptrack_AI_table_t& l = t->pAIBezierArray[0];
    EXPECT_EQ(l.pInOutsInches[0], PTRACK_NO_DATA);
    EXPECT_EQ(l.pInnerCurbInches[0], PTRACK_NO_DATA); // takes the old outer curbs' mark
    // The old inner curbs had no mark, so the outer array that takes them over must not gain one.
    EXPECT_NE(l.pOuterCurbInches[0], PTRACK_NO_DATA);
    // A line whose samples carry the mark reads as in-out 0, and the inside curb as -28.1, instead
    // of the mark being used as a distance.
    EXPECT_FLOAT_EQ(PtkGetLineInOut(PTK_AILINE_PACE, 0, 0, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(PtkGetInsideAICurbInOut(0, 0.0f), -28.1f);
}

// An asymmetric segment: after reversal L(t) still measures from the start.
TEST(TrackFile, ReversedArcLengthMatchesTheIntegratedLength) {
    Maker m;
    m.pace = {{1, {}}};
    m.Build();
    m.cvs = {Vec3_t{0, 0, 0}, Vec3_t{10, 0, 0}, Vec3_t{100, 60, 0}};
    // A copy of the forward control points, from which the forward length curve is fitted; the
    // decoded line later supplies the reversed ones.
    const Vec3_t cv[3] = {m.cvs[0], m.cvs[1], m.cvs[2]};
    // Integrates the speed of the quadratic Bezier curve from 0 to t by the midpoint rule in 2000
    // steps. The factor 2 belongs to the derivative of a quadratic.
    auto arc = [&](const Vec3_t* c, f64 t) {
        f64 s = 0;
        const s32 n = 2000;
        for (s32 i = 0; i < n; ++i) {
            const f64 u = (i + 0.5) * t / n;
            const f64 dx = 2 * ((u - 1) * c[0].vx + (1 - 2 * u) * c[1].vx + u * c[2].vx);
            const f64 dy = 2 * ((u - 1) * c[0].vy + (1 - 2 * u) * c[1].vy + u * c[2].vy);
            s += std::sqrt(dx * dx + dy * dy) * t / n;
        }
        return s;
    };
    // A cubic fit through L(1/3), L(2/3) and L(1).
    const f64 L1 = arc(cv, 1), La = arc(cv, 1.0 / 3), Lb = arc(cv, 2.0 / 3);
    // Solve c0 t^3 + c1 t^2 + c2 t at t = 1/3, 2/3, 1.
    const f64 A[3][4] = {{1.0 / 27, 1.0 / 9, 1.0 / 3, La}, {8.0 / 27, 4.0 / 9, 2.0 / 3, Lb}, {1, 1, 1, L1}};
    f64 M[3][4];
    std::memcpy(M, A, sizeof M);
    // Gauss-Jordan elimination clears each column outside the diagonal, so every unknown is
    // M[i][3] / M[i][i]. No row exchange is needed because the pivots for this fixed matrix are
    // 1/27, -4/9 and 1.
    for (s32 i = 0; i < 3; ++i)
        for (s32 j = 0; j < 3; ++j)
            if (j != i) {
                const f64 r = M[j][i] / M[i][i];
                for (s32 k = 0; k < 4; ++k)
                    M[j][k] -= r * M[i][k];
            }
    m.segLens = {f32(L1)};
    m.totals = {f32(L1)};
    m.coeffs = {f32(M[0][3] / M[0][0]), f32(M[1][3] / M[1][1]), 0};
    // Taking the last coefficient as the remainder makes the three sum to the segment length, so
    // L(1) agrees with segLens.
    m.coeffs[2] = f32(L1) - m.coeffs[0] - m.coeffs[1];
    Loaded t(m.Bytes(), true);
    ASSERT_TRUE(t.ok) << t.why;
    const ptrack_AI_table_t* l = &t->pAIBezierArray[0];
    for (f64 u : {0.1, 0.25, 0.5, 0.8}) {
        const f64 want = arc(l->pCVs, u);
        // The expected length is integrated along the reversed control points, starting at their
        // new first end. The cubic only approximates the true curve, hence a tolerance of 1% of
        // the segment length.
        EXPECT_NEAR(PtkGetSegArcLength(l, 0, f32(u)), want, 0.01 * L1) << u;
    }
}

TEST(TrackFile, DamagedEntriesAreRefusedWithTheirReason) {
    Maker m;
    m.pace = {{2, {1}}};
    m.fast = {{1, {}}};
    m.numLights = 1;
    // Two out-lights put 24 bytes after the out-light count, so the count begins 28 bytes before
    // the end. The cases below rely on this.
    m.numOut = 2;
    m.Build();
    const std::vector<u8> good = m.Bytes();
    // Offsets into the good entry: two grid slots and one pace slot of 60 bytes end at 292, where
    // the line tables begin. Two tables put the segment lengths at 548.
    const size_t tables = 112 + 60 * 3;
    const size_t segLens = tables + 128 * 2;
    // Three lengths, three totals and three coefficient triples take 60 bytes, so lap positions
    // begin at 608. The pace line owns the first three and the fast line the next two.
    const size_t lapPos = segLens + 4 * 3 * 2 + 12 * 3;
    struct Case {
        const char* name;
        std::function<void(std::vector<u8>*)> damage;
        const char* reason;
    };
    // Each case must pass the checks made before the one it aims at. "no segment" therefore also
    // sets NumCVs to 1, which is 2 x 0 + 1, and "many segments" pairs 32767 segments with 65535
    // control points, so that neither stops at the NumCVs rule. "cut count" drops 26 bytes, which
    // leaves two of the count's four.
    const Case cases[] = {
        {"short header", [](std::vector<u8>* b) { b->resize(100); },
         "entry shorter than its 112-byte header"},
        {"no grid", [](std::vector<u8>* b) { Put32(b, 0, 0); }, "no grid slot"},
        {"no pace slot", [](std::vector<u8>* b) { Put32(b, 4, 0); }, "no pace slot"},
        {"no pace line", [](std::vector<u8>* b) { Put32(b, 20, 0); }, "no pace line"},
        {"huge grid", [](std::vector<u8>* b) { Put32(b, 0, 0xFFFFFFFF); },
         "grid and pace slots run past the end of the entry"},
        {"huge locators", [](std::vector<u8>* b) { Put32(b, 8, 0x10000000); },
         "locators run past the end of the entry"},
        {"huge fast count", [](std::vector<u8>* b) { Put32(b, 24, 0xFFFFFFFF); },
         "line tables run past the end of the entry"},
        {"no segment",
         [=](std::vector<u8>* b) { (*b)[tables] = 0, (*b)[tables + 1] = 0, (*b)[tables + 3] = 1; },
         "pace line 0 has no segment"},
        {"bad cv count", [=](std::vector<u8>* b) { (*b)[tables + 3] = 4; },
         "a line's NumCVs is not 2 x NumSegs + 1"},
        {"many segments",
         [=](std::vector<u8>* b) {
             (*b)[tables] = 0x7F, (*b)[tables + 1] = 0xFF, (*b)[tables + 2] = 0xFF, (*b)[tables + 3] = 0xFF;
         },
         "line arrays run past the end of the entry"},
        {"huge node list", [=](std::vector<u8>* b) { Put32(b, tables + 8, 0x7FFFFFFF); },
         "nodes run past the end of the entry"},
        {"huge light count", [](std::vector<u8>* b) { Put32(b, 12, 0x01000000); },
         "lights run past the end of the entry"},
        {"out-lights", [](std::vector<u8>* b) { Put32(b, b->size() - 28, 3); },
         "out-light positions run past the end of the entry"},
        {"cut count", [](std::vector<u8>* b) { b->resize(b->size() - 26); },
         "out-light count past the end of the entry"},
        {"zero length", [=](std::vector<u8>* b) { PutF(b, segLens + 4, 0.0f); },
         "a segment length is not finite and above 0"},
        {"nan length", [=](std::vector<u8>* b) { PutF(b, segLens, NAN); },
         "a segment length is not finite and above 0"},
        {"inf length", [=](std::vector<u8>* b) { PutF(b, segLens + 8, INFINITY); },
         "a segment length is not finite and above 0"},
        {"lap position", [=](std::vector<u8>* b) { PutF(b, lapPos + 4, 1.5f); },
         "a lap position is outside [0, 1]"},
        {"nan lap", [=](std::vector<u8>* b) { PutF(b, lapPos + 16, NAN); },
         "a lap position is outside [0, 1]"},
        {"nan grid slot", [](std::vector<u8>* b) { PutF(b, 112 + 4, NAN); }, "a stored value is not finite"},
        {"infinite out-light", [](std::vector<u8>* b) { PutF(b, b->size() - 4, INFINITY); },
         "a stored value is not finite"},
        {"total out of step", [=](std::vector<u8>* b) { PutF(b, segLens + 4 * 3, 1e6f); },
         "a cumulative length disagrees with the segment lengths"},
    };
    {
        // The undamaged entry must load, otherwise the refusals below would prove nothing about
        // the damage.
        Loaded t(good);
        ASSERT_TRUE(t.ok) << t.why;
    }
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so damage does not add up.
        std::vector<u8> b = good;
        c.damage(&b);
        PTrackCounts_t counts;
        const char* why = nullptr;
        EXPECT_EQ(PTrackCheck(b.data(), b.size(), &counts, &why), 0) << c.name;
        // Comparing the reason shows that the intended check refused the entry, not another one
        // that happened to fail too.
        EXPECT_STREQ(why, c.reason) << c.name;
    }
}

// The game's setup: the high heap, reversed on a reverse event, nothing
// left allocated when refused.
// The event manager reduced to its current type: the track reads nothing else.
EventManager* EventManager::sEventManagerInstance = nullptr;

namespace {
EventManager s_events;
// Sets the type and installs the instance. It must run before PTrackSetupStruct, which picks the
// direction from the current event.
void RaceDoublesSetEventType(EventTypeE type) {
    s_events.mEventType = type;
    EventManager::sEventManagerInstance = &s_events;
}
} // namespace

class TrackSetup : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR)); }
    // The instance is a global, so it is cleared to keep one test's event out of the next.
    void TearDown() override { EventManager::sEventManagerInstance = nullptr; }
};

TEST_F(TrackSetup, DecodesIntoTheHeapAndReversesOnReverseEvents) {
    Maker m;
    m.Build();
    // 0.4 is off centre on purpose: Maker's own 0.5 would look the same in both directions.
    m.lapPos = {0.0f, 0.4f, 1.0f};
    const std::vector<u8> bytes = m.Bytes();
    RaceDoublesSetEventType(EVENTTYPE_RACE);
    ptrack_t* fwd = PTrackSetupStruct(bytes.data(), u32(bytes.size()));
    ASSERT_NE(fwd, nullptr);
    EXPECT_FLOAT_EQ(fwd->pAIBezierArray[0].pLapPos[1], 0.4f);
    // The caller owns the returned block and gives it back through PTrackFreeStruct.
    PTrackFreeStruct(fwd);
    RaceDoublesSetEventType(EVENTTYPE_COLLECTION_REVERSE);
    ptrack_t* rev = PTrackSetupStruct(bytes.data(), u32(bytes.size()));
    ASSERT_NE(rev, nullptr);
    EXPECT_FLOAT_EQ(rev->pAIBezierArray[0].pLapPos[1], 0.6f);
    PTrackFreeStruct(rev);
    std::vector<u8> bad = bytes;
    // Byte 23 is the low byte of the pace line count at offset 20, so the count drops from 1 to 0.
    bad[4 * 5 + 3] = 0; // no pace line
    EXPECT_EQ(PTrackSetupStruct(bad.data(), u32(bad.size())), nullptr);
    EXPECT_STREQ(PTrackSetupError(), "no pace line");
}

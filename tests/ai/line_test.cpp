// AI racing lines: the cached nearest point against the full search on
// every line of every sample track, the cache's limits, line changes and
// their permissions, a human between the pace and fast lines, the merge
// tables and the optimal speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ailine.h"
#include "ai/state/aistates.h"
#include "ai_support.h"
#include "cars/car.h"
#include "mkdisclib.h"
#include "mktracklib.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace {

// The point at a distance along the line and a lateral offset from it.
Vec4_t Around(PtkAILineT type, u32 index, f32 along, f32 across) {
    // LineTravel sets out from segment 0 at t 0, so along counts from the line's start; across
    // shifts the point in the ground plane only and keeps the line's height.
    LineLocId_t origin{{{type, index}, 0}, 0.0f}, at;
    f32 clamped;
    LineTravel(&origin, along, &at, &clamped);
    Vec3_t p;
    LineGetPos(&at, &p);
    Vec2_t lat;
    LineGetLateralVector(&at, &lat);
    return {p.vx + lat.vx * across, p.vy + lat.vy * across, p.vz, 0.0f};
}

TEST(AILine, CachedPointMatchesTheFullSearchOnEveryLineOfEverySampleTrack) {
    rmh::HostUp();
    // Each decoded track is held for one turn of the loop below, so the global has to be put back
    // before anything else uses it.
    ptrack_t* const harnessTrack = PTrack_pHdr;
    std::vector<mkdisc::Bytes> tracks;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadTracks(DATA_DIR, &tracks, &err)) << err;
    // Clearing the cache keeps entries of earlier tests out of the answers and the hit count.
    std::memset(_AILine_aBezOpt, 0, sizeof(_AILine_aBezOpt));
    s32 samples = 0, cachedHits = 0;
    for (size_t k = 0; k < tracks.size(); k++) {
        mktrack::Decoded d;
        ASSERT_TRUE(mktrack::Decode(tracks[k], false, &d, &err)) << err;
        PTrack_pHdr = d.hdr;
        for (PtkAILineT type : {PTK_AILINE_PACE, PTK_AILINE_FAST})
            for (u32 line = 0; line < PtkGetNumLines(type); line++) {
                const f32 length = PtkGetLength(type, line);
                AILine_t cached{}, full{};
                for (f32 s = 0.0f; s < length; s += 3.0f) {
                    // The samples weave 4 ft to either side. One step is 3 ft along and at most 4
                    // x 0.01 x 3 = 0.12 ft across, well inside the 7 ft beyond which the next test
                    // expects a new search, so neighbours can be answered from the cache.
                    const Vec4_t user = Around(type, line, s, 4.0f * std::sin(s * 0.01f));
                    const u32 counter = _AILine_uBezOptLookupCounter;
                    AILineCalcNearestPoint(0, type, u8(line), &cached, &user);
                    AILineCalcNearestPoint(-1, type, u8(line), &full, &user);
                    // One lookup for the two calls: index 0 goes through the cache, -1 round it to
                    // the full search.
                    ASSERT_EQ(_AILine_uBezOptLookupCounter, counter + 1);
                    const f32 dx = cached.bezierPos.vx - full.bezierPos.vx,
                              dy = cached.bezierPos.vy - full.bezierPos.vy;
                    ASSERT_LT(std::sqrt(dx * dx + dy * dy), 0.25f)
                        << "track " << k << " line " << type << "/" << line << " at " << s;
                    ASSERT_NEAR(cached.inOut, full.inOut, 0.25f) << "track " << k << " at " << s;
                    samples++;
                    // Counts the samples after which the first entry for index 0 names the line at
                    // hand. Without it the test would pass even if the cache never took a line.
                    const AILineHelperInfo_t& h = _AILine_aBezOpt[0][0];
                    cachedHits += h.lineType == type && h.lineIndex == line;
                }
            }
    }
    PTrack_pHdr = harnessTrack;
    EXPECT_GT(samples, 1000);
    EXPECT_GT(cachedHits, 0);
}

TEST(AILine, FarMoveSearchesAgainAndOpenLineStartsAtSegmentZero) {
    aitest::Begin(2);
    AILine_t p{}, full{};
    const Vec4_t a = Around(PTK_AILINE_PACE, 0, 300.0f, 0.0f);
    // Fills the cache round 300 ft; the next point lies 8 ft along and 1 ft across, about sqrt(65)
    // = 8.06 ft away.
    AILineCalcNearestPoint(0, PTK_AILINE_PACE, 0, &p, &a);
    // More than 7 ft away: the same answer as the full search, exactly.
    const Vec4_t b = Around(PTK_AILINE_PACE, 0, 308.0f, 1.0f);
    AILineCalcNearestPoint(0, PTK_AILINE_PACE, 0, &p, &b);
    AILineCalcNearestPoint(-1, PTK_AILINE_PACE, 0, &full, &b);
    EXPECT_EQ(p.locId.segId.uSegIndex, full.locId.segId.uSegIndex);
    EXPECT_EQ(p.locId.fT, full.locId.fT);
    EXPECT_EQ(p.inOut, full.inOut);
    // A pit line does not loop: a point behind its start gives segment 0.
    aitest::PitTrack track;
    const s32 pit = track.line;
    if (pit >= 0) {
        const Vec3_t* cv = PtkGetFirstSegCVs(PTK_AILINE_PACE, u32(pit));
        // A tenth of the first control-point step back from the start: with the points at x 0 and
        // 10 this gives x -1. A looping line would have its last segment there; an open one has
        // nothing, so the answer stops at segment 0, t 0.
        const Vec4_t behind = {cv[0].vx - 0.1f * (cv[1].vx - cv[0].vx),
                               cv[0].vy - 0.1f * (cv[1].vy - cv[0].vy), cv[0].vz, 0.0f};
        AILineCalcNearestPoint(-1, PTK_AILINE_PACE, u8(pit), &p, &behind);
        EXPECT_EQ(p.locId.segId.uSegIndex, 0u);
        EXPECT_EQ(p.locId.fT, 0.0f);
    }
    aitest::End();
}

TEST(AILine, LineChangesFollowThePermissions) {
    struct Case {
        u8 permit;
        bool atEnd;
        bool changes;
    };
    // Permission 0 lets the car change anywhere, 3 only near the end of a line that does not loop;
    // 1, 2 and 4 refuse in the cases here.
    const Case cases[] = {{0, false, true},  {1, false, false}, {2, false, false},
                          {3, false, false}, {3, true, true},   {4, false, false}};
    for (const Case& c : cases) {
        aitest::Begin(2);
        Car_t* car = &cars[0];
        aitest::PitTrack track;
        const s32 pit = track.line;
        AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
        if (c.atEnd) {
            // At the end of an open line: the last segment of a pit line.
            ASSERT_GE(pit, 0);
            const u32 n = PtkGetNumLineSegs(PTK_AILINE_PACE, u32(pit));
            car->ai.pCurLine->locId = {{{PTK_AILINE_PACE, u32(pit)}, n - 1}, 0.99f};
        }
        _AILinePossibleToSwitch[PTK_AILINE_PACE][PTK_AILINE_FAST] = c.permit;
        EXPECT_EQ(AILineAttemptLineChange(car, PTK_AILINE_FAST, 0), c.changes ? 1 : 0) << int(c.permit);
        EXPECT_EQ(car->ai.pCurLine->locId.segId.lineId.eLineType,
                  c.changes ? PTK_AILINE_FAST : PTK_AILINE_PACE);
        // A change made clears the wish back to PTK_AILINE_CACHED; a refused one leaves the fast
        // line as the target.
        EXPECT_EQ(car->ai.targetLine.eLineType, c.changes ? PTK_AILINE_CACHED : PTK_AILINE_FAST);
        aitest::End();
    }
}

TEST(AILine, PitLineAskedForGoesToPaceLineZeroAndKeepsTheWish) {
    aitest::Begin(2);
    Car_t* car = &cars[0];
    AILineSetCarOnLine(car, PTK_AILINE_FAST, 0);
    EXPECT_EQ(AILineAttemptLineChange(car, PTK_AILINE_PACE, 1), 0);
    EXPECT_EQ(car->ai.pCurLine->locId.segId.lineId.eLineType, PTK_AILINE_PACE);
    EXPECT_EQ(car->ai.pCurLine->locId.segId.lineId.uLineIndex, 0u);
    EXPECT_EQ(car->ai.targetLine.eLineType, PTK_AILINE_PACE);
    EXPECT_EQ(car->ai.targetLine.uLineIndex, 1u);
    // Already on the wanted line: false, the wish untouched.
    car->ai.targetLine = {PTK_AILINE_CACHED, 0};
    EXPECT_EQ(AILineAttemptLineChange(car, PTK_AILINE_PACE, 0), 0);
    EXPECT_EQ(car->ai.targetLine.eLineType, PTK_AILINE_CACHED);
    aitest::End();
}

TEST(AILine, HumanFollowsTheNearerOfPaceAndFastLineZero) {
    rmh::Options o;
    o.playerIds = {0};
    aitest::Begin(2, o);
    Car_t* car = &cars[0];
    const Vec4_t pos = car->pPhysObj->ObjPositionCopy;
    AILine_t pace{}, fast{};
    AILineCalcNearestPoint(-1, PTK_AILINE_PACE, 0, &pace, &pos);
    AILineCalcNearestPoint(-1, PTK_AILINE_FAST, 0, &fast, &pos);
    AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
    AILineCalcNearestPointsOnCurrentLines();
    const PtkAILineT nearer =
        std::fabs(fast.inOut) < std::fabs(pace.inOut) - 0.1f ? PTK_AILINE_FAST : PTK_AILINE_PACE;
    EXPECT_EQ(car->ai.pCurLine->locId.segId.lineId.eLineType, nearer);
    // An AI car keeps its line.
    AILineSetCarOnLine(&cars[1], PTK_AILINE_FAST, 0);
    AILineCalcNearestPointsOnCurrentLines();
    EXPECT_EQ(cars[1].ai.pCurLine->locId.segId.lineId.eLineType, PTK_AILINE_FAST);
    aitest::End();
}

TEST(AILine, MergeTables) {
    auto merges = [](PtkTrackSectionE cur, PtkTrackSectionE next, s32 from) {
        std::string out;
        PtkTrackSectionInfo_t s{cur, next, 0.0f};
        for (s32 to = 0; to < 6; to++)
            out += AILDoFastLinesMerge(&s, AILFastLineIndex_e(from), AILFastLineIndex_e(to)) ? '1' : '0';
        return out;
    };
    const auto L = PTK_TRACK_SECTION_CURVE_LEFT, R = PTK_TRACK_SECTION_CURVE_RIGHT,
               S = PTK_TRACK_SECTION_STRAIGHTAWAY, ER = PTK_TRACK_SECTION_ENTER_CURVE_RIGHT,
               EL = PTK_TRACK_SECTION_ENTER_CURVE_LEFT;
    // Left: {0,1,3} and {2,4}; right: {0,2,5} and {1,4}.
    const std::vector<std::string> left = {"110100", "110100", "001010", "110100", "001010", "000000"};
    const std::vector<std::string> right = {"101001", "010010", "101001", "000000", "010010", "101001"};
    for (s32 from = 0; from < 6; from++) {
        EXPECT_EQ(merges(L, S, from), left[size_t(from)]) << from;
        // A straight leading into a right curve merges like a left curve, and one leading into a
        // left curve like a right curve.
        EXPECT_EQ(merges(S, ER, from), left[size_t(from)]) << from;
        EXPECT_EQ(merges(R, S, from), right[size_t(from)]) << from;
        EXPECT_EQ(merges(S, EL, from), right[size_t(from)]) << from;
        EXPECT_EQ(merges(S, S, from), "000000") << from;
        EXPECT_EQ(merges(PTK_TRACK_SECTION_EXIT_CURVE_LEFT, L, from), "000000") << from;
    }
    const LineLocId_t anywhere{};
    // 183.33334 is 125 x 1.4666667, the target speed a car gets from AICarInitData.
    EXPECT_FLOAT_EQ(AILineGetOptimalSpeed(&anywhere), 183.33334f);
}

} // namespace

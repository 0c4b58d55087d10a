// Track queries over hand-made entries: surface ids, lap positions, in-outs,
// sound sections, slots, fixed answers, and travel along the lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "track_fixture.h"

using tracktest::Loaded;
using tracktest::Maker;

// An id holds the type in its low five bits and the properties above them: 0x25 is property 0x20
// with type 5, and 0x40 | 17 is type 17. A type of 18 is already past the valid ones.
TEST(TrackSurface, IdsClassesAndNames) {
    EXPECT_EQ(SurfaceTypeFromSurfaceId(0x25), SURFACE_TYPE_OFFROAD_SAND);
    EXPECT_EQ(SurfacePropertiesFromSurfaceId(0x25), 0x20u);
    EXPECT_EQ(SurfaceTypeFromSurfaceId(18), SURFACE_TYPE_INVALID);
    EXPECT_EQ(SurfaceTypeFromSurfaceId(0x40 | 17), SURFACE_TYPE_DEATH_COLLIDABLE);
    EXPECT_FALSE(SurfaceTypeIsTrack(SURFACE_TYPE_WALL));
    EXPECT_TRUE(SurfaceTypeIsTrack(SURFACE_TYPE_OFFROAD_ROAD));
    // An off-road road counts as track but not as racing surface, so the two tests cannot stand in
    // for each other.
    EXPECT_FALSE(SurfaceTypeIsRacingSurface(SURFACE_TYPE_OFFROAD_ROAD));
    EXPECT_TRUE(SurfaceTypeIsRacingSurface(SURFACE_TYPE_BOOST));
    EXPECT_TRUE(SurfaceTypeIsDeath(SURFACE_TYPE_DEATH_COLLIDABLE));
    EXPECT_FALSE(SurfaceTypeIsDeath(SURFACE_TYPE_INVALID));
    EXPECT_FALSE(SurfaceTypeIsTrack(SURFACE_TYPE_INVALID));
    EXPECT_STREQ(GetSurfaceTypeName(SURFACE_TYPE_INVALID), "unknown");
    EXPECT_STREQ(GetSurfaceTypeName(SurfaceType(20)), "unknown");
    EXPECT_STREQ(GetSurfaceTypeName(SURFACE_TYPE_DEATH_INSTANT), "INSTANT DEATH");
}

// Three segments have four lap positions, one at each end. Segment 1 runs from 0.9 to 0.1 over the
// line, a step of 0.2: a quarter of the way gives 0.95, and three quarters gives 1.05, which wraps
// to 0.05.
TEST(TrackQuery, LapPositionsAcrossTheLine) {
    Maker m;
    m.pace = {{3, {}}};
    m.Build();
    m.lapPos = {0.5f, 0.9f, 0.1f, 0.5f};
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    EXPECT_NEAR(PtkGetLapPos(PTK_AILINE_PACE, 1, 0.25f), 0.95f, 1e-6);
    EXPECT_NEAR(PtkGetLapPos(PTK_AILINE_PACE, 1, 0.75f), 0.05f, 1e-6);
    EXPECT_NEAR(PtkGetLapPos(PTK_AILINE_PACE, 0, 0.5f), 0.7f, 1e-6);
    // An index that is out of range answers 0 instead of reading the array.
    EXPECT_EQ(PtkGetLapPos(PTK_AILINE_PACE, 0xFFFFFFFFu, 0.5f), 0.0f);
    m.lapPos = {0.0f, 0.5f, 0.95f, 0.0f};
    // The queries now answer from this second track, although the first object still exists. Its
    // last segment ends on the line, from 0.95 to 0.0.
    Loaded u(m.Bytes());
    EXPECT_EQ(PtkGetLapPos(PTK_AILINE_PACE, 2, 1.0f), 0.0f); // 1.0 reads as 0.0
    EXPECT_NEAR(PtkGetLapPos(PTK_AILINE_PACE, 2, 0.5f), 0.975f, 1e-6);
    EXPECT_TRUE(PtkLineLoops(PTK_AILINE_PACE, 0));
    // Each segment is 100 ft long, so the middle of segment 1 is 150 ft from either end, and a
    // quarter into segment 0 leaves 275 ft.
    EXPECT_FLOAT_EQ(PtkGetLengthFromStart(PTK_AILINE_PACE, 0, 1, 0.5f), 150.0f);
    EXPECT_FLOAT_EQ(PtkGetLengthToEnd(PTK_AILINE_PACE, 0, 1, 0.5f), 150.0f);
    EXPECT_FLOAT_EQ(PtkGetLengthToEnd(PTK_AILINE_PACE, 0, 0, 0.25f), 275.0f);
    // Neighbouring segments share an end point, so three segments have 2 * 3 + 1 = 7 points: the
    // last is at 6 and the last segment's three start at 4.
    EXPECT_EQ(PtkGetLastCV(PTK_AILINE_PACE, 0), u->pCVArray + 6);
    EXPECT_EQ(PtkGetLastSegCVs(PTK_AILINE_PACE, 0), u->pCVArray + 4);
    // The loaded coefficients lie four elements apart per segment, so segment 2 starts at 8.
    EXPECT_EQ(PtkGetSegCoeffs(PTK_AILINE_PACE, 0, 2), u->pSegCoeffArray + 8);
}

TEST(TrackQuery, InOutsCurbsAndDefaults) {
    Maker m;
    m.pace = {{2, {}}};
    m.fast = {{2, {}}};
    m.Build();
    // Samples are in inches and answers in feet. A segment has eight samples and so seven steps; t
    // = 1/14 is half a step, midway between 120 and 240, and 180 inches are 15 ft.
    m.inOuts[0] = 120;
    m.inOuts[1] = 240;
    // Samples marked as having no data must not make the load fail.
    m.inOuts[15] = PTRACK_NO_DATA;
    m.inner[15] = PTRACK_NO_DATA;
    m.outer[15] = PTRACK_NO_DATA;
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    EXPECT_NEAR(PtkGetLineInOut(PTK_AILINE_PACE, 0, 0, 1.0f / 14), 15.0f, 1e-5);
    // t = 1.0 reads samples 6 and 7 of the segment, at their far end.
    EXPECT_NEAR(PtkGetOutsideAICurbInOut(0, 1.0f), (100 + 6) / 12.0f + 1.0f / 12, 1e-3);
    EXPECT_FLOAT_EQ(PtkGetLineInOut(PTK_AILINE_FAST, 0, 1, 0.3f), 0.0f);
    EXPECT_NEAR(PtkGetInsideAICurbInOutRelativeToLine(PTK_AILINE_FAST, 0, 0, 0.0f), -28.1f, 1e-6);
    EXPECT_NEAR(PtkGetOutsideAICurbInOutRelativeToLine(PTK_AILINE_FAST, 0, 0, 0.5f / 7), 28.05f, 1e-5);
    // The aprons read the curb samples.
    EXPECT_FLOAT_EQ(PtkGetInsideApronInOutRelativeToLine(PTK_AILINE_PACE, 0, 1, 0.4f),
                    PtkGetInsideAICurbInOutRelativeToLine(PTK_AILINE_PACE, 0, 1, 0.4f));
    // t = 0.4 is 2.8 steps, so samples 2 and 3 are blended with 0.8 of the second: 28.0 + 0.1 *
    // 0.8 = 28.08.
    EXPECT_FLOAT_EQ(PtkGetOutsideApronInOutRelativeToLine(PTK_AILINE_FAST, 0, 1, 0.4f),
                    28.0f + 0.1f * (0.4f * 7 - 2));
}

TEST(TrackQuery, SoundSections) {
    Maker m;
    // The fifth count gives the first line three sound nodes; the second line has none and answers
    // the invalid section.
    m.pace = {{3, {0, 0, 0, 0, 3}}, {3, {}}};
    m.Build();
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    // Nodes end at 1, 2, 3 with values 0, 1, 2.
    EXPECT_EQ(PtkGetSoundSection(PTK_AILINE_PACE, 0, 0, 0.5f), 0);
    // A node's end is exclusive: position 1.0 is segment 1 at t = 0 and already belongs to the
    // second node.
    EXPECT_EQ(PtkGetSoundSection(PTK_AILINE_PACE, 0, 1, 0.0f), 1);
    EXPECT_EQ(PtkGetSoundSection(PTK_AILINE_PACE, 0, 2, 0.9f), 2);
    EXPECT_EQ(PtkGetSoundSection(PTK_AILINE_PACE, 0, 2, 1.0f), 0); // none beyond: back to the first
    EXPECT_EQ(PtkGetSoundSection(PTK_AILINE_PACE, 1, 0, 0.5f), PTK_SOUND_SECTION_INVALID);
}

TEST(TrackQuery, PointAtLapPercentageIncludingSegmentZero) {
    Maker m;
    m.pace = {{3, {}}};
    m.Build();
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    Vec3_t p{-1, -1, -1};
    Vec2_t lat{-1, -1};
    // The lap is 300 ft, so 0.1 is 30 ft. The line runs along +x, and the lateral vector points to
    // its right, along -y.
    GetPointOnCurveAtLapPercentage(0.1f, &p, &lat); // 30 ft, in segment 0
    EXPECT_NEAR(p.vx, 30.0f, 1e-4);
    EXPECT_NEAR(lat.vx, 0.0f, 1e-6);
    EXPECT_NEAR(lat.vy, -1.0f, 1e-6);
    GetPointOnCurveAtLapPercentage(0.5f, &p, &lat);
    EXPECT_NEAR(p.vx, 150.0f, 1e-4);
    GetPointOnCurveAtLapPercentage(1.2f, &p, &lat); // past the end: the end
    EXPECT_NEAR(p.vx, 300.0f, 1e-4);
    GetPointOnCurveAtLapPercentage(0.0f, &p, &lat);
    EXPECT_NEAR(p.vx, 0.0f, 1e-4);
}

// On a clockwise track a two-wide grid swaps the slots of each pair, so slot 2 gets position 3 and
// slot 3 gets position 2. One-wide grids and the pace cars keep their order. In the test data a
// grid position's x is its index and a pace position's x is 100 plus its index.
TEST(TrackQuery, InitPositionsOnClockwiseTracks) {
    Maker m;
    m.numIntro = 5;
    m.numPace = 2;
    m.Build();
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    ptrack_car_pos_t p{};
    _trackInfo.bIsClockwise = 1;
    struct Row {
        u32 slot;
        PtkInitPosTypeE type;
        ColumnsWideE columns;
        bool ok;
        f32 x;
    };
    const Row rows[] = {
        {4, PTK_INITPOS_GRID, COLUMNS_WIDE_TWO, true, 4}, // the last of an odd count keeps its own
        {2, PTK_INITPOS_GRID, COLUMNS_WIDE_TWO, true, 3},
        {3, PTK_INITPOS_GRID, COLUMNS_WIDE_TWO, true, 2},
        {3, PTK_INITPOS_GRID, COLUMNS_WIDE_ONE, true, 3},
        {0, PTK_INITPOS_PACE, COLUMNS_WIDE_TWO, true, 100},
        {1, PTK_INITPOS_PACE, COLUMNS_WIDE_TWO, true, 101},
        {5, PTK_INITPOS_GRID, COLUMNS_WIDE_TWO, false, 0},
        {2, PTK_INITPOS_PACE, COLUMNS_WIDE_TWO, false, 0},
    };
    for (const Row& r : rows) {
        // A refused slot must leave the output alone, which the -7 shows.
        p.Pos.vx = -7;
        EXPECT_EQ(PtkGetInitPos(r.slot, r.type, r.columns, &p), r.ok) << r.slot;
        EXPECT_FLOAT_EQ(p.Pos.vx, r.ok ? r.x : -7) << r.slot;
    }
    // The direction is a global, so this also puts it back for the tests that follow. Without it
    // slot 2 keeps its own position.
    _trackInfo.bIsClockwise = 0;
    EXPECT_TRUE(PtkGetInitPos(2, PTK_INITPOS_GRID, COLUMNS_WIDE_TWO, &p));
    EXPECT_FLOAT_EQ(p.Pos.vx, 2);
}

// These answers need no loaded track. The outputs start with other values (9s, PolyType 5) so that
// each write can be seen.
TEST(TrackQuery, FixedAnswers) {
    f32 info[6] = {9, 9, 9, 9, 9, 9};
    PTrackLoc_t loc{};
    loc.PolyType = 5;
    Vec3_t pt{1, 2, 3}, n{};
    PtkGetSurfaceInfo(&pt, &loc, info, 0);
    EXPECT_EQ(info[2], 1.0f);
    EXPECT_EQ(info[4], 1.0f);
    s32 six;
    // This element of the float array holds an integer's bits; memcpy reads them without
    // converting the value or breaking the aliasing rules.
    std::memcpy(&six, &info[5], 4);
    EXPECT_EQ(six, 2);
    PtkGetNormal(&loc, &n);
    EXPECT_EQ(n.vz, 1.0f);
    PtkPointLoc(&pt, &loc);
    EXPECT_EQ(loc.PolyType, 0u);
    EXPECT_EQ(PtkGetSurfType(&loc), PTK_SURF_ASPHALT);
    PtkTrackSectionInfo_t s{};
    PtkGetTrackSectionInfo(&loc, &s);
    EXPECT_EQ(s.nextSection, PTK_TRACK_SECTION_STRAIGHTAWAY);
    EXPECT_EQ(s.fDistToNext, 1.0f);
    EXPECT_EQ(PtkIsSliceVisible(nullptr), PTK_VISTYPE_FULL);
    Vec3_t q{3, 4, 10};
    // The plane is z = 2. The point at z = 10 lies 8 above it and moves down along the normal.
    const Vec4_t plane{0, 0, 1, -2};
    PtkProjectPointToPlane(&q, &plane);
    EXPECT_FLOAT_EQ(q.vz, 2.0f);
}

// ---------------------------------------------------------------------------

namespace {
// Builds a position on a line: the segment within it and the parameter t from 0 to 1 along that
// segment.
LineLocId_t Loc(PtkAILineT type, u32 line, u32 seg, f32 t) {
    LineLocId_t l{};
    l.segId.lineId.eLineType = type;
    l.segId.lineId.uLineIndex = line;
    l.segId.uSegIndex = seg;
    l.fT = t;
    return l;
}
} // namespace

TEST(LineTravel, AcrossEveryBoundaryOfOpenAndClosedLines) {
    Maker m;
    m.pace = {{5, {}}};
    m.fast = {{4, {}}};
    m.Build();
    // The five pace segments use lap positions 0 to 5 and the four fast ones 6 to 10, so index 10
    // is the end of the fast line. With 0 there it meets its own start.
    m.lapPos[10] = 0.0f; // the fast line is closed
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    EXPECT_FALSE(PtkLineLoops(PTK_AILINE_PACE, 0));
    EXPECT_TRUE(PtkLineLoops(PTK_AILINE_FAST, 0));
    for (PtkAILineT type : {PTK_AILINE_PACE, PTK_AILINE_FAST}) {
        const u32 n = PtkGetNumLineSegs(type, 0);
        const bool loops = type == PTK_AILINE_FAST;
        for (u32 seg = 0; seg < n; ++seg) {
            LineLocId_t to;
            f32 clamped;
            // With 100 ft segments, 50 ft on from 0.75 is 0.25 in the next segment, and the
            // backward case mirrors it. The open line's two ends are left out here because the
            // travel is cut short there.
            const LineLocId_t from = Loc(type, 0, seg, 0.75f);
            if (seg + 1 < n || loops) {
                LineTravel(&from, 50.0f, &to, &clamped);
                EXPECT_EQ(to.segId.uSegIndex, (seg + 1) % n) << type << " " << seg;
                EXPECT_NEAR(to.fT, 0.25f, 1e-3);
                EXPECT_EQ(clamped, 50.0f);
            }
            const LineLocId_t back = Loc(type, 0, seg, 0.25f);
            if (seg > 0 || loops) {
                LineTravel(&back, -50.0f, &to, &clamped);
                // Adding n first keeps the unsigned index from going below zero: segment 0 of 4
                // gives 3.
                EXPECT_EQ(to.segId.uSegIndex, (seg + n - 1) % n) << type << " " << seg;
                EXPECT_NEAR(to.fT, 0.75f, 1e-3);
                EXPECT_EQ(clamped, -50.0f);
            }
        }
    }
}

TEST(LineTravel, EdgesOfTheLine) {
    Maker m;
    m.pace = {{5, {}}};
    m.fast = {{4, {}}};
    m.Build();
    m.lapPos[10] = 0.0f;
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    LineLocId_t to;
    f32 clamped;
    // 0 ft from the end of segment 2 is the start of segment 3.
    LineLocId_t from = Loc(PTK_AILINE_PACE, 0, 2, 1.0f);
    LineTravel(&from, 0.0f, &to, &clamped);
    EXPECT_EQ(to.segId.uSegIndex, 3u);
    EXPECT_EQ(to.fT, 0.0f);
    // Open line: past the end, and back past the start.
    from = Loc(PTK_AILINE_PACE, 0, 3, 0.5f);
    LineTravel(&from, 1000.0f, &to, &clamped);
    EXPECT_EQ(to.segId.uSegIndex, 4u);
    EXPECT_EQ(to.fT, 1.0f);
    EXPECT_FLOAT_EQ(clamped, 150.0f);
    LineTravel(&from, -1000.0f, &to, &clamped);
    EXPECT_EQ(to.segId.uSegIndex, 0u);
    EXPECT_EQ(to.fT, 0.0f);
    EXPECT_FLOAT_EQ(clamped, -350.0f);
    // Closed line: from the last segment on into segment 0 and back; whole
    // laps and huge distances end where they should.
    from = Loc(PTK_AILINE_FAST, 0, 3, 0.5f);
    LineTravel(&from, 120.0f, &to, &clamped);
    EXPECT_EQ(to.segId.uSegIndex, 0u);
    EXPECT_NEAR(to.fT, 0.7f, 1e-3);
    from = Loc(PTK_AILINE_FAST, 0, 0, 0.5f);
    LineTravel(&from, -120.0f, &to, &clamped);
    EXPECT_EQ(to.segId.uSegIndex, 3u);
    EXPECT_NEAR(to.fT, 0.3f, 1e-3);
    // A float this large has no precision left for a place on the lap, so only a valid segment and
    // parameter are asked for.
    LineTravel(&from, 1e30f, &to, &clamped);
    EXPECT_LT(to.segId.uSegIndex, 4u);
    EXPECT_GE(to.fT, 0.0f);
    EXPECT_LE(to.fT, 1.0f);
    // A distance that is not a number leaves the position where it started.
    LineTravel(&from, NAN, &to, &clamped);
    EXPECT_EQ(to.segId.uSegIndex, 0u);
    EXPECT_EQ(to.fT, 0.5f);
    // A short hop within a segment moves the parameter the right way.
    from = Loc(PTK_AILINE_PACE, 0, 1, 0.5f);
    // 0.01 ft is a ten-thousandth of the segment. The strict comparisons demand a real move,
    // however small.
    LineTravel(&from, 0.01f, &to, &clamped);
    EXPECT_GT(to.fT, 0.5f);
    LineTravel(&from, -0.01f, &to, &clamped);
    EXPECT_LT(to.fT, 0.5f);
}

// Segment lengths far below the stored lap (totals that do not add up, which
// the reader refuses in a file, set here in the decoded track) cannot reduce
// the distance left: the walk stops after one lap instead of running on,
// both ways.
TEST(LineTravel, LengthsThatDoNotAddUpEndTheWalk) {
    Maker m;
    m.pace = {{2, {}}};
    m.closed = true;
    m.Build();
    // The coefficients come in threes per segment, the last one multiplying t, so each segment's
    // length function agrees with its tiny length. Only the totals disagree, and the reader has to
    // refuse them.
    m.segLens = {1e-10f, 1e-10f};
    m.coeffs = {0, 0, 1e-10f, 0, 0, 1e-10f};
    m.totals = {100.0f, 200.0f};
    EXPECT_FALSE(Loaded(m.Bytes()).ok);
    m.totals = {1e-10f, 2e-10f};
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    // The totals are running sums, so the stored lap is 200 ft. The 150 ft asked for below is less
    // than that, while each segment passed takes off almost nothing.
    t->pTotalLens[0] = 100.0f;
    t->pTotalLens[1] = 200.0f;
    LineLocId_t to;
    f32 clamped;
    for (f32 d : {150.0f, -150.0f}) {
        const LineLocId_t from = Loc(PTK_AILINE_PACE, 0, 0, 0.5f);
        LineTravel(&from, d, &to, &clamped);
        EXPECT_LT(to.segId.uSegIndex, 2u);
        EXPECT_GE(to.fT, 0.0f);
        EXPECT_LE(to.fT, 1.0f);
    }
}

TEST(LineTravel, BezTravelStopsWithinATenthOfAFoot) {
    Maker m;
    m.pace = {{1, {}}};
    m.Build();
    // A slow start: L(t) = 100 t^2.
    m.coeffs = {0, 100, 0};
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    LineSegId_t seg{};
    seg.lineId.eLineType = PTK_AILINE_PACE;
    const f32 at = BezTravel(&seg, 25.0f);
    EXPECT_NEAR(100.0f * at * at, 25.0f, 0.1f);
    EXPECT_EQ(BezTravel(&seg, 0.0f), 0.0f);
}

TEST(LineTravel, YawAndVectors) {
    const Vec3_t alongX[3] = {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}};
    const Vec3_t alongY[3] = {{0, 0, 0}, {0, 5, 0}, {0, 10, 0}};
    Vec2_t lat;
    // Yaw is 0 along +y and negative towards +x; a quarter turn is 0x400000 units, so a full turn
    // is 0x1000000.
    EXPECT_NEAR(BezGetYaw(alongX, 0.5f), -0x400000, 2); // integer arctangent
    BezGetLateralVector(alongX, 0.5f, &lat);
    EXPECT_NEAR(lat.vx, 0.0f, 1e-6);
    EXPECT_NEAR(lat.vy, -1.0f, 1e-6);
    EXPECT_NEAR(BezGetYaw(alongY, 0.5f), 0, 2);
    BezGetLateralVector(alongY, 0.5f, &lat);
    EXPECT_NEAR(lat.vx, 1.0f, 1e-6);
    EXPECT_NEAR(lat.vy, 0.0f, 1e-6);
    // First two points together: at t = 0 the yaw comes from P2 - P1.
    const Vec3_t kink[3] = {{0, 0, 0}, {0, 0, 0}, {0, 10, 0}};
    EXPECT_NEAR(BezGetYaw(kink, 0.0f), 0, 2);
    BezGetLateralVector(kink, 0.0f, &lat);
    EXPECT_NEAR(lat.vx, 1.0f, 1e-6);
    Orient3_t o;
    // The yaw goes into vz, and a level curve has no tilt in vy.
    BezGetOrient(alongY, 0.5f, &o);
    EXPECT_NEAR(o.vz, 0, 2);
    EXPECT_EQ(o.vy, 0);
    // A point: no direction at all.
    const Vec3_t dot[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    // With no direction to measure, the answers are those of a line along +y: yaw 0 and lateral
    // (1, 0).
    EXPECT_EQ(BezGetYaw(dot, 0.3f), 0);
    BezGetLateralVector(dot, 0.3f, &lat);
    EXPECT_EQ(lat.vx, 1.0f);
    EXPECT_EQ(lat.vy, 0.0f);
    Maker m;
    m.pace = {{1, {}}};
    m.Build();
    // Puts all three points of the segment in one place, so the line functions meet the same case
    // through a loaded track and must fall back to forward (0, 1) and lateral (1, 0).
    m.cvs = {dot[0], dot[1], dot[2]};
    Loaded t(m.Bytes());
    ASSERT_TRUE(t.ok) << t.why;
    const LineLocId_t at = Loc(PTK_AILINE_PACE, 0, 0, 0.3f);
    s32 yaw;
    Vec2_t fwd;
    LineGetYawAndVectors(&at, &yaw, &fwd, &lat);
    EXPECT_EQ(fwd.vx, 0.0f);
    EXPECT_EQ(fwd.vy, 1.0f);
    EXPECT_EQ(lat.vx, 1.0f);
    EXPECT_EQ(lat.vy, 0.0f);
    Vec3_t pos;
    LineGetPos(&at, &pos);
    EXPECT_EQ(pos.vx, 1.0f);
}

// mktrack's tracks through the game's reader: every value back, the same
// bytes written again, the arc-length fit within its bound, and the lines'
// shape (closed, start in a straight, grid behind the line).
#include <gtest/gtest.h>

#include <cmath>

#include "track_fixture.h"

using tracktest::Loaded;

namespace {

struct Shape {
    const char* name;
    std::vector<std::string> args;
    f32 straightAhead; // ft of front straight from the line to the first turn
};

const Shape kShapes[] = {
    {"flat oval", {"--oval"}, 700.0f},
    {"banked clockwise oval", {"--oval", "--bank", "24", "--clockwise", "--lights", "--shadow"}, 700.0f},
    {"short oval", {"--oval", "--straight", "400", "--radius", "250", "--width", "50"}, 100.0f},
    {"road", {"--road", "0,0,150 3000,0,200 3000,2000,150 1500,800,200 0,2000,150"}, 2350.0f},
    {"road reversed",
     {"--road", "0,0,150 3000,0,200 3000,2000,150 1500,800,200 0,2000,150", "--clockwise"},
     2350.0f},
};

} // namespace

TEST(Mktrack, ShapesReadBackAndWriteTheSameBytes) {
    for (const Shape& s : kShapes) {
        mktrack::Options o;
        std::string dir, why;
        ASSERT_TRUE(mktrack::ParseOptions(s.args, &o, &dir, &why)) << s.name << ": " << why;
        mktrack::Track t;
        ASSERT_TRUE(mktrack::Build(o, &t, &why)) << s.name << ": " << why;
        EXPECT_LT(t.fitErrorBound, 0.01f) << s.name;
        Loaded l(t.entry);
        ASSERT_TRUE(l.ok) << s.name << ": " << l.why;
        EXPECT_EQ(mktrack::Encode(l.d.hdr), t.entry) << s.name;
        EXPECT_EQ(PtkGetNumLines(PTK_AILINE_PACE), 1u);
        EXPECT_EQ(PtkGetNumLines(PTK_AILINE_FAST), 6u);
        EXPECT_EQ(l->NumIntroPos, 12u);
        EXPECT_EQ(l->NumPaceIntroPos, 1u);
        EXPECT_EQ(l->pShadowChunk != 0, o.shadow);
        EXPECT_EQ(l->NumLights != 0, o.lights);
        for (u32 line = 0; line < 7; ++line) {
            const PtkAILineT type = line == 0 ? PTK_AILINE_PACE : PTK_AILINE_FAST;
            const u32 idx = line == 0 ? 0 : line - 1;
            EXPECT_TRUE(PtkLineLoops(type, idx));
            const ptrack_AI_table_t* a = PtkGetLine(type, idx);
            EXPECT_EQ(a->pCVs[0].vx, a->pCVs[a->NumCVs - 1].vx);
            EXPECT_EQ(a->pCVs[0].vy, a->pCVs[a->NumCVs - 1].vy);
            // Every segment's fit reaches its length at t = 1.
            for (u32 i = 0; i < a->NumSegs; ++i)
                EXPECT_NEAR(PtkGetSegArcLength(a, i, 1.0f), a->pSegLens[i], 1e-3f * a->pSegLens[i]);
            EXPECT_GT(a->NumAINodes[PTRACK_SOUND_NODE_LIST], 0u);
        }
        // Start/finish 300 ft into a straight; the grid behind it, 25 ft apart.
        EXPECT_EQ(PtkGetSoundSection(PTK_AILINE_PACE, 0, 0, 0.0f), PTK_SOUND_SECTION_FRONTSTRETCH);
        for (u32 i = 0; i < 12; ++i) {
            const f32 lap = mktrack::LapPositionOfPoint(l.d.hdr, l->pCarIntroPos[i].Pos);
            EXPECT_GT(lap, 0.5f) << s.name << " slot " << i;
            const f32 behind = (1.0f - lap) * PtkGetTrackLength();
            EXPECT_NEAR(behind, 10.0f + 25.0f * i, 0.5f) << s.name << " slot " << i;
        }
        EXPECT_LT(mktrack::LapPositionOfPoint(l.d.hdr, l->pPaceIntroPos[0].Pos), 0.1f);
        // Either way round, the field starts with the rest of that straight
        // ahead of it, not just short of the first turn.
        const ptrack_AI_table_t* pace = PtkGetLine(PTK_AILINE_PACE, 0);
        f64 ahead = 0, total = 0;
        bool inFront = true;
        for (u32 i = 0; i < pace->NumSegs; ++i) {
            inFront =
                inFront && PtkGetSoundSection(PTK_AILINE_PACE, 0, i, 0.5f) == PTK_SOUND_SECTION_FRONTSTRETCH;
            if (inFront) ahead += pace->pSegLens[i];
            total += pace->pSegLens[i];
        }
        EXPECT_NEAR(ahead / total * PtkGetTrackLength(), s.straightAhead, 1.0) << s.name;
        // The reversed track reads too, and its reference runs the other way.
        Loaded r(t.entry, true);
        ASSERT_TRUE(r.ok) << r.why;
        EXPECT_TRUE(PtkLineLoops(PTK_AILINE_PACE, 0));
        EXPECT_NEAR(PtkGetTrackLength(), t.referenceLength, 0.01f);
    }
}

TEST(Mktrack, RefusesShapesItCannotMake) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--oval", "--straight", "100"},
        {"--oval", "--width", "nan"},
        {"--oval", "--bank", "80"},
        {"--road", "0,0,100 1000,0,100"},
        {"--road", "0,0,100 1000,0,100 1000,1000"},
        {"--road", "0,0,400 500,0,400 500,500,400"},
        {"--road", "0,0,100 3000,0,100 0,10,100"},
        {"--oval", "--frobnicate"},
        // Turns a car cannot follow at top speed.
        {"--oval", "--radius", "120"},
        {"--road", "0,0,150 3000,0,130 3000,2000,150 0,2000,150"},
    };
    for (const auto& args : bad) {
        mktrack::Options o;
        std::string dir, why;
        mktrack::Track t;
        const bool ok = mktrack::ParseOptions(args, &o, &dir, &why) && mktrack::Build(o, &t, &why);
        EXPECT_FALSE(ok) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(why.empty());
    }
}

TEST(Mktrack, RacingLineAndEdgesACarCanRace) {
    EXPECT_NEAR(mktrack::MinRacingRadius(), 141.95, 0.01);
    mktrack::Options o;
    std::string dir, why;
    ASSERT_TRUE(mktrack::ParseOptions({"--oval", "--radius", "150", "--bank", "20"}, &o, &dir, &why)) << why;
    mktrack::Track t;
    ASSERT_TRUE(mktrack::Build(o, &t, &why)) << why;
    // Walls on both sides of every segment; take either away and the edge is
    // refused.
    Loaded l(t.entry);
    ASSERT_TRUE(l.ok) << l.why;
    const ptrack_AI_table_t* ref = PtkGetLine(PTK_AILINE_PACE, 0);
    EXPECT_TRUE(mktrack::EdgesHeld(t.soup, ref->pCVs, ref->NumSegs, o.width, &why)) << why;
    for (const f32 side : {-1.0f, 1.0f}) {
        std::vector<mktrack::Triangle> cut;
        for (const mktrack::Triangle& tri : t.soup) {
            // Physics x is game x: the walls of the right half of the oval go.
            const bool wall = tri.surface == SURFACE_TYPE_WALL;
            if (!(wall && tri.v[0].vx * side > 0)) cut.push_back(tri);
        }
        why.clear();
        EXPECT_FALSE(mktrack::EdgesHeld(cut, ref->pCVs, ref->NumSegs, o.width, &why));
        EXPECT_NE(why.find("no wall"), std::string::npos) << why;
    }
    // The death plane lies under everything.
    u32 death = 0;
    for (const mktrack::Triangle& tri : t.soup)
        death += tri.surface == SURFACE_TYPE_DEATH;
    EXPECT_EQ(death, 2u);
}

// A course that runs counter-clockwise although its one large right-hand
// bend outweighs its tight left ones in a sum of segment cross products: the
// signed area gives its direction.
// A car carried along a line finds its ground with a query from the line
// point down, which passes through a surface it starts on: every line lies
// over the road, through the banking's rise too, and a line on the road or
// over a hole in it is refused.
TEST(Mktrack, EveryLineLiesOverTheRoad) {
    mktrack::Options o;
    std::string dir, why;
    ASSERT_TRUE(mktrack::ParseOptions(
        {"--oval", "--straight", "3000", "--radius", "1000", "--width", "70", "--bank", "31"}, &o, &dir,
        &why))
        << why;
    mktrack::Track t;
    ASSERT_TRUE(mktrack::Build(o, &t, &why)) << why;
    Loaded l(t.entry);
    ASSERT_TRUE(l.ok) << l.why;
    const u32 lines = PtkGetNumLines(PTK_AILINE_PACE) + PtkGetNumLines(PTK_AILINE_FAST);
    auto line = [](u32 k) {
        return k == 0 ? PtkGetLine(PTK_AILINE_PACE, 0) : PtkGetLine(PTK_AILINE_FAST, k - 1);
    };
    for (u32 k = 0; k < lines; ++k) {
        const ptrack_AI_table_t* a = line(k);
        EXPECT_TRUE(mktrack::LineOverRoad(t.soup, a->pCVs, a->NumSegs, k, &why)) << why;
    }
    const ptrack_AI_table_t* ref = line(0);
    std::vector<Vec3_t> onRoad(ref->pCVs, ref->pCVs + ref->NumCVs);
    for (Vec3_t& v : onRoad)
        v.vz -= 1.0f;
    // The road under the middle of the first segment, gone.
    std::vector<mktrack::Triangle> holed;
    const Vec3_t& c1 = ref->pCVs[1];
    for (const mktrack::Triangle& tri : t.soup) {
        const bool road = tri.surface == SURFACE_TYPE_ROAD || tri.surface == SURFACE_TYPE_BOOST;
        const f32 x = tri.v[0].vx / 0.3048f, y = -tri.v[0].vz / 0.3048f;
        if (!(road && std::hypot(x - c1.vx, y - c1.vy) < 100.0f)) holed.push_back(tri);
    }
    const struct {
        const char* name;
        const std::vector<mktrack::Triangle>* soup;
        const Vec3_t* cvs;
    } bad[] = {{"line on the road", &t.soup, onRoad.data()}, {"road with a hole", &holed, ref->pCVs}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        why.clear();
        EXPECT_FALSE(mktrack::LineOverRoad(*c.soup, c.cvs, ref->NumSegs, 0, &why));
        EXPECT_NE(why.find("not the road"), std::string::npos) << why;
    }
}

TEST(Mktrack, DirectionOfANonConvexCourse) {
    for (const bool clockwise : {false, true}) {
        mktrack::Options o;
        std::string dir, why;
        std::vector<std::string> args = {"--road",
                                         "0,0,150 3000,0,150 3000,3000,150 1500,1400,1200 0,3000,150"};
        if (clockwise) args.push_back("--clockwise");
        ASSERT_TRUE(mktrack::ParseOptions(args, &o, &dir, &why)) << why;
        mktrack::Track t;
        ASSERT_TRUE(mktrack::Build(o, &t, &why)) << why;
        Loaded l(t.entry);
        ASSERT_TRUE(l.ok) << l.why;
        const ptrack_AI_table_t* ref = PtkGetLine(PTK_AILINE_PACE, 0);
        f64 crosses = 0;
        for (u32 k = 0; k < ref->NumSegs; ++k) {
            const Vec3_t* c = &ref->pCVs[2 * k];
            crosses +=
                f64(c[1].vx - c[0].vx) * (c[2].vy - c[1].vy) - f64(c[1].vy - c[0].vy) * (c[2].vx - c[1].vx);
        }
        EXPECT_EQ(crosses > 0, clockwise) << "the cross-product sum misreads this course";
        EXPECT_EQ(mktrack::SignedArea(ref) > 0, !clockwise);
        const std::string info = mktrack::Info(l.d.hdr);
        const size_t at = info.find("pace line 0:");
        const std::string line = info.substr(at, info.find('\n', at) - at);
        EXPECT_NE(line.find(clockwise ? "turns right (clockwise)" : "turns left (counter-clockwise)"),
                  std::string::npos)
            << line;
    }
}

// Seeded damage to a written track: whatever the checks accept decodes,
// reverses and answers queries and travel inside its own arrays (ASan
// watches), and what they refuse leaves nothing.
TEST(Mktrack, DamagedEntriesNeverReadOutside) {
    mktrack::Options o;
    std::string dir, why;
    ASSERT_TRUE(mktrack::ParseOptions(
        {"--oval", "--straight", "400", "--radius", "200", "--width", "40", "--lights"}, &o, &dir, &why))
        << why;
    mktrack::Track t;
    ASSERT_TRUE(mktrack::Build(o, &t, &why)) << why;
    u32 seed = 12345;
    auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
    s32 accepted = 0;
    for (s32 round = 0; round < 3000; ++round) {
        std::vector<u8> b = t.entry;
        const s32 flips = 1 + s32(next() % 4);
        for (s32 k = 0; k < flips; ++k)
            b[next() % b.size()] ^= u8(1u << (next() % 8));
        if (round % 7 == 0) b.resize(next() % b.size());
        for (bool reverse : {false, true}) {
            Loaded l(b, reverse);
            if (!l.ok) continue;
            ++accepted;
            const u32 lines = PtkGetNumLines(PTK_AILINE_TOTALTYPES);
            for (u32 i = 0; i < lines; ++i) {
                const PtkAILineT type = i < l->NumAICurves[0] ? PTK_AILINE_PACE : PTK_AILINE_FAST;
                const u32 idx = type == PTK_AILINE_PACE ? i : i - l->NumAICurves[0];
                const u32 n = PtkGetNumLineSegs(type, idx);
                const u32 seg = next() % n;
                const f32 tt = f32(next() % 1001) / 1000.0f;
                (void)PtkGetLineInOut(type, idx, seg, tt);
                (void)PtkGetInsideAICurbInOutRelativeToLine(type, idx, seg, tt);
                (void)PtkGetOutsideAICurbInOutRelativeToLine(type, idx, seg, tt);
                (void)PtkGetSoundSection(type, idx, seg, tt);
                (void)PtkGetLengthToEnd(type, idx, seg, tt);
                LineLocId_t from{}, to{};
                from.segId.lineId.eLineType = type;
                from.segId.lineId.uLineIndex = idx;
                from.segId.uSegIndex = seg;
                from.fT = tt;
                f32 clamped;
                LineTravel(&from, f32(s32(next() % 20001) - 10000), &to, &clamped);
                EXPECT_LT(to.segId.uSegIndex, n);
                Vec2_t lat;
                LineGetLateralVector(&to, &lat);
            }
            (void)PtkGetLapPos(PTK_AILINE_PACE, 0, 0.5f);
            Vec3_t p;
            Vec2_t lat;
            GetPointOnCurveAtLapPercentage(0.3f, &p, &lat);
            ptrack_car_pos_t pos;
            EXPECT_TRUE(PtkGetInitPos(0, PTK_INITPOS_GRID, COLUMNS_WIDE_TWO, &pos));
            EXPECT_TRUE(PtkGetInitPos(0, PTK_INITPOS_PACE, COLUMNS_WIDE_TWO, &pos));
        }
    }
    EXPECT_GT(accepted, 100);
}

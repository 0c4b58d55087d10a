// Loading the physical track from the built disc into the physics doubles,
// the starting grid it generates, and the queries that reach the race
// monitor, the AI and the physics world.
#include "../game/sampledb.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Resource.h"
#include "cars/car.h"
#include "mkdisclib.h"
#include "mktracklib.h"
#include "physics/PhysicsManager.h"
#include "qkmeshlib.h"
#include "race/EventManager.h"
#include "racedoubles.h"
#include "racemon/racemon.h"
#include "terflib.h"
#include "track_fixture.h"
#include "trackdoubles.h"

namespace {

// The single event manager of these tests; it becomes visible to the game code only once SetEvent
// installs it.
EventManager s_events;

// Must run before the track is loaded or the grid generated, as both depend on the direction of
// the event.
void SetEvent(EventTypeE type) {
    s_events.mEventType = type;
    EventManager::sEventManagerInstance = &s_events;
}

// A soup of mktrack's (physics metres) in the game frame.
std::vector<TrackDoubleTriangle> GameSoup(const std::vector<mktrack::Triangle>& soup) {
    std::vector<TrackDoubleTriangle> out;
    for (const mktrack::Triangle& t : soup) {
        TrackDoubleTriangle g;
        // Metres become feet and the axes turn from y up to z up: physics (3.048, 0.3048, -6.096)
        // becomes (10, 20, 1). The minus sign keeps the triangles from being mirrored.
        for (int k = 0; k < 3; ++k)
            g.v[k] = Vec3_t{t.v[k].vx / 0.3048f, -t.v[k].vz / 0.3048f, t.v[k].vy / 0.3048f};
        g.surfaceId = t.surface;
        out.push_back(g);
    }
    return out;
}

// The collision archive's own triangles in the game frame.
std::vector<TrackDoubleTriangle> ArchiveSoup(const std::vector<u8>& archive) {
    qkmesh::CookedMesh cooked;
    std::string why;
    EXPECT_TRUE(qkmesh::ReadArchive(archive, cooked, why)) << why;
    std::vector<mktrack::Triangle> soup;
    // The triangles are copied to mktrack's type first, so that the change of frame is done in
    // GameSoup alone.
    for (const qkmesh::Triangle& t : qkmesh::Decode(cooked)) {
        mktrack::Triangle m;
        for (int k = 0; k < 3; ++k)
            m.v[k] = Vec3_t{t.v[k].x, t.v[k].y, t.v[k].z};
        m.surface = t.surface;
        soup.push_back(m);
    }
    return GameSoup(soup);
}

mktrack::Track Oval(const std::string& args) {
    mktrack::Options o;
    std::string dir, why;
    std::vector<std::string> words;
    size_t at = 0;
    // Splits at single spaces, so "--oval --bank 20" gives three words. At the last word find
    // returns npos, substr then takes the rest, and at is set to the end to stop the loop.
    while (at < args.size()) {
        const size_t end = args.find(' ', at);
        words.push_back(args.substr(at, end - at));
        at = end == std::string::npos ? args.size() : end + 1;
    }
    mktrack::Track t;
    // Build runs only if the options parse, and why then holds the message of whichever step
    // failed.
    EXPECT_TRUE(mktrack::ParseOptions(words, &o, &dir, &why) && mktrack::Build(o, &t, &why)) << why;
    return t;
}

// The reference line's nearest point to p: its in-out (right of travel) and
// lap position.
AILine_t Nearest(const Vec3_t& p) {
    AILine_t line{};
    const Vec4_t q{p.vx, p.vy, p.vz, 0.0f};
    AILineCalcNearestPoint(-1, PTK_AILINE_PACE, 0, &line, &q);
    return line;
}

// Distance in the ground plane, in feet and not squared; height is left out so that banking does
// not disturb the spacing checks.
f32 Dist2(const Vec3_t& a, const Vec3_t& b) {
    return std::hypot(a.vx - b.vx, a.vy - b.vy);
}

// The doubles keep their state in globals, so both are reset before each test. A forward race is
// the default event, and a test that needs another sets it itself.
class TrackGrid : public ::testing::Test {
  protected:
    void SetUp() override {
        RaceDoublesReset();
        TrackDoublesReset();
        SetEvent(EVENTTYPE_RACE);
    }
    void TearDown() override { EventManager::sEventManagerInstance = nullptr; }
};

} // namespace

TEST_F(TrackGrid, RaceGridIsAStaggeredFileOnTheGround) {
    mktrack::Track t = Oval("--oval --straight 1000 --radius 400 --width 60 --bank 20");
    tracktest::Loaded l(t.entry);
    ASSERT_TRUE(l.ok) << l.why;
    // The soup is what the height probes hit, so it must be in place before the grid is generated.
    TD().soup = GameSoup(t.soup);
    // Rewrites the slots of the decoded track in place.
    _PTrackGenerateStartingGridPositions(l.d.hdr);
    const ptrack_car_pos_t* g = l->pCarIntroPos;
    for (u32 i = 0; i < 12; ++i) {
        const AILine_t n = Nearest(g[i].Pos);
        EXPECT_NEAR(n.inOut, i % 2 == 0 ? -15.0f : 15.0f, 0.01f) << i;
        // Lap position wraps at the line: a point just behind it reads close to 1 and one just
        // past it close to 0. Above 0.5 therefore means behind the line.
        EXPECT_GT(PtkGetLapPos(PTK_AILINE_PACE, n.locId.segId.uSegIndex, n.locId.fT), 0.5f) << i;
        if (i > 0) {
            // Neighbours are 25 ft apart along the track and 30 ft across it, from -15 to 15,
            // which is about 39.05 ft.
            EXPECT_NEAR(Dist2(g[i].Pos, g[i - 1].Pos), std::hypot(25.0f, 30.0f), 0.01f) << i;
        }
        EXPECT_NEAR(g[i].Pos.vz, 0.0f, 0.01f) << i; // the front straight is flat
        // The car's sideways axis follows the line's lateral vector in plan, with no tilt.
        EXPECT_NEAR(g[i].OrientX.vx, n.latVec.vx, 1e-4f);
        EXPECT_NEAR(g[i].OrientX.vy, n.latVec.vy, 1e-4f);
        EXPECT_EQ(g[i].OrientX.vz, 0.0f);
    }
    // Slot 0 stays 10 ft behind the line.
    EXPECT_NEAR(Dist2(g[0].Pos, l->hAICurveArray[0]->pCVs[0]), std::hypot(10.0f, 15.0f), 0.01f);
}

TEST_F(TrackGrid, AMissedProbeKeepsTheStoredHeight) {
    mktrack::Track t = Oval("--oval");
    tracktest::Loaded l(t.entry);
    // A height the generator would not arrive at by itself, so finding it afterwards shows it was
    // kept.
    for (u32 i = 0; i < 12; ++i)
        l->pCarIntroPos[i].Pos.vz = 3.5f;
    _PTrackGenerateStartingGridPositions(l.d.hdr); // no soup: every probe misses
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(l->pCarIntroPos[i].Pos.vz, 3.5f) << i;
    // Shows that probes were really made and missed, not skipped.
    EXPECT_GT(TD().lineQueries, 0u);
}

TEST_F(TrackGrid, AFirstSlotPastTheLineStartsTheRowsBehindIt) {
    mktrack::Track t = Oval("--oval");
    tracktest::Loaded l(t.entry);
    TD().soup = GameSoup(t.soup);
    const Vec3_t cv0 = l->hAICurveArray[0]->pCVs[0];
    // Slot 0 is the anchor for the other rows, and here it lies on the wrong side of the line.
    l->pCarIntroPos[0].Pos.vx = cv0.vx + 20.0f; // 20 ft past the line, down the straight
    _PTrackGenerateStartingGridPositions(l.d.hdr);
    const AILine_t n = Nearest(l->pCarIntroPos[0].Pos);
    EXPECT_GT(PtkGetLapPos(PTK_AILINE_PACE, n.locId.segId.uSegIndex, n.locId.fT), 0.5f);
    // Slot 0 ends up one row spacing, 25 ft, behind the line and keeps its 15 ft to the side.
    EXPECT_NEAR(Dist2(l->pCarIntroPos[0].Pos, cv0), std::hypot(25.0f, 15.0f), 0.01f);
}

TEST_F(TrackGrid, ReverseEventsReflectTheFirstSlotThroughTheLine) {
    mktrack::Track t = Oval("--oval");
    SetEvent(EVENTTYPE_RACE_REVERSE);
    // The reverse flag turns the decoded data round and the event steers the grid generator. They
    // are independent here, so the two must be set to agree.
    tracktest::Loaded l(t.entry, true);
    TD().soup = GameSoup(t.soup);
    _PTrackGenerateStartingGridPositions(l.d.hdr);
    const Vec3_t cv0 = l->hAICurveArray[0]->pCVs[0];
    for (u32 i = 0; i < 12; ++i) {
        const AILine_t n = Nearest(l->pCarIntroPos[i].Pos);
        EXPECT_GT(PtkGetLapPos(PTK_AILINE_PACE, n.locId.segId.uSegIndex, n.locId.fT), 0.5f) << i;
    }
    // The same 10 ft behind and 15 ft aside as in a forward race, now measured against the
    // reversed direction.
    EXPECT_NEAR(Dist2(l->pCarIntroPos[0].Pos, cv0), std::hypot(10.0f, 15.0f), 0.01f);
}

TEST_F(TrackGrid, AltitudeRaceDistanceReferenceInOutsAndLapPosition) {
    mktrack::Track t = Oval("--oval --bank 20");
    tracktest::Loaded l(t.entry);
    TD().soup = GameSoup(t.soup);
    Vec3_t p{0.0f, -400.0f, 0.0f};
    EXPECT_NEAR(PtkGetAlt(nullptr, &p), 0.0f, 1e-3f);
    Vec3_t off{0.0f, 0.0f, 0.0f}; // the infield: only the death plane, 100 ft below the track
    EXPECT_NEAR(PtkGetAlt(nullptr, &off), -100.0f, 1e-3f);
    // The banked turn rises outward.
    Vec3_t turn{500.0f + 420.0f, 0.0f, 0.0f};
    EXPECT_GT(PtkGetAlt(nullptr, &turn), 1.0f);

    // Zero initialisation puts the car at segment 0, t = 0, so any distance at first comes from
    // the lap number alone.
    AILine_t line{};
    line.locId.segId.lineId = LineId_t{PTK_AILINE_PACE, 0};
    Car_t car{};
    car.carIndex = 2;
    car.ai.pCurLine = &line;
    // The race monitor must be initialised before laps are set, and its values read before
    // RMOShutdown below.
    RMOInit();
    RMOSetLapNum(2, 0);
    EXPECT_EQ(PtkGetCarRaceDistanceTravelled(&car), 0.0f);
    RMOSetLapNum(2, 3);
    // Lap 3 means two laps are complete, so the distance is (3 - 1) track lengths. Lap 0 is held
    // at 0 and does not go negative.
    EXPECT_FLOAT_EQ(PtkGetCarRaceDistanceTravelled(&car), 2.0f * PtkGetTrackLength());
    line.locId.segId.uSegIndex = 1;
    line.locId.fT = 0.5f;
    EXPECT_FLOAT_EQ(PtkGetCarRaceDistanceTravelled(&car),
                    2.0f * PtkGetTrackLength() + PtkGetLengthFromStart(PTK_AILINE_PACE, 0, 1, 0.5f));

    // The curbs in the in-out measure of the car's own line: on a fast line
    // they stand that line's offset from the reference line's.
    line.locId.segId.lineId = LineId_t{PTK_AILINE_FAST, 3};
    // Writes its results to two places, the race monitor entry for the car's index and the car's
    // own ai fields; both are checked.
    PtkGetAIReferenceInOuts(&car);
    const f32 inner = PtkGetInsideAICurbInOutRelativeToLine(PTK_AILINE_FAST, 3, 1, 0.5f),
              outer = PtkGetOutsideAICurbInOutRelativeToLine(PTK_AILINE_FAST, 3, 1, 0.5f);
    const f32 offset = PtkGetLineInOut(PTK_AILINE_FAST, 3, 1, 0.5f);
    // Without a real offset the next two checks would also pass for a query that ignores the line.
    EXPECT_NE(offset, 0.0f);
    EXPECT_NEAR(inner, PtkGetInsideAICurbInOut(1, 0.5f) - offset, 0.1f);
    EXPECT_NEAR(outer, PtkGetOutsideAICurbInOut(1, 0.5f) - offset, 0.1f);
    EXPECT_EQ(RMOGetCarInnerCurbInOut(2), inner);
    EXPECT_EQ(RMOGetCarOuterCurbInOut(2), outer);
    RMOShutdown();
    // Apron and wall take the same value as the curb on their side.
    EXPECT_EQ(car.ai.innerApronInOut, inner);
    EXPECT_EQ(car.ai.insideWallInOut, inner);
    EXPECT_EQ(car.ai.outerApronInOut, outer);
    EXPECT_EQ(car.ai.outsideWallInOut, outer);
    car.ai.pCurLine = nullptr;

    // Lap position of a point 100 ft down the front straight from the line.
    const Vec3_t cv0 = l->hAICurveArray[0]->pCVs[0];
    const Vec4_t q{cv0.vx + 100.0f, cv0.vy + 5.0f, 0.0f, 0.0f};
    // The 5 ft sideways step must not count: only the 100 ft along the line enter the lap
    // position.
    EXPECT_NEAR(TrackGetLapPosition(-1, &q), 100.0f / PtkGetTrackLength(), 1e-4f);

    PtkUpdateSliceVisInfo();
    EXPECT_EQ(RaceDoubleLog().back(), "LLPtkUpdateSliceVisInfo()");
}

// ---------------------------------------------------------------------------

namespace {

// Adds the host layer and sample database that PTrackLoad needs. Teardown goes the other way
// round, unloading the track while database and event manager still exist. A test may have
// unloaded already, so PTrackUnload also runs with nothing loaded.
class TrackLoad : public TrackGrid {
  protected:
    void SetUp() override {
        TrackGrid::SetUp();
        ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
        ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
    }
    void TearDown() override {
        PTrackUnload();
        StopSampleDb();
        TrackGrid::TearDown();
    }
    static void SetTrack(s32 id) {
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'FNIG' set 'DIRT' = \x82\n", id), VDB_ERROR_NONE);
    }
    // Reads the collision archives once and keeps them for later calls, indexed by track id.
    static const std::vector<mkdisc::Bytes>& Collision() {
        static std::vector<mkdisc::Bytes> tracks, collision;
        if (collision.empty()) {
            std::string err;
            EXPECT_TRUE(mkdisc::ReadTracks(DATA_DIR, &tracks, &err, &collision)) << err;
        }
        return collision;
    }
};

} // namespace

TEST_F(TrackLoad, PlayersAbreastAndOnlyTheSlotsThereAre) {
    mktrack::Track t = Oval("--oval");
    // The offsets are the expected in-outs of the player slots, in slot order. Their number is
    // also the number of slots that may be rewritten.
    const struct {
        s32 players;
        u32 slots;
        std::vector<f32> offsets;
    } cases[] = {
        {1, 12, {0.0f}},
        {2, 12, {-8.0f, 8.0f}},
        {3, 12, {0.0f, -16.0f, 16.0f}},
        {4, 12, {-6.0f, 6.0f, -20.0f, 20.0f}},
        {4, 2, {-6.0f, 6.0f}}, // four players on two slots
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.players) + " players, " + std::to_string(c.slots) + " slots");
        tracktest::Loaded l(t.entry);
        // Lowers only the count. The decoded array still holds its original slots, so the one
        // after the last can be read to show it was not touched.
        l->NumIntroPos = c.slots;
        TD().soup = GameSoup(t.soup);
        SetEvent(EVENTTYPE_COLLECTION);
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LPMN' = \x82\n", c.players),
                  VDB_ERROR_NONE);
        // Confirms that the game sees the new player count before the grid depends on it.
        ASSERT_EQ(GameGetNumPlayers(), c.players);
        // Copied before generation, which overwrites slots in place.
        const Vec3_t stored2 = l->pCarIntroPos[c.offsets.size()].Pos;
        _PTrackGenerateStartingGridPositions(l.d.hdr);
        for (size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_NEAR(Nearest(l->pCarIntroPos[i].Pos).inOut, c.offsets[i], 0.01f) << i;
        // The slot after the players keeps its stored position.
        EXPECT_EQ(l->pCarIntroPos[c.offsets.size()].Pos.vx, stored2.vx);
        EXPECT_EQ(l->pCarIntroPos[c.offsets.size()].Pos.vy, stored2.vy);
    }
}

TEST_F(TrackLoad, EverySampleTrackLoadsInBothDirections) {
    for (s32 id = 0; id < 12; ++id) {
        // The probes must hit the same track that is about to load, so the soup is taken from that
        // track's archive.
        TD().soup = ArchiveSoup(Collision()[id]);
        for (EventTypeE type : {EVENTTYPE_RACE, EVENTTYPE_RACE_REVERSE}) {
            SCOPED_TRACE("track " + std::to_string(id) + (type ? " reverse" : ""));
            SetTrack(id);
            SetEvent(type);
            // Empties the call log, so the exact comparison below covers this one load.
            RaceDoublesReset();
            ASSERT_EQ(PTrackLoad(), 1);
            ASSERT_NE(PTrack_pHdr, nullptr);
            // The physics double was handed tk_collision.dat at the track's id.
            EXPECT_EQ(TD().factoryId, id);
            EXPECT_EQ(TD().factoryResourceSize, Collision()[id].size());
            EXPECT_EQ(TD().assembliesInWorld, 1);
            // The whole log is compared, so order counts: the assembly factory comes before the
            // assembly enters the world, and the octree is updated last.
            EXPECT_EQ(RaceDoubleLog(),
                      (std::vector<std::string>{"LLPtkProcessShadow()", "LLPtkInitSliceVis()",
                                                "CreatePhysicsAssemblyFactoryFromResource(" +
                                                    std::to_string(id) + ")",
                                                "AddPhysRep(1)", "UpdateOctree()"}));
            for (u32 i = 0; i < PTrack_pHdr->NumIntroPos; ++i) {
                const Vec3_t& p = PTrack_pHdr->pCarIntroPos[i].Pos;
                const AILine_t n = Nearest(p);
                EXPECT_GT(PtkGetLapPos(PTK_AILINE_PACE, n.locId.segId.uSegIndex, n.locId.fT), 0.5f) << i;
                // On the road of the collision mesh, within 0.01 ft.
                Vec3_t from{p.vx, p.vy, p.vz + 5.0f}, to{p.vx, p.vy, p.vz - 5.0f};
                LineQueryResult r;
                // The result is read only after a hit, so a miss ends the test here. The probe
                // runs from 5 ft above the slot to 5 ft below it.
                ASSERT_TRUE(PhysicsManager::GetInstance()->LineQuery(&from, &to, &r, 0, nullptr, 1, 0, 1))
                    << i;
                EXPECT_NEAR(r.mPosition.vz, p.vz, 0.01f) << i;
                EXPECT_EQ(SurfaceTypeFromSurfaceId(r.mSurfaceId), SURFACE_TYPE_ROAD) << i;
            }
            // Unloading has to clear the header pointer, take the assembly out of the world and
            // close the file, so that the next direction starts from nothing.
            PTrackUnload();
            EXPECT_EQ(PTrack_pHdr, nullptr);
            EXPECT_EQ(TD().assembliesInWorld, 0);
            EXPECT_FALSE(ResIsOpen("tk_phys.dat"));
        }
    }
}

TEST_F(TrackLoad, EachFailureLeavesNothingLoadedOrOpen) {
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"no row for the track", [] { SetTrack(99); }},
        {"no entry at the physical id",
         [] {
             // Arguments fill the placeholders in order: track 2 is given physical id 40, for
             // which the disc has no entry.
             ASSERT_EQ(
                 VDbCompilePerformOp(nullptr, "update 'KCRT' set 'DIPT' = \x82 where 'DIRT' = \x82\n", 40, 2),
                 VDB_ERROR_NONE);
         }},
        {"no factory", [] { TD().factoryFails = true; }},
        {"no assembly", [] { TD().assemblyFails = true; }},
        {"the world refuses the assembly", [] { TD().addFails = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the failure switches set by the previous case.
        TrackDoublesReset();
        SetTrack(2);
        // Undoes the physical id change of the second case, because the database lives on through
        // the whole loop.
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'KCRT' set 'DIPT' = 2 where 'DIRT' = 2\n"),
                  VDB_ERROR_NONE);
        // Comes last, so that the fault is laid over an otherwise loadable track 2 and is the only
        // cause of the failure.
        c.arrange();
        EXPECT_EQ(PTrackLoad(), 0);
        EXPECT_EQ(PTrack_pHdr, nullptr);
        // The later cases fail after earlier steps have succeeded, so these checks show that the
        // finished steps are undone as well.
        EXPECT_EQ(TD().assembliesInWorld, 0);
        EXPECT_FALSE(ResIsOpen("tk_phys.dat"));
    }
}

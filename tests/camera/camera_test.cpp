// The game cameras over the harness's cars on the sample track and the real
// viewport manager over engine viewports: the registry and type changes,
// saved types, follow, offsets and angles, the per-player shake, the chase
// step (tuning, boost, slides, lag, look-back, walls, elevation), the
// scroll shot, the demo director, the hand-held shake and the free-float
// camera.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "V3DbStmt.h"
#include "camera/cameraman.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/inputhandler.h"
#include "items/itemmanager.h"
#include "mathbasic/random.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racedoubles.h"
#include "racemon/harness.h"
#include "racemon/racemon.h"
#include "render/llmotblur.h"
#include "track/ptrack.h"
#include "trackdoubles.h"
#include "vptmanager.h"

// The jitter and blur tests read the alphas from here after a jitter or a processed frame.
extern LLMotBlurParm_t g_LastBlurParm;

namespace {

// Angles divide a full turn into 0x1000000 units. The integer division gives 46603, so 360 * kDeg
// falls 136 units short of a turn, about 0.003 degrees, well inside the tolerances used below.
constexpr s32 kDeg = 0x1000000 / 360;

// Wraps the angle to one turn and returns it in degrees from -180 up to just under 180. For
// example 0xC00000 lies in the upper half, becomes -0x400000 and gives -90.
f32 Deg(s32 a) {
    a &= 0xFFFFFF;
    if (a >= 0x800000) a -= 0x1000000;
    return f32(a) * 360.0f / f32(0x1000000);
}

Vec3_t Pos(CamMain_t* c) {
    Vec3_t p;
    CamMainGetPosition(c, &p);
    return p;
}

class CameraTest : public testing::Test {
  protected:
    void SetUp() override {
        rmh::Options o;
        o.playerIds = {0, 1, 2, 3};
        rmh::Begin({{0.10f, 1, {}}, {0.20f, 1, {}}, {0.30f, 1, {}}, {0.40f, 1, {}}}, o);
        rmh::Frame();
        // The fixed seed makes the shake and the random camera picks repeat from run to run.
        InitRand(1);
        ObjInit(15);
        static const VptInitBlock_t block = {5, 12, 0, 1, 8, {}};
        VptInit(&block);
        VptManagerInit();
        ASSERT_EQ(CamInit(5, CAMTYPE_NUM, CamType_CameraList, 0), 0u);
        // The player count selects the tuning rows and some tests leave it changed, so each test
        // starts again from one local player.
        Players(1);
        for (u8& s : _gmData.bCameraShake)
            s = 1;
        // The cars stand 100 feet apart along x, so a camera's x tells which car it follows: 200
        // means car 2.
        for (s32 i = 0; i < 4; i++) {
            m_entities[i] = std::make_unique<CarEntity>(&cars[i]);
            cars[i].pEntity = m_entities[i].get();
            Put(i, {100.0f * f32(i), 0, 0}, 0);
        }
        // Done last, so that entries logged during set-up cannot show up in a test's expected log.
        TrackDoublesReset();
        RaceDoubleLog().clear();
    }
    void TearDown() override {
        // Cameras go before the viewports they are attached to, and the managers come down only
        // after both.
        for (s32 t = 0; t < VIEWPORT_TYPE_MAX; t++)
            CamGameShutdown(VptManagerVptType(t));
        // The loop variable is a reference, so closing a viewport also empties its slot. A test
        // that closes its own viewport must likewise null the slot, or it would be closed a second
        // time here.
        for (VptViewportHdr_t*& v : m_vpt)
            if (v) {
                VptManagerRemoveViewport(v);
                VptClose(v);
                v = nullptr;
            }
        CamShutdown();
        VptManagerShutdown();
        VptShutdown();
        ObjShutdown();
        DeInitRand();
        for (s32 i = 0; i < 4; i++) {
            // The pointer is cleared before the entity is destroyed, so the car never points at a
            // dead object.
            cars[i].pEntity = nullptr;
            m_entities[i].reset();
        }
        // A failed ASSERT can leave a test in the middle of a pause; the race resumes here so that
        // the pause does not reach the next test.
        if (RaceManagerIsPaused()) RaceManagerResume(0, 0);
        rmh::End();
    }
    // Sets the local player count in the database, from where the camera code takes it to choose
    // chase offsets, view angles and jitter strength.
    static void Players(s8 local) {
        VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LLPN' = \x80\n", local);
    }
    static void SavedType(s32 player, s32 type) {
        VDbCompilePerformOp(nullptr, "update 'SIDC' set 'MACS' = \x82 where 'DILP' = \x82\n", type, player);
    }
    // A car standing at the point, level, nose along the heading (degrees
    // from +y toward -x).
    static void Put(s32 i, Vec3_t p, f32 headingDeg) {
        PhysObj_t& o = *cars[i].pPhysObj;
        const s32 a = s32(headingDeg * kDeg);
        const f32 s = MathSin(a), c = MathCos(a);
        MatMakeUnitMatrix(&o.OrientPos);
        f32* m = o.OrientPos.m;
        // The matrix holds the axes in columns and the position in the fourth one. At heading 90,
        // s is 1 and c is 0, so the forward column (-s, c, 0) becomes (-1, 0, 0) and the nose
        // points toward -x.
        m[0] = c, m[1] = -s, m[4] = s, m[5] = c;
        m[3] = p.vx, m[7] = p.vy, m[11] = p.vz;
        // The copies are written together with the matrix, so position and axes agree whichever of
        // them the camera reads.
        o.ObjPositionCopy = {p.vx, p.vy, p.vz, 1};
        o.ForwardDirCopy = {-s, c, 0, 0};
        o.LateralDirCopy = {c, s, 0, 0};
        o.UpDirCopy = {0, 0, 1, 0};
        o.ang = {0, 0, a & 0xFFFFFF};
        o.linear_velocity = {0, 0, 0, 0};
        cars[i].pPhysics->forwardSpeed = 0.0f;
    }
    // Opens the type's viewport and starts its camera following the car.
    CamMain_t* Start(VptManagerVptType t, s32 car = 0) {
        // The slot is taken by reference, which records the viewport for TearDown.
        VptViewportHdr_t*& v = m_vpt[t];
        v = VptManagerInitViewport(t);
        VptManagerAddViewport(v, t);
        CamGameStart(v, t);
        CamMain_t* c = CamGameGetCamera(t);
        // A negative car leaves the camera following nothing. Otherwise the warp puts it at its
        // destination at once, so tests need not wait for it to settle.
        if (c && car >= 0) {
            CamMainFollow(c, CAMMAIN_FOCUSTYPE_CAR, &cars[car], 0);
            CamMainWarpToDest(c);
        }
        return c;
    }
    std::vector<std::string> LogOf(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : RaceDoubleLog())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    // Owns the entities; the cars hold plain pointers to them between SetUp and TearDown.
    std::unique_ptr<CarEntity> m_entities[4];
    // Indexed by viewport type; null means that no viewport is open.
    VptViewportHdr_t* m_vpt[VIEWPORT_TYPE_MAX] = {};
};

// ---------------------------------------------------------------- core

TEST_F(CameraTest, InactiveSlotsAnswerNothingAndStartShutdownFillAndEmptyThem) {
    EXPECT_EQ(CamGameGetCamera(VIEWPORT_TYPE_FULL), nullptr);
    // An empty slot has no camera to ask, and the answer falls back to the chase type.
    EXPECT_EQ(CamGameGetType(VIEWPORT_TYPE_TOP), CAMERATYPE_CHASE);
    CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_SCROLL); // nothing to change
    CamGameShutdown(VIEWPORT_TYPE_FULL);
    // An empty log shows that neither call on the empty slot reached the blur, shimmer or sound
    // doubles.
    EXPECT_TRUE(RaceDoubleLog().empty());
    CamMain_t* c = Start(VIEWPORT_TYPE_FULL, -1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Type, CAMERATYPE_CHASE);
    EXPECT_EQ(c->PrevType, CAMERATYPE_INVALID);
    EXPECT_EQ(CamGameGetVptType(c), VIEWPORT_TYPE_FULL);
    EXPECT_EQ(VptManagerGetCurrentCamera(m_vpt[VIEWPORT_TYPE_FULL]), &c->BaseCam.Free.CamHeader);
    // 608 / 456 is 1.3333, so the aspect comes to 1.3333 * 1.3333 = 1.7778.
    EXPECT_NEAR(c->BaseCam.Free.CamHeader.Aspect, 1.3333334f * 608.0f / 456.0f, 1e-5f);
    CamGameShutdown(VIEWPORT_TYPE_FULL);
    EXPECT_EQ(CamGameGetCamera(VIEWPORT_TYPE_FULL), nullptr);
    EXPECT_EQ(VptManagerGetCurrentCamera(m_vpt[VIEWPORT_TYPE_FULL]), nullptr);
    // A camera that sits in no slot maps to VIEWPORT_TYPE_MAX.
    EXPECT_EQ(CamGameGetVptType(c), VIEWPORT_TYPE_MAX);
}

TEST_F(CameraTest, ChangeTypeKeepsOrReplacesTheCameraAndWarpsAsTheTypesSay) {
    // kept means the same camera object goes on under the new type. warped is compared only for
    // kept cameras, since a replaced one has no earlier position to hold on to. changed says
    // whether the type differs, which decides the pause of the blur and the sound notice.
    struct Row {
        CameraTypeE from, to;
        bool kept, warped, changed;
    } rows[] = {
        {CAMERATYPE_CHASE, CAMERATYPE_CHASE_FAR, true, false, true},
        {CAMERATYPE_CHASE_FAR, CAMERATYPE_CHASE, true, true, true},
        {CAMERATYPE_CHASE, CAMERATYPE_CHASE, true, true, false},
        {CAMERATYPE_CHASE, CAMERATYPE_ANIMCAM, false, true, true},
        {CAMERATYPE_ANIMCAM, CAMERATYPE_CHASE, false, true, true},
        {CAMERATYPE_CHASE, CAMERATYPE_FREEFLOAT, false, true, true},
        {CAMERATYPE_CHASE, CAMERATYPE_SCROLL, false, true, true},
        {CAMERATYPE_ANIMCAM, CAMERATYPE_ANIMCAM, true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.from << " -> " << r.to);
        Start(VIEWPORT_TYPE_FULL);
        CamGameChangeType(VIEWPORT_TYPE_FULL, r.from);
        CamMain_t* before = CamGameGetCamera(VIEWPORT_TYPE_FULL);
        // A marker position far from car 0 at the origin: a kept camera that did not warp still
        // has x at 999 afterwards.
        before->BaseCam.Free.CamHeader.ObjHdr.Pos = {999, 999, 999};
        // Clears what Start and the change to the first type logged, so the comparison covers just
        // the change under test.
        RaceDoubleLog().clear();
        CamGameChangeType(VIEWPORT_TYPE_FULL, r.to);
        CamMain_t* after = CamGameGetCamera(VIEWPORT_TYPE_FULL);
        EXPECT_EQ(after->Type, r.to);
        EXPECT_EQ(after == before, r.kept);
        if (r.kept) {
            EXPECT_EQ(Pos(after).vx != 999.0f, r.warped);
        }
        // PrevType is checked on replaced cameras only; a kept one is not tested for it.
        if (!r.kept) {
            EXPECT_EQ(after->PrevType, r.from);
        }
        // The order of the entries counts. Blur and shimmer are set again even when the type stays
        // the same, while the pause and the sound notice frame them only on a real change. Blur is
        // off for the animated camera alone.
        std::vector<std::string> want;
        if (r.changed) want.push_back("LLMotionBlurPauseFrames(2)");
        want.push_back(r.to == CAMERATYPE_ANIMCAM ? "LLMotionBlurSetEnable(0)" : "LLMotionBlurSetEnable(1)");
        want.push_back("ShimmerSetEnable(0)");
        if (r.changed) want.push_back("NSndGameCameraChanged(0)");
        EXPECT_EQ(RaceDoubleLog(), want);
        CamGameShutdown(VIEWPORT_TYPE_FULL);
    }
}

TEST_F(CameraTest, SavedTypesApplyAndAMissingRowOrABadTypeKeepsTheCamera) {
    // Saved values 0 to 4 select a type. 7 and -1 lie outside that range and leave the chase
    // camera, and player 9 stands for a player without a row.
    struct Row {
        s32 player, saved;
        CameraTypeE want;
    } rows[] = {{0, 0, CAMERATYPE_CHASE},     {0, 1, CAMERATYPE_CHASE_FAR}, {0, 2, CAMERATYPE_ANIMCAM},
                {0, 3, CAMERATYPE_FREEFLOAT}, {0, 4, CAMERATYPE_SCROLL},    {0, 7, CAMERATYPE_CHASE},
                {0, -1, CAMERATYPE_CHASE},    {9, 1, CAMERATYPE_CHASE}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "player " << r.player << " saved " << r.saved);
        SavedType(0, r.player == 0 ? r.saved : 0);
        Start(VIEWPORT_TYPE_FULL);
        CamGameLoadDBDefaults(r.player);
        EXPECT_EQ(CamGameGetType(VIEWPORT_TYPE_FULL), r.want);
        // Not written back: a change in play leaves the row as it was.
        CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_SCROLL);
        // No row in the table saves -5, so a select that fetched nothing would show up as a
        // mismatch.
        s32 row = -5;
        VDbCompilePerformOp(nullptr, "select 'MACS' into \x82 from 'SIDC' where 'DILP' = 0\n", &row);
        EXPECT_EQ(row, r.player == 0 ? r.saved : 0);
        CamGameShutdown(VIEWPORT_TYPE_FULL);
    }
    // Puts player 0's row back to 0 so that later tests do not inherit a saved type.
    SavedType(0, 0);
}

TEST_F(CameraTest, FollowOffsetAndAngleModes) {
    CamMain_t* c = Start(VIEWPORT_TYPE_FULL, -1);
    CamMainFollow(c, CAMMAIN_FOCUSTYPE_CAR, &cars[2], 7);
    EXPECT_EQ(c->FollowRef, &cars[2]);
    EXPECT_EQ(c->FocusRef, &cars[2]);
    EXPECT_EQ(c->FollowParm, 7u);
    // Following a car sets both low flag bits. Bit 0 belongs to following, as it is cleared again
    // when the focus type becomes none.
    EXPECT_EQ(c->Flags & 0x3u, 0x3u);
    CamMainFollow(c, CAMMAIN_FOCUSTYPE_NONE, &cars[1], 5);
    EXPECT_EQ(c->FollowRef, nullptr);
    EXPECT_EQ(c->FocusRef, &cars[2]) << "the focus stays";
    EXPECT_EQ(c->Flags & 0x1u, 0u);
    CamMainFollow(c, 5, &cars[1], 5);
    EXPECT_EQ(c->FocusType, CamMainFocusTypeT(5));
    EXPECT_EQ(c->FollowRef, nullptr) << "another value is only stored";

    const Vec3_t off = {1, 2, 3};
    CamMainSetOffset(c, &off);
    EXPECT_EQ(c->PosDelta.vz, 3.0f);
    // Angles are cut to 24 bits: 0x1800005 loses a whole turn and becomes 0x800005, and -1 becomes
    // 0xFFFFFF.
    const s32 a[3] = {0x1800000 + 5, -1, 7};
    CamMainSetAngle(c, a, CAMMAIN_ANGLEMODE_ABSOLUTE);
    EXPECT_EQ(c->Flags & 0x30u, 0x10u);
    EXPECT_EQ(c->AngDelta.Ang3.vx, 0x800005);
    EXPECT_EQ(c->AngDelta.Ang3.vy, 0xFFFFFF);
    CamMainSetAngle(c, a, 5);
    // The two mode bits exclude each other: absolute sets 0x10, while this other value sets 0x20
    // and clears 0x10.
    EXPECT_EQ(c->Flags & 0x30u, 0x20u);
    CamMainMsg(nullptr, CAMMAIN_MSG_PROCESS, nullptr); // dropped
}

TEST_F(CameraTest, JitterByIntensityAndPlayersDecaysOnStaticBasesOnlyAndNotWhilePaused) {
    // Above 20 the angle grows linearly to 2 degrees at 300 and stays there: 21 gives 2 * (21 -
    // 20) / 280, and 400 still gives 2. With three players the result is tripled, up to 6 degrees.
    struct Row {
        s8 players;
        f32 intensity, angle;
    } rows[] = {{1, 20.0f, 0.0f},  {1, 21.0f, 2.0f / 280.0f}, {1, 300.0f, 2.0f},
                {1, 400.0f, 2.0f}, {3, 21.0f, 6.0f / 280.0f}, {3, 300.0f, 6.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.players) << " players, " << r.intensity);
        Players(r.players);
        CamGameStart(nullptr, VIEWPORT_TYPE_TOP_LEFT); // player 0's slot, no viewport
        for (s32 p = 0; p < 4; p++)
            CamMainJitterInstigate(p, 0.0f);
        const f32 before = CamGameGetJitter(0);
        CamMainJitterInstigate(0, r.intensity);
        // Intensities up to and including 20 are ignored, so the jitter must still be what it was
        // before the call.
        const f32 want = r.intensity <= 20.0f ? before : r.angle;
        EXPECT_NEAR(CamGameGetJitter(0), want, 1e-6f);
        if (r.players == 1 && r.intensity > 20.0f) {
            // The alpha is 60 plus 20 per degree, cut to a whole number: 2 degrees give 100, and 2
            // / 280 of a degree gives 60.
            EXPECT_EQ(g_LastBlurParm.Alpha[0], u32(60.0f + 20.0f * r.angle));
        }
        CamGameProcess();
        // Each processed frame multiplies the jitter by -0.8, so it swings to the other side while
        // it dies away: 2 degrees become -1.6.
        EXPECT_NEAR(CamGameGetJitter(0), -0.8f * want, 1e-6f);
        CamGameShutdown(VIEWPORT_TYPE_TOP_LEFT);
    }
    // On a static base the view turns by the jitter; not while paused; never
    // on the free-float camera.
    Players(1);
    CamMain_t* c = Start(VIEWPORT_TYPE_FULL, -1);
    CamMainJitterInstigate(0, 300.0f);
    // Starting from zero angles, whatever the update leaves in them is the jitter itself.
    c->BaseCam.Free.CamHeader.Angle = {0, 0, 0};
    CamMainUpdate(m_vpt[0], &c->BaseCam.Free.CamHeader);
    // Two degrees come to 93206 units after truncation, added to pitch and yaw alike.
    const s32 units = s32(f32(0x1000000) * 2.0f / 360.0f);
    EXPECT_EQ(c->BaseCam.Free.CamHeader.Angle.vx, units);
    EXPECT_EQ(c->BaseCam.Free.CamHeader.Angle.vz, units);
    RaceManagerPause(0, 0);
    c->BaseCam.Free.CamHeader.Angle = {0, 0, 0};
    CamMainUpdate(m_vpt[0], &c->BaseCam.Free.CamHeader);
    EXPECT_EQ(c->BaseCam.Free.CamHeader.Angle.vx, 0);
    RaceManagerResume(0, 0);
    CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_FREEFLOAT);
    // The change to free-float replaced the camera, so the old pointer must not be used any more.
    c = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    c->BaseCam.Free.CamHeader.Angle = {0, 0, 0};
    CamMainUpdate(m_vpt[0], &c->BaseCam.Free.CamHeader);
    EXPECT_EQ(c->BaseCam.Free.CamHeader.Angle.vx, 0);
}

TEST_F(CameraTest, BlurAlphasFallOnThreeFramesOfFourWithOnePlayer) {
    Start(VIEWPORT_TYPE_FULL);
    CamMainJitterInstigate(0, 300.0f);
    const u32 start = g_LastBlurParm.Alpha[0];
    // 300 is the full 2-degree jitter, hence 60 + 20 * 2 = 100.
    ASSERT_EQ(start, 100u);
    for (s32 f = 0; f < 8; f++)
        CamGameProcess();
    // Six of the eight frames lower the alpha by one, giving 94.
    EXPECT_EQ(g_LastBlurParm.Alpha[7], start - 6);
    // 200 frames bring 150 steps, more than the 94 that remain. The alpha is unsigned, so it has
    // to stop at zero instead of wrapping to a huge value.
    for (s32 f = 0; f < 200; f++)
        CamGameProcess();
    EXPECT_EQ(g_LastBlurParm.Alpha[3], 0u);
}

TEST_F(CameraTest, PerceivedScaleTargetTrackingAndFarPlane) {
    CamMain_t* c = Start(VIEWPORT_TYPE_FULL, -1);
    c->BaseCam.Free.CamHeader.Fovy = 55.0f;
    // The scale is 1 at a 55-degree view and follows the tangent of the half angle: at 70 degrees,
    // tan 35 / tan 27.5 = 0.7002 / 0.5206 = 1.345.
    EXPECT_NEAR(CamMainGetPercievedDistanceScale(c), 1.0f, 1e-4f);
    c->BaseCam.Free.CamHeader.Fovy = 70.0f;
    EXPECT_NEAR(CamMainGetPercievedDistanceScale(c), 1.345f, 1e-3f);

    // These rows fix the angle convention the later tests build on. A level view toward +y has
    // pitch -90 and yaw 0, a target toward +x gives yaw 90, and a target 45 degrees up gives pitch
    // -135.
    struct Row {
        Vec3_t to;
        f32 pitch, yaw, dist;
    } rows[] = {{{0, 10, 0}, -90.0f, 0.0f, 10.0f},
                {{10, 0, 0}, -90.0f, 90.0f, 10.0f},
                {{0, 10, 10}, -135.0f, 0.0f, 14.1421f}};
    for (const Row& r : rows) {
        Vec3_t from = {0, 0, 0};
        Orient3_t a;
        EXPECT_NEAR(CamToolTargetTrack(&from, &r.to, &a), r.dist, 1e-3f);
        EXPECT_NEAR(Deg(a.vx), r.pitch, 0.01f);
        EXPECT_NEAR(Deg(a.vz), r.yaw, 0.01f);
        EXPECT_EQ(a.vy, 0);
    }
    EXPECT_EQ(CamGameGetDefaultFarPlaneForTrack(6), 10000.0f);
    // The far plane is global, so its value is saved and put back for the tests that follow.
    const f32 was = CamGameGetFarPlane();
    CamGameSetFarPlane(1234.0f);
    EXPECT_EQ(CamGameGetFarPlane(), 1234.0f);
    CamGameSetFarPlane(was);
}

// ---------------------------------------------------------------- chase

TEST_F(CameraTest, TuningRowsByLocalPlayers) {
    // Three and four players share one near-chase row. The views of the far chase and the scroll
    // shot are the same for each player count.
    struct Row {
        s8 players;
        Vec3_t offset;
        f32 fovy;
    } rows[] = {{1, {0, -22, 10}, 70}, {2, {0, -18, 8}, 60}, {3, {0, -21, 9}, 60}, {4, {0, -21, 9}, 60}};
    for (const Row& r : rows) {
        Players(r.players);
        const CamChaseModeT* m = CamChaseGetMode(CAMERATYPE_CHASE);
        EXPECT_EQ(m->Offset.vy, r.offset.vy);
        EXPECT_EQ(m->Offset.vz, r.offset.vz);
        EXPECT_EQ(m->Fovy, r.fovy);
        EXPECT_EQ(CamChaseGetMode(CAMERATYPE_CHASE_FAR)->Fovy, 39.0f);
        EXPECT_EQ(CamChaseGetMode(CAMERATYPE_SCROLL)->Fovy, 42.0f);
    }
}

TEST_F(CameraTest, ChaseHangsBehindAndAboveTheCarAndTheFarChaseRunsItsOwnRow) {
    struct Row {
        f32 heading;
        CameraTypeE type;
        Vec3_t offset;
        f32 fovy;
    } rows[] = {{0, CAMERATYPE_CHASE, {0, -22, 10}, 70},
                {90, CAMERATYPE_CHASE, {0, -22, 10}, 70},
                {0, CAMERATYPE_CHASE_FAR, {0, -40, 9}, 39}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.heading << " " << r.type);
        Put(0, {50, 60, 2}, r.heading);
        CamMain_t* c = Start(VIEWPORT_TYPE_FULL);
        CamGameChangeType(VIEWPORT_TYPE_FULL, r.type);
        for (s32 f = 0; f < 200; f++) // the view narrows from the near chase's at its pace
            CamGameProcess();
        const s32 a = s32(r.heading * kDeg);
        const f32 s = MathSin(a), co = MathCos(a);
        const Vec3_t p = Pos(c);
        // The offset's y is negative because it counts along the car's nose. At heading 90 the
        // nose points toward -x, so the camera stands at 50 + 22 = 72 in x and level with the car
        // at 60 in y.
        EXPECT_NEAR(p.vx, 50 - s * r.offset.vy, 0.05f);
        EXPECT_NEAR(p.vy, 60 + co * r.offset.vy, 0.05f);
        EXPECT_NEAR(p.vz, 2 + r.offset.vz, 0.05f);
        // An exact comparison: the view ends on the row's value and does not overshoot or hover
        // around it.
        EXPECT_EQ(c->BaseCam.Free.CamHeader.Fovy, r.fovy);
        // The sign flips because headings count from +y toward -x while camera yaw counts toward
        // +x.
        EXPECT_NEAR(Deg(c->BaseCam.Free.CamHeader.Angle.vz), -r.heading, 0.05f);
        CamGameShutdown(VIEWPORT_TYPE_FULL);
    }
}

TEST_F(CameraTest, BoostWidensTheViewAndItFallsBackAfter) {
    CamMain_t* c = Start(VIEWPORT_TYPE_FULL);
    cars[0].carStatusFlags |= CAR_STATUS_BOOSTING;
    for (s32 f = 0; f < 30; f++)
        CamGameProcess();
    // A boost adds 10 degrees to the 70-degree row, and 30 frames are enough to arrive there. The
    // car's own currentFov carries the same value.
    EXPECT_NEAR(c->BaseCam.Free.CamHeader.Fovy, 80.0f, 1e-3f);
    EXPECT_NEAR(cars[0].currentFov, 80.0f, 1e-3f);
    cars[0].carStatusFlags &= u8(~CAR_STATUS_BOOSTING);
    CamGameProcess();
    const f32 t = f32(RaceManagerGetProcessedTicks(0));
    // The view narrows by 15 degrees per 60 ticks. The step is scaled by the ticks the frame
    // processed, so the pace does not depend on how many ticks make up a frame.
    EXPECT_NEAR(c->BaseCam.Free.CamHeader.Fovy, 80.0f - 15.0f * t / 60.0f, 1e-3f);
    // Coming back from 80 to 70 takes 40 ticks at that pace, so 60 frames leave room to spare.
    for (s32 f = 0; f < 60; f++)
        CamGameProcess();
    EXPECT_EQ(c->BaseCam.Free.CamHeader.Fovy, 70.0f);
    cars[0].pItems->bFreePassPowerup = 1;
    CamGameProcess();
    // The free-pass powerup widens the view at its own pace, 25 degrees per 60 ticks.
    EXPECT_NEAR(c->BaseCam.Free.CamHeader.Fovy, 70.0f + 25.0f * t / 60.0f, 1e-3f);
    cars[0].pItems->bFreePassPowerup = 0;
}

TEST_F(CameraTest, DeadCarOrNoEntityKeepsThePlacement) {
    for (bool dead : {true, false}) {
        CamMain_t* c = Start(VIEWPORT_TYPE_FULL);
        const Vec3_t before = Pos(c);
        // The car jumps 500 feet ahead, so a camera that still followed it would show a clearly
        // different y.
        Put(0, {0, 500, 0}, 0);
        if (dead)
            m_entities[0]->EnterDeathState();
        else
            cars[0].pEntity = nullptr;
        CamGameProcess();
        EXPECT_EQ(Pos(c).vy, before.vy);
        // Both changes are undone whichever of them was made, so the second round starts with a
        // living entity attached to the car.
        m_entities[0]->LeaveDeathState();
        cars[0].pEntity = m_entities[0].get();
        CamGameShutdown(VIEWPORT_TYPE_FULL);
    }
}

TEST_F(CameraTest, SlideLooksAtMostFifteenDegreesIntoIt) {
    // The limit holds for both directions: 40 is cut to 15 and -30 to -15, while 10 passes
    // unchanged.
    struct Row {
        f32 slideDeg, want;
    } rows[] = {{40, 15}, {10, 10}, {-30, -15}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slideDeg);
        CamMain_t* c = Start(VIEWPORT_TYPE_FULL);
        CarPhysics_t& ph = *cars[0].pPhysics;
        // The quarter turn makes a slide of 0 point along +y, the way the car's nose points, so
        // slideDeg is the angle between the nose and the motion.
        const s32 s = s32(r.slideDeg * kDeg) + 0x400000;
        ph.mSlideVector = {MathCos(s), MathSin(s), 0};
        ph.mSlideOutTimer = 5;
        ph.mMotionState = SLIDING;
        cars[0].pInput->powerSlide = 1;
        // Enough frames for the lag to settle on the turned heading.
        for (s32 f = 0; f < 400; f++)
            CamGameProcess();
        EXPECT_NEAR(Deg(c->Info.Chase.CurrOffsetOrient.vz), r.want, 0.1f);
        ph.mSlideVector = {0, 0, 0};
        ph.mSlideOutTimer = 0;
        cars[0].pInput->powerSlide = 0;
        CamGameShutdown(VIEWPORT_TYPE_FULL);
    }
}

TEST_F(CameraTest, HeadingLagsByTheTicksAndPitchFollowsInSteps) {
    CamMain_t* c = Start(VIEWPORT_TYPE_FULL);
    // The car turns on the spot by 90 degrees while the camera still has the old heading, so the
    // whole turn is there to be caught up.
    Put(0, {0, 0, 0}, 90);
    CamGameProcess();
    const u32 t = RaceManagerGetProcessedTicks(0);
    ASSERT_LE(t, 4u);
    // The share is 0.08 times the ticks, not compounded: one tick covers 7.2 of the 90 degrees and
    // two ticks 14.4.
    EXPECT_NEAR(Deg(c->Info.Chase.CurrOffsetOrient.vz), 90.0f * 0.08f * f32(t), 0.05f) << "8 per cent a tick";
    // A pitched car: the camera's pitch moves by at most a tenth of the gap.
    PhysObj_t& o = *cars[0].pPhysObj;
    Put(0, {0, 0, 0}, 0);
    // With the camera's angles at zero, the gap to close is exactly the car's own pitch.
    c->Info.Chase.CurrOffsetOrient = {0, 0, 0};
    const s32 p = 10 * kDeg;
    f32* m = o.OrientPos.m;
    // Turns the forward and up columns about the x axis, raising the nose by 10 degrees: forward
    // becomes (0, cos, sin).
    m[5] = MathCos(p), m[6] = -MathSin(p), m[9] = MathSin(p), m[10] = MathCos(p);
    Orient3_t got;
    // The expected pitch is read back from the matrix, and the check compares magnitudes, so the
    // test does not depend on the sign convention. A 10-degree pitch moves the camera by 1 degree
    // in this frame.
    MatGetRotFromMatrixZYX(&got, &o.OrientPos);
    CamGameProcess();
    EXPECT_NEAR(std::fabs(Deg(c->Info.Chase.CurrOffsetOrient.vx)), std::fabs(Deg(got.vx)) * 0.1f, 0.01f);
}

TEST_F(CameraTest, LookBackMirrorsTheCameraInFront) {
    CamMain_t* c = Start(VIEWPORT_TYPE_FULL);
    cars[0].pPlayerInfo->bLookBack = 1;
    CamGameProcess();
    // The car faces +y at the origin, so the normal place at y -22 becomes +22 while the distance
    // stays the same.
    EXPECT_NEAR(Pos(c).vy, 22.0f, 0.05f);
    // Half a turn may come out as 180 or as -180; taking the magnitude accepts both.
    EXPECT_NEAR(std::fabs(Deg(c->BaseCam.Free.CamHeader.Angle.vz)), 180.0f, 0.05f);
    cars[0].pPlayerInfo->bLookBack = 0;
}

TEST_F(CameraTest, WallsTurnTheOffsetAwayAndPullItIn) {
    // A wall plane half a foot to the camera's right, and a second as far left.
    auto wall = [](f32 x) {
        const u32 id = SURFACE_TYPE_WALL;
        // One large triangle in the plane of constant x. It reaches from 100 feet behind the car
        // to 100 feet ahead, and at the camera's distance it is still higher than the camera.
        TD().soup.push_back({{{x, -100, -50}, {x, 100, -50}, {x, 0, 100}}, id});
    };
    // A wall on one side turns the camera away and shortens its distance. With walls on both sides
    // there is no free side to turn to, so the camera only moves closer.
    struct Row {
        std::vector<f32> walls;
        bool turned, shortened;
    } rows[] = {{{}, false, false}, {{0.5f}, true, true}, {{0.5f, -0.5f}, false, true}};
    for (const Row& r : rows) {
        TrackDoublesReset();
        for (f32 x : r.walls)
            wall(x);
        CamMain_t* c = Start(VIEWPORT_TYPE_FULL);
        CamGameProcess();
        const Vec3_t p = Pos(c);
        // Car 0 stands at the origin, so the length of the camera's position is the length of its
        // offset. The unblocked length is about 24.17 feet.
        const f32 len = std::sqrt(p.vx * p.vx + p.vy * p.vy + p.vz * p.vz);
        EXPECT_EQ(std::fabs(p.vx) > 0.5f, r.turned);
        if (r.turned) {
            EXPECT_LT(p.vx, 0.0f) << "away from the wall on the right";
        }
        const f32 full = std::sqrt(22.0f * 22.0f + 10.0f * 10.0f);
        EXPECT_EQ(len < full - 0.5f, r.shortened);
        if (r.turned) {
            // One side clear: turned 80 degrees times the share of the way blocked.
            const f32 share = len / full;
            const f32 turn = std::atan2(std::fabs(p.vx), -p.vy) * 57.29578f;
            EXPECT_NEAR(turn, 80.0f * (1.0f - share), 0.1f);
            EXPECT_NEAR(p.vz, 10.0f * share, 1e-3f);
        }
        CamGameShutdown(VIEWPORT_TYPE_FULL);
    }
    TrackDoublesReset();
}

TEST_F(CameraTest, ElevationTiltsDownByPlayerCount) {
    f32 pitch[4];
    for (s8 n = 1; n <= 4; n++) {
        Players(n);
        // Player 0's default viewport is looked up for the current player count, so the viewport
        // is opened and closed again inside each round.
        CamMain_t* c = Start(VptManagerGetDefaultVptForPlayerId(0));
        CamGameProcess();
        pitch[n - 1] = Deg(c->BaseCam.Free.CamHeader.Angle.vx);
        CamGameShutdown(VptManagerGetDefaultVptForPlayerId(0));
        VptManagerRemoveViewport(m_vpt[VptManagerGetDefaultVptForPlayerId(0)]);
        VptClose(m_vpt[VptManagerGetDefaultVptForPlayerId(0)]);
        // TearDown closes every viewport still recorded, so this one is forgotten once it has been
        // closed here.
        m_vpt[VptManagerGetDefaultVptForPlayerId(0)] = nullptr;
    }
    // The aim at the car from the row's offset, tilted down by the player count's elevation.
    Players(1);
    // From 22 feet behind and 10 above, the aim is -90 + 24.4 = -65.6 degrees, and the elevation
    // of 19 brings the pitch to about -84.6. The elevation is divided by 1.2 for two players and
    // by 1.6 for three or four.
    const f32 aim1 = -90.0f + std::atan2(10.0f, 22.0f) * 57.29578f;
    EXPECT_NEAR(pitch[0], aim1 - 19.0f, 0.05f);
    const f32 aim2 = -90.0f + std::atan2(8.0f, 18.0f) * 57.29578f;
    EXPECT_NEAR(pitch[1], aim2 - 19.0f / 1.2f, 0.05f);
    const f32 aim3 = -90.0f + std::atan2(9.0f, 21.0f) * 57.29578f;
    EXPECT_NEAR(pitch[2], aim3 - 19.0f / 1.6f, 0.05f);
    // Three and four players share the offset row and the divisor, so the pitches match exactly.
    EXPECT_EQ(pitch[2], pitch[3]);
}

TEST_F(CameraTest, ScrollOrbitsAQuarterTurnSlowsAndStopsOnEitherTrackDirection) {
    for (u8 clockwise : {0, 1}) {
        SCOPED_TRACE(int(clockwise));
        _trackInfo.bIsClockwise = clockwise;
        CamMain_t* c = Start(VIEWPORT_TYPE_FULL);
        CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_SCROLL);
        // The change to the scroll shot replaced the camera that Start returned. The new one is
        // then told to follow the car explicitly.
        c = CamGameGetCamera(VIEWPORT_TYPE_FULL);
        CamMainFollow(c, CAMMAIN_FOCUSTYPE_CAR, &cars[0], 0);
        CamGameProcess();
        Vec3_t p = Pos(c);
        // From the chase: 35 feet along the car, 13 up, starting behind it.
        EXPECT_NEAR(p.vy, 35.0f * MathCos(0x800000 + (clockwise ? 0x11111 : -0x11111)), 0.1f);
        EXPECT_NEAR(p.vz, 13.0f, 1e-4f);
        s32 frames = 1;
        // An increment of zero means the orbit has stopped; the limit of 1000 frames keeps a
        // camera that never stops from hanging the test.
        while (c->Info.Chase.AngleIncrement != 0 && frames < 1000) {
            CamGameProcess();
            frames++;
        }
        // The quarter turn takes 90 / 1.5 = 60 frames at full speed. Slowing down to a stop takes
        // about 107 more, which at half speed on average covers some 80 degrees.
        EXPECT_NEAR(frames, 60 + 107, 3);
        p = Pos(c);
        // Stopped about 80 degrees past the quarter turn, beside the car.
        EXPECT_GT(clockwise ? p.vx : -p.vx, 0.0f) << "to the car's right on a clockwise track";
        const Vec3_t still = Pos(c);
        CamGameProcess();
        // Once the increment is zero, further frames must leave the camera where it stands.
        EXPECT_EQ(Pos(c).vx, still.vx);
        EXPECT_EQ(c->BaseCam.Free.CamHeader.Fovy, 42.0f);
        CamGameShutdown(VIEWPORT_TYPE_FULL);
    }
    // The track direction is global and is set back for later tests.
    _trackInfo.bIsClockwise = 0;
}

TEST_F(CameraTest, ANewChaseCameraNeverShakesButARetunedOneDoes) {
    for (bool retuned : {false, true}) {
        CamMain_t* c = Start(VIEWPORT_TYPE_FULL);
        if (retuned) {
            // Near and far chase share one camera object, so going there and back tunes the same
            // camera again instead of creating a new one.
            CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_CHASE_FAR);
            CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_CHASE);
        }
        // A fast car moving along +y at x 0: the camera's x would stay at zero without the shake,
        // so a change in x is the shake at work.
        cars[0].pPhysics->forwardSpeed = 180.0f;
        cars[0].pPhysObj->linear_velocity = {0, 3, 0, 0};
        bool moved = false;
        for (s32 f = 0; f < 10; f++) {
            CamGameProcess();
            moved |= std::fabs(Pos(c).vx) > 1e-4f;
        }
        EXPECT_EQ(moved, retuned);
        CamGameShutdown(VIEWPORT_TYPE_FULL);
    }
}

// ---------------------------------------------------------------- demo

TEST_F(CameraTest, ForcingNoCameraPutsTheFullCameraOnTheDesiredCarInAndOutOfTheRace) {
    CamDemoInitDemoCam();
    for (RSRaceStageE stage : {RS_STAGE_INTRO, RS_STAGE_RACE}) {
        SCOPED_TRACE(int(stage));
        g_eCurrentRaceStage = stage;
        CamMain_t* c = Start(VIEWPORT_TYPE_FULL, -1);
        // A copy taken before the director steps in, for comparing the interpolation flag at the
        // end.
        const CamChase_t chase = c->Info.Chase;
        CamDemoDirectorForceTargets(c, &cars[2], nullptr);
        CamDemoDirectorInvalidatePreviousCamera(c);
        // Invalidating erases the current camera id, so the forced choice that follows starts from
        // no camera.
        EXPECT_EQ(CamGameGetDemo(c)->CamID, CAMDEMO_NO_CAMERA);
        CamDemoDirectorForceCamera(c, CAMDEMO_NO_CAMERA);
        const CamDemo_t& d = *CamGameGetDemo(c);
        EXPECT_EQ(d.CamID, -5) << "no trackside record: the car camera";
        EXPECT_EQ(d.shotType, CAM_DEMO_CHASE_SHOT);
        EXPECT_EQ(d.FocusCar, &cars[2]);
        EXPECT_EQ(c->FollowRef, &cars[2]);
        EXPECT_EQ(c->Type, CAMERATYPE_CHASE);
        // Car 2 stands at x 200.
        EXPECT_NEAR(Pos(c).vx, 200.0f, 0.05f) << "warped behind the car";
        EXPECT_EQ(d.uTargetCuts, 1u);
        // The same targets again change nothing in them.
        CamDemoDirectorForceTargets(c, &cars[2], nullptr);
        CamDemoDirectorForceCamera(c, CAMDEMO_NO_CAMERA);
        // Forcing a camera counts as a cut even when the targets stay the same, so the counter
        // goes from 1 to 2.
        EXPECT_EQ(CamGameGetDemo(c)->uTargetCuts, 2u);
        EXPECT_EQ(c->Info.Chase.Mode, CamChaseGetMode(CAMERATYPE_CHASE));
        EXPECT_EQ(chase.bShouldInterpolate, c->Info.Chase.bShouldInterpolate);
        CamGameShutdown(VIEWPORT_TYPE_FULL);
    }
    g_eCurrentRaceStage = RS_STAGE_RACE;
    CamDemoListUpdate(-5, &cars[0]); // the empty list: nothing to do
    // -4 is a car camera and needs no entry in the list, while 99 would have to be found there and
    // the list is empty.
    EXPECT_TRUE(CamDemoListCameraIsValidForCar(-4, &cars[0]));
    EXPECT_FALSE(CamDemoListCameraIsValidForCar(99, &cars[0]));
    CamDemoShutdownDemoCam();
}

TEST_F(CameraTest, DemoIsActiveWhileAnAnimatedCameraExistsUntilShutDown) {
    CamDemoInitDemoCam();
    Start(VIEWPORT_TYPE_FULL, -1);
    // A chase camera does not make the demo active, even though the demo camera has been
    // initialised.
    EXPECT_FALSE(CamDemoIsActive());
    CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_ANIMCAM);
    EXPECT_TRUE(CamDemoIsActive());
    CamMain_t* anim = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    CamGameProcess();
    EXPECT_EQ(CamGameGetDemo(anim)->bNewCam, 0) << "an animated camera only clears the new-camera mark";
    CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_CHASE);
    EXPECT_FALSE(CamDemoIsActive());
    CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_ANIMCAM);
    CamDemoShutdownDemoCam();
    EXPECT_FALSE(CamDemoIsActive()) << "even while the animated camera exists";
}

// The director's per-frame rules, run directly: cars 1 to 3 are AI cars
// racing (car 3 leads), car 0 the local player's.
class DirectorTest : public CameraTest {
  protected:
    // Laid out as the track camera resource is read: a count followed by the records. Trackside
    // hands it over through a cast, so the order of the members matters, and there is room for
    // three cameras.
    struct List {
        u32 count;
        TrackCameraT cams[3];
    };
    void SetUp() override {
        CameraTest::SetUp();
        CamDemoInitDemoCam();
        for (s32 i = 0; i < 4; i++) {
            cars[i].db.playerId = i == 0 ? PLAYER_ID_ONE : PLAYER_ID_INVALID;
            _RMO_pCars[i].bIsActive = 1;
            _RMO_pCars[i].bIsInPits = 0;
            _RMO_pCars[i].CurrentState = i == 0 ? AI_STATE_LOCAL_PLAYER_CONTROL : AI_STATE_RACING;
            // The leaderboard runs backwards through the cars: car 3 leads and the player's car 0
            // is last.
            _RMOLeaderboard[i] = &cars[3 - i];
        }
        g_eCurrentRaceStage = RS_STAGE_RACE;
        m_c = Start(VIEWPORT_TYPE_FULL, 3);
        // Starts each test on a car camera with the leader as both the current and the desired
        // target, so no change of target is waiting.
        d().CamID = -5;
        d().FocusCar = d().pDesiredFocusCar = &cars[3];
    }
    void TearDown() override {
        // The resource points at m_list inside this fixture. It is detached before the cameras are
        // shut down and the fixture goes away.
        CameraManC::s_pInstance->m_TrackCameras.m_Resource = nullptr;
        CamDemoShutdownDemoCam();
        RD().raceWeekendShows = false;
        _rsRaceState.raceType = RS_RACETYPE_RACE;
        CameraTest::TearDown();
    }
    // Looks the camera up on each call, because the director may replace it and m_c would then be
    // out of date.
    CamDemo_t& d() { return *CamGameGetDemo(CamGameGetCamera(VIEWPORT_TYPE_FULL)); }
    // Trackside cameras of the chase type with these ids and weightings.
    void Trackside(std::vector<std::pair<u32, u8>> cams) {
        // Old records are cleared first, so a shorter list leaves nothing behind from a longer
        // one.
        m_list = {};
        m_list.count = u32(cams.size());
        for (size_t i = 0; i < cams.size(); i++) {
            m_list.cams[i].CameraID = cams[i].first;
            m_list.cams[i].CameraType = CAMERATYPE_CHASE;
            m_list.cams[i].eSet = CAMERA_SET_INVALID;
            m_list.cams[i].uCameraWeighting = cams[i].second;
        }
        // The list is handed over by pointer and not copied here, so a test can change a weighting
        // in m_list afterwards and the director sees it.
        CameraManC::s_pInstance->m_TrackCameras.m_Resource =
            reinterpret_cast<_TrackCameraListC::Layout*>(&m_list);
    }
    // The leader on the last tenth of a demo race's last lap.
    static void DemoFinalStretch() {
        _rsRaceState.raceType = RS_RACETYPE_DEMO;
        RMOSetLapNum(3, s16(GameGetNumLaps()));
        RMOSetLapPctComplete(3, 0.95f);
    }
    CamMain_t* m_c = nullptr;
    List m_list{};
};

TEST_F(DirectorTest, ShotsRunTheirCourseByTimeShotAndCamera) {
    Trackside({{7, 100}});
    constexpr CamDemoShotE kChase = CAM_DEMO_CHASE_SHOT, kTwo = CAM_DEMO_TWO_SHOT;
    constexpr RSRaceStageE kRace = RS_STAGE_RACE, kIntro = RS_STAGE_INTRO;
    const struct Row {
        // shown is the time in milliseconds since the last cut. Under one second nothing changes;
        // after that the limits are 5 seconds for a car camera, 10 on an empty track and 15 for a
        // trackside camera, with a lock overriding them. A weighting of 0 marks a trackside camera
        // as out of range.
        const char* what;
        u32 shown;
        s32 camId;
        CamDemoShotE shot;
        u8 weighting, lock;
        RSRaceStageE stage;
        bool emptyTrack, finalStretch;
        u8 want;
    } rows[] = {
        {"too soon", 999, -5, kChase, 100, 0, kRace, false, false, 0},
        {"car camera within 5 s", 5000, -5, kChase, 100, 0, kRace, false, false, 0},
        {"car camera after 5 s", 5001, -5, kChase, 100, 0, kRace, false, false, 1},
        {"locked", 30000, -5, kChase, 100, 1, kRace, false, false, 0},
        {"two-shot without a second car", 1000, -5, kTwo, 100, 0, kRace, false, false, 1},
        {"weighted trackside camera", 14000, 7, kChase, 100, 0, kRace, false, false, 0},
        {"trackside camera out of range", 1000, 7, kChase, 0, 0, kRace, false, false, 1},
        {"after 15 s", 15001, 7, kChase, 100, 0, kRace, false, false, 1},
        {"after 15 s in the intro", 15001, 7, kChase, 100, 0, kIntro, false, false, 0},
        {"empty track before 10 s", 9999, -5, kChase, 100, 0, kRace, true, false, 0},
        {"empty track at 10 s", 10000, 7, kChase, 100, 0, kRace, true, false, 1},
        {"the demo's final stretch", 1000, 7, kChase, 100, 0, kRace, false, true, 1},
        {"the demo's final stretch on camera 99", 1000, 99, kChase, 100, 0, kRace, false, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        m_list.cams[0].uCameraWeighting = r.weighting;
        CamDemo_t& demo = d();
        // Moving the timer back makes the shot look as old as the row says without any waiting.
        demo.Timer = TIMEGetTime() - r.shown;
        demo.CamID = r.camId;
        demo.pCamData = CameraManC::s_pInstance->m_TrackCameras.FindCamera(u32(r.camId));
        demo.shotType = r.shot;
        demo.FocusCar2 = nullptr;
        demo.bLockCameraChoice = r.lock;
        g_eCurrentRaceStage = r.stage;
        // The track counts as empty once the AI cars are in the pits; the player's car 0 stays
        // out.
        for (s32 i = 1; i < 4; i++)
            _RMO_pCars[i].bIsInPits = r.emptyTrack;
        // Race type and lap are set back first, because the final-stretch rows overwrite them and
        // would affect the rows that follow.
        _rsRaceState.raceType = RS_RACETYPE_RACE;
        RMOSetLapNum(3, 1);
        if (r.finalStretch) DemoFinalStretch();
        EXPECT_EQ(_CamDemoDirectorShouldChangeCameras(m_c), r.want);
    }
    // A second car keeps a two-shot.
    d().shotType = CAM_DEMO_TWO_SHOT;
    // The table has the same one-second two-shot without a second car, and there it is cut. With
    // car 2 in the picture it stays.
    d().FocusCar2 = &cars[2];
    d().CamID = -5;
    d().pCamData = nullptr;
    d().Timer = TIMEGetTime() - 1000;
    g_eCurrentRaceStage = RS_STAGE_RACE;
    _rsRaceState.raceType = RS_RACETYPE_RACE;
    for (s32 i = 1; i < 4; i++)
        _RMO_pCars[i].bIsInPits = 0;
    EXPECT_EQ(_CamDemoDirectorShouldChangeCameras(m_c), 0);
}

TEST_F(DirectorTest, RandomCamerasTakeTracksideByWeightOrTheOtherCarCamera) {
    for (s32 current : {-4, -5})
        for (s32 k = 0; k < 4; k++) {
            d().CamID = current;
            // With no trackside camera to pick, the two car cameras take turns: -4 leads to -5 and
            // -5 to -4.
            EXPECT_EQ(CamDemoListGetRandomCamID(100), current == -4 ? -5 : -4) << "the list is empty";
        }
    Trackside({{7, 0}, {8, 100}, {9, 0}});
    d().CamID = -5;
    // The choice is random, so it is repeated. At 100 a trackside camera is taken each time, and
    // only camera 8 has any weight; at 0 the result is always the other car camera.
    for (s32 k = 0; k < 8; k++) {
        EXPECT_EQ(CamDemoListGetRandomCamID(100), 8);
        EXPECT_EQ(CamDemoListGetRandomCamID(0), -4);
    }
}

TEST_F(DirectorTest, TheNextCameraCyclesTheListOnAnEmptyWeekendTrackOrLocksTheFinish) {
    // A race weekend with only the player out: the trackside cameras in turn.
    RD().raceWeekendShows = true;
    for (s32 i = 1; i < 4; i++)
        _RMO_pCars[i].bIsInPits = 1;
    Trackside({{7, 0}, {8, 0}, {9, 0}});
    TrackCameraT* cams = m_list.cams;
    // The cycle goes on from the current record, so the record and its id are set together to the
    // middle camera.
    d().pCamData = &cams[1];
    d().CamID = 8;
    _CamDemoDirectorChangeCamera(m_c);
    EXPECT_EQ(d().CamID, 9);
    EXPECT_EQ(d().pCamData, &cams[2]);
    // The camera is looked up again, because the change just made may have replaced it.
    _CamDemoDirectorChangeCamera(CamGameGetCamera(VIEWPORT_TYPE_FULL));
    EXPECT_EQ(d().CamID, 7) << "wraps to the first";
    // Camera 302 is passed over on physical track 18 only.
    const u8 trackId = _trackInfo.trackId;
    // Camera 302 stands right after the current one: on track 3 it is the next choice, and on
    // track 18 the cycle goes on to 9.
    Trackside({{7, 0}, {302, 0}, {9, 0}});
    for (const auto& [track, next] : {std::pair{3, 302}, std::pair{18, 9}}) {
        _trackInfo.trackId = u8(track);
        d().pCamData = &cams[0];
        d().CamID = 7;
        _CamDemoDirectorChangeCamera(CamGameGetCamera(VIEWPORT_TYPE_FULL));
        EXPECT_EQ(d().CamID, next) << "track " << track;
    }
    // The track id is global and must be restored for the tests that follow.
    _trackInfo.trackId = trackId;
    // The demo's final stretch: the finish-line camera (the car camera
    // without its record), and the choice locked.
    RD().raceWeekendShows = false;
    for (s32 i = 1; i < 4; i++)
        _RMO_pCars[i].bIsInPits = 0;
    Trackside({});
    DemoFinalStretch();
    _CamDemoDirectorChangeCamera(CamGameGetCamera(VIEWPORT_TYPE_FULL));
    EXPECT_EQ(d().CamID, -5);
    EXPECT_EQ(d().bLockCameraChoice, 1);
    // A minute is longer than each of the time limits, so the lock alone is what keeps the shot.
    d().Timer = TIMEGetTime() - 60000;
    EXPECT_EQ(_CamDemoDirectorShouldChangeCameras(CamGameGetCamera(VIEWPORT_TYPE_FULL)), 0);
}

TEST_F(DirectorTest, TargetsAreTheFirstCloseBattleKeptWithin120FeetElseTheLeader) {
    // The rows build on each other, since each starts with the targets the row before it chose.
    // fresh marks a cut, the moment at which a new battle may be picked. In the last row cars 3
    // and 2 are 130 feet apart, so the pair breaks up, and cars 2 and 1, 30 feet apart, take over
    // without a cut.
    const struct Row {
        const char* what;
        f32 x[4]; // cars 0-3 along x
        bool fresh;
        Car_t *a, *b;
    } rows[] = {
        {"no battle: the leader", {300, 200, 100, 0}, true, &cars[3], nullptr},
        {"a battle waits for the cut", {300, 200, 40, 0}, false, &cars[3], nullptr},
        {"car 2 within 50 feet of the leader", {300, 200, 40, 0}, true, &cars[3], &cars[2]},
        {"the pair kept at 120 feet", {500, 400, 120, 0}, false, &cars[3], &cars[2]},
        {"split: the next battle", {300, 160, 130, 0}, false, &cars[2], &cars[1]},
    };
    CamDemo_t& demo = d();
    // The first row starts without any target, so the leader has to come from the rule and not
    // from SetUp.
    demo.pDesiredFocusCar = demo.pDesiredFocusCar2 = nullptr;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (s32 i = 0; i < 4; i++)
            Put(i, {r.x[i], 0, 0}, 0);
        _CamDemoDirectorChooseTargets(m_c, r.fresh);
        EXPECT_EQ(d().pDesiredFocusCar, r.a);
        EXPECT_EQ(d().pDesiredFocusCar2, r.b);
    }
    // A car out of the race is never filmed; on a demo's last lap only the leader.
    Put(2, {0, 30, 0}, 0);
    _RMO_pCars[2].bIsActive = 0;
    _CamDemoDirectorChooseTargets(m_c, true);
    EXPECT_EQ(d().pDesiredFocusCar2, nullptr);
    EXPECT_FALSE(_CamDemoDirectorCarIsValidTarget(&cars[2]));
    _RMO_pCars[2].bIsActive = 1;
    DemoFinalStretch();
    EXPECT_FALSE(_CamDemoDirectorCarIsValidTarget(&cars[2]));
    EXPECT_TRUE(_CamDemoDirectorCarIsValidTarget(&cars[3]));
}

// Only a camera that is not animated runs the rules from its message
// function: the leader's battle is chosen and filmed at the cut.
TEST_F(DirectorTest, TheMessageFunctionRunsTheRulesForACameraThatIsNotAnimated) {
    // Car 3 stands at x 300, so this puts car 2 just 30 feet behind it, within the 50 feet that
    // make a battle.
    Put(2, {300, -30, 0}, 0);
    // Six seconds are past the 5-second limit of a car camera, so this message brings a cut.
    d().Timer = TIMEGetTime() - 6000;
    m_c->pMsgFunc = _CamDemoMsgFunc;
    CamMainMsg(m_c, CAMMAIN_MSG_PROCESS, nullptr);
    CamMain_t* full = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    EXPECT_EQ(d().FocusCar, &cars[3]);
    EXPECT_EQ(d().FocusCar2, &cars[2]);
    EXPECT_EQ(d().CamID, -4) << "cut to the other car camera";
    EXPECT_EQ(full->FollowRef, &cars[3]);
    EXPECT_EQ(d().bNewCam, 0);
}

// ---------------------------------------------------------------- shake

TEST_F(CameraTest, ShakeSegmentsByTypeSpeedAndPause) {
    CamShakyT s = {};
    Vec3_t p = {0, 0, 0};
    const Vec3_t v = {0, 3, 0};
    // Zero speed: the targets are zero, and the chain returns to zero.
    CamShakyInit(&s, CAMERATYPE_CHASE);
    for (s32 f = 0; f < 3; f++) {
        // The shake is added to the point passed in, so the point is set to zero again before each
        // call.
        p = {0, 0, 0};
        CamShakyCam(&s, &p, &v, 0.0f);
    }
    EXPECT_EQ(p.vx, 0.0f);
    EXPECT_EQ(p.vz, 0.0f);
    // Other types: one-frame empty segments, the point unchanged.
    for (CameraTypeE t : {CAMERATYPE_SCROLL, CAMERATYPE_ANIMCAM, CAMERATYPE_FREEFLOAT}) {
        CamShakyInit(&s, t);
        p = {1, 2, 3};
        CamShakyCam(&s, &p, &v, 180.0f);
        EXPECT_EQ(s.fNumFrames, 1.0f);
        EXPECT_EQ(p.vy, 2.0f);
    }
    // Chase at speed: a new one-frame segment each frame, whose first point
    // is the last target, up in y by the size of the shake; a pause adds the
    // same deflection again.
    CamShakyInit(&s, CAMERATYPE_CHASE);
    p = {0, 0, 0};
    CamShakyCam(&s, &p, &v, 180.0f);
    // The first segment starts from rest, so the first call does not move the point in y yet.
    EXPECT_EQ(p.vy, 0.0f);
    p = {0, 0, 0};
    CamShakyCam(&s, &p, &v, 180.0f);
    EXPECT_EQ(s.fNumFrames, 1.0f);
    // The size is 180 * 0.025 / 60 * 1.5 = 0.1125.
    EXPECT_NEAR(p.vy, 180.0f * 0.025f / 60.0f * 1.5f, 1e-5f);
    RaceManagerPause(0, 0);
    // Two equal starting points show that the deflection does not advance during the pause; both
    // calls must add the same amount.
    Vec3_t a = {0, 0, 0}, b = {0, 0, 0};
    CamShakyCam(&s, &a, &v, 180.0f);
    CamShakyCam(&s, &b, &v, 180.0f);
    EXPECT_EQ(a.vx, b.vx);
    EXPECT_EQ(a.vy, b.vy);
    RaceManagerResume(0, 0);
    // A retarget starts a 50 to 60 frame segment toward the difference.
    const Vec3_t from = {10, 0, 0}, to = {0, 0, 0};
    CamShakyCamRetarget(&s, &from, &to, &v, 0.0f);
    EXPECT_GE(s.fNumFrames, 50.0f);
    EXPECT_LE(s.fNumFrames, 60.0f);
    // The last control point is the difference between the two positions, 10 - 0 in x.
    EXPECT_EQ(s.bez.p[3].vx, 10.0f);
}

// ---------------------------------------------------------------- free-float

TEST_F(CameraTest, FreeFloatSitsAtTheOriginAtFiftyDegreesAndOnlyItsMessagesMoveIt) {
    CamMain_t* c = Start(VIEWPORT_TYPE_FULL);
    CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_FREEFLOAT);
    c = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    // Several frames with a car being followed show that this camera ignores the car and stays
    // where it is.
    for (s32 f = 0; f < 5; f++)
        CamGameProcess();
    EXPECT_EQ(Pos(c).vx, 0.0f);
    EXPECT_EQ(Pos(c).vy, 0.0f);
    EXPECT_EQ(Pos(c).vz, 0.0f);
    EXPECT_EQ(c->BaseCam.Free.CamHeader.Angle.vz, 0);
    EXPECT_EQ(c->BaseCam.Free.CamHeader.Fovy, 50.0f);
    // Messages in play change nothing.
    for (CamMainMsg_t m : {CAMMAIN_MSG_INIT, CAMMAIN_MSG_ACTIVATE, CAMMAIN_MSG_WARPTODEST})
        CamMainMsg(c, m, nullptr);
    CamGameProcess();
    EXPECT_EQ(Pos(c).vy, 0.0f);
    // A forward key moves it along its heading.
    f32 one = 1.0f;
    CamMainMsg(c, CAMMAIN_MSG_FREEFLOAT_FORWARD, &one);
    CamGameProcess();
    // Forward covers 0.8 * 9 = 7.2 feet per tick, along +y at heading zero.
    EXPECT_NEAR(Pos(c).vy, 0.8f * 9.0f * f32(RaceManagerGetProcessedTicks(0)), 1e-4f);
    // LOCK_CAR steps through the cars and wraps at the car count.
    EXPECT_EQ(GameGetNumCars(), 4);
    for (s32 k = 0; k < 5; k++) {
        // Set far back before each press, so the five presses sent in quick succession do not look
        // close together in time.
        c->iLastTime = -100000;
        CamMainMsg(c, CAMMAIN_MSG_FREEFLOAT_LOCK_CAR, &one);
        // The first press picks car 0, and the fifth comes back to it after car 3.
        EXPECT_EQ(c->Info.FreeFloat.FocusCar, &cars[k % 4]);
    }
    CamMainMsg(c, CAMMAIN_MSG_FREEFLOAT_UNLOCK_CAR, &one);
    EXPECT_EQ(c->Info.FreeFloat.FocusCar, nullptr);
}

TEST_F(CameraTest, MatrixToChaseEndsOnTheSlotsNewCamera) {
    struct Row {
        // old is the type the camera remembers from before free-float. A scroll shot ends in the
        // chase view, while free-float itself is left alone.
        CameraTypeE old, want;
    } rows[] = {{CAMERATYPE_SCROLL, CAMERATYPE_CHASE}, {CAMERATYPE_FREEFLOAT, CAMERATYPE_FREEFLOAT}};
    for (const Row& r : rows) {
        Start(VIEWPORT_TYPE_FULL);
        CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_FREEFLOAT);
        CamMain_t* ff = CamGameGetCamera(VIEWPORT_TYPE_FULL);
        ff->Info.FreeFloat.ctOldCameraType = r.old;
        ff->Info.FreeFloat.FocusCar = &cars[1];
        // A marker position away from the cars: y still at 6 afterwards shows that the camera was
        // not moved.
        ff->BaseCam.Free.CamHeader.ObjHdr.Pos = {5, 6, 7};
        InputHandlerMatrixToChase(ff);
        CamMain_t* now = CamGameGetCamera(VIEWPORT_TYPE_FULL);
        EXPECT_EQ(now->Type, r.want);
        if (r.want == CAMERATYPE_CHASE) {
            EXPECT_EQ(now->FollowRef, &cars[1]);
            // Car 1 stands at x 100, so the new camera has been placed behind the car that
            // free-float was focused on.
            EXPECT_NEAR(Pos(now).vx, 100.0f, 0.05f);
        } else {
            EXPECT_EQ(now, ff);
            EXPECT_EQ(Pos(now).vy, 6.0f);
            EXPECT_EQ(now->Info.FreeFloat.FocusCar, &cars[1]);
        }
        CamGameShutdown(VIEWPORT_TYPE_FULL);
    }
}

// The orbit that ends in the chase view replaces the camera inside its own
// process: the frame goes on with the slot's new camera, never the released
// one, so the chase depth scale holds for that frame.
TEST_F(CameraTest, AMatrixOrbitEndingInTheChaseViewLeavesTheFrameToTheNewCamera) {
    Start(VIEWPORT_TYPE_FULL);
    CamGameChangeType(VIEWPORT_TYPE_FULL, CAMERATYPE_FREEFLOAT);
    CamMain_t* ff = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    ff->PrevType = CAMERATYPE_CHASE;
    ff->Info.FreeFloat.FocusCar = &cars[1];
    CamMainMsg(ff, CAMMAIN_MSG_FREEFLOAT_STARTMATRIXPATH, nullptr);
    ASSERT_EQ(ff->Info.FreeFloat.eCameraMode, CAMFLOAT_MODE_MATRIX);
    // The same message has two meanings: the first one starts the orbit, and one sent during the
    // orbit tells it to finish in the chase view.
    CamMainMsg(ff, CAMMAIN_MSG_FREEFLOAT_STARTMATRIXPATH, nullptr); // end in the chase view
    // Just short of its stop: the next frame ends it.
    ff->Info.FreeFloat.MtxCurrentAngle = ff->Info.FreeFloat.MtxStopAngle - 0x100;
    CamGameProcess();
    CamMain_t* now = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    // Only the address of the old camera is compared; its contents may already be released.
    ASSERT_NE(now, ff);
    EXPECT_EQ(now->Type, CAMERATYPE_CHASE);
    EXPECT_EQ(now->FollowRef, &cars[1]);
    EXPECT_NEAR(Pos(now).vx, 100.0f, 0.05f) << "warped behind its car";
    EXPECT_EQ(m_vpt[VIEWPORT_TYPE_FULL]->ZScale, 3.55314f);
}

// The dormant line-drive camera, driven by its messages: a move crosses
// segments and the lap, the camera sits on the track under the line point
// plus its offset facing along the line, and it stops short of a pace car.
TEST_F(CameraTest, LineDriveMovesAlongTheLineAcrossTheLapAndKeepsClearOfThePaceCar) {
    // Built on the stack without a slot or viewport, so its base type and drive state are set by
    // hand and messages are its only input.
    CamMain_t c{};
    c.Base = CAM_BASETYPE_FREE;
    _CamDriveInit(&c.BaseCam.Free.CamHeader, nullptr);
    CamDrive_t& d = c.Info.Drive;
    d.lineType = PTK_AILINE_FAST;
    d.posOffset = {0, 0, 6, 0};
    const ptrack_AI_table_t* line = PtkGetLine(PTK_AILINE_FAST, 0);
    ASSERT_NE(line, nullptr);
    const f32 lap = PtkGetLength(PTK_AILINE_FAST, 0);
    // The checks use distances of a few hundred feet, so the lap must be long enough to keep them
    // from coming round by accident.
    ASSERT_GT(lap, 1000.0f);

    _CamDriveMoveAlongLine(&c, 300.0f, 0);
    EXPECT_NEAR(d.bezFeet, 300.0f, 1.0f);
    // The distance travelled and the place on the line are kept separately, in bezFeet and in
    // bezIndex with bezT, and both have to agree after the move.
    EXPECT_NEAR(PtkGetLengthFromStart(PTK_AILINE_FAST, 0, u32(d.bezIndex), d.bezT), 300.0f, 1.0f);
    LineLocId_t at = {{{PTK_AILINE_FAST, 0}, u32(d.bezIndex)}, d.bezT};
    Vec3_t p = {};
    LineGetPos(&at, &p);
    EXPECT_NEAR(c.PosDelta.vx, p.vx, 1e-3f);
    EXPECT_NEAR(c.PosDelta.vy, p.vy, 1e-3f);
    // The height comes from the track surface under the line point, plus the offset of 6 feet.
    EXPECT_NEAR(c.PosDelta.vz, PtkGetAlt(nullptr, &p) + 6.0f, 1e-3f);
    EXPECT_TRUE(c.Flags & CAMMAIN_FLAG_ANGLE_ABSOLUTE);
    EXPECT_EQ(c.AngDelta.Ang3.vz, LineGetYaw(&at) & 0xFFFFFF);

    // Past the line's end it comes round to the start of the lap.
    _CamDriveMoveAlongLine(&c, lap - 100.0f, 0);
    // 300 + (lap - 100) is 200 feet into the next lap.
    EXPECT_NEAR(PtkGetLengthFromStart(PTK_AILINE_FAST, 0, u32(d.bezIndex), d.bezT), 200.0f, 2.0f);

    // A pace car 150 ft ahead with a follow distance of 100: 50 ft at most.
    LineLocId_t pace = {};
    f32 unused = 0;
    at = {{{PTK_AILINE_FAST, 0}, u32(d.bezIndex)}, d.bezT};
    // Places the pace car 150 feet ahead of the camera's current point on the line.
    LineTravel(&at, 150.0f, &pace, &unused);
    AILine_t paceLine = {};
    paceLine.locId = pace;
    // paceLine is a local variable, so the cars that point to it must let go of it before the test
    // ends.
    cars[1].ai.pCurLine = &paceLine;
    Car_t* const savedPace = CarPace;
    CarPace = &cars[1];
    d.followDistance = 100.0f;
    const f32 before = d.bezFeet;
    _CamDriveMoveAlongLine(&c, 120.0f, 1);
    // The request is for 120 feet, but 150 ahead less the follow distance of 100 leaves 50.
    EXPECT_NEAR(d.bezFeet - before, 50.0f, 2.0f);
    _CamDriveMoveAlongLine(&c, 120.0f, 1); // already at the distance: stays
    EXPECT_NEAR(d.bezFeet - before, 50.0f, 2.0f);
    _CamDriveMoveAlongLine(&c, 120.0f, 0); // not asked to keep clear
    // Without the pace-car check the full 120 feet are added: 50 + 120 = 170.
    EXPECT_NEAR(d.bezFeet - before, 170.0f, 2.0f);
    CarPace = savedPace;
    cars[1].ai.pCurLine = nullptr;

    // The follow-car mode starts at the followed car's line point.
    paceLine.locId = pace;
    cars[2].ai.pCurLine = &paceLine;
    c.FollowRef = &cars[2];
    // In this mode the process message takes segment and position from the followed car's own line
    // point, which is why car 2 is given a line first.
    d.mode = CAMDRIVE_MODE_FOLLOWCAR;
    CamMainMsg(&c, CAMMAIN_MSG_PROCESS, nullptr);
    EXPECT_EQ(d.car, &cars[2]);
    EXPECT_EQ(u32(d.bezIndex), pace.segId.uSegIndex);
    EXPECT_EQ(d.bezT, pace.fT);
    // The travelled distance starts again at zero, since the camera has jumped to a new place on
    // the line.
    EXPECT_EQ(d.bezFeet, 0.0f);
    cars[2].ai.pCurLine = nullptr;
}

} // namespace

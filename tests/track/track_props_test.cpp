// Track lights as optical effects and their caution blinking, the track's
// objects and swap objects, and the fence-shadow constants of every sample
// track by day and night.
#include "../game/sampledb.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Maths.h"
#include "Matrix.h"
#include "lltrack/LLTrack.h"
#include "race/EventManager.h"
#include "racedoubles.h"
#include "terflib.h"
#include "track/ptrack.h"
#include "trackdoubles.h"

namespace {

// Fields without a parameter stay zero from the value initialisation, and the translation is the
// same for each light, so a test can recognise it in the effect's position (y must come out as 2).
PTrackLight_t Light(u32 type, Vec4_t diffuse, f32 cone = 0.0f, f32 spread = 0.0f) {
    PTrackLight_t l{};
    l.LightType = type;
    l.Diffuse = diffuse;
    l.Cone = cone;
    l.Spread = spread;
    l.Translation = Vec3_t{1.0f, 2.0f, 3.0f};
    return l;
}

// The fixture owns both the lights and the header, because the track code reaches them through the
// global PTrack_pHdr. A test calls Load once and then finds one handle per light, by index, in
// _hCautionLights.
class TrackLights : public ::testing::Test {
  protected:
    void SetUp() override {
        RaceDoublesReset();
        TrackDoublesReset();
        ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR)); // the heaps
        MathInit();
        MatInit(1);
        MatNewStack(0, 8);
        MatSetStack(0);
    }
    // The optics are shut down while PTrack_pHdr still points at the header, and only then is the
    // global cleared, so no pointer to this fixture's members outlives the test.
    void TearDown() override {
        TrackLightsShutdownOptics();
        PTrack_pHdr = nullptr;
        MatShutdown();
    }
    // The header borrows the vector's buffer, so the vector must not be resized while the track is
    // in use. Keeping it as a member also lets a test read back what the init wrote into the light
    // data.
    void Load(std::vector<PTrackLight_t> l) {
        lights = std::move(l);
        hdr = ptrack_t{};
        hdr.NumLights = u32(lights.size());
        hdr.pLightArray = lights.data();
        PTrack_pHdr = &hdr;
        TrackLightsInitOptics();
    }
    std::vector<PTrackLight_t> lights;
    ptrack_t hdr{};
};

} // namespace

TEST_F(TrackLights, VolumesAreThinnedAndEachTypeTakesItsColour) {
    const Vec4_t grey{0.2f, 0.2f, 0.2f, 1.0f}; // weight 0.2
    // Type 1 lights are volumes, and their weights add up in array order until one is shown: 0.2,
    // then 0.2 + 0, then 0.4, which shows light 2 and starts over, so light 3 stands at 0.2 again.
    // The other four types take no part in the sum.
    Load({Light(1, grey, 1.0f, 2.0f), Light(1, Vec4_t{0, 0, 0, 1}, 1.0f, 2.0f), Light(1, grey, 1.0f, 2.0f),
          Light(1, grey, 1.0f, 2.0f), Light(0, grey), Light(2, grey), Light(3, grey), Light(7, grey)});
    ASSERT_NE(_hCautionLights, nullptr);
    EXPECT_EQ(_hCautionLights[0], nullptr); // sum 0.2
    EXPECT_EQ(_hCautionLights[1], nullptr); // weight 0: no effect, the sum unchanged
    ASSERT_NE(_hCautionLights[2], nullptr); // sum 0.4: shown, scaled to weight 0.2
    EXPECT_EQ(_hCautionLights[3], nullptr); // a new sum
    // One volume, light 2, and one effect each for the lights of types 0, 2, 3 and 7. The recorded
    // effects follow the light order, so the volume is at index 0.
    ASSERT_EQ(TD().effects.size(), 5u);
    const OpticalEffectParmBlock& v = TD().effects[0].parms;
    EXPECT_EQ(v.Res, OPTICS_PARM_EFFECT_VOLUMETRIC.Res);
    // Size comes from the light's spread (2) and width from its cone (1). The two differ in the
    // test data so that a swap would show.
    EXPECT_EQ(v.Size, 2.0f);
    EXPECT_EQ(v.Width, 1.0f);
    // The weight is a quarter of red, half of green and a quarter of blue, so a grey of 0.2 weighs
    // 0.2.
    EXPECT_FLOAT_EQ(0.25f * v.Color.vx + 0.5f * v.Color.vy + 0.25f * v.Color.vz, 0.2f);
    EXPECT_FLOAT_EQ(lights[2].Diffuse.vx, 0.2f); // scaled in the loaded data (by 0.2 / 0.2)
    // Caution, plain, red and green lights.
    const struct {
        u32 light;
        Vec4_t color;
        u8 on;
    } want[] = {
        {4, {0.9f, 0.6f, 0.0f, 1.0f}, 0}, {5, {0.9f, 0.0f, 0.0f, 1.0f}, 1}, {6, {0.0f, 0.9f, 0.0f, 1.0f}, 0}};
    // Lights 4, 5 and 6 have types 0, 2 and 3. Their grey diffuse is replaced by a fixed colour
    // for the type, and only the red one starts switched on.
    for (const auto& w : want) {
        SCOPED_TRACE(w.light);
        ASSERT_NE(_hCautionLights[w.light], nullptr);
        EXPECT_EQ(_hCautionLights[w.light]->isActive, w.on);
        size_t e = 0;
        // A handle is the address of the effect inside its recorded entry, so comparing addresses
        // finds the parameters it was created with. The search has no end test and relies on the
        // handle coming from this list.
        while (&TD().effects[e].effect != _hCautionLights[w.light])
            ++e;
        EXPECT_EQ(TD().effects[e].parms.Color.vx, w.color.vx);
        EXPECT_EQ(TD().effects[e].parms.Color.vy, w.color.vy);
        EXPECT_EQ(TD().effects[e].parms.Res, OPTICS_PARM_EFFECT_LIGHT.Res);
        // No rotation: the light points along z, from its translation.
        EXPECT_NEAR(TD().effects[e].parms.Dir.vz, 1.0f, 1e-6f);
        EXPECT_EQ(TD().effects[e].parms.Pos.vy, 2.0f);
    }
    // The type 7 light is last in the array, so its effect is the last one recorded.
    EXPECT_EQ(TD().effects.back().parms.Color.vx, 1.0f); // other types keep the template's colour
}

TEST_F(TrackLights, CautionLightsBlinkEvery41Ticks) {
    Load({Light(0, Vec4_t{1, 1, 1, 1}), Light(2, Vec4_t{1, 1, 1, 1})});
    OpticalEffect_T* caution = _hCautionLights[0];
    OpticalEffect_T* red = _hCautionLights[1];
    // 100 ticks would be more than two blink periods, so a counter that ran without caution could
    // not go unnoticed.
    TrackLightsCautionBlink(100); // no caution: nothing counts
    EXPECT_EQ(_CautionLightsTicks, 0u);
    TrackLightsSetCaution(1);
    EXPECT_EQ(caution->isActive, 0); // switching on waits for the next flip
    u32 frames = 0;
    // The limit of 100 frames ends the loop if the light never changes; the count of 41 then fails
    // instead of the test hanging.
    while (caution->isActive == 0 && frames < 100) {
        TrackLightsCautionBlink(1);
        ++frames;
    }
    EXPECT_EQ(frames, 41u);
    for (frames = 0; caution->isActive == 1 && frames < 100; ++frames)
        TrackLightsCautionBlink(1);
    EXPECT_EQ(frames, 41u);
    // The loop above left the light off. One more period lights it again, so that ending the
    // caution has a lit light to put out.
    for (u32 i = 0; i < 41; ++i)
        TrackLightsCautionBlink(1);
    EXPECT_EQ(caution->isActive, 1);
    TrackLightsSetCaution(0); // off at once
    EXPECT_EQ(caution->isActive, 0);
    EXPECT_EQ(_bCautionLightsBlinkOn, 0);
    EXPECT_EQ(red->isActive, 1); // only caution lights blink
    // TearDown calls this again, so a second shutdown with no handles left has to work.
    TrackLightsShutdownOptics();
    EXPECT_EQ(_hCautionLights, nullptr);
    EXPECT_EQ(_CautionLightsTicks, 0u);
}

// ---------------------------------------------------------------------------

namespace {

// Sets up what TrackObjInit depends on here: the sample database, an event manager with a race
// event, and a header that is empty until a test fills it. TearDown also shuts the objects down,
// which covers a test that stopped early.
class TrackObjects : public ::testing::Test {
  protected:
    void SetUp() override {
        RaceDoublesReset();
        TrackDoublesReset();
        ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
        ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
        events.mEventType = EVENTTYPE_RACE;
        EventManager::sEventManagerInstance = &events;
        hdr = ptrack_t{};
        PTrack_pHdr = &hdr;
    }
    void TearDown() override {
        TrackObjShutdown();
        PTrack_pHdr = nullptr;
        EventManager::sEventManagerInstance = nullptr;
        StopSampleDb();
    }
    // Makes a race at the track the current one.
    static void RaceAt(s32 track) {
        // Starts at -1 so that a select that stores no race number is caught by the check below.
        s32 race = -1;
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "select 'DIAR' into \x82 from 'ECAR' where 'DIRT' = \x82\n",
                                      &race, track),
                  VDB_ERROR_NONE);
        ASSERT_GE(race, 0);
        ASSERT_EQ(
            VDbCompilePerformOp(nullptr, "update 'FNIG' set 'DIAR' = \x82 and 'DIRT' = \x82\n", race, track),
            VDB_ERROR_NONE);
    }
    EventManager events;
    ptrack_t hdr{};
};

} // namespace

TEST_F(TrackObjects, ObjectGroupsSwapObjectsAndHooks) {
    RaceAt(0); // two swap rows: the list keeps the first
    TrackObjInit();
    EXPECT_EQ(bTrackObjInit, 1);
    EXPECT_EQ(_SwapObj_iNumSwapObj, 1);
    for (u32 g = 0; g < TRACK_OBJ_NUM_GROUPS; ++g)
        EXPECT_EQ(TrackObj_bRIDGroupOn[g], 1) << g;
    const std::vector<std::string>& log = RaceDoubleLog();
    // The entries are read by index below, so the test has to stop here if the log is shorter.
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0], "LLPitBnrInit()");
    EXPECT_EQ(log[1], "LLSwapObjInit()");
    // rfind with position 0 tests for a prefix: the call has to be there, but its arguments are
    // left open.
    EXPECT_EQ(log[2].rfind("LLTrackObjInit(", 0), 0u);
    EXPECT_EQ(log[3], "LLSwapObjLoad(1)");
    EXPECT_EQ(log[4], "MusicProcess()");
    EXPECT_EQ(log[5].rfind("LLFogInit(", 0), 0u);
    if (GameGetActiveSeries() != SERIES_HARLO) {
        EXPECT_EQ(_SwapObj_SwapObjParms.rscIdx, -1);
    }
    TrackObjShutdown();
    EXPECT_EQ(bTrackObjInit, 0);
    TrackObjShutdown(); // once only
    EXPECT_EQ(RaceDoubleLog().end()[-1], "LLTrackObjShutdown()");

    // A best-lap event turns group 8 off, whereas the race event above left all groups on. Group 7
    // shows that its neighbour is untouched.
    events.mEventType = EVENTTYPE_BESTLAP;
    TrackObjInit();
    EXPECT_EQ(TrackObj_bRIDGroupOn[8], 0);
    EXPECT_EQ(TrackObj_bRIDGroupOn[7], 1);
    // Empties the log so that the comparison below sees just the four calls that follow.
    RaceDoublesReset();
    TrkObjUpdate(3);
    TrackSwapObjPatch();
    // Set by hand to show that both banner calls pass the count on. It is a global, so it goes
    // back to 0 at the end of the test.
    _PitBnr_iNumPitBnr = 2;
    PitBnrPatch();
    PitBnrSetupCustomBanners();
    EXPECT_EQ(RaceDoubleLog(),
              (std::vector<std::string>{"LLTrackObjProcess(3)", "LLSwapObjPatch(1)", "LLPitBnrPatch(2)",
                                        "LLPitBnrSetupCustomBanners(2)"}));
    _PitBnr_iNumPitBnr = 0;
}

TEST_F(TrackObjects, ShadowConstantsByDayAndNightForEverySampleTrack) {
    for (s32 track = 0; track < 12; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        RaceAt(track);
        // The expected values are read from the same database rows the track code is expected to
        // use, so the test holds no copy of each track's fence sizes.
        u8 night = 0;
        f32 w = 0, l = 0, h = 0;
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "select 'TINT' into \x83 from 'KCRT' where 'DIRT' = \x82\n",
                                      &night, track),
                  VDB_ERROR_NONE);
        ASSERT_EQ(
            VDbCompilePerformOp(nullptr,
                                "select 'WHSF' into \x86 and 'LHSF' into \x86 and 'HHSF' into \x86 from "
                                "'HSKT' where 'DIRT' = \x82\n",
                                &w, &l, &h, track),
            VDB_ERROR_NONE);
        for (u32 shadow : {0u, 1u}) {
            hdr.pShadowChunk = shadow;
            // The constants are global and would carry over from the previous pass. The 9s mark a
            // direction that nobody has written.
            _TrackShadow_Constants = TrackShadowConst_t{};
            _TrackShadow_Constants.FlatLightDir = Vec3_t{9.0f, 9.0f, 9.0f};
            // The horizontal part (0.3, 0.4) has length 0.5. Scaled to unit length and reversed it
            // gives (-0.6, -0.8), and the z of -0.5 is kept separately as fLightDotUp.
            Light_CurParms[0].LightDir = Vec3_t{0.3f, 0.4f, -0.5f};
            TrackObjInit();
            // The constants are read after the shutdown, so it must leave them in place.
            TrackObjShutdown();
            const TrackShadowConst_t& c = *TrackShadow_pConstants;
            if (!shadow) {
                EXPECT_EQ(c.fFenceLength, 0.0f); // no shadow chunk: nothing set
                continue;
            }
            // At night fLightDotUp is a fixed 0.7 and the light's direction is not used, so the 9s
            // survive.
            if (night) {
                EXPECT_EQ(c.fLightDotUp, 0.7f);
                EXPECT_EQ(c.FlatLightDir.vx, 9.0f); // left as it was
            } else {
                EXPECT_FLOAT_EQ(c.FlatLightDir.vx, -0.6f);
                EXPECT_FLOAT_EQ(c.FlatLightDir.vy, -0.8f);
                EXPECT_EQ(c.FlatLightDir.vz, 0.0f);
                EXPECT_EQ(c.fLightDotUp, -0.5f);
            }
            EXPECT_EQ(c.fFenceWidth, w);
            EXPECT_EQ(c.fFenceLength, l);
            // The height factor is capped at 6; smaller values pass through unchanged.
            EXPECT_EQ(c.fFenceHeightFactor, h < 6.0f ? h : 6.0f);
            if (track == 3) {
                EXPECT_EQ(c.fFenceHeightFactor, 6.0f); // stored as 9
            }
            EXPECT_FLOAT_EQ(c.fFenceLengthRecip, 1.0f / l);
            // One tile spans two fence lengths, and both reciprocals are stored ready for use,
            // which needs a length other than zero.
            EXPECT_FLOAT_EQ(c.fFenceLengthTile, 2.0f * l);
            EXPECT_FLOAT_EQ(c.fFenceLengthTileRecip, 1.0f / (2.0f * l));
            // The threshold is kept squared: a fence width of 2.75 would give 20 * 20 = 400.
            EXPECT_FLOAT_EQ(c.fDistThresh, (17.25f + w) * (17.25f + w));
        }
    }
}

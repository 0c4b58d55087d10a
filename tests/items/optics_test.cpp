// The optics pools: effects and elements handed out until none is left,
// textures loaded for their first user and released at the end.
#include <cmath>

#include "envmgr.h"
#include "lltrack/LLTrack.h"
#include "optics/dmshadow.h"
#include "optics/optics.h"
#include "optics/skyobj.h"
#include "racedoubles.h"
#include "support.h"

namespace itemtest {
namespace {

using enttest::LogOf;

// Effects and their elements come from two fixed pools. An effect takes one element for itself and
// one for each secondary flare, and a texture is loaded once however many elements share it.
TEST_F(ItemTest, OpticsPoolsRunOutAndTexturesAreCountedByUse) {
    EXPECT_EQ(OpticsAddEffect(&OPTICS_PARM_EFFECT_SUN), nullptr); // not started
    OpticsInit(reinterpret_cast<void*>(0x1000));
    OpticalEffect_T* sun = OpticsAddEffect(&OPTICS_PARM_EFFECT_SUN);
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->isActive, 1);
    EXPECT_EQ(sun->pEffect->Res, OPTICS_RES_SUNGLOW1);
    EXPECT_EQ(sun->pEffect->Size, 300.0f);
    for (OpticsSecondaryParmBlock& f : OPTICS_PARM_SECONDARY_FLARES)
        OpticsAddSecondary(sun, &f);
    EXPECT_EQ(sun->NumSecondaryFlares, 10);
    EXPECT_EQ(sun->SecondaryFlareList[9].pEffect->Width, 150.0f); // square
    // Three of the ten flares share this texture, which adds to its count but not to the number of
    // loads: eleven elements so far caused five loads.
    EXPECT_EQ(OpticsResRefCount(OPTICS_RES_FLARE1), 3);
    EXPECT_EQ(LogOf("LLOpticsLoadTexture").size(), 5u); // the sun glow and four flares, once each
    // Ten more flares are asked for on top of ten, and the last four are refused at the limit of
    // 16.
    for (s32 i = 0; i < 10; i++)
        OpticsAddSecondary(sun, &OPTICS_PARM_SECONDARY_FLARES[0]);
    EXPECT_EQ(sun->NumSecondaryFlares, 16); // never more
    // 800 effects; the elements (816) run out first.
    u32 made = 1;
    // The sun holds 17 elements, its own and 16 flares, which leaves 799 of 816 for lights of one
    // element each. With the sun that makes 800 effects, or 816 - 16. The refused flares must have
    // used up no element, or fewer lights would fit.
    while (OpticsAddEffect(&OPTICS_PARM_EFFECT_LIGHT))
        made++;
    EXPECT_EQ(OpticsNumElements(), u32(OPTICS_MAX_ELEMENTS));
    EXPECT_EQ(made, OPTICS_MAX_ELEMENTS - 16u);
    EXPECT_EQ(OpticsAddEffect(&OPTICS_PARM_EFFECT_LIGHT), nullptr);
    OpticsShutdown();
    EXPECT_EQ(LogOf("LLOpticsReleaseTexture").size(), 5u + 1u); // the light glow too
    EXPECT_EQ(OpticsNumEffects(), 0u);
    EXPECT_EQ(LogOf("VisTestShutdown()").size(), 1u);
}

// The sky object over a started environment whose day it sets.
class SkyTest : public ItemTest {
  protected:
    // The environment is started before the optics because the sky object reads the current day
    // from it. TearDown goes the other way: sky object, optics, then environment.
    void SetUp() override {
        ItemTest::SetUp();
        EnvSettings_t settings = {};
        EnvInit(&settings);
        ASSERT_NE(EnvGetCurrent(), nullptr);
        OpticsInit(reinterpret_cast<void*>(0x1000));
    }
    void TearDown() override {
        // Some tests have already deleted the sky object when this runs, so deleting it a second
        // time must do no harm.
        SkyObjDelObjType();
        OpticsShutdown();
        EnvShutdown();
        ItemTest::TearDown();
    }
    // The first time of day in the stage with at least `elapsed` of it gone.
    static u32 TimeInStage(EnvDayStageType stage, f32 elapsed) {
        for (u32 t = 0; t < ENV_MIDNIGHT; t++) {
            f32 e = 0.0f;
            if (EnvCalcDayStage(t, &e) == stage && e >= elapsed) return t;
        }
        return 0;
    }
    // A race that starts at t, now in the stage with `elapsed` of it gone.
    static void Day(u32 start, EnvDayStageType now, f32 elapsed) {
        EnvSettings_t* env = EnvGetCurrent();
        env->uRealTimeStart = env->EnvRealTime = start;
        env->DayStage = now;
        env->DayStageElapsed = elapsed;
    }
};

TEST_F(SkyTest, TheDaySunOnlyInTheDay) {
    const struct {
        EnvDayStageType stage;
        OpticsResTypeT sun;
    } cases[] = {{ENV_DAYSTAGE_DAWN, OPTICS_RES_SUNGLOW_DUSK},
                 {ENV_DAYSTAGE_DAY, OPTICS_RES_SUNGLOW1},
                 {ENV_DAYSTAGE_DUSK, OPTICS_RES_SUNGLOW_DUSK},
                 {ENV_DAYSTAGE_NIGHT, OPTICS_RES_SUNGLOW_DUSK}};
    for (const auto& c : cases) {
        // Each stage is entered halfway through, away from its borders, and the sky object must be
        // created after the day is set because it picks the sun's texture then.
        Day(TimeInStage(c.stage, 0.5f), c.stage, 0.5f);
        SkyObjAddObjType();
        ASSERT_NE(_pSkyObj, nullptr);
        ASSERT_NE(_pSkyObj->pSun, nullptr);
        EXPECT_EQ(_pSkyObj->pSun->pEffect->Res, c.sun) << c.stage;
        EXPECT_EQ(_pSkyObj->pSun->NumSecondaryFlares, 10);
        EXPECT_EQ(_SkyObj_Active, 1);
        // Once only.
        OpticalEffect_T* sun = _pSkyObj->pSun;
        // A second add must keep the existing object, so the same sun pointer is expected, not a
        // new effect from the pool.
        SkyObjAddObjType();
        EXPECT_EQ(_pSkyObj->pSun, sun);
        SkyObjDelObjType();
        EXPECT_EQ(_pSkyObj, nullptr);
        EXPECT_EQ(_SkyObj_iDomeResID, -1);
    }
}

TEST_F(SkyTest, ADuskStartBlendsTheDomeTowardsNight) {
    const struct {
        EnvDayStageType startStage;
        f32 startElapsed;
        EnvDayStageType now;
        f32 elapsed;
        f32 blend; // < 0: no blend handed to the dome
    } cases[] = {
        {ENV_DAYSTAGE_DUSK, 0.3f, ENV_DAYSTAGE_DUSK, 0.65f, 0.5f},
        {ENV_DAYSTAGE_DUSK, 0.3f, ENV_DAYSTAGE_NIGHT, 0.1f, 1.0f},
        {ENV_DAYSTAGE_DAY, 0.3f, ENV_DAYSTAGE_DAY, 0.65f, -1.0f},
    };
    for (const auto& c : cases) {
        const u32 start = TimeInStage(c.startStage, c.startElapsed);
        Day(start, c.startStage, c.startElapsed);
        f32 e = 0.0f;
        // Reads back how much of the stage is really gone at the chosen start, which can lie
        // slightly above 0.3. The exact formula below uses this value, while the rounded figure in
        // the table gets a tolerance of 0.01.
        EnvCalcDayStage(start, &e);
        SkyObjAddObjType();
        // Cleared after the sky object is added, so that the blends counted below come from
        // processing alone.
        RaceDoubleLog().clear();
        EnvSettings_t* env = EnvGetCurrent();
        env->EnvRealTime = start + 600;
        env->DayStage = c.now;
        env->DayStageElapsed = c.elapsed;
        SkyObjProcessObj(60);
        EXPECT_TRUE(LogOf("LLSkyObjDomeColorBlend").empty()); // not yet two seconds
        // The two calls add up to 121, just past the two seconds of 120, so exactly one blend is
        // expected.
        SkyObjProcessObj(61);
        const auto blends = LogOf("LLSkyObjDomeColorBlend");
        if (c.blend < 0.0f) {
            EXPECT_TRUE(blends.empty());
        } else {
            ASSERT_EQ(blends.size(), 1u);
            EXPECT_NEAR(_SkyObj_ColorBlend.fBlendTval,
                        c.now == ENV_DAYSTAGE_NIGHT ? 1.0f : (c.elapsed - e) / (1 - e), 1e-6f);
            EXPECT_NEAR(_SkyObj_ColorBlend.fBlendTval, c.blend, 0.01f);
        }
        SkyObjDelObjType();
    }
    // All of dusk gone at the start: the blend is whole, not a division by 0.
    const u32 start = TimeInStage(ENV_DAYSTAGE_DUSK, 0.0f);
    Day(start, ENV_DAYSTAGE_DUSK, 1.0f);
    SkyObjAddObjType();
    // Set by hand so that 1 - fInitialElapsed is 0 and the usual formula would give 0 / 0. The
    // blend is put at 0 first, so a result of 1 must come from the processing call.
    _SkyObj_ColorBlend.fInitialElapsed = 1.0f;
    _SkyObj_ColorBlend.fBlendTval = 0.0f;
    SkyObjProcessObj(121);
    EXPECT_EQ(_SkyObj_ColorBlend.fBlendTval, 1.0f);
}

// The colour is the same at 0 and 1 and coolest at 0.5. At 0.75 it lies halfway between the two:
// red is (1.3 + 1.0) / 2 = 1.15, green 0.98 and blue 0.94.
TEST_F(SkyTest, TheSunIsLowColouredAtBothEndsOfItsCycle) {
    Day(TimeInStage(ENV_DAYSTAGE_DAY, 0.5f), ENV_DAYSTAGE_DAY, 0.5f);
    SkyObjAddObjType();
    const struct {
        f32 s;
        Vec3_t colour;
    } cases[] = {{0.0f, {1.3f, 0.91f, 0.78f}},
                 {0.5f, {1.0f, 1.05f, 1.1f}},
                 {0.75f, {1.15f, 0.98f, 0.94f}},
                 {1.0f, {1.3f, 0.91f, 0.78f}}};
    EnvSettings_t* env = EnvGetCurrent();
    // A vector of length 1, so its height of 0.8 gives the expected sun height directly: 0.8 *
    // 30000 = 24000.
    env->SunVector = {0.0f, 0.6f, 0.8f};
    for (const auto& c : cases) {
        env->SunCycleParm = c.s;
        SkyObjProcessObj(1);
        const OpticalEffect_T* sun = _pSkyObj->pSun;
        EXPECT_EQ(sun->isActive, 1);
        EXPECT_NEAR(sun->pEffect->Color.vx, c.colour.vx, 1e-5f) << c.s;
        EXPECT_NEAR(sun->pEffect->Color.vy, c.colour.vy, 1e-5f) << c.s;
        EXPECT_NEAR(sun->pEffect->Color.vz, c.colour.vz, 1e-5f) << c.s;
        // The optics element keeps values above 1, but the colour passed on for the sky is capped
        // at 1 in each channel. At the start of the cycle 1.3 becomes 1 while 0.91 and 0.78 are
        // unchanged.
        EXPECT_NEAR(LLSkyObj_SunColor.vx, std::fmin(c.colour.vx, 1.0f), 1e-5f) << c.s;
        EXPECT_NEAR(LLSkyObj_SunColor.vy, std::fmin(c.colour.vy, 1.0f), 1e-5f) << c.s;
        EXPECT_NEAR(LLSkyObj_SunColor.vz, std::fmin(c.colour.vz, 1.0f), 1e-5f) << c.s;
        EXPECT_EQ(LLSkyObj_SunColor.vw, 1.0f);
        EXPECT_NEAR(LLSkyObj_SunPos.vz, 24000.0f, 0.01f);
    }
    // At night the sun exists but is not drawn.
    env->DayStage = ENV_DAYSTAGE_NIGHT;
    SkyObjProcessObj(1);
    EXPECT_EQ(_pSkyObj->pSun->isActive, 0);
}

// The expected direction takes x and y from the scene light and the daylight height as z, then is
// scaled to length 1. For (3, 4) and a height of 0 that is (3, 4, 0) / 5. If all three are 0 it
// points straight up.
TEST_F(ItemTest, ShadowLightFallsFromTheSceneLightRaisedByTheDaylightHeight) {
    const struct {
        Vec3_t light;
        f32 height;
        Vec3_t dir;
    } cases[] = {{{3.0f, 4.0f, -1.0f}, 0.0f, {0.6f, 0.8f, 0.0f}},
                 {{0.0f, 0.0f, -1.0f}, 0.5f, {0.0f, 0.0f, 1.0f}},
                 {{1.0f, 0.0f, -1.0f}, 1.0f, {0.70710678f, 0.0f, 0.70710678f}},
                 {{0.0f, 0.0f, -1.0f}, 0.0f, {0.0f, 0.0f, 1.0f}}}; // nothing to normalise
    // The scene light is global and each case overwrites it, so it is put back at the end for the
    // tests that follow.
    const LightParms_t saved = Light_CurParms[0];
    for (const auto& c : cases) {
        Light_CurParms[0].LightDir = c.light;
        RD().dayLightHeight = c.height;
        DMSdwInit();
        EXPECT_EQ(_DMSdw_Info.bInitialized, 1);
        EXPECT_EQ(_DMSdw_Info.uNumShadows, 1);
        EXPECT_EQ(_DMSdw_Info.DBInfo.fDayLightHeight, c.height);
        EXPECT_NEAR(_DMSdw_Info.LightInfo.LightDir.vx, c.dir.vx, 1e-6f);
        EXPECT_NEAR(_DMSdw_Info.LightInfo.LightDir.vy, c.dir.vy, 1e-6f);
        EXPECT_NEAR(_DMSdw_Info.LightInfo.LightDir.vz, c.dir.vz, 1e-6f);
        ASSERT_NE(_DMSdw_pSdwObjArray, nullptr);
        // Checks the last slot, to show that the array is cleared over its full length.
        EXPECT_EQ(_DMSdw_pSdwObjArray[DMSDW_MAX_OBJECTS - 1].pObj, nullptr);
        // Every case runs a complete start and shutdown, which is why four of each are expected in
        // the log after the loop.
        DMSdwShutdown();
        EXPECT_EQ(_DMSdw_Info.bInitialized, 0);
        EXPECT_EQ(_DMSdw_pSdwObjArray, nullptr);
    }
    EXPECT_EQ(LogOf("LLDMShadowInit()").size(), 4u);
    EXPECT_EQ(LogOf("LLDMShadowShutdown()").size(), 4u);
    Light_CurParms[0] = saved;
}

} // namespace
} // namespace itemtest

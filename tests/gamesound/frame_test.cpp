// The in-race sound frame: the shared volume formula, listeners, Doppler,
// the priority order, ducking, pause and resume and the helicopter.
#include "support.h"

#include "Sound.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "entities/gameentity.h"
#include "nflowman/gsflowman.h"
#include "sound/music.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"

#include <algorithm>

namespace gstest {
namespace {

class FrameTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        SetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
        StartFull();
        NSndGameInit();
    }
    void TearDown() override {
        NSndGameShutdown();
        SoundTest::TearDown();
    }
    s32 Volume(f32 distance, NSndTypeE type, CamMain_t* camera = nullptr, u16* azimuth = nullptr) {
        u16 a = azimuth ? *azimuth : 0;
        s32 v = -1;
        _NSndGameModifyAzimuthVolume(camera, &a, &v, distance, type);
        if (azimuth) *azimuth = a;
        return v;
    }
};

TEST_F(FrameTest, VolumeFallsWithDistanceToZeroAtTheLimit) {
    EXPECT_EQ(Volume(0, NSND_TYPE_ITEMEFFECT), 32512);
    EXPECT_EQ(Volume(400, NSND_TYPE_ITEMEFFECT), 16256);
    EXPECT_EQ(Volume(800, NSND_TYPE_ITEMEFFECT), 0);
    EXPECT_EQ(Volume(5000, NSND_TYPE_ITEMEFFECT), 0);
    EXPECT_GT(Volume(1000, NSND_TYPE_HELICOPTER), 0); // its limit is 1500 feet
    NSndGameMute(1);
    EXPECT_EQ(Volume(0, NSND_TYPE_ITEMEFFECT), 0);
    NSndGameMute(0);
    // A race weekend hears the non-interactive column: no wind.
    W().weekend = true;
    EXPECT_EQ(Volume(0, NSND_TYPE_WIND_NOISE), 0);
}

// Split screen folds each viewport's azimuths into its half of the circle.
TEST_F(FrameTest, SplitScreenFoldsAzimuths) {
    W().numLocal = 4;
    W().numViewports = 4;
    struct Case {
        VptManagerVptType vpt;
        u16 in, out;
    } cases[] = {
        {VIEWPORT_TYPE_TOP_LEFT, 0, 0xD000},  {VIEWPORT_TYPE_BOTTOM_LEFT, 0x8000, 0x9000},
        {VIEWPORT_TYPE_TOP_RIGHT, 0, 0x3000}, {VIEWPORT_TYPE_BOTTOM_RIGHT, 0x4000, 0x5000},
        {VIEWPORT_TYPE_TOP, 0x1000, 0x8000},  {VIEWPORT_TYPE_BOTTOM, 0xF000, 0},
        {VIEWPORT_TYPE_FULL, 0x1234, 0x1234},
    };
    for (const Case& c : cases) {
        u16 a = c.in;
        Volume(0, NSND_TYPE_ITEMEFFECT, Camera(c.vpt), &a);
        EXPECT_EQ(a, c.out) << "viewport " << c.vpt;
    }
}

// One local player hears through one listener even with more viewports;
// two hear through their own, each car through the nearer.
TEST_F(FrameTest, ListenersFollowTheLocalPlayers) {
    W().numViewports = 2;
    W().cams[VIEWPORT_TYPE_FULL] = {0, 0, 0};
    W().cams[VIEWPORT_TYPE_TOP] = {0, 0, 0};
    W().cams[VIEWPORT_TYPE_BOTTOM] = {1000, 0, 0};
    PlaceCar(0, 100, 0, 0);
    PlaceCar(1, 900, 0, 0);
    NSndGameUpdateCars(1);
    EXPECT_EQ(_nsndGame.iNumListeners, 1);
    EXPECT_EQ(_nsndGame.carInfo[1].cameraIndex, 0);
    EXPECT_FLOAT_EQ(_nsndGame.carInfo[1].actualDistance, 900);
    W().numLocal = 2;
    NSndGameUpdateCars(1);
    EXPECT_EQ(_nsndGame.iNumListeners, 2);
    EXPECT_EQ(_nsndGame.carInfo[0].cameraIndex, 0);
    EXPECT_EQ(_nsndGame.carInfo[1].cameraIndex, 1);
    EXPECT_FLOAT_EQ(_nsndGame.carInfo[1].actualDistance, 100);
}

// A car ahead and one to the right; focus cars first, then the nearer.
TEST_F(FrameTest, AzimuthsAndThePriorityOrder) {
    W().cams[VIEWPORT_TYPE_FULL].yaw = 0; // facing +y
    Car_t* far = PlaceCar(0, 0, 300, 0);
    Car_t* right = PlaceCar(1, 50, 0, 0);
    Car_t* focus = PlaceCar(2, 0, 600, 0);
    W().cams[VIEWPORT_TYPE_FULL].follow = focus;
    NSndGameUpdateCars(1);
    EXPECT_NEAR(_nsndGame.carInfo[0].azimuth, 0, 2);     // ahead
    EXPECT_NEAR(_nsndGame.carInfo[1].azimuth, 16384, 2); // right
    ASSERT_EQ(_nsndGame.iSortedCars, 3);
    EXPECT_EQ(_nsndGame.pCarSortedInfo[0]->car, focus);
    EXPECT_EQ(_nsndGame.pCarSortedInfo[1]->car, right);
    EXPECT_EQ(_nsndGame.pCarSortedInfo[2]->car, far);
}

// Doppler: a car closing in is heard higher; a camera cut (a jump faster
// than sound) puts it back to 1; a car at the listener has no direction.
TEST_F(FrameTest, DopplerAndCameraCuts) {
    PlaceCar(0, 100, 0, 0, -5, 0, 0);
    PlaceCar(1, 0, 0, 0, 5, 0, 0);
    NSndGameUpdateCars(1); // listeners start cut
    EXPECT_FLOAT_EQ(_nsndGame.carInfo[0].fDopplerShift, 1.0f);
    NSndGameUpdateCars(1);
    EXPECT_GT(_nsndGame.carInfo[0].fDopplerShift, 1.0f);
    EXPECT_FLOAT_EQ(_nsndGame.carInfo[1].relativeCarVelocityPerTick, 0.0f);
    EXPECT_FLOAT_EQ(_nsndGame.carInfo[1].fDopplerShift, 1.0f);
    W().cams[VIEWPORT_TYPE_FULL].x = 19; // 19 feet in one tick
    NSndGameUpdateCars(1);
    EXPECT_FLOAT_EQ(_nsndGame.carInfo[0].fDopplerShift, 1.0f);
    NSndGameCameraChanged(VIEWPORT_TYPE_FULL);
    EXPECT_EQ(_nsndGame.cameraInfo[0].bCameraChanged, 1);
}

// While music plays engines and effects duck by 0.1 a frame down to the
// target (from the in-game music volume), and come back by 0.05.
TEST_F(FrameTest, DuckingWhileMusicPlays) {
    const f32 target = _nsndGame.musicVolumeRampMinimum;
    EXPECT_NEAR(target, 1.0f - 0.5f * 42 / 53, 1e-5); // music setting 80 of 99: volume 42 of 53
    _Music_Info.bInitialized = 1;
    _Music_Info.CurrentSong.bSongIsGameSpecific = 0; // counts as playing
    for (s32 i = 0; i < 3; i++)
        NSndGameUpdate(1);
    EXPECT_NEAR(_soundInfo.fVolumeAttenuation[NSND_SETTINGS_ENGINE], 0.7f, 1e-5);
    for (s32 i = 0; i < 10; i++)
        NSndGameUpdate(1);
    EXPECT_FLOAT_EQ(_soundInfo.fVolumeAttenuation[NSND_SETTINGS_INGAMEFX], target);
    _Music_Info.bInitialized = 0;
    NSndGameUpdate(1);
    EXPECT_NEAR(_soundInfo.fVolumeAttenuation[NSND_SETTINGS_ENGINE], target + 0.05f, 1e-5);
}

// The frame runs the car families over the cars it measured.
TEST_F(FrameTest, TheFrameRunsTheCarFamilies) {
    Car_t* player = MakeCar(0, 0, 10, 0, 0);
    MakeCar(1, -1, 20, 0, 0);
    W().numAI = 1;
    W().cams[VIEWPORT_TYPE_FULL].follow = player;
    player->pPhysics->forwardSpeed = 110;
    NSndEngineInit();
    NSndEngineMute(0);
    NSndTiresInit();
    NSndWindInit();
    NSndGameUpdate(1);
    EXPECT_EQ(_Engine[0].EngEvent.rPM, 4250);
    EXPECT_GT(_Engine[0].EngEvent.volume_ENG, 0);
    EXPECT_EQ(_Tires[0].TerEvent.carSpeed, 74);
    EXPECT_EQ(_nsndWind.event.mPH, 74);
    NSndWindShutdown();
    NSndTiresShutdown();
    NSndEngineShutdown();
}

TEST_F(FrameTest, PauseAndResume) {
    NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
    EXPECT_FALSE(NSndGameIsPaused());
    NSndGamePause();
    EXPECT_TRUE(NSndGameIsPaused());
    ASSERT_NE(_nsndGame.pPauseHandle, nullptr);
    EXPECT_NE(_nsndGame.pPauseHandle->mpClass, nullptr);
    NSndGameResume();
    EXPECT_FALSE(NSndGameIsPaused());
    NSndUnloadYorpBank(NSND_YORP_BANK_PRIMARY);
}

TEST_F(FrameTest, TheHelicopterIsHeardWhileItExists) {
    NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
    HelicopterEntity copter;
    copter.mPosition = {750, 0, 0, 1};
    NSndGameInitCopter(&copter);
    NSndGameUpdate(1);
    ASSERT_NE(_nsndGame.pCopterHandle, nullptr);
    EXPECT_NE(_nsndGame.pCopterHandle->mpClass, nullptr);
    NSndGameUpdate(1);
    const s32 want = Volume(750, NSND_TYPE_HELICOPTER);
    EXPECT_GT(want, 0);
    EXPECT_EQ(_nsndGame.copterEvent.volume, want);
    EXPECT_EQ(_nsndGame.pCopterHandle->mData[0].iVal, want);
    NSndGameShutdownCopter();
    NSndGameUpdate(1);
    EXPECT_EQ(_nsndGame.pCopterHandle, nullptr);
    // Nothing sets a car on fire: the fire sound never starts.
    EXPECT_EQ(_nsndGame.pFireHandle, nullptr);
    NSndUnloadYorpBank(NSND_YORP_BANK_PRIMARY);
}

} // namespace
} // namespace gstest

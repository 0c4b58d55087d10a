// The car sounds in real time on the sample disc: 13 cars' sound updates on
// the main thread for five seconds while the sound thread ticks the engine,
// skid, scrape and wind modules of the disc's event banks.
#include "../game/sampledb.h"
#include "support.h"

#include "Sound.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "ai.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "nflowman/gsflowman.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"
#include "terflib.h"

#include <chrono>
#include <thread>

namespace gstest {
namespace {

// Drives the real sound code from a frame loop paced by the wall clock, so that updates on this
// thread overlap with real-time playback. The database is started and filled before any sound
// call, then the race stage, banks and cars are set up, and only then come the module inits. Each
// frame rewrites the cars' inputs, advances the game clock and calls one update. The shutdowns run
// in the reverse order of the inits.
TEST(CarSoundThreaded, ThirteenCarsInRealTime) {
    ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
    ASSERT_EQ(StartDbEngine(), VDB_ERROR_NONE);
    terf::Bytes db;
    ASSERT_TRUE(terf::ReadFile(std::string(GAME_DISC_DIR) + "/torvik.db", &db));
    ASSERT_EQ(VDbExtLoadFromMemory(DB_GAME, db.data(), u32(db.size()), VDB_LOADTYPE_REPLACE), VDB_ERROR_NONE);
    VDbTblDefaultDbPush(DB_GAME, nullptr, nullptr);
    SetGroup(FLOW_GROUP_INTERFACE, false);
    SetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
    ASSERT_EQ(NSndInitMinimal(NSND_MODE_STEREO), 0u);
    NSndInit();
    NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
    NSndLoadYorpBank(NSND_YORP_BANK_MAIN_1PL, 2);
    W().numLocal = 1;
    W().numAI = 12;
    for (s32 i = 0; i < NSND_MAX_CARS; i++) {
        // Car 0 is local player 0 and the others get player -1; they stand 30 units apart along x.
        Car_t* car = MakeCar(i, i == 0 ? 0 : -1, 30.0f * f32(i), 0, 0);
        car->pPhysics->fRpm = 5000;
        car->pPhysics->acceleration = 1;
    }
    W().cams[0].follow = &cars[0];
    NSndGameInit();
    NSndEngineInit();
    NSndEngineMute(0);
    NSndAIEngineInit();
    NSndAIEngineMute(0);
    NSndTiresInit();
    NSndCollisionInit();
    NSndScrapesInit();
    NSndWindInit();
    AIHostSetRealTime(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Vec3_t at = {0, 0, 0};
    Vec4_t hit = {0, 0, 0, 1};
    for (u32 frame = 0; std::chrono::steady_clock::now() < end; frame++) {
        for (s32 i = 0; i < NSND_MAX_CARS; i++) {
            CarPhysics_t& p = *cars[i].pPhysics;
            // Speeds sweep from 0 to 219 and wrap, 7 apart per car: at frame 0, car 12 starts at
            // 84.
            p.forwardSpeed = f32((frame + 7 * u32(i)) % 220);
            // Each car brakes for 30 frames out of 120, staggered by index: car 0 in frames 0 to
            // 29, car 1 in frames 90 to 119.
            p.braking = (frame / 30 + u32(i)) % 4 == 0 ? 1.0f : 0.0f;
            cars[i].pPhysObj->ObjPositionCopy.vx = 30.0f * f32(i) + 0.5f * f32(frame);
        }
        gameData.uGameMilliseconds = frame * 16;
        if (frame % 20 == 0) {
            NSndScrapesStartCarWall(&cars[0], &at, 0.2f);
            NSndCollisionCarCar(&cars[0], &cars[1], &hit, &hit, 75);
        }
        NSndGameUpdate(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    // The handle must be checked first because the next line reads through it.
    ASSERT_NE(_Engine[0].pEngHandle, nullptr);
    EXPECT_NE(_Engine[0].pEngHandle->mpClass, nullptr);
    AIHostSetRealTime(false);
    NSndWindShutdown();
    NSndScrapesShutdown();
    NSndTiresShutdown();
    NSndAIEngineShutdown();
    NSndEngineShutdown();
    NSndGameShutdown();
    NSndShutdown();
    NSndShutdownMinimal();
}

} // namespace
} // namespace gstest

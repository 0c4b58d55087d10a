// Tire, scrape, wind and crash sounds: skid conditions and intensities, the
// stereo-to-mono swap, the AI skid pool, terrain types, blown tires,
// scrapes and their timer, the wind; crash queuing, ranking, patch picks and
// loudness; the damage module's silence.
#include "support.h"

#include "Sound.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "items/itemmanager.h"
#include "nflowman/gsflowman.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"

#include <algorithm>
#include <vector>

namespace gstest {
namespace {

class CarSoundTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        SetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
        StartFull();
        NSndGameInit();
        gameData = {};
    }
    void TearDown() override {
        NSndWindShutdown();
        NSndScrapesShutdown();
        NSndTiresShutdown();
        NSndGameShutdown();
        SoundTest::TearDown();
    }
    // Car 0 the local player's, the others AI, car i 100 x i feet away.
    void Field(s32 n) {
        W().numAI = n - 1;
        for (s32 i = 0; i < n; i++)
            MakeCar(i, i == 0 ? 0 : -1, 100.0f * f32(i), 0, 0);
        W().cams[VIEWPORT_TYPE_FULL].follow = &cars[0];
        NSndGameUpdateCars(1);
    }
    static s32 Sent(NSndEventInstance* inst, s32 field) { return inst->mData[field].iVal; }
};

TEST_F(CarSoundTest, SkidConditionsBySurface) {
    Field(2);
    struct Case {
        SurfaceType surface;
        MotionState motion;
        f32 brake, speed;
        bool player, other;
    } cases[] = {
        {SURFACE_TYPE_ROAD, NORMAL, 1, 50, true, true},
        {SURFACE_TYPE_ROAD, NORMAL, 0, 50, false, false},
        {SURFACE_TYPE_ROAD, NORMAL, 1, -5, false, false},
        {SURFACE_TYPE_ROAD, INAIR, 1, 50, false, false},
        {SURFACE_TYPE_ROAD, POWERSLIDING, 0, 50, true, true},
        {SURFACE_TYPE_SAND, NORMAL, 1, 50, true, false},
        {SURFACE_TYPE_RUMBLE, NORMAL, 1, 50, true, false},
        {SURFACE_TYPE_ROCK, NORMAL, 1, 50, true, true},
        {SURFACE_TYPE_OFFROAD_ROAD, NORMAL, 1, 50, true, true},
        {SURFACE_TYPE_WATER, NORMAL, 1, 50, false, false},
        {SURFACE_TYPE_BOOST, NORMAL, 1, 50, false, false},
    };
    CarPhysics_t& p = *cars[1].pPhysics;
    for (const Case& c : cases) {
        p.mSurfaceType = c.surface;
        p.mMotionState = c.motion;
        p.braking = c.brake;
        p.forwardSpeed = c.speed;
        EXPECT_EQ(NSndTiresCarSkids(&cars[1], NSND_SKID_SURFACES_PLAYER), c.player)
            << c.surface << " " << c.motion;
        EXPECT_EQ(NSndTiresCarSkids(&cars[1], NSND_SKID_SURFACES_OTHER), c.other)
            << c.surface << " " << c.motion;
    }
    p = CarPhysics_t{};
    cars[1].pItems->bOilSlickEffect = 1;
    EXPECT_TRUE(NSndTiresCarSkids(&cars[1], NSND_SKID_SURFACES_OTHER));
}

// A single player's first update trades the stereo skid for a mono one;
// braking on the road skids at 127, in the air at the tires' factor.
TEST_F(CarSoundTest, PlayerSkidAndTerrain) {
    Field(1);
    NSndTiresInit();
    SndTiresT& t = _Tires[0];
    ASSERT_NE(t.skidHandle, nullptr);
    EXPECT_EQ(t.skidHandle->mpDesc, &_nsndEventClasses[NSND_EVENT_SKID_STEREO]);
    CarPhysics_t& p = *cars[0].pPhysics;
    p.braking = 1;
    p.forwardSpeed = 100;
    cars[0].pTires[1].sound_skid_factor = 0.7f;
    cars[0].pTires[2].sound_skid_factor = 0.3f;
    _NSndUpdateTires(&t);
    ASSERT_NE(t.skidHandle, nullptr);
    EXPECT_EQ(t.skidHandle->mpDesc, &_nsndEventClasses[NSND_EVENT_SKID_MONO]);
    EXPECT_EQ(Sent(t.skidHandle, 0), 127);
    NSndEventInstance* mono = t.skidHandle;
    p.mMotionState = INAIR;
    _NSndUpdateTires(&t);
    EXPECT_EQ(t.skidHandle, mono);
    EXPECT_EQ(Sent(t.skidHandle, 0), 88); // 127 x 0.7
    cars[0].pTires[1].sound_skid_factor = 0.4f;
    _NSndUpdateTires(&t);
    EXPECT_EQ(Sent(t.skidHandle, 0), 38); // none above 0.5: tire 2's 0.3
    // Terrain: asphalt is type 5; a change re-creates the instance; rumble
    // (12) arrives as 6.
    EXPECT_EQ(Sent(t.pTerHandle, 1), 5);
    EXPECT_EQ(Sent(t.pTerHandle, 0), 68);
    W().surface = PTK_SURF_RUMBLE;
    _NSndUpdateTires(&t);
    ASSERT_NE(t.pTerHandle, nullptr);
    EXPECT_EQ(t.TerEvent.terrainType, 12);
    EXPECT_EQ(Sent(t.pTerHandle, 1), 6);
}

// Six AI cars skid: the four of highest priority play, a car holding an
// instance winning a tie by 0.1; the others' instances go back to the pool
// and are released at the frame's end.
TEST_F(CarSoundTest, AISkidsShareFourInstances) {
    Field(7);
    NSndTiresInit();
    for (s32 i = 1; i <= 6; i++) {
        cars[i].pPhysics->braking = 1;
        cars[i].pPhysics->forwardSpeed = 50;
        for (s32 k = 0; k < 4; k++)
            cars[i].pTires[k].sound_skid_factor = 1.0f;
    }
    _NSndUpdateNonPlayerTires();
    s32 held = 0;
    for (s32 i = 1; i <= 6; i++)
        held += _Tires[i].skidHandle != nullptr;
    EXPECT_EQ(held, 4);
    for (s32 i = 1; i <= 4; i++)
        EXPECT_NE(_Tires[i].skidHandle, nullptr) << i; // the nearest
    EXPECT_EQ(Sent(_Tires[1].skidHandle, 0), 127);
    EXPECT_EQ(Sent(_Tires[1].skidHandle, 3), 4096);
    // Car 5 comes level with car 4 (equal distance): car 4 keeps its sound.
    cars[5].pPhysObj->ObjPositionCopy.vx = 400;
    NSndGameUpdateCars(1);
    NSndEventInstance* four = _Tires[4].skidHandle;
    _NSndUpdateNonPlayerTires();
    EXPECT_EQ(_Tires[4].skidHandle, four);
    EXPECT_EQ(_Tires[5].skidHandle, nullptr);
    // Car 1 stops skidding: car 5 takes its instance from the pool.
    NSndEventInstance* one = _Tires[1].skidHandle;
    cars[1].pPhysics->braking = 0;
    _NSndUpdateNonPlayerTires();
    EXPECT_EQ(_Tires[1].skidHandle, nullptr);
    EXPECT_EQ(_Tires[5].skidHandle, one);
    EXPECT_EQ(_NSndSkidHandles.uNumUnusedHandles, 0u);
    // Nobody skids: every instance released.
    for (s32 i = 1; i <= 6; i++)
        cars[i].pPhysics->braking = 0;
    _NSndUpdateNonPlayerTires();
    for (s32 i = 1; i <= 6; i++)
        EXPECT_EQ(_Tires[i].skidHandle, nullptr) << i;
}

// A blown tire's burst is created with its intensity and released at once;
// a tire past the fourth, another car or a silent one creates nothing.
TEST_F(CarSoundTest, BlownTire) {
    Field(2);
    struct Seen {
        std::vector<std::vector<s32>> made;
    } seen;
    Pelm::ClassConstructorClient ctor{{}, nullptr, &seen};
    ctor.pClientFunc = [](Pelm::Class*, const Pelm::Parameter* m, s32 n, void* d) {
        std::vector<s32> fields;
        for (s32 i = 0; i < n; i++)
            fields.push_back(m[i].iVal);
        static_cast<Seen*>(d)->made.push_back(fields);
    };
    Pelm::System::Lock();
    ASSERT_EQ(Pelm::gTireBlowEventHandle.Set(Pelm::TireBlowEventId), Pelm::RESULT_OK);
    Pelm::Class::SubscribeConstructorFast(&Pelm::gTireBlowEventHandle, &ctor);
    Pelm::System::Unlock();
    cars[0].pTires[1].worldPos = {10, 0, 0, 1};
    struct Case {
        Car_t* car;
        s32 tire;
        f32 spin;
        s32 intensity; // -1: nothing created
    } cases[] = {
        {&cars[0], CPH_TIRE_RF, 30, 127}, // 255 x 30 / 60
        {&cars[0], CPH_TIRE_RF, 90, 255}, // clipped at 60
        {&cars[0], CPH_TIRE_RF, -4, 0},   // clipped at 0
        {&cars[0], 7, 30, -1},            // past the fourth tire
        {&cars[1], CPH_TIRE_RF, 30, -1},  // not a local player's car
    };
    for (const Case& c : cases) {
        seen.made.clear();
        c.car->pTires[1].fAngVel = c.spin;
        NSndTiresBlownTire(c.car, CphTireLocT(c.tire));
        if (c.intensity < 0) {
            EXPECT_TRUE(seen.made.empty()) << c.tire;
            continue;
        }
        ASSERT_EQ(seen.made.size(), 1u) << c.spin;
        ASSERT_EQ(seen.made[0].size(), 3u);
        EXPECT_GT(seen.made[0][1], 0) << c.spin; // volume
        EXPECT_EQ(seen.made[0][2], c.intensity) << c.spin;
    }
    // Out of earshot the shared formula gives no volume: nothing.
    seen.made.clear();
    W().cams[VIEWPORT_TYPE_FULL].x = 5000;
    NSndGameUpdateCars(1);
    NSndTiresBlownTire(&cars[0], CPH_TIRE_RF);
    EXPECT_TRUE(seen.made.empty());
    Pelm::System::Lock();
    Pelm::Class::UnsubscribeConstructorFast(&Pelm::gTireBlowEventHandle, &ctor);
    Pelm::System::Unlock();
}

// Scrapes: started, continued, stopped 0.05 s of game time after the last
// start or continue; the car-car speed comes from the local car; harder
// wall impacts scrape quieter.
TEST_F(CarSoundTest, Scrapes) {
    Field(2);
    NSndScrapesInit();
    cars[0].pPhysics->forwardSpeed = 110; // 74 mph
    cars[1].pPhysics->forwardSpeed = 50;
    cars[0].db.owner = CAR_OWNER_REMOTE;
    Vec3_t at = {0, 0, 0};
    NSndScrapesStartCarCar(&cars[0], &cars[1], &at);
    NSndScrapeInstanceT& cc = _nsndScrapes.instance[CAR_SCRAPE];
    EXPECT_EQ(cc.carScraping, &cars[1]);
    EXPECT_EQ(cc.scrapeEvent.scrapeIntensity, 34);
    EXPECT_TRUE(NSndScrapesCarCarIsStarted(&cars[1], nullptr));
    _NSndScrapesStopCarToSurface(CAR_SCRAPE, &cars[1]);
    cars[0].db.owner = CAR_OWNER_LOCAL;
    NSndScrapesStartCarCar(&cars[0], &cars[1], &at);
    EXPECT_EQ(cc.carScraping, &cars[0]);
    EXPECT_EQ(cc.scrapeEvent.scrapeIntensity, 74);

    const std::pair<f32, s32> walls[] = {{0.0f, 74}, {0.5f, 37}, {1.0f, 0}, {3.0f, 0}, {-1.0f, 74}};
    NSndScrapeInstanceT& w = _nsndScrapes.instance[WALL_SCRAPE];
    for (const auto& [impact, want] : walls) {
        NSndScrapesStartCarWall(&cars[0], &at, impact);
        EXPECT_EQ(w.scrapeEvent.scrapeIntensity, want) << impact;
        _NSndScrapesStopCarToSurface(WALL_SCRAPE, &cars[0]);
    }
    NSndScrapesStartCarWall(&cars[0], &at, 0.0f);
    gameData.uGameMilliseconds = 40;
    NSndScrapesContinueCarScrape(&cars[1], &cars[0], &at); // continues the car scrape
    NSndScrapesUpdate();
    EXPECT_NE(w.scrapeHandle, nullptr);
    EXPECT_NE(cc.scrapeHandle, nullptr);
    gameData.uGameMilliseconds = 60;
    NSndScrapesUpdate();
    EXPECT_EQ(w.scrapeHandle, nullptr);  // 0.05 s passed at 60 ms
    EXPECT_NE(cc.scrapeHandle, nullptr); // continued at 40 ms
    gameData.uGameMilliseconds = 100;
    NSndScrapesUpdate();
    EXPECT_EQ(cc.scrapeHandle, nullptr);
    EXPECT_FALSE(NSndScrapesCarCarIsStarted(&cars[0], &cars[1]));
}

// Wind: a single local player outside the demo mode; mph and the draft sent
// clipped.
TEST_F(CarSoundTest, Wind) {
    Field(1);
    struct Case {
        s32 local, mode;
        bool enabled;
    } cases[] = {{1, 0, true}, {2, 0, false}, {1, GAMEMODE_DEMO, false}};
    for (const Case& c : cases) {
        W().numLocal = c.local;
        W().gameMode = c.mode;
        NSndWindInit();
        EXPECT_EQ(_nsndWind.bWindEnabled, c.enabled);
        EXPECT_EQ(_nsndWind.pHandle != nullptr, c.enabled);
        NSndWindShutdown();
    }
    W().numLocal = 1;
    W().gameMode = 0;
    NSndWindInit();
    CarPhysics_t& p = *cars[0].pPhysics;
    p.forwardSpeed = -500; // -340 mph
    p.fDraftLevel = 2.0f;
    NSndWindUpdate();
    EXPECT_EQ(Sent(_nsndWind.pHandle, 0), -255);
    EXPECT_EQ(Sent(_nsndWind.pHandle, 2), 100);
    EXPECT_GT(Sent(_nsndWind.pHandle, 1), 0);
    p.fDraftLevel = -1.0f;
    NSndWindUpdate();
    EXPECT_EQ(Sent(_nsndWind.pHandle, 2), 0);
}

class CrashTest : public CarSoundTest {
  protected:
    void SetUp() override {
        CarSoundTest::SetUp();
        NSndCollisionInit();
        for (NSndCrashPatchesT* t : {&_NSndCrash_CarToCar, &_NSndCrash_CarToSurface})
            for (NSndCrashPatchT& e : t->Patches)
                e.bUsed = 0;
    }
    Vec4_t m_at = {0, 0, 0, 1};
};

// Each car keeps its strongest crash of the frame, the first of equals; a
// car 800 feet from its listener queues at priority 0; raw 75 against a wall
// and 650 against the ground are full strength.
TEST_F(CrashTest, Queuing) {
    Field(3);
    NSndCollisionCarCar(&cars[1], &cars[2], &m_at, &m_at, 30);
    NSndCollisionCarCar(&cars[1], &cars[0], &m_at, &m_at, 60);
    EXPECT_EQ(_nsndCrash.Queue[1].CarB, &cars[0]);
    NSndCollisionCarCar(&cars[1], &cars[2], &m_at, &m_at, 60);
    NSndCollisionCarCar(&cars[1], &cars[2], &m_at, &m_at, 10);
    EXPECT_EQ(_nsndCrash.Queue[1].CarB, &cars[0]);
    EXPECT_FLOAT_EQ(_nsndCrash.Queue[1].fIntensity, 127.0f * 60 / 75);
    NSndCollisionCarWall(&cars[0], &m_at, 0.001f); // below 1 once scaled: nothing
    EXPECT_EQ(_nsndCrash.Queue[0].bQueued, 0);
    struct Case {
        NSndCrashTypeE type;
        f32 raw, want;
    } cases[] = {{NSND_CRASH_CARTOWALL, 75, 127},
                 {NSND_CRASH_CARTOWALL, 500, 127},
                 {NSND_CRASH_CARTOGROUND, 650, 127},
                 {NSND_CRASH_CARTOGROUND, 325, 63.5f}};
    for (const Case& c : cases) {
        _nsndCrash.Queue[0].bQueued = 0;
        _NSndCollisionAdd(&cars[0], nullptr, &m_at, c.raw, c.type);
        EXPECT_FLOAT_EQ(_nsndCrash.Queue[0].fIntensity, c.want) << c.raw;
    }
    cars[2].pPhysObj->ObjPositionCopy.vx = 800;
    NSndGameUpdateCars(1);
    NSndCollisionCarCar(&cars[2], &cars[0], &m_at, &m_at, 75);
    EXPECT_TRUE(_nsndCrash.Queue[2].bQueued);
    EXPECT_FLOAT_EQ(_nsndCrash.Queue[2].fPriority, 0.0f);
    // A car index past the queue does nothing.
    cars[3] = cars[2];
    cars[3].carIndex = 20;
    NSndCollisionCarWall(&cars[3], &m_at, 75);
    NSndCollisionUpdate();
    for (const NSndCrashQueueT& q : _nsndCrash.Queue)
        EXPECT_EQ(q.bQueued, 0);
}

// The voice list stays ordered by priority: a new crash takes its place and
// pushes the rest down, the fourth voice's sound stopped; a crash below four
// held voices is dropped.
TEST_F(CrashTest, Ranking) {
    struct Case {
        std::vector<f32> held;
        f32 add;
        std::vector<f32> want;
        std::vector<s32> queue;
    } cases[] = {
        {{0.9f, 0.8f, 0.7f, 0.6f}, 0.75f, {0.9f, 0.8f, 0.75f, 0.7f}, {-1, -1, 5, -1}},
        {{0.5f}, 0.95f, {0.95f, 0.5f}, {5, -1}},
        {{0.9f, 0.8f, 0.7f, 0.6f}, 0.5f, {0.9f, 0.8f, 0.7f, 0.6f}, {-1, -1, -1, -1}},
        {{0.5f, 0.5f}, 0.5f, {0.5f, 0.5f, 0.5f}, {-1, -1, 5}},
        {{}, 0.0f, {0.0f}, {5}},
    };
    for (const Case& c : cases) {
        NSndCollisionInit();
        for (size_t i = 0; i < c.held.size(); i++)
            _nsndCrash.Voice[i] = {u32(100 + i),
                                   -1,
                                   0,
                                   0,
                                   c.held[i],
                                   LOCATION_SIDEBUMPER,
                                   NSND_CRASH_CARTOCAR,
                                   0,
                                   4096,
                                   0,
                                   NSND_PATCH_BANK_COLLISION};
        _nsndCrash.uNumVoicesUsed = u32(c.held.size());
        _NSndCollisionAddSelection(c.add, 5);
        EXPECT_EQ(_nsndCrash.uNumVoicesUsed, u32(std::min<size_t>(c.held.size() + 1, 4))) << c.add;
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_FLOAT_EQ(_nsndCrash.Voice[i].fPriority, c.want[i]) << c.add << " slot " << i;
            EXPECT_EQ(_nsndCrash.Voice[i].iQueueIndex, c.queue[i]) << c.add << " slot " << i;
        }
        // A slot taking a new crash keeps its record of the sound it held.
        if (c.held.size() == 4 && c.add == 0.75f) {
            EXPECT_EQ(_nsndCrash.Voice[2].PatchHandle, 102u);
        }
    }
}

// Within a band every patch sounds once before any repeats; full intensity
// alternates 11 and 13 against cars; 50 picks 11 and the curve gives 11897.
TEST_F(CrashTest, PatchPicksAndLoudness) {
    std::vector<s32> picks;
    for (u32 r : {1u, 0u, 0u, 0u, 1u, 0u}) {
        W().rand.push_back(r);
        NSndPatchBankE bank;
        s32 patch = -2;
        _NSndCollisionChoosePatch(&_NSndCrash_CarToCar, 127, &bank, &patch);
        EXPECT_EQ(bank, NSND_PATCH_BANK_COLLISION);
        picks.push_back(patch);
    }
    EXPECT_EQ(picks, (std::vector<s32>{13, 11, 11, 13, 13, 11}));
    NSndPatchBankE bank;
    s32 patch = -2;
    _NSndCollisionChoosePatch(&_NSndCrash_CarToCar, 50, &bank, &patch);
    EXPECT_EQ(patch, 11);
    // No entry serves the band: nothing plays.
    NSndCrashPatchesT none = {1, {{5, 100, 127, 1, 0}}};
    W().randAsked.clear();
    _NSndCollisionChoosePatch(&none, 50, &bank, &patch);
    EXPECT_EQ(patch, -1);
    EXPECT_TRUE(W().randAsked.empty());
    const std::pair<f32, s32> curve[] = {{0, 2000},   {42, 11921},         {42.333332f, 9000},
                                         {50, 11897}, {84.666664f, 20000}, {127, 32767}};
    for (const auto& [i, want] : curve)
        EXPECT_EQ(_NSndCollisionLoudness(i), want) << i;
}

// A queued crash plays in a voice with the volume of its curve and distance.
TEST_F(CrashTest, FramePlaysTheQueue) {
    Field(2);
    NSndCollisionCarCar(&cars[1], &cars[0], &m_at, &m_at, 75);
    NSndCollisionUpdate();
    ASSERT_EQ(_nsndCrash.uNumVoicesUsed, 1u);
    const NSndCrashVoiceT& v = _nsndCrash.Voice[0];
    EXPECT_TRUE(v.iPatchNum == 11 || v.iPatchNum == 13);
    EXPECT_GT(v.iVolume, 0);
    EXPECT_NE(v.PatchHandle, 0xFFFFFFFFu);
    EXPECT_EQ(_nsndCrash.Queue[1].bQueued, 0);
}

TEST_F(CrashTest, DamageAndDebrisAreSilent) {
    NSndDamageInit();
    EXPECT_EQ(_NSndDamage.bInitialized, 1);
    NSndDebrisInit();
    NSndDebrisShutdown();
    NSndDamageShutdown();
    EXPECT_EQ(_NSndDamage.bInitialized, 0);
    for (NSndEventInstance* h : _NSndDamage.pLoosePartsHandle)
        EXPECT_EQ(h, nullptr);
}

} // namespace
} // namespace gstest

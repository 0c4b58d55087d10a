// Engine sounds: the player engine's revs, limiter, throttle, gear shift,
// draft lock, camera cuts, mute and resume; the AI engine counts, the pack's
// cars, the slots by Doppler with kept pitch factors, the reassign ramp, the
// azimuth narrowing, the pass-by and the silence of slow engines.
#include "support.h"

#include "Sound.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "nflowman/gsflowman.h"
#include "race/racemanager.h"
#include "race/sharedraft.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"

#include <cmath>

namespace gstest {
namespace {

class EngineTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        SetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
        StartFull();
        NSndGameInit();
    }
    void TearDown() override {
        NSndAIEngineShutdown();
        NSndEngineShutdown();
        NSndGameShutdown();
        SoundTest::TearDown();
    }
    // A field of n cars, the first `local` of them local players, car i at
    // 100 x (i + 1) feet ahead of the listener, turning at 4000 revs.
    void Field(s32 n, s32 local = 1) {
        W().numLocal = local;
        W().numAI = n - local;
        for (s32 i = 0; i < n; i++) {
            Car_t* car = MakeCar(i, i < local ? i : -1, 100.0f * f32(i + 1), 0, 0);
            car->pPhysics->fRpm = 4000;
        }
        W().cams[VIEWPORT_TYPE_FULL].follow = &cars[0];
    }
    static s32 Sent(NSndEventInstance* inst, s32 field) { return inst->mData[field].iVal; }
};

// A revs sample: 2000 (pedal up) or 3000 (down) rising to 6500 at 220 ft/s,
// the jitter added, 1000 more while boosting.
TEST_F(EngineTest, RevsFollowPedalSpeedAndBoost) {
    Field(1);
    NSndEngineInit();
    struct Case {
        f32 pedal, speed, jitter;
        bool boost;
        s32 want;
    } cases[] = {
        {0, 0, -500, false, 1500}, {0, 0, 500, false, 2500}, {1, 220, 0, false, 6500},
        {1, 400, 0, false, 6500},  {1, 220, 0, true, 7500},  {0, -110, 0, false, 4250},
        {1, 0, 0, false, 3000},    {0, NAN, 0, false, 2000},
    };
    for (const Case& c : cases) {
        SndEngineT& e = _Engine[0];
        e.iRPMCount = e.iRPMIndex = 0;
        cars[0].pPhysics->acceleration = c.pedal;
        cars[0].pPhysics->forwardSpeed = c.speed;
        W().boosting = c.boost ? 1 : 0;
        W().randF = {c.jitter};
        _NSndUpdateEngine(&e);
        EXPECT_EQ(e.EngEvent.rPM, c.want) << c.pedal << " " << c.speed;
    }
}

// The revs sent are the mean of the last ten samples.
TEST_F(EngineTest, RevsAreSmoothedOverTenSamples) {
    Field(1);
    NSndEngineInit();
    NSndEngineMute(0);
    W().randF = {500, 500};
    for (s32 i = 0; i < 10; i++)
        W().randF.push_back(0);
    SndEngineT& e = _Engine[0];
    s32 seen[12];
    for (s32& s : seen) {
        _NSndUpdateEngine(&e);
        s = Sent(e.pEngHandle, 7);
    }
    EXPECT_EQ(seen[1], 2500);
    EXPECT_EQ(seen[9], 2100); // two of ten at 2500
    EXPECT_EQ(seen[10], 2050);
    EXPECT_EQ(seen[11], 2000);
}

// The limiter goes on above 9500 outside gear 4 and off at 9000; its values
// stay in the record (they reach the module only at creation).
TEST_F(EngineTest, RevLimiter) {
    Field(1);
    NSndEngineInit();
    SndEngineT& e = _Engine[0];
    CarPhysics_t& p = *cars[0].pPhysics;
    p.acceleration = 1;
    p.forwardSpeed = 220;
    W().boosting = 1; // samples of 7500
    auto Run = [&](f32 fill, s8 gear) {
        for (f32& r : e.rpmList)
            r = fill;
        e.iRPMCount = 10;
        e.iRPMIndex = 0;
        p.gear = gear;
        _NSndUpdateEngine(&e);
        return e.EngEvent.rPMLFO_Amp;
    };
    EXPECT_EQ(Run(9900, 4), 0); // 9660, top gear
    EXPECT_EQ(Run(9900, 3), 1024);
    EXPECT_EQ(e.EngEvent.rPM_LFO_FREQ, 64);
    EXPECT_EQ(Sent(e.pEngHandle, 4), 0);
    EXPECT_EQ(Run(9300, 3), 1024); // 9120 keeps it on
    EXPECT_EQ(Run(9000, 3), 0);    // 8850
    EXPECT_EQ(e.EngEvent.rPM_LFO_FREQ, 0);
}

// The pedal throttle is computed, the module hears 16383 (0 muted); a gear
// change is a one-frame trigger; the draft lock follows the share-draft mode.
TEST_F(EngineTest, ThrottleGearShiftAndDraftLock) {
    Field(1);
    NSndEngineInit();
    SndEngineT& e = _Engine[0];
    CarPhysics_t& p = *cars[0].pPhysics;
    p.acceleration = 0.5f;
    p.gear = 1;
    _NSndUpdateEngine(&e); // muted until the first unmute
    EXPECT_EQ(e.EngEvent.throttle, 24575);
    EXPECT_EQ(Sent(e.pEngHandle, 0), 0);
    EXPECT_EQ(Sent(e.pEngHandle, 7), 0);
    EXPECT_EQ(Sent(e.pEngHandle, 8), 1);
    NSndEngineMute(0);
    _NSndUpdateEngine(&e);
    EXPECT_EQ(Sent(e.pEngHandle, 0), 16383);
    EXPECT_EQ(Sent(e.pEngHandle, 8), 0);
    EXPECT_EQ(e.EngEvent.gear_Shift, 0);
    for (s8 gear : {2, 0}) {
        p.gear = gear;
        _NSndUpdateEngine(&e);
        EXPECT_EQ(Sent(e.pEngHandle, 8), gear != 0) << int(gear);
    }
    EXPECT_EQ(Sent(e.pEngHandle, 13), 0);
    W().shareDraft[0] = SHARE_DRAFT_MODE_SHARE_DRAFT;
    _NSndUpdateEngine(&e);
    EXPECT_EQ(Sent(e.pEngHandle, 13), 1);
    cars[0].db.owner = CAR_OWNER_REMOTE;
    _NSndUpdateEngine(&e);
    EXPECT_EQ(Sent(e.pEngHandle, 13), 0);
}

// A cut camera gives the engine its target car (chase, far chase, scroll),
// keeps it (free-float) or takes the instance away (any other type).
TEST_F(EngineTest, CameraCutsChooseTheCar) {
    Field(4);
    NSndEngineInit();
    struct Case {
        CameraTypeE type;
        Car_t* follow;
        Car_t* want;
        bool instance;
    } cases[] = {
        {CAMERATYPE_CHASE, &cars[2], &cars[2], true},     {CAMERATYPE_FREEFLOAT, &cars[1], &cars[2], true},
        {CAMERATYPE_CHASE_FAR, &cars[3], &cars[3], true}, {CAMERATYPE_ANIMCAM, &cars[1], &cars[3], false},
        {CAMERATYPE_SCROLL, &cars[1], &cars[1], true},    {CAMERATYPE_CHASE, nullptr, &cars[1], false},
    };
    for (const Case& c : cases) {
        W().cams[VIEWPORT_TYPE_FULL].type = c.type;
        W().cams[VIEWPORT_TYPE_FULL].follow = c.follow;
        NSndEngineCameraChanged();
        EXPECT_EQ(_Engine[0].car, c.want) << c.type;
        EXPECT_EQ(_Engine[0].pEngHandle != nullptr, c.instance) << c.type;
    }
}

TEST_F(EngineTest, PauseAndResume) {
    Field(1);
    NSndEngineInit();
    NSndGamePause();
    EXPECT_EQ(Sent(_Engine[0].pEngHandle, 15), 0);
    // The resume's catch-up update covers no race tick: no revs variation is
    // drawn from the game's random stream.
    W().randF = {500};
    NSndGameResume();
    EXPECT_EQ(Sent(_Engine[0].pEngHandle, 15), 1);
    EXPECT_EQ(W().randF.size(), 1u);
    NSndGameUpdate(1);
    EXPECT_TRUE(W().randF.empty());
    NSndEngineResume();
    EXPECT_EQ(Sent(_Engine[0].pEngHandle, 15), 1);
}

// Pack cars and AI engine slots by local players, AI cars and whether the
// race is interactive; a count byte outside 1-4 reads the table's ends.
TEST_F(EngineTest, Counts) {
    struct Case {
        s32 local, cars, ai;
        bool interactive;
        s32 pack, slots;
    } cases[] = {
        {2, 12, 10, true, 5, 3}, {1, 12, 11, true, 5, 4}, {1, 12, 11, false, 5, 8}, {4, 12, 8, false, 5, 4},
        {2, 2, 0, true, 0, 0},   {2, 2, 0, false, 2, 2},  {0, 12, 12, true, 5, 4},  {7, 12, 5, true, 5, 2},
    };
    for (const Case& c : cases) {
        W().numLocal = c.local;
        W().numCars = c.cars;
        W().numAI = c.ai;
        W().interactive = c.interactive;
        NSndAIEngineInit();
        EXPECT_EQ(_nsndAIEngine.iNumPackCars, c.pack) << c.local << " " << c.ai;
        EXPECT_EQ(_nsndAIEngine.iNumAICars, c.slots) << c.local << " " << c.ai;
        EXPECT_EQ(_nsndAIEngine.pAIPackHandle != nullptr, c.pack > 0);
        for (s32 i = 0; i < NSND_MAX_AI_ENGINES; i++)
            EXPECT_EQ(_nsndAIEngine.CarInfo[i].pCarHandle != nullptr, i < c.slots) << i;
        NSndAIEngineShutdown();
    }
}

// The pack skips the pace car, local cars, cars out of the race, below 2000
// revs or hidden; with fewer than ten racers it is silent at distance 5000.
TEST_F(EngineTest, PackChoosesItsCars) {
    Field(12);
    // The nearest cars are the ones to skip, at 9000 revs.
    cars[1].pInfo->carType = CARTYPE_PACE;
    W().outOfRace = 1u << 2;
    cars[3].pPhysics->fRpm = 1500;
    W().hidden = 1u << 4;
    cars[0].pPhysics->fRpm = cars[1].pPhysics->fRpm = cars[2].pPhysics->fRpm = cars[4].pPhysics->fRpm = 9000;
    NSndAIEngineInit();
    NSndAIEngineMute(0);
    NSndGameUpdateCars(1);
    _NSndAIPackUpdate();
    NSndEventInstance* pack = _nsndAIEngine.pAIPackHandle;
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(Sent(pack, 0), 4000);
    EXPECT_EQ(Sent(pack, 1), 800); // cars 5 to 9, 600 to 1000 feet away
    EXPECT_GT(Sent(pack, 2), 0);
    W().numCars = 9;
    NSndGameUpdateCars(1);
    _NSndAIPackUpdate();
    EXPECT_EQ(Sent(pack, 2), 0);
    EXPECT_EQ(Sent(pack, 1), 5000);
}

TEST_F(EngineTest, AzimuthNarrowing) {
    const std::pair<u16, s32> cases[] = {{0, 0},           {0x2000, 2867},  {0x3FFF, 5734}, {0x4000, 27033},
                                         {0x8000, 0x8000}, {0xC000, 59801}, {0xFFFF, 65535}};
    for (const auto& [in, want] : cases)
        EXPECT_EQ(_NSndAINarrowAzimuth(in), want) << in;
}

class AIEngineTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Field(6);
        NSndEngineInit();
        NSndAIEngineInit();
        NSndAIEngineMute(0);
        NSndGameUpdateCars(1);
        NSndEngineCameraChanged();
    }
    // One frame with the listener and the ticks moved on, the Doppler
    // factors of cars 1.. given.
    void Frame(std::vector<f32> doppler = {}) {
        _RM_uActualTicks++;
        NSndGameUpdateCars(1);
        for (size_t i = 0; i < doppler.size(); i++)
            _nsndGame.carInfo[i + 1].fDopplerShift = doppler[i];
        _NSndAICarUpdate();
        NSndAIEngineFrameEnd();
    }
    s32 SlotOf(s32 car) {
        for (s32 i = 0; i < NSND_MAX_AI_ENGINES; i++)
            if (_nsndAIEngine.CarInfo[i].car == &cars[car]) return i;
        return -1;
    }
};

// Slots hold the cars in order of Doppler factor; the player's own car is
// not among them; a car keeps its pitch factor while it keeps a slot.
TEST_F(AIEngineTest, SlotsByDopplerKeepTheirPitchFactors) {
    ASSERT_EQ(_nsndAIEngine.iNumAICars, 4);
    Frame({1.04f, 1.03f, 1.02f, 1.01f, 1.0f});
    EXPECT_EQ(SlotOf(0), -1);
    EXPECT_EQ(SlotOf(4), 0);
    EXPECT_EQ(SlotOf(1), 3);
    s32 factor[6];
    for (s32 c = 1; c <= 4; c++)
        factor[c] = _nsndAIEngine.CarInfo[SlotOf(c)].iRPMAdjustmentIndex;
    Frame({1.01f, 1.02f, 1.03f, 1.04f, 1.05f});
    EXPECT_EQ(SlotOf(1), 0);
    EXPECT_EQ(SlotOf(4), 3);
    for (s32 c = 1; c <= 4; c++)
        EXPECT_EQ(_nsndAIEngine.CarInfo[SlotOf(c)].iRPMAdjustmentIndex, factor[c]) << c;
}

// A slot that changes car while the listener moves ramps its revs by at
// most 200 a frame; below 3000 revs an engine is silent.
TEST_F(AIEngineTest, ReassignRampsAndSlowEnginesAreSilent) {
    Frame();
    const s32 slot = SlotOf(1);
    ASSERT_GE(slot, 0);
    NSndEventInstance* inst = _nsndAIEngine.CarInfo[slot].pCarHandle;
    const s32 slow = Sent(inst, 0);
    EXPECT_LT(slow, 3000);
    EXPECT_EQ(Sent(inst, 3), 0);
    // Car 1 leaves; car 5, at full speed, takes its place.
    W().hidden = 1u << 1;
    for (Car_t* c : {&cars[2], &cars[3], &cars[4]})
        c->pPhysics->fRpm = 1000;
    cars[5].pPhysics->acceleration = 1;
    cars[5].pPhysics->forwardSpeed = 220;
    W().cams[VIEWPORT_TYPE_FULL].x = 2;
    Frame();
    ASSERT_EQ(SlotOf(5), 0);
    const NSndAIEngineInfoT& c = _nsndAIEngine.CarInfo[0];
    EXPECT_EQ(c.bReassign, 1);
    EXPECT_EQ(Sent(c.pCarHandle, 0), _nsndAIEngine.CarInfo[0].CarEvent.rPM);
    EXPECT_LE(c.CarEvent.rPM - slow, 200 + 1);
    for (s32 i = 0; i < 40 && c.bReassign; i++) {
        W().cams[VIEWPORT_TYPE_FULL].x += 2;
        Frame();
    }
    EXPECT_EQ(c.bReassign, 0);
    EXPECT_EQ(c.CarEvent.rPM, c.CarRamp.rPM);
    EXPECT_GT(Sent(c.pCarHandle, 3), 0);
    EXPECT_EQ(Sent(c.pCarHandle, 4), 4096);
}

// A fast car crossing the listener within 200 feet sets passBy for 10
// updates.
TEST_F(AIEngineTest, PassBy) {
    Frame();
    Frame(); // the listener's motion is known
    Car_t& car = cars[1];
    car.pPhysObj->ObjPositionCopy.vx = 50;
    car.pPhysics->forwardSpeed = 150;
    car.pPhysObj->linear_velocity = {2.5f, 0, 0, 0};
    Frame({1.1f});
    Frame({0.9f});
    const s32 slot = SlotOf(1);
    ASSERT_GE(slot, 0);
    s32 frames = 0;
    while (Sent(_nsndAIEngine.CarInfo[slot].pCarHandle, 5) == 1 && frames < 20) {
        frames++;
        Frame({0.9f});
    }
    EXPECT_EQ(frames, 11); // the crossing frame and the ten after it
}

} // namespace
} // namespace gstest

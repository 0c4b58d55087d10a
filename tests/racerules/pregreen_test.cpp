// The pre-green countdown on the field clock and the intro fly-through, on
// the scripted harness and the doubles' log.
#include <algorithm>
#include <cstring>

#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "interface/HUDManager.h"
#include "mathbasic/random.h"
#include "race/pregreen.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "race/zonemanager.h"
#include "racedoubles.h"
#include "racemon/racemon.h"
#include "support.h"
#include "vi.h"

namespace {

using rr::Events;
using rr::LogOf;
using Strings = std::vector<std::string>;

class PreGreen : public rr::Field {
  protected:
    // The countdown from its first frame, one video field a frame, as the
    // race group runs it after the race manager; each log line stamped with
    // the frame it came in ("frame: line"), only the lines kept. Kept
    // "count", the HUD countdown's picture each time it changes
    // ("frame: count n", after the frame's lines).
    Strings Run(u32 frames, const std::vector<std::string>& keep) {
        Strings out;
        u32 frame = 0;
        g_RaceLogHook = [&](const std::string& line) {
            for (const std::string& k : keep)
                if (line.rfind(k, 0) == 0) out.push_back(std::to_string(frame) + ": " + line);
        };
        const bool counts = std::find(keep.begin(), keep.end(), "count") != keep.end();
        s32 shown = countdown.mCountState;
        for (frame = 0; frame < frames; frame++) {
            rmh::Frame();
            RacePreGreenProcess();
            if (counts && countdown.mCountState != shown) {
                shown = countdown.mCountState;
                out.push_back(std::to_string(frame) + ": count " + std::to_string(shown));
            }
        }
        g_RaceLogHook = nullptr;
        return out;
    }
    void StartCountdown(s32 n, const std::vector<s8>& players = {}, RSRaceTypeE type = RS_RACETYPE_RACE) {
        Start(n, players, type, RS_STAGE_PREGREEN);
        for (s32 i = 0; i < n; i++)
            RMOSetCarRaceState(i, 1);
        HUDManager::GetInstance()->mPrimaryText[0] = &text[0];
        HUDManager::GetInstance()->mPrimaryText[1] = &text[1];
        HUDManager::GetInstance()->mCountdown = &countdown;
        RacePreGreenInit();
        RaceDoubleLog().clear();
    }
    void TearDown() override {
        HUDManager::GetInstance()->mPrimaryText[0] = nullptr;
        HUDManager::GetInstance()->mPrimaryText[1] = nullptr;
        HUDManager::GetInstance()->mCountdown = nullptr;
        RacePreGreenShutdown();
        rr::Field::TearDown();
    }
    HEText text[2];
    HECountdown countdown;
};

// Nothing for 2 s, then 3, 2, 1 a second apart and GO at 5 s; the effects
// 29, 14 (each digit) and 15; then the cars are released under green.
TEST_F(PreGreen, CountdownOnTheFieldClock) {
    StartCountdown(3, {0});
    const Strings log = Run(320, {"count", "NSndFXPlayOneShot"});
    // Frame 0 starts it (t0); 3 shows on the first frame past t0 + 2, 2 at
    // t0 + 3, 1 at t0 + 4; GO when t0 + 5, summed in floats, is reached.
    EXPECT_EQ(log, (Strings{"0: NSndFXPlayOneShot(29)", "121: NSndFXPlayOneShot(14)", "121: count 3",
                            "180: NSndFXPlayOneShot(14)", "180: count 2", "240: NSndFXPlayOneShot(14)",
                            "240: count 1", "301: NSndFXPlayOneShot(15)", "301: count 0"}));
    EXPECT_EQ(countdown.mCountState, 0) << "the go picture";
    EXPECT_EQ(ePreGreenCountdownState, PREGREEN_COUNTDOWN_DONE);
    EXPECT_EQ(Events(), (Strings{"flag -1 0 lap 0 cause 0", "flag -1 0 lap 0 cause 0"}));
}

// START holds the players for the AI and puts every car on the grid; the
// exit and the release that follows hand the cars over to racing and arm
// the race-end time-out 30 minutes on.
TEST_F(PreGreen, StartAndExitSteps) {
    StartCountdown(3, {0});
    RMOSetCarRaceState(2, -1);
    rmh::Frame();
    const u32 t0 = RLGameMillisecondsU32();
    RacePreGreenProcess();
    EXPECT_EQ(ePreGreenCountdownState, PREGREEN_COUNTDOWN_INPROGRESS);
    EXPECT_EQ(cars[0].db.control, CAR_CONTROL_AI);
    EXPECT_EQ(_RMO_pCars[0].CurrentState, AI_STATE_RACING);
    EXPECT_EQ(RMOGetCarRaceState(0), 3);
    EXPECT_EQ(RMOGetCarRaceState(1), 3);
    EXPECT_EQ(RMOGetCarRaceState(2), -1);
    EXPECT_EQ(text[0].bVisible, 1);
    EXPECT_EQ(g_AICatchup, 1.2f);
    EXPECT_EQ(LogOf("AIStateChange"),
              (Strings{"AIStateChange(0, 0)", "AIStateChange(1, 0)", "AIStateChange(2, 0)"}));
    RaceDoubleLog().clear();
    cars[0].pInput->wheel = 0.5f;
    cars[0].pInput->forwardBackAnalog = 0.5f;
    cars[0].pInput->forwardBackDigital = 1.0f;
    Run(310, {});
    EXPECT_EQ(ePreGreenCountdownState, PREGREEN_COUNTDOWN_DONE);
    EXPECT_EQ(cars[0].db.control, CAR_CONTROL_PLAYER);
    EXPECT_EQ(_RMO_pCars[0].CurrentState, AI_STATE_LOCAL_PLAYER_CONTROL);
    EXPECT_EQ(cars[0].pInput->wheel, 0.0f);
    EXPECT_EQ(cars[0].pInput->forwardBackAnalog, 0.0f);
    EXPECT_EQ(cars[0].pInput->forwardBackDigital, 0.0f);
    EXPECT_EQ(text[0].bVisible, 0);
    EXPECT_EQ(RMOGetCarRaceState(0), 4);
    EXPECT_EQ(RMOGetCarRaceState(1), 4);
    EXPECT_EQ(RMOGetCarRaceState(2), -1);
    EXPECT_EQ(LogOf("AIStateChange"),
              (Strings{"AIStateChange(0, 2)", "AIStateChange(1, 2)", "AIStateChange(2, 2)"}));
    EXPECT_EQ(_RL_raceEndTimeoutActive, 1);
    // Green 5 s after the start, the time-out 30 minutes after green.
    EXPECT_GE(_RL_raceEndTimeout, t0 + 5000u + 1800000u);
    EXPECT_LE(_RL_raceEndTimeout, t0 + 5000u + 1800000u + 17u);
    EXPECT_EQ(PreGreenStartTime, 0.0f);
    // A second exit does nothing.
    Events().clear();
    RacePreGreenExit();
    EXPECT_EQ(Events(), Strings{});
}

// Held throttle charges the slingshot once; each new press again.
TEST_F(PreGreen, ThrottleChargesOncePerPress) {
    StartCountdown(2, {0});
    cars[0].pZoneInfo->fSlingshotChargeFromZone = 0.0f;
    cars[0].pInput->throttle = 1.0f;
    Run(200, {});
    const f32 once = cars[0].pZoneInfo->fSlingshotChargeFromZone;
    EXPECT_GT(once, 0.0f);
    Run(20, {});
    EXPECT_EQ(cars[0].pZoneInfo->fSlingshotChargeFromZone, once);
    cars[0].pInput->throttle = 0.0f;
    Run(1, {});
    cars[0].pInput->throttle = 1.0f;
    Run(1, {});
    EXPECT_FLOAT_EQ(cars[0].pZoneInfo->fSlingshotChargeFromZone, 2.0f * once);
}

// The AI engines rev at seeded random moments: the same seed, the same revs.
TEST_F(PreGreen, SeededAIRevs) {
    auto revs = [this](u32 seed) {
        StartCountdown(4);
        Seed(seed);
        const Strings r = Run(300, {"NSndFXPlayPositionalOneShot"});
        TearDown();
        return r;
    };
    const Strings a = revs(3), b = revs(3), c = revs(4);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// The demo shows no digits and starts after 5 s.
TEST_F(PreGreen, DemoStartsWithoutDigits) {
    StartCountdown(2, {}, RS_RACETYPE_DEMO);
    const Strings log = Run(320, {"count", "NSndFXPlayOneShot"});
    EXPECT_EQ(log, Strings{"0: NSndFXPlayOneShot(29)"});
    EXPECT_EQ(ePreGreenCountdownState, PREGREEN_COUNTDOWN_DONE);
    EXPECT_EQ(Events(), (Strings{"flag -1 0 lap 0 cause 0", "flag -1 0 lap 0 cause 0"}));
}

// A restart whose leader is already on the last lap starts under white,
// and the release repeats white.
TEST_F(PreGreen, LastLapRestartUnderWhite) {
    StartCountdown(2);
    RMOSetLapNum(1, 3);
    Run(320, {});
    Strings flags;
    for (const std::string& e : Events())
        if (e.rfind("flag", 0) == 0) flags.push_back(e);
    EXPECT_EQ(flags, (Strings{"flag -1 2 lap 0 cause 0", "flag -1 2 lap 0 cause 0"}));
}

// Without a pace car every racer is a grid car, the last one too; with one,
// the pace car is neither held nor released.
TEST_F(PreGreen, GridCarsWithAndWithoutPaceCar) {
    for (bool pace : {false, true}) {
        SCOPED_TRACE(pace);
        StartCountdown(3);
        if (pace) {
            CarPace = &cars[3];
            cars[3].pInfo->carType = CARTYPE_PACE;
            _gmData.numCars = 4;
        }
        Run(320, {});
        EXPECT_EQ(LogOf("AIStateChange(2"), (Strings{"AIStateChange(2, 0)", "AIStateChange(2, 2)"}));
        EXPECT_EQ(LogOf("AIStateChange(3"), Strings{});
        TearDown();
    }
}

// ---------------------------------------------------------------- fly-through

class FlyThrough : public rr::Field {
  protected:
    void SetUp() override {
        Start(2);
        camera = CamMain_t{};
        camera.Type = CAMERATYPE_CHASE;
        RD().cameras[0] = &camera;
    }
    void TearDown() override {
        RaceCameraFlyThroughShutdown();
        rr::Field::TearDown();
    }
    static void Frame(bool keep = false) {
        rmh::Frame();
        RaceCameraFlyThroughProcess(keep);
    }
    CamMain_t camera;
};

// A model without the two curves ends the fly-through at once.
TEST_F(FlyThrough, WithoutCurvesDoneAtOnce) {
    RD().flyCurves[0] = {0, 0, 0, 1, 1, 1};
    RaceCameraFlyThroughInit();
    EXPECT_TRUE(RaceCameraFlyThroughDone());
    EXPECT_FALSE(RaceCameraFlyThroughCanAbort());
}

// The camera follows the curves, metres to feet, Y up to Z up; the original
// camera type comes back at the end; the cars' detail is forced meanwhile.
TEST_F(FlyThrough, FollowsTheCurvesAndRestoresTheCamera) {
    camera.Type = CAMERATYPE_CHASE_FAR;
    RD().flyCurves[0] = {10, 20, 30, 11, 21, 31}; // look-at
    RD().flyCurves[1] = {1, 2, 3, 4, 5, 6};       // position
    RaceCameraFlyThroughInit();
    EXPECT_EQ(LogOf("CarObjSetForceHiLod"),
              (Strings{"CarObjSetForceHiLod(0, 1)", "CarObjSetForceHiLod(1, 1)"}));
    EXPECT_FALSE(RaceCameraFlyThroughDone());
    Frame();
    EXPECT_EQ(camera.Type, CAMERATYPE_ANIMCAM);
    EXPECT_FLOAT_EQ(camera.BaseCam.Free.DestPos.vx, 1.0f * 3.2808399f);
    EXPECT_FLOAT_EQ(camera.BaseCam.Free.DestPos.vy, -3.0f * 3.2808399f);
    EXPECT_FLOAT_EQ(camera.BaseCam.Free.DestPos.vz, 2.0f * 3.2808399f);
    // Aimed at the look-at point: the double answers the difference.
    EXPECT_EQ(camera.BaseCam.Free.DestAngle.vx, s32(10.0f * 3.2808399f - 1.0f * 3.2808399f));
    Frame();
    EXPECT_FLOAT_EQ(camera.BaseCam.Free.DestPos.vx, 4.0f * 3.2808399f);
    EXPECT_FLOAT_EQ(camera.BaseCam.Free.DestPos.vy, -6.0f * 3.2808399f);
    EXPECT_FLOAT_EQ(camera.BaseCam.Free.DestPos.vz, 5.0f * 3.2808399f);
    Frame();
    EXPECT_TRUE(RaceCameraFlyThroughDone());
    Frame();
    EXPECT_EQ(camera.Type, CAMERATYPE_CHASE_FAR);
}

// Skipping is refused during the first 2500 ms; afterwards the next frame
// ends it, or with bKeepProcessing only releases the detail.
TEST_F(FlyThrough, SkipAfter2500Ms) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        std::vector<f32> longCurve;
        for (s32 i = 0; i < 600; i++)
            longCurve.insert(longCurve.end(), {f32(i), 0.0f, 0.0f});
        RD().flyCurves[0] = longCurve;
        RD().flyCurves[1] = longCurve;
        RaceCameraFlyThroughInit();
        Frame(keep);
        const u32 start = TIMEGetTime();
        while (TIMEGetTime() - start <= 2500) {
            EXPECT_FALSE(RaceCameraFlyThroughCanAbort());
            Frame(keep);
        }
        EXPECT_TRUE(RaceCameraFlyThroughCanAbort());
        AbortRaceCameraFlyThrough();
        RaceDoubleLog().clear();
        Frame(keep);
        EXPECT_EQ(RaceCameraFlyThroughDone(), !keep);
        EXPECT_EQ(LogOf("CarObjSetForceHiLod").size(), keep ? 2u : 0u);
        RaceCameraFlyThroughShutdown();
    }
}

// No full-screen camera: the curves still advance and end; nothing is moved.
TEST_F(FlyThrough, NullCamera) {
    RD().cameras[0] = nullptr;
    RD().flyCurves[0] = {1, 1, 1, 2, 2, 2};
    RD().flyCurves[1] = {1, 1, 1, 2, 2, 2};
    RaceCameraFlyThroughInit();
    for (s32 i = 0; i < 4; i++)
        Frame();
    EXPECT_TRUE(RaceCameraFlyThroughDone());
    EXPECT_EQ(LogOf("CamToolTargetTrack"), Strings{});
}

} // namespace

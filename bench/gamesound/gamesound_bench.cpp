// The in-race sound frame of a full split-screen race: 13 cars moving,
// 4 listeners, every car measured, sorted and Doppler-shifted, the effects
// frame and the car sounds (four player engines, the AI engines and the
// pack, tires and skids, crashes, scrapes, wind) included; the event classes
// have no modules here, so the cost is the game's side.
#include "Sound.h"
#include "llnsnd.h"
#include "nflowman/gsflowman.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "support.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "terflib.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using gstest::W;

static void BM_RaceSoundFrame(benchmark::State& state) {
    if (!terf::HostInit("/tmp")) {
        state.SkipWithError("no host");
        return;
    }
    SndInitParms_t parms;
    LLNSndInitSndParms(&parms);
    if (SndInit(&parms) != 0) {
        state.SkipWithError("no sound");
        return;
    }
    gstest::SetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
    for (s32 i = 0; i < NSND_SETTINGS_MAX; i++) {
        _soundInfo.iSettingsVolume[i] = 127;
        _soundInfo.fVolumeAttenuation[i] = 1.0f;
    }
    NSndGameInit();
    NSndFXInit();
    W().numLocal = 4;
    W().numViewports = 4;
    W().numAI = NSND_MAX_CARS - 4;
    for (s32 v = 0; v < 7; v++)
        W().cams[v] = {f32(100 * v), 0, 0, 0x100000 * v, 1.0f, nullptr};
    for (s32 i = 0; i < NSND_MAX_CARS; i++) {
        Car_t* car = gstest::MakeCar(i, i < 4 ? i : -1, f32(37 * i), f32(11 * i), 0);
        car->pPhysics->fRpm = 4000;
        car->pPhysics->forwardSpeed = 150;
        car->pPhysics->acceleration = 1;
        car->pPhysics->braking = i % 3 == 0 ? 1.0f : 0.0f; // some skid
    }
    for (s32 v = 0; v < 7; v++)
        W().cams[v].follow = &cars[v < 3 ? 0 : v - 3];
    NSndEngineInit();
    NSndAIEngineInit();
    NSndTiresInit();
    NSndCollisionInit();
    NSndScrapesInit();
    NSndWindInit();
    Vec4_t at = {0, 0, 0, 1};
    f32 t = 0;
    for (auto _ : state) {
        t += 1.0f;
        for (s32 i = 0; i < NSND_MAX_CARS; i++)
            gstest::PlaceCar(i, f32(37 * i) + 1.5f * t, f32(11 * i) + 0.5f * t, 0, 1.5f, 0.5f, 0);
        NSndCollisionCarCar(&cars[0], &cars[1], &at, &at, 75);
        NSndGameUpdate(1);
        W().log.clear();
    }
    benchmark::DoNotOptimize(_nsndGame.pCarSortedInfo[0]);
    NSndWindShutdown();
    NSndScrapesShutdown();
    NSndTiresShutdown();
    NSndAIEngineShutdown();
    NSndEngineShutdown();
    NSndFXShutdown();
    NSndGameShutdown();
    SndShutdown();
}
BENCHMARK(BM_RaceSoundFrame);

BENCHMARK_MAIN();

// The in-race sound frame of a full split-screen race: 13 cars moving,
// 4 listeners, every car measured, sorted and Doppler-shifted, the effects
// frame and the car sounds (four player engines, the AI engines and the
// pack, tires and skids, crashes, scrapes, wind) included; the event classes
// have no modules there, so the cost is the game's side. Then the sound
// thread's side: one timer tick of the built disc's engine modules with a
// single player's race of 13 cars live.
#include "Resource.h"
#include "Sound.h"
#include "llnsnd.h"
#include "nflowman/gsflowman.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "support.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "snd.h"
#include "syorp.h"
#include "terflib.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using gstest::W;

namespace {

// The sound engine up over the host disc at root; false with why given to
// the state.
bool StartRace(benchmark::State& state, const char* root) {
    if (!terf::HostInit(root)) {
        state.SkipWithError("no host");
        return false;
    }
    SndInitParms_t parms;
    LLNSndInitSndParms(&parms);
    if (SndInit(&parms) != 0) {
        state.SkipWithError("no sound");
        return false;
    }
    gstest::SetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
    for (s32 i = 0; i < NSND_SETTINGS_MAX; i++) {
        _soundInfo.iSettingsVolume[i] = 127;
        _soundInfo.fVolumeAttenuation[i] = 1.0f;
    }
    return true;
}

// The car sounds of a race of 13 cars, `local` of them local players with
// a viewport each.
void StartCarSounds(s32 local) {
    NSndGameInit();
    NSndFXInit();
    W().numLocal = local;
    W().numViewports = local;
    W().numAI = NSND_MAX_CARS - local;
    for (s32 v = 0; v < 7; v++)
        W().cams[v] = {f32(100 * v), 0, 0, 0x100000 * v, 1.0f, nullptr};
    for (s32 i = 0; i < NSND_MAX_CARS; i++) {
        Car_t* car = gstest::MakeCar(i, i < local ? i : -1, f32(37 * i), f32(11 * i), 0);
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
}

void StopCarSounds() {
    NSndWindShutdown();
    NSndScrapesShutdown();
    NSndTiresShutdown();
    NSndAIEngineShutdown();
    NSndEngineShutdown();
    NSndFXShutdown();
    NSndGameShutdown();
}

} // namespace

static void BM_RaceSoundFrame(benchmark::State& state) {
    if (!StartRace(state, "/tmp")) return;
    StartCarSounds(4);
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
    StopCarSounds();
    SndShutdown();
}
BENCHMARK(BM_RaceSoundFrame);

// The disc's event system and engine banks loaded as the sound data module
// loads them, a single player's race fed for a few frames so that the
// player's engine, the AI engines, the pack, skids and wind are live; then
// only the sound thread's timer tick of their modules is timed.
static void BM_EngineModulesTick(benchmark::State& state) {
    if (!StartRace(state, SOUND_DISC_DIR)) return;
    _soundInfo.resFile = ResOpenDevice("nsound.dat", 44); // the disc
    if (!_soundInfo.resFile) {
        state.SkipWithError("no nsound.dat on the built disc");
        SndShutdown();
        return;
    }
    _soundInfo.bInitialized = 1;
    SndYorpLoadSystem(_soundInfo.resFile, 3, NSND_HEAP_YORP_PRIMARY);
    NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
    NSndLoadYorpBank(NSND_YORP_BANK_MAIN_1PL, 2);
    StartCarSounds(1);
    for (s32 f = 0; f < 10; f++) {
        for (s32 i = 0; i < NSND_MAX_CARS; i++)
            gstest::PlaceCar(i, f32(37 * i) + 1.5f * f32(f), f32(11 * i), 0, 150, 0, 0);
        NSndGameUpdate(1);
        W().log.clear();
    }
    s32 live = 0;
    for (s32 b = 0; b < NSND_YORP_BANK_MAX; b++)
        if (_soundInfo.YorpBank[b])
            for (s32 m = 0, n; (n = SNDYORPI_livecount(_soundInfo.YorpBank[b]->bankHandle, m)) >= 0; m++)
                live += n;
    if (live == 0) state.SkipWithError("no module instance live");
    SNDSYS_entercritical();
    for (auto _ : state)
        SNDYORPI_timerupdate(nullptr);
    SNDSYS_leavecritical();
    state.counters["instances"] = f64(live);
    StopCarSounds();
    for (s32 b = 0; b < NSND_YORP_BANK_MAX; b++)
        NSndUnloadYorpBank(NSndYorpBankE(b));
    SndYorpUnloadSystem();
    _soundInfo.bInitialized = 0;
    ResClose(_soundInfo.resFile);
    _soundInfo.resFile = nullptr;
    SndShutdown();
}
BENCHMARK(BM_EngineModulesTick)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// The pit banners: patched for the race, then the stalls no racer uses
// switched off.
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "lltrack/LLTrack.h"
#include "nflowmodules/nflowmodules.h"
#include "track/ptrack.h"

GS_FLOW_MODULE(FlowModulePitBnrC, FMPitBnr, "PitBanner (Render)", &FMLogicalCar, &FMRenderTrack,
               &FMCustomPitBnr)

// Every stall on, then each run of stalls 0-11 that no racer uses off. The
// modified series uses none; the pace car is no racer and holds no stall. A
// pit number outside 0-12 marks nothing.
void _NMPitBnr_TurnOffInappropriatePits(void) {
    constexpr s32 kStalls = 12, kUsed = 13;
    s32 n = GameGetActiveSeries() == SERIES_MODIFIED ? 0 : GameGetNumRacers();
    if (n > CAR_MAX_CARS) n = CAR_MAX_CARS;
    bool used[kUsed] = {};
    for (s32 i = 0; i < n; i++) {
        const s32 pit = cars[i].pit.pitNum;
        if (pit >= 0 && pit < kUsed) used[pit] = true;
    }
    LLTrackObj_TurnOnPits_Range(0, kStalls - 1);
    for (s32 a = 0; a < kStalls;) {
        if (used[a]) {
            a++;
            continue;
        }
        s32 b = a;
        while (b + 1 < kStalls && !used[b + 1])
            b++;
        LLTrackObj_TurnOffPits_Range(u32(a), u32(b));
        a = b + 1;
    }
}

u8 FlowModulePitBnrC::GSStart() {
    PitBnrPatch();
    _NMPitBnr_TurnOffInappropriatePits();
    return 1;
}

u8 FlowModulePitBnrC::GSStop() {
    return 1;
}

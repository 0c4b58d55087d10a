// The harness's AI stand-in: the scripts place the cars, so the line
// points follow the scripts, and the AI's tick is the traffic update over
// the racers. Tests that link the real AI core leave this file out.
#include "ai/aicar.h"
#include "ai/aidriver.h"
#include "cars/car.h"
#include "harness.h"
#include "racedoubles.h"
#include "racemon/racemon.h"

// AI drivers.
AIDataT AI_Globals = {};
void AICarInit(s32) {}
void AICarShutdown(void) {}
u8 AILineAttemptLineChange(Car_t*, PtkAILineT, u8) {
    return 0;
}
void AILineCalcNearestPointsOnReferenceLines(void) {
    for (s32 i = 0; i < rmh::Racers(); i++)
        rmh::FillLines(i);
}
u8 AICarIsOutOfRace(const Car_t* car) {
    return car->ai.Teleported.bOutOfGame;
}
void AICarInitData(Car_t*) {}
void AIStateChange(Car_t* car, AICarStateE state) {
    RaceLog(RaceCall("AIStateChange", {CarArg(car), state}));
    car->ai.stateData.state = state;
}
// The AI runs traffic over the racers it processes.
void AIUpdate(void) {
    Car_t* list[CAR_MAX_CARS + 1] = {};
    const s32 n = rmh::Racers();
    for (s32 i = 0; i < n; i++)
        list[i] = &cars[i];
    RMOTrafficUpdate(list);
}

// The scripted cars never leave the track, so none is put back on it.
void AICarTeleportRelativeToLine(Car_t*, PtkAILineT, u32, u32, f32, f32, f32) {}
void AICarTeleportOutOfGame(Car_t* car, u8 all) {
    RaceLog(RaceCall("AICarTeleportOutOfGame", {CarArg(car), all}));
    car->ai.Teleported.bOutOfGame = 1;
}
f32 g_AICatchup = 1.0f;

// The practice wear: none per lap, as the AI's driver data answers.
f32 AIPDGetWearPerLapForPractice(void) {
    return 0.0f;
}
f32 AIPDGetWearThresholdForPractice(void) {
    return RD().practiceWearThreshold;
}

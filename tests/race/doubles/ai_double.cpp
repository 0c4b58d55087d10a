// AI drivers.
#include "ai/AIRespect.h"
#include "ai/aicar.h"
#include "ai/aidriver.h"
#include "cars/car.h"
#include "racedoubles.h"

// Stands in for the AI driver code by recording calls: most functions add one line to the race
// log, with cars written through CarArg, and do no driving. A few also write the field that a
// later query or the code under test reads back, such as the line type, the AI state or the
// out-of-game flag. Values that a test chooses or inspects beyond the log pass through RD().
void AIInit(void) {
    RaceLog("AIInit()");
}
void AIShutdown(void) {
    RaceLog("AIShutdown()");
}
void AICarInit(s32 n) {
    RaceLog(RaceCall("AICarInit", {n}));
}
void AICarShutdown(void) {
    RaceLog("AICarShutdown()");
}
// Switches the car's current line type, as a successful change would.
u8 AILineAttemptLineChange(Car_t* car, PtkAILineT lineType, u8 flag) {
    RaceLog(RaceCall("AILineAttemptLineChange", {CarArg(car), lineType, flag}));
    // Only the type changes; line index, segment and position stay as they were. A car with no
    // current line is skipped, yet the call still reports success with 1.
    if (car->ai.pCurLine) car->ai.pCurLine->locId.segId.lineId.eLineType = lineType;
    return 1;
}
void AICarInitData(Car_t* car) {
    RaceLog(RaceCall("AICarInitData", {CarArg(car)}));
}
void AIStateChange(Car_t* car, AICarStateE state) {
    RaceLog(RaceCall("AIStateChange", {CarArg(car), state}));
    car->ai.stateData.state = state;
}
void AIUpdate(void) {
    RaceLog("AIUpdate()");
}
void AIUpdateCarPosition(Car_t* car) {
    RaceLog(RaceCall("AIUpdateCarPosition", {CarArg(car)}));
}
void AICarCalcAimPoint(Car_t* car) {
    RaceLog(RaceCall("AICarCalcAimPoint", {CarArg(car)}));
}
void AISPaceStateInitPreRaceLines(void) {
    RaceLog("AISPaceStateInitPreRaceLines()");
}
void AICarTeleportRelativeToLine(Car_t* car, PtkAILineT lineType, u32 lineIndex, u32 seg, f32, f32 inOut,
                                 f32) {
    RaceLog(RaceCall("AICarTeleportRelativeToLine", {CarArg(car), lineType, lineIndex, seg}));
    // The lateral offset is not part of the logged arguments, so it is kept here for a test to
    // read. The car itself is not moved.
    RD().teleportInOut = inOut;
}
void AILineSetCarOnLine(Car_t* car, PtkAILineT lineType, u32 lineIndex) {
    // Log only: the car's line pointer and position stay untouched.
    RaceLog(RaceCall("AILineSetCarOnLine", {CarArg(car), lineType, lineIndex}));
}
// Leaves no trace in the log, so a log comparison cannot tell whether it was called.
void AICarFullRepair(Car_t*) {}

AIDataT AI_Globals = {};

void AILineCalcNearestPointsOnReferenceLines(void) {
    RaceLog("AILineCalcNearestPointsOnReferenceLines()");
}
u8 AICarIsOutOfRace(const Car_t* car) {
    return car->ai.Teleported.bOutOfGame;
}

AIMoModelE AICarGetMotionModel(Car_t* car) {
    return car->ai.moModel;
}
void AICarDoSplineMotion(Car_t* car, u32 ticks) {
    RaceLog(RaceCall("AICarDoSplineMotion", {CarArg(car), ticks}));
}
void AICarTeleportOutOfGame(Car_t* car, u8 all) {
    RaceLog(RaceCall("AICarTeleportOutOfGame", {CarArg(car), all}));
    // AICarIsOutOfRace returns this flag, so the car counts as out from here on. It is set
    // whatever the value of all.
    car->ai.Teleported.bOutOfGame = 1;
}
f32 g_AICatchup = 1.0f;

// The practice wear: none per lap, as the AI's driver data answers.
f32 AIPDGetWearPerLapForPractice(void) {
    return 0.0f;
}
f32 AIPDGetWearThresholdForPractice(void) {
    // Read afresh on each call, so a test can change the threshold between calls.
    return RD().practiceWearThreshold;
}

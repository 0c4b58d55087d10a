// Later race Parts: race monitor and race statistics.
#include "racedoubles.h"
#include "racemon/racemon.h"
#include "trackdoubles.h"

// Replaces the race monitor with prepared answers and log lines. Most getters read RD() or TD()
// and stay silent, so asking for a value never disturbs a compared log. Most setters only log, so
// what race code sets does not come back through a getter.
RMOCar_t* _RMO_pCars = nullptr;

void RMOProcess(void) {
    RaceLog("RMOProcess()");
}
Car_t* RMOGetCarByPosition(u8 position) {
    // A position of 13 or more has no car and gives null. The position is used directly as the
    // index, without subtracting one.
    return position < 13 ? RD().carByPosition[position] : nullptr;
}
s16 RMOGetRacePosition(s32 car) {
    return RD().racePosition[car];
}
void RMOSetRaceFinishPosition(s32 car, u8 position) {
    RaceLog(RaceCall("RMOSetRaceFinishPosition", {car, position}));
}
f32 RMOGetAmtRaceCompleted(s32 car) {
    return RD().amtRaceCompleted[car];
}
void RMOComputeCarExtents(s32 car) {
    RaceLog(RaceCall("RMOComputeCarExtents", {car}));
}
// One answer serves every car, as the ignored argument shows; the other extent and the two curb
// getters do the same.
f32 RMOGetCarInExtent(s32) {
    return RD().inExtent;
}
f32 RMOGetCarOutExtent(s32) {
    return RD().outExtent;
}
f32 RMOGetCarInnerCurbInOut(s32) {
    return RD().innerCurb;
}
f32 RMOGetCarOuterCurbInOut(s32) {
    return RD().outerCurb;
}
void RMORaceStatsInit(void) {
    RaceLog("RMORaceStatsInit()");
}
u16 RMOCalculateNumCautionLaps(void) {
    return RD().cautionLaps;
}
u16 RMOCalculateNumCautionFlags(void) {
    return RD().cautionFlags;
}
u16 RMOGetCautionLapsLeft(void) {
    return RD().cautionLapsLeft;
}
void RMOSetNumCautions(u16 count) {
    RaceLog(RaceCall("RMOSetNumCautions", {count}));
}
void RMOSetTotalNumCautionLaps(u16 count) {
    RaceLog(RaceCall("RMOSetTotalNumCautionLaps", {count}));
}
void RMODumpPostRaceStats(const char* name) {
    // name is joined into a string, so it must not be null.
    RaceLog(std::string("RMODumpPostRaceStats(") + name + ")");
}
s16 RMOGetLapNum(s32 car) {
    // A car index outside 0 to 12 gives lap 0.
    return car >= 0 && car < 13 ? TD().lapNum[car] : 0;
}
void RMOSetCarInnerCurbInOut(s32 car, f32 inOut) {
    // Kept in TD() and not logged. RMOGetCarInnerCurbInOut answers from RD(), so it does not
    // return this value.
    if (car >= 0 && car < 13) TD().innerCurbSet[car] = inOut;
}
void RMOSetCarOuterCurbInOut(s32 car, f32 inOut) {
    if (car >= 0 && car < 13) TD().outerCurbSet[car] = inOut;
}
// Asked by the events, teams and zones, which race tests do not drive.
void RMOSetAmtRaceCompleted(s32 car, f32 amount) {
    // The cast drops the fraction, so an amount of 0.75 is logged as 0.
    RaceLog(RaceCall("RMOSetAmtRaceCompleted", {car, s64(amount)}));
}
void RMOSetCarRaceState(s32 car, s16 state) {
    RaceLog(RaceCall("RMOSetCarRaceState", {car, state}));
}
// Only the car is logged; the time is dropped, and RMOGetRaceFinishTime still gives 0.
void RMOSetRaceFinishTime(s32 car, f32) {
    RaceLog(RaceCall("RMOSetRaceFinishTime", {car}));
}
f32 RMOGetRaceFinishTime(s32) {
    return 0.0f;
}
void RMOSetRaceStartPosition(s32 car, u8 position) {
    RaceLog(RaceCall("RMOSetRaceStartPosition", {car, position}));
}
void RMOInitRaceLogicData(Car_t* car, s8 startPosition, s32 raceState) {
    RaceLog(RaceCall("RMOInitRaceLogicData", {CarArg(car), startPosition, raceState}));
}
f32 RMOGetLapPctComplete(s32) {
    return 0.0f;
}

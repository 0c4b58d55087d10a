// AI drivers: what the race event handlers ask of them.
#include "ai/AIRespect.h"
#include "ai/aicar.h"
#include "ai/aisc.h"
#include "racedoubles.h"

void AISCUpdateExpectedLapTime(const Car_t* car) {
    RaceLog(RaceCall("AISCUpdateExpectedLapTime", {CarArg(car)}));
}
void AICarRepair(Car_t* car) {
    RaceLog(RaceCall("AICarRepair", {CarArg(car)}));
}
void AIAbortPlayerPitStop(Car_t* car) {
    RaceLog(RaceCall("AIAbortPlayerPitStop", {CarArg(car)}));
}
// The passer is logged first; the float is unnamed and stays out of the log.
void AIRPProcessPassEvent(const Car_t* passer, const Car_t* passed, f32) {
    RaceLog(RaceCall("AIRPProcessPassEvent", {CarArg(passer), CarArg(passed)}));
}

// Later race Parts: the track.
#include "race/track.h"
#include "racedoubles.h"

// A fixed id, so code that asks sees the same track in each test.
s32 TrackGetTrackID(void) {
    return 7;
}
void TrackLightsCautionBlink(u32 ticks) {
    RaceLog(RaceCall("TrackLightsCautionBlink", {ticks}));
}
void TrackLightsSetCaution(u8 on) {
    RaceLog(RaceCall("TrackLightsSetCaution", {on}));
}
void TrkObjUpdate(u32 ticks) {
    RaceLog(RaceCall("TrkObjUpdate", {ticks}));
}
// The call is only logged; nothing is computed for the car.
void PtkGetAIReferenceInOuts(Car_t* car) {
    RaceLog(RaceCall("PtkGetAIReferenceInOuts", {CarArg(car)}));
}

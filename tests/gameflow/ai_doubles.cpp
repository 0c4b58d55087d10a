// The AI calls the game flow makes, where the AI core is not linked.
#include "ai/AIRespect.h"
#include "ai/aicar.h"
#include "racedoubles.h"

void AICarTeleportToPitStall(Car_t* car, u8 atRest, u8 waiting, u8 keepTires) {
    RaceLog(RaceCall("AICarTeleportToPitStall", {CarArg(car), atRest, waiting, keepTires}));
}
void AIRPResetCars(void) {
    RaceLog("AIRPResetCars()");
}
u8 AIRPGetPlayerRatingDirectlyFromDb(s32, s32) {
    return 50;
}
void AIRPSetPlayerRatingDirectlyIntoDb(s32, s32, u8) {}

// Tally points: the award timers and the awards.
#include "racedoubles.h"
#include "tallypoints/tallypoints.h"

s32 TallyPoints::GetTimer(TallyPointTypeE type) {
    return type == TALLY_POINT_PACK_LEADER ? 1200 : 0;
}
void TallyPoints::Award(Car_t* car, TallyPointTypeE type) {
    RaceLog(RaceCall("Award", {CarArg(car), type}));
}

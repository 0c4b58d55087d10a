// Later race Parts: the zone manager.
#include "race/zonemanager.h"
#include "racedoubles.h"

namespace {
ZoneManager s_zones;
}

ZoneManager* ZoneManager::GetInstance() {
    return &s_zones;
}
// No car is ever charged here.
bool ZoneManager::IsSlingshotCharged(Car_t*) {
    return false;
}
// The current animation frame is logged beside the ticks, so a test can see which value it had
// when this call came.
void ZoneManager::UpdateZoneTargets(u32 ticks) {
    RaceLog(RaceCall("UpdateZoneTargets", {ticks, s_zones.mCurrentAnimFrame}));
}
void ZoneManager::UpdateTallyPoints(u32 ticks) {
    RaceLog(RaceCall("UpdateTallyPoints", {ticks}));
}
void ZoneManager::UpdateSlingshotBoost(u32 ticks) {
    RaceLog(RaceCall("UpdateSlingshotBoost", {ticks}));
}

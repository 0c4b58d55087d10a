// Later race Parts: pit manager.
#include "race/pitmanager.h"
#include "racedoubles.h"

// Logs the pit manager's calls and keeps each player's pit state for race code to read back.
PitManagerPlayerInfo_t PitManagerPlayerInfo[4] = {};

void PitManagerStartWait(Car_t* pCar) {
    RaceLog(RaceCall("PitManagerStartWait", {CarArg(pCar)}));
}
void PitManagerSetPlayerState(s8 player, s32 state) {
    RaceLog(RaceCall("PitManagerSetPlayerState", {player, state}));
    // A player outside 0 to 3 is still logged, but nothing is stored.
    if (player >= 0 && player < 4) PitManagerPlayerInfo[player].RacePitState = s16(state);
}
void PitManagerUpdate(f32 ticks) {
    // The cast drops the fraction: 1.9 ticks are logged as 1.
    RaceLog(RaceCall("PitManagerUpdate", {s64(ticks)}));
}

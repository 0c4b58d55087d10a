// The event interface's base behaviour: no rules of its own, eight
// leaderboard rows, no time limit, the race monitor's leader.
#include "race/EventManager.h"

#include "racemon/racemon.h"

BaseEvent::~BaseEvent() {}
void BaseEvent::InitUI() {}
void BaseEvent::Reset() {}
void BaseEvent::PerFrameProcess(Car_t*) {}
void BaseEvent::PerLapProcess(Car_t*) {}
void BaseEvent::Shutdown() {}
void BaseEvent::GetPostRaceResultString(Car_t*, char*) {}
f32 BaseEvent::GetTimeLimit() {
    return 0.0f;
}
Car_t* BaseEvent::GetLeadingCar() {
    return RMOGetCarByPosition(0);
}
void BaseEvent::GenerateLeaderboard() {}
s32 BaseEvent::GetDriverIdFromLeaderboard(s32) {
    return -1;
}
s32 BaseEvent::GetDriverScoreFromLeaderboard(s32) {
    return -1;
}
s32 BaseEvent::GetPlayerIdFromLeaderboard(s32) {
    return PLAYER_ID_INVALID;
}
s32 BaseEvent::GetFinishedFromLeaderboard(s32) {
    return 0;
}
s32 BaseEvent::GetNumLeaderboardRows() {
    return 8;
}

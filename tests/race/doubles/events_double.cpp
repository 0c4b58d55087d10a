// Later race Parts: the rules of the best-lap, collection, timed collection
// and showdown events (their winner and leading car answer from RD()), the
// zone renderer, and helpers that set up the real event and team managers.
#include "cars/car.h"
#include "race/BestLapEvent.h"
#include "race/CollectionEvent.h"
#include "race/ShowdownEvent.h"
#include "race/TimedCollectionEvent.h"
#include "race/teammanager.h"
#include "racedoubles_objects.h"

#include <algorithm>

namespace {

s32 ComparePlaces(const void*, const void*) {
    return 0;
}
u8 Winner(Car_t* car) {
    RaceLog(RaceCall("IsWinner", {CarArg(car)}));
    return std::find(RD().winners.begin(), RD().winners.end(), car) != RD().winners.end();
}
Car_t* Leader() {
    RaceLog("GetLeadingCar()");
    return RD().leadingCar;
}

} // namespace

void BestLapEvent::InitUI() {}
void BestLapEvent::Reset() {}
void BestLapEvent::PerLapProcess(Car_t*) {}
CarPlaceCompareT BestLapEvent::GetComparator() {
    return ComparePlaces;
}
void BestLapEvent::GetPostRaceResultString(Car_t*, char*) {}
u8 BestLapEvent::IsWinner(Car_t* car) {
    return Winner(car);
}
Car_t* BestLapEvent::GetLeadingCar() {
    return Leader();
}
void BestLapEvent::GenerateLeaderboard() {}
void BestLapEvent::UpdateDatabase() {}
s32 BestLapEvent::AddToDbLeaderboardFromTable(u32, s32 index, s32) {
    return index;
}

void CollectionEvent::InitUI() {}
void CollectionEvent::Reset() {}
void CollectionEvent::PerFrameProcess(Car_t*) {}
void CollectionEvent::PerLapProcess(Car_t*) {}
CarPlaceCompareT CollectionEvent::GetComparator() {
    return ComparePlaces;
}
void CollectionEvent::GetPostRaceResultString(Car_t*, char*) {}
u8 CollectionEvent::IsWinner(Car_t* car) {
    return Winner(car);
}
Car_t* CollectionEvent::GetLeadingCar() {
    return Leader();
}
void CollectionEvent::GenerateLeaderboard() {}
s32 CollectionEvent::AddToDbLeaderboardFromTable(u32, s32 index, s32) {
    return index;
}
void CollectionEvent::EndRace(Car_t*) {}
void CollectionEvent::UpdateDatabase() {}

void TimedCollectionEvent::InitUI() {}
void TimedCollectionEvent::Reset() {}
void TimedCollectionEvent::PerFrameProcess(Car_t*) {}
CarPlaceCompareT TimedCollectionEvent::GetComparator() {
    return ComparePlaces;
}
u8 TimedCollectionEvent::IsWinner(Car_t* car) {
    return Winner(car);
}
Car_t* TimedCollectionEvent::GetLeadingCar() {
    return Leader();
}
void TimedCollectionEvent::GenerateLeaderboard() {}
void TimedCollectionEvent::EndRace(Car_t*) {}
void TimedCollectionEvent::UpdateDatabase() {}

void ShowdownEvent::InitUI() {}
void ShowdownEvent::PerFrameProcess(Car_t*) {}
CarPlaceCompareT ShowdownEvent::GetComparator() {
    return ComparePlaces;
}
void ShowdownEvent::GetPostRaceResultString(Car_t*, char*) {}
u8 ShowdownEvent::IsWinner(Car_t* car) {
    return Winner(car);
}

// The real managers, set up for a test.
void RaceDoublesResetEvents() {
    if (!EventManager::sEventManagerInstance) EventManager::CreateInstance();
    EventManager* m = EventManager::sEventManagerInstance;
    for (BaseEvent* e : m->mEvent)
        e->mCurrentPlayerConfiguration = PC_FULLFIELD;
    m->mEventType = EVENTTYPE_RACE;
}
void RaceDoublesSetEventType(s32 type) {
    RaceDoublesResetEvents();
    EventManager::sEventManagerInstance->mEventType = EventTypeE(type);
}
void RaceDoublesNoEventManager() {
    EventManager::DestroyInstance();
}
void RaceDoublesResetTeams(s32 n) {
    TeamMan.mNumCars = n;
    TeamMan.mTeamConfig = 0;
    for (auto& row : TeamMan.mRelationships)
        for (TeamRelation_t& r : row)
            r = TEAM_RELATION_NEUTRAL;
}
void RaceDoublesMakeAllies(s32 a, s32 b) {
    TeamMan.mRelationships[a][b] = TeamMan.mRelationships[b][a] = TEAM_RELATION_ALLIES;
}

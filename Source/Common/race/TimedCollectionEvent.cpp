// Timed collection event: the run ends only by time, and its score, the
// distance covered, is frozen when it does.
#include "race/TimedCollectionEvent.h"

#include <cfloat>

#include "cars/car.h"
#include "interface/HUDManager.h"
#include "race/racelogic.h"
#include "racemon/racemon.h"

// Plays the collection event for distance instead of stars, leaving the work to base class helpers
// that get the timed tables and a true timed flag. Each frame checks the clock, and EndRace
// freezes the distance and closes the run. Reset has to precede a race, since IsWinner depends on
// the score to beat and the leaderboard flag it sets.
TimedCollectionEvent::~TimedCollectionEvent() {}

void TimedCollectionEvent::PerLapProcess(Car_t*) {}

f32 TimedCollectionEvent::GetTimeLimit() {
    return COLLECTION_EVENT_TIME_LIMIT;
}

CarPlaceCompareT TimedCollectionEvent::GetComparator() {
    return _CarPlaceCompareTimedCollectionEvent;
}

void TimedCollectionEvent::InitUI() {
    const s32 players = EvNumPlayers();
    for (s32 p = 0; p < players; p++)
        HUDManager::GetInstance()->SetupTimedCollectionLayout(PlayerIdE(p));
}

void TimedCollectionEvent::Reset() {
    ResetScoreToBeat(kTimedTables);
    bLeaderboardGenerated = 0;
}

void TimedCollectionEvent::PerFrameProcess(Car_t* car) {
    CheckTimeLimit(car, COLLECTION_EVENT_TIME_LIMIT);
}

// A run that ran out of time still counts as finished.
void TimedCollectionEvent::EndRace(Car_t* car) {
    const s32 i = s32(car->carIndex);
    // Stored before CloseRun hands a local player's car to the AI, because IsWinner reads this
    // figure and the car drives on.
    RMOSetTotalDistanceTraveled(i, RMOGetCurrentLapDistance(i));
    if (EvIsLocalPlayer(car)) bPlayerFinished[car->db.playerId] = 1;
    CloseRun(car, true);
}

u8 TimedCollectionEvent::IsWinner(Car_t* car) {
    // With a leaderboard only the holder of row 0 wins, so a CPU or stored row there (4 or 5)
    // leaves players 0 to 3 without a win.
    if (bLeaderboardGenerated) return sCarPointers[0]->playerId == car->db.playerId;
    const f32 distance = RMOGetTotalDistanceTraveled(s32(car->carIndex));
    return distance >= f32(mScoreToBeat) && distance < FLT_MAX;
}

Car_t* TimedCollectionEvent::GetLeadingCar() {
    return LeadingPlayer(true);
}

void TimedCollectionEvent::GenerateLeaderboard() {
    BuildLeaderboard(kTimedTables, true);
}

void TimedCollectionEvent::UpdateDatabase() {
    StoreScores(kTimedTables, true);
}

void TimedCollectionEvent::GetTopScoreByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty,
                                             s32& score, s32& driver) {
    TopScoreByType(kTimedTables, type, track, reverse, difficulty, score, driver);
}

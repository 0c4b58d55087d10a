// Collection event: one lap against a time limit, scored by the stars
// collected. The timed variant shares the high-score tables' rules, the
// leaderboard and the end of a run; it passes its own tables.
#include "race/CollectionEvent.h"

#include <cstdio>
#include <initializer_list>

#include "V3DbStmt.h"
#include "cars/car.h"
#include "championship/championship.h"
#include "interface/HUDManager.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "race/track.h"
#include "racemon/racemon.h"
#include "stylepoints/StylePointsManager.h"

// Runs a single lap in which players gather stars, ends it by lap or by clock, and ranks the
// result. InitUI sets the limit and Reset the score to beat; the per-frame and per-lap calls may
// then close a car's run through EndRace, leaving in bPlayerFinished whether the lap was
// completed. BuildLeaderboard merges stored scores with the players' rows, sorts them and stores
// the new scores. The rows, their order and the finish flags are static, so all instances share
// them.
CollectionPlace CollectionEvent::sCarPositions[EVENT_LEADERBOARD_PLACES];
CollectionPlace* CollectionEvent::sCarPointers[EVENT_LEADERBOARD_PLACES];
// Indexed by local player id: 1 after a completed lap, 0 after running out of time. Without it a
// player neither wins nor gets a score stored.
u8 CollectionEvent::bPlayerFinished[MAX_PLAYERS];
s32 CollectionEvent::mScoreToBeat = 0;

const CollectionEvent::Tables CollectionEvent::kCollectionTables = {EvTableRef("CSLC"), EvTableRef("LPSC")};
const CollectionEvent::Tables CollectionEvent::kTimedTables = {EvTableRef("SCDT"), EvTableRef("PCDT")};

namespace {

EvKey CurrentKey() {
    // Uses the track id, where the best-lap tables go by the physical track id, so the two kinds
    // of key are not interchangeable.
    return {s32(u8(TrackGetTrackID())), EvIsReverse(), s32(GameGetDifficultySetting())};
}

// The best score of a key in a table; no row: 0 and holder -1.
void BestOf(u32 table, const EvKey& key, s32& score, s32& driver) {
    score = 0;
    driver = -1;
    EvBestScore(table, "ERCS", false, key, score, driver);
}

void TakeRow(s32 index, s32 score, s32 driver, s32 playerId) {
    // Stored rows enter as finished and qualified, so they rank above any player who ran out of
    // time.
    CollectionEvent::sCarPositions[index] = {driver, score, playerId, 1, 1};
}

// A car's score: stars, or (timed) the distance in whole feet, the largest
// float's integer until the run ends.
s32 ScoreOf(const Car_t* car, bool timed) {
    const s32 i = s32(car->carIndex);
    return timed ? EvFloatToInt(RMOGetTotalDistanceTraveled(i)) : RMOGetNumberOfItemsCollected(i);
}

const CollectionPlace* RowInPlace(s32 place) {
    static const CollectionPlace kEmpty = {-1, -1, PLAYER_ID_INVALID, 0, 0};
    if (place < 0 || place >= EVENT_LEADERBOARD_PLACES || !CollectionEvent::sCarPointers[place])
        return &kEmpty;
    return CollectionEvent::sCarPointers[place];
}

} // namespace

CollectionEvent::~CollectionEvent() {}

f32 CollectionEvent::GetTimeLimit() {
    return mTimeLimit;
}

s32 CollectionEvent::GetNumLeaderboardRows() {
    return mNumLeaderboardRows;
}

// ---------------------------------------------------------------- comparators

s32 _CarPlaceCompareCollectionEvent(const void* a, const void* b) {
    const CarPlaceT* pa = *static_cast<const CarPlaceT* const*>(a);
    const CarPlaceT* pb = *static_cast<const CarPlaceT* const*>(b);
    const bool ra = pa->raceCompleted != 0.0f, rb = pb->raceCompleted != 0.0f;
    // A car whose raceCompleted is zero ranks behind one with progress, whatever its stars: 0.0
    // with 20 stars loses to 0.5 with 3. Two cars at zero tie.
    if (ra != rb) return ra ? 1 : -1;
    if (!ra) return 0;
    if (pa->numberOfItemsCollected != pb->numberOfItemsCollected)
        return pa->numberOfItemsCollected > pb->numberOfItemsCollected ? 1 : -1;
    return 0;
}

s32 _CarPlaceCompareTimedCollectionEvent(const void* a, const void* b) {
    return _CarPlaceCompareCollectionEvent(a, b);
}

// Never 0: of two equal rows a ranks behind.
s32 _CollectionPlaceCompareCollectionEvent(const void* a, const void* b) {
    const CollectionPlace* pa = *static_cast<const CollectionPlace* const*>(a);
    const CollectionPlace* pb = *static_cast<const CollectionPlace* const*>(b);
    if (pa->bFinished != pb->bFinished) return pa->bFinished ? 1 : -1;
    if (!pa->bFinished) {
        // Between unfinished rows the stars are not compared: empty rows go last and the others
        // keep their id order.
        if (pa->playerId == PLAYER_ID_INVALID) return -1;
        if (pb->playerId == PLAYER_ID_INVALID) return 1;
    } else if (pa->numberOfItemsCollected != pb->numberOfItemsCollected) {
        return pa->numberOfItemsCollected > pb->numberOfItemsCollected ? 1 : -1;
    }
    // With equal stars the lower playerId ranks ahead, so players of this race (0-3) beat a CPU
    // row (4), which beats a stored player row (5).
    return pa->playerId < pb->playerId ? 1 : -1;
}

s32 _CollectionPlaceCompareTimedCollectionEvent(const void* a, const void* b) {
    return _CollectionPlaceCompareCollectionEvent(a, b);
}

CarPlaceCompareT CollectionEvent::GetComparator() {
    return _CarPlaceCompareCollectionEvent;
}

// ---------------------------------------------------------------- the run

// The limit: the track's stored CPU lap (minutes and whole seconds) with a
// margin by difficulty. A track without a stored lap has no limit.
void CollectionEvent::InitUI() {
    s32 track = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRT' into \x82 from 'PPGS'\n", &track);
    s32 t = 0;
    mTimeLimit = 0.0f;
    // Reads the best-lap event's CPU table. Difficulty is not part of the condition; it acts
    // through the factor instead.
    if (VDbCompilePerformOp(nullptr,
                            "select 'TPAL' into \x82 from 'SHLB' where 'DHPT' = \x82 and 'SRVR' = \x82\n", &t,
                            track, EvIsReverse()) == VDB_ERROR_NONE) {
        // The stored time packs minutes, seconds and milliseconds into decimal digits. 123456 is
        // 1:23.456, and 123 - 40 * 1 = 83 seconds, the 40 turning each 100 into 60. Milliseconds
        // are dropped; at factor 1.2 the limit becomes 99.6 seconds.
        const s32 seconds = t / 1000 - 40 * (t / 100000);
        f32 factor = 1.0f;
        switch (GameGetDifficultySetting()) {
        case SKILLLEVEL_ROOKIE:
            factor = 1.3f;
            break;
        case SKILLLEVEL_VETERAN:
            factor = 1.2f;
            break;
        case SKILLLEVEL_LEGEND:
            factor = 1.1f;
            break;
        default:
            break;
        }
        mTimeLimit = f32(seconds) * factor;
    }
    const s32 players = EvNumPlayers();
    for (s32 p = 0; p < players; p++)
        HUDManager::GetInstance()->SetupCollectionLayout(PlayerIdE(p));
}

void CollectionEvent::ResetScoreToBeat(const Tables& tables) {
    if (EvInChampionship()) {
        mScoreToBeat = ChampionshipGetEventTargetScore(ChampionshipGetActiveEventIndex());
        return;
    }
    mScoreToBeat = 0;
    const EvKey key = CurrentKey();
    for (u32 table : {tables.cpu, tables.player}) {
        s32 score = 0, driver = -1;
        BestOf(table, key, score, driver);
        // The higher of the two bests is kept. With no rows it stays 0, which even a completed run
        // without stars meets in IsWinner.
        if (score > mScoreToBeat) mScoreToBeat = score;
    }
}

void CollectionEvent::Reset() {
    ResetScoreToBeat(kCollectionTables);
    bLeaderboardGenerated = 0;
}

void CollectionEvent::CheckTimeLimit(Car_t* car, f32 limit) {
    // The start time counts sixtieths of a second: 600 gives 10.0, and with a limit of 99.6 the
    // run ends once EvGameSeconds reaches 109.6.
    const f32 start = f32(_rsRaceState.uRaceStartTime) / 60.0f;
    // Without a start time there is nothing to measure from, so no limit applies yet.
    if (start <= 0.0f) return;
    const f32 now = EvGameSeconds();
    if (start + (limit - now) > 0.0f) return;
    if (EvIsLocalPlayer(car)) bPlayerFinished[car->db.playerId] = 0;
    EndRace(car);
}

void CollectionEvent::PerFrameProcess(Car_t* car) {
    // No stored lap, no limit: the run ends with its lap.
    if (mTimeLimit > 0.0f) CheckTimeLimit(car, mTimeLimit);
}

// Completing the lap completes the run.
void CollectionEvent::PerLapProcess(Car_t* car) {
    // The run ends only when the lap number has moved on to 2.
    if (RMOGetLapNum(s32(car->carIndex)) <= 1) return;
    if (EvIsLocalPlayer(car)) bPlayerFinished[car->db.playerId] = 1;
    EndRace(car);
}

void CollectionEvent::CloseRun(Car_t* car, bool keepLine) {
    EvEndRun(car);
    // EvEndRun is called for every car, the rest only for local players. A player already marked
    // finished keeps the finish time recorded first.
    if (!EvIsLocalPlayer(car) || car->pPlayerInfo->finished) return;
    RMOSetRaceFinishTime(s32(car->carIndex), EvGameSeconds());
    EvFinishPlayer(car, keepLine);
}

void CollectionEvent::EndRace(Car_t* car) {
    CloseRun(car, false);
}

void CollectionEvent::GetPostRaceResultString(Car_t* car, char* buf) {
    std::snprintf(buf, EVENT_RESULT_STRING_SIZE, "%d %s", RMOGetNumberOfItemsCollected(s32(car->carIndex)),
                  ITEMS_COLLECTED_POST_RACE_STRING);
}

u8 CollectionEvent::IsWinner(Car_t* car) {
    // The local-player test comes first because it guards the index. A run cut off by the clock
    // does not win, however many stars it has.
    if (!EvIsLocalPlayer(car) || !bPlayerFinished[car->db.playerId]) return 0;
    // After the board is built only first place wins; before that, equalling the score to beat is
    // enough.
    if (bLeaderboardGenerated) return sCarPointers[0]->playerId == car->db.playerId;
    return ScoreOf(car, false) >= mScoreToBeat;
}

Car_t* CollectionEvent::LeadingPlayer(bool timed) {
    Car_t* best = nullptr;
    s32 bestScore = 0;
    const s32 players = EvNumPlayers();
    for (s32 i = 0; i < players; i++) {
        s32 score = ScoreOf(&cars[i], timed);
        if (timed) {
            // ScoreOf gives a huge number until a timed run ends, so the smaller lap distance
            // takes over: 5200 feet into the lap counts as 5200.
            const s32 lap = EvFloatToInt(RMOGetCurrentLapDistance(i));
            if (lap < score) score = lap;
        }
        if (!best || score > bestScore) {
            best = &cars[i];
            bestScore = score;
        }
    }
    return best;
}

Car_t* CollectionEvent::GetLeadingCar() {
    return LeadingPlayer(false);
}

// ---------------------------------------------------------------- scores

void CollectionEvent::TopScoreByType(const Tables& tables, ScoreTypeE type, s32 track, u8 reverse,
                                     SkillLevelE difficulty, s32& score, s32& driver) {
    const EvKey key = {track, reverse, s32(difficulty)};
    const auto take = [&](u32 table) {
        s32 s = 0, d = -1;
        BestOf(table, key, s, d);
        // The incoming score is a floor that the caller must set: from 0, a CPU best of 12 is
        // taken, and a player best of 12 then replaces it. A table whose best is below the floor
        // changes neither output.
        if (s >= score) score = s, driver = d;
    };
    if (type == SCORETYPE_CPU || type == SCORETYPE_ALL) take(tables.cpu);
    if (type == SCORETYPE_PLAYER || type == SCORETYPE_ALL) take(tables.player);
}

void CollectionEvent::GetTopScoreByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty,
                                        s32& score, s32& driver) {
    TopScoreByType(kCollectionTables, type, track, reverse, difficulty, score, driver);
}

// Stops while the places left would not hold the players' rows: a table may
// hold any number of rows for a key.
s32 CollectionEvent::AddToDbLeaderboardFromTable(u32 table, s32 index, s32 playerId) {
    return EvReadRows(table, "ERCS", CurrentKey(), index, TakeRow, playerId);
}

void CollectionEvent::BuildLeaderboard(const Tables& tables, bool timed) {
    // UpdateDatabase at the end inserts rows, so a second pass would store the same scores again.
    if (bLeaderboardGenerated) return;
    for (s32 i = 0; i < EVENT_LEADERBOARD_PLACES; i++) {
        sCarPositions[i] = {-1, -1, PLAYER_ID_INVALID, 0, 0};
        sCarPointers[i] = &sCarPositions[i];
    }
    const bool championship = EvInChampionship();
    s32 n = 0;
    if (championship) {
        sCarPositions[0] = {EvChampionshipRivalDriver(),
                            ChampionshipGetEventTargetScore(ChampionshipGetActiveEventIndex()), 4, 1, 1};
        n = 1;
    } else {
        n = AddToDbLeaderboardFromTable(tables.cpu, n, 4);
        n = AddToDbLeaderboardFromTable(tables.player, n, 5);
    }
    const s32 players = EvNumPlayers();
    // Stored rows give way to the players in the visible count, but all n still take part in the
    // sort.
    const s32 shown = n < EVENT_LEADERBOARD_SHOWN - players ? n : EVENT_LEADERBOARD_SHOWN - players;
    for (s32 p = 0; p < players; p++) {
        // A timed run qualifies even when it is not finished; a plain one needs the completed lap.
        // Of the two flags only the finished one affects the sort.
        const u8 finished = bPlayerFinished[p];
        sCarPositions[n + p] = {cars[p].pInfo->driverId, ScoreOf(&cars[p], timed), p, finished,
                                u8(timed ? 1 : finished)};
    }
    EvSortRows(reinterpret_cast<void**>(sCarPointers), n + players,
               timed ? _CollectionPlaceCompareTimedCollectionEvent : _CollectionPlaceCompareCollectionEvent);
    mNumLeaderboardRows =
        shown + players < EVENT_LEADERBOARD_SHOWN ? shown + players : EVENT_LEADERBOARD_SHOWN;
    EvMovePlayersUp(sCarPointers, players);
    const CollectionPlace* first = sCarPointers[0];
    // An unfinished player can come first when no finished row exists, so the flag is tested as
    // well as the id.
    if (!championship && first->playerId >= 0 && first->playerId < MAX_PLAYERS && first->bFinished) {
        const AchievementE a =
            EvAchievementFor(timed ? ACHIEVEMENT_FUEL_ROOKIE : ACHIEVEMENT_PRECISION_ROOKIE);
        if (a != ACHIEVEMENT_INVALID && StylePointsManagerC::s_pInstance)
            StylePointsManagerC::s_pInstance->SetAchievementCompleted(a);
    }
    // Runs after the stored rows were read, so a new score does not also appear as a stored row.
    UpdateDatabase();
    bLeaderboardGenerated = 1;
}

void CollectionEvent::GenerateLeaderboard() {
    BuildLeaderboard(kCollectionTables, false);
}

// A full key gives up its lowest score (every row of it) to a higher one.
void CollectionEvent::StoreScores(const Tables& tables, bool timed) {
    if (EvInChampionship()) return;
    const EvKey key = CurrentKey();
    const s32 players = EvNumPlayers();
    for (s32 p = 0; p < players; p++) {
        if (!bPlayerFinished[p]) continue;
        const s32 score = ScoreOf(&cars[p], timed);
        s32 lowest = 0;
        if (EvKeyIsFull(tables.player, "ERCS", false, key, lowest)) {
            // The timed distance is compared unrounded.
            const bool higher = timed ? RMOGetTotalDistanceTraveled(p) > f32(lowest) : score > lowest;
            // With 8 as the lowest, a score of 8 is dropped and 9 replaces it. A timed 6100.4
            // beats a stored 6100, although only whole feet are stored.
            if (!higher) continue;
            EvDeleteScore(tables.player, "ERCS", key, lowest);
        }
        EvInsertScore(tables.player, "ERCS", key, score, cars[p].pInfo->driverId);
    }
}

void CollectionEvent::UpdateDatabase() {
    StoreScores(kCollectionTables, false);
}

// ---------------------------------------------------------------- leaderboard

s32 CollectionEvent::GetDriverIdInPlace(s32 place) {
    return RowInPlace(place)->driverId;
}
s32 CollectionEvent::GetDriverScoreInPlace(s32 place) {
    // Stars, or whole feet after a timed run; -1 for an empty place.
    return RowInPlace(place)->numberOfItemsCollected;
}
s32 CollectionEvent::GetDriverPlayerInPlace(s32 place) {
    return RowInPlace(place)->playerId;
}
u8 CollectionEvent::GetDriverFinishedInPlace(s32 place) {
    return RowInPlace(place)->bFinished;
}
u8 CollectionEvent::GetDriverQualifiedInPlace(s32 place) {
    return RowInPlace(place)->bQualified;
}

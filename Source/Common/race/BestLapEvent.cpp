// Best-lap event: the race's laps, each car scored by its fastest lap. The
// stored tables ('SHLB' and 'MTLB', the team variant's 'SHBT' and 'TLBT')
// are read and written under the track's physical id, so the next event on
// the track reads what this one stored.
#include "race/BestLapEvent.h"

#include <cfloat>

#include "V3DbStmt.h"
#include "cars/car.h"
#include "championship/championship.h"
#include "interface/HUDManager.h"
#include "interface/UISUtils.h"
#include "race/racelogic.h"
#include "racemon/racemon.h"
#include "stylepoints/StylePointsManager.h"
#include "track/ptrack.h"

// Scores cars by fastest lap and keeps the track's stored laps up to date. Reset picks the time to
// beat, IsWinner measures laps against it until the leaderboard exists, and GenerateLeaderboard
// merges stored rows with the players' laps, sorts them and writes the new laps back. The rows sit
// in sCarPositions, while sCarPointers gives their order and is what the static place accessors
// read. Both arrays are shared by all instances, but the flag that says they are built belongs to
// the instance and is cleared by Reset.
BestLapPlace BestLapEvent::sCarPositions[EVENT_LEADERBOARD_PLACES];
BestLapPlace* BestLapEvent::sCarPointers[EVENT_LEADERBOARD_PLACES];
f32 BestLapEvent::mTimeToBeat = -1.0f;
s32 BestLapEvent::mDriverToBeat = 0;

namespace {

// One pair per kind of event; UpdateDatabase writes only to the player table.
struct Tables {
    u32 cpu;
    u32 player;
};
constexpr Tables kBestLapTables = {EvTableRef("SHLB"), EvTableRef("MTLB")};
constexpr Tables kTeamTables = {EvTableRef("SHBT"), EvTableRef("TLBT")};

EventTypeE CurrentType() {
    const EventManager* m = EventManager::sEventManagerInstance;
    return m ? m->mEventType : EVENTTYPE_INVALID;
}

bool IsTeamType() {
    const EventTypeE t = CurrentType();
    return t == EVENTTYPE_TEAMBESTLAP || t == EVENTTYPE_TEAMBESTLAP_REVERSE;
}

// The tables of the current type; false for a type that has none.
bool CurrentTables(Tables& tables) {
    const EventTypeE t = CurrentType();
    // The range test relies on the best-lap types and their team variants lying together in the
    // enum, from EVENTTYPE_BESTLAP to EVENTTYPE_TEAMBESTLAP_REVERSE.
    if (t < EVENTTYPE_BESTLAP || t > EVENTTYPE_TEAMBESTLAP_REVERSE) return false;
    tables = IsTeamType() ? kTeamTables : kBestLapTables;
    return true;
}

EvKey CurrentKey() {
    return {s32(u8(TrackGetTrackPhysicalID())), EvIsReverse(), s32(GameGetDifficultySetting())};
}

// The fastest stored lap of a key, in seconds, and its holder; false when
// the table has no row for the key.
bool FastestOf(u32 table, const EvKey& key, f32& time, s32& driver) {
    s32 t = 0;
    // time is written only when a row is found, so a caller's FLT_MAX preset survives a miss.
    if (!EvBestScore(table, "TPAL", true, key, t, driver)) return false;
    time = EvLapTimeToSeconds(t);
    return true;
}

void TakeRow(s32 index, s32 lap, s32 driver, s32 playerId) {
    BestLapEvent::sCarPositions[index] = {driver, playerId, EvLapTimeToSeconds(lap), 1};
}

u8 BestByType(const Tables& tables, ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty, f32& time,
              s32& driver) {
    const EvKey key = {track, reverse, s32(difficulty)};
    time = FLT_MAX;
    u8 found = 0;
    const auto take = [&](u32 table) {
        f32 lap = 0.0f;
        s32 d = -1;
        // The player table is taken last and equal laps pass, so a player's 60.0 replaces the
        // CPU's 60.0. A miss leaves driver as the caller had it.
        if (!FastestOf(table, key, lap, d) || !(lap <= time)) return;
        time = lap;
        driver = d;
        found = 1;
    };
    if (type == SCORETYPE_CPU || type == SCORETYPE_ALL) take(tables.cpu);
    if (type == SCORETYPE_PLAYER || type == SCORETYPE_ALL) take(tables.player);
    return found;
}

// A lap the race monitor still holds at its initial time was never run.
bool HasLap(s32 car) {
    return RMOGetFastestLapTime(car) < RMO_NO_LAP_TIME;
}

const BestLapPlace* RowInPlace(s32 place) {
    // One shared empty row lets the accessors dereference the result without a null test. The
    // pointers are null until the first GenerateLeaderboard.
    static const BestLapPlace kEmpty = {-1, PLAYER_ID_INVALID, -1.0f, 0};
    if (place < 0 || place >= EVENT_LEADERBOARD_PLACES || !BestLapEvent::sCarPointers[place]) return &kEmpty;
    return BestLapEvent::sCarPointers[place];
}

s32 CompareLaps(f32 a, f32 b) {
    // Positive means a ranks ahead, the reverse of the qsort convention: 60.0 against 61.5 gives
    // 1.
    if (a < b) return 1;
    if (a > b) return -1;
    return 1;
}

} // namespace

BestLapEvent::~BestLapEvent() {}

s32 BestLapEvent::GetNumLeaderboardRows() {
    return mNumLeaderboardRows;
}

s32 _CarPlaceCompareBestLapEvent(const void* a, const void* b) {
    // The arguments are addresses of array elements, and the elements are pointers themselves,
    // hence the double dereference.
    return CompareLaps((*static_cast<const CarPlaceT* const*>(a))->bestLap,
                       (*static_cast<const CarPlaceT* const*>(b))->bestLap);
}

s32 _BestLapPlaceCompareBestLapEvent(const void* a, const void* b) {
    return CompareLaps((*static_cast<const BestLapPlace* const*>(a))->bestLapTime,
                       (*static_cast<const BestLapPlace* const*>(b))->bestLapTime);
}

CarPlaceCompareT BestLapEvent::GetComparator() {
    return _CarPlaceCompareBestLapEvent;
}

void BestLapEvent::InitUI() {
    const s32 players = EvNumPlayers();
    for (s32 p = 0; p < players; p++)
        HUDManager::GetInstance()->SetupBestLapLayout(PlayerIdE(p));
}

// The time to beat: the championship's target, else the faster of the CPU's
// and the players' stored laps (the players' on equal times).
void BestLapEvent::Reset() {
    if (EvInChampionship()) {
        // The target is kept in the stored lap format, not in seconds.
        mTimeToBeat = EvLapTimeToSeconds(ChampionshipGetEventTargetScore(ChampionshipGetActiveEventIndex()));
        mDriverToBeat = EvChampionshipRivalDriver();
    } else {
        f32 cpuTime = 0.0f, playerTime = 0.0f;
        s32 cpuDriver = 0, playerDriver = 0;
        Tables tables;
        if (CurrentTables(tables)) {
            const EvKey key = CurrentKey();
            // FLT_MAX lets a table without a row lose to one that has a row: a CPU lap of 61.5
            // with no player lap gives 61.5. With no row in either, the time to beat stays
            // FLT_MAX.
            cpuTime = playerTime = FLT_MAX;
            cpuDriver = playerDriver = -1;
            FastestOf(tables.cpu, key, cpuTime, cpuDriver);
            FastestOf(tables.player, key, playerTime, playerDriver);
        }
        const bool player = playerTime <= cpuTime;
        mTimeToBeat = player ? playerTime : cpuTime;
        mDriverToBeat = player ? playerDriver : cpuDriver;
    }
    bLeaderboardGenerated = 0;
}

void BestLapEvent::PerLapProcess(Car_t* car) {
    EvLapProcess(car, false);
}

u8 BestLapEvent::IsWinner(Car_t* car) {
    if (car->pPlayerInfo && car->pPlayerInfo->bTimedOut) return 0;
    // Once the board is built, first place alone decides; until then a lap equal to the time to
    // beat is enough.
    if (bLeaderboardGenerated) return sCarPointers[0]->playerId == car->db.playerId;
    return RMOGetFastestLapTime(s32(car->carIndex)) <= mTimeToBeat;
}

// The players' car furthest round, lower index on ties.
Car_t* BestLapEvent::GetLeadingCar() {
    Car_t* best = nullptr;
    f32 bestDone = 0.0f;
    const s32 players = EvNumPlayers();
    for (s32 i = 0; i < players; i++) {
        const f32 done = RMOGetAmtRaceCompleted(i);
        if (!best || done > bestDone) {
            best = &cars[i];
            bestDone = done;
        }
    }
    return best;
}

void BestLapEvent::GetPostRaceResultString(Car_t* car, char* buf) {
    UISUtils_FormatTimeString(RMOGetFastestLapTime(s32(car->carIndex)), buf);
}

u8 BestLapEvent::GetBestLapByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty, f32& time,
                                  s32& driver) {
    // The tables are fixed here and the key comes from the caller, so the answer does not depend
    // on the event now running.
    return BestByType(kBestLapTables, type, track, reverse, difficulty, time, driver);
}

u8 BestLapEvent::GetTeamBestLapByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty,
                                      f32& time, s32& driver) {
    return BestByType(kTeamTables, type, track, reverse, difficulty, time, driver);
}

// Stops while the places left would not hold the players' rows: a table may
// hold any number of rows for a key.
s32 BestLapEvent::AddToDbLeaderboardFromTable(u32 table, s32 index, s32 playerId) {
    return EvReadRows(table, "TPAL", CurrentKey(), index, TakeRow, playerId);
}

void BestLapEvent::GenerateLeaderboard() {
    // A second pass would insert the players' laps into the database again.
    if (bLeaderboardGenerated) return;
    for (s32 i = 0; i < EVENT_LEADERBOARD_PLACES; i++) {
        sCarPositions[i] = {-1, PLAYER_ID_INVALID, -1.0f, 0};
        // The last sort left the pointers shuffled, so each is set back to its own row.
        sCarPointers[i] = &sCarPositions[i];
    }
    const bool championship = EvInChampionship();
    s32 n = 0;
    Tables tables;
    if (championship) {
        sCarPositions[0] = {
            EvChampionshipRivalDriver(), 4,
            EvLapTimeToSeconds(ChampionshipGetEventTargetScore(ChampionshipGetActiveEventIndex())), 1};
        n = 1;
    } else if (CurrentTables(tables)) {
        n = AddToDbLeaderboardFromTable(tables.cpu, n, 4);
        n = AddToDbLeaderboardFromTable(tables.player, n, 5);
    }
    const s32 players = EvNumPlayers();
    // Keeps room for the players within the visible rows. If EVENT_LEADERBOARD_SHOWN were 8, two
    // players and ten stored rows would give shown 6 and 8 rows in all; three stored rows would
    // give 5.
    const s32 shown = n < EVENT_LEADERBOARD_SHOWN - players ? n : EVENT_LEADERBOARD_SHOWN - players;
    for (s32 p = 0; p < players; p++)
        sCarPositions[n + p] = {cars[p].pInfo->driverId, p, RMOGetFastestLapTime(p), 1};
    // Only filled rows are sorted, as an empty row's -1 would rank ahead of any real lap. The rows
    // stay put and the pointers move.
    EvSortRows(reinterpret_cast<void**>(sCarPointers), n + players, _BestLapPlaceCompareBestLapEvent);
    mNumLeaderboardRows =
        shown + players < EVENT_LEADERBOARD_SHOWN ? shown + players : EVENT_LEADERBOARD_SHOWN;
    EvMovePlayersUp(sCarPointers, players);
    const BestLapPlace* first = sCarPointers[0];
    // Stored rows carry 4 or 5 as playerId, so this range picks out a player of this race.
    if (!championship && first->playerId >= 0 && first->playerId < MAX_PLAYERS && first->bQualified) {
        const AchievementE a =
            EvAchievementFor(IsTeamType() ? ACHIEVEMENT_TEAMBESTLAP_ROOKIE : ACHIEVEMENT_BESTLAP_ROOKIE);
        if (a != ACHIEVEMENT_INVALID && StylePointsManagerC::s_pInstance)
            StylePointsManagerC::s_pInstance->SetAchievementCompleted(a);
    }
    // Comes after the stored rows were read, or a lap just driven could show up twice, as a player
    // row and as a stored one.
    UpdateDatabase();
    bLeaderboardGenerated = 1;
}

// A full key gives up its slowest lap (every row of it) to a faster one; a
// player without a completed lap stores nothing.
void BestLapEvent::UpdateDatabase() {
    Tables tables;
    if (EvInChampionship() || !CurrentTables(tables)) return;
    const EvKey key = CurrentKey();
    const s32 players = EvNumPlayers();
    for (s32 p = 0; p < players; p++) {
        if (!HasLap(p)) continue;
        const f32 lap = RMOGetFastestLapTime(p);
        s32 slowest = 0;
        if (EvKeyIsFull(tables.player, "TPAL", true, key, slowest)) {
            // An equal lap is not stored: with 90.0 as the slowest, 90.0 is dropped and 89.9
            // replaces it. Each player is tested against the table as the previous one left it.
            if (!(lap < EvLapTimeToSeconds(slowest))) continue;
            EvDeleteScore(tables.player, "TPAL", key, slowest);
        }
        EvInsertScore(tables.player, "TPAL", key, EvSecondsToLapTime(lap), cars[p].pInfo->driverId);
    }
}

s32 BestLapEvent::GetDriverIdInPlace(s32 place) {
    return RowInPlace(place)->driverId;
}
f32 BestLapEvent::GetDriverScoreInPlace(s32 place) {
    return RowInPlace(place)->bestLapTime;
}
s32 BestLapEvent::GetDriverPlayerInPlace(s32 place) {
    return RowInPlace(place)->playerId;
}
u8 BestLapEvent::GetDriverFinishedInPlace(s32) {
    // BestLapPlace has no finished flag, so every place answers 1, empty ones too.
    return 1;
}
u8 BestLapEvent::GetDriverQualifiedInPlace(s32 place) {
    return RowInPlace(place)->bQualified;
}

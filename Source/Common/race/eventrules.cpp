// What the event types share (see eventrules.h).
#include "race/eventrules.h"

#include <climits>
#include <cstdio>

#include "V3DbStmt.h"

#include "ai/aicar.h"
#include "cars/car.h"
#include "championship/championship.h"
#include "eventqueue/eventqueue.h"
#include "gametime/gametime.h"
#include "nflowman/gsflowman.h"
#include "race/EventManager.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racemon/racemon.h"

namespace {

// Shared rules for the event types: clock and player checks, ending a run, lap handling, lap time
// packing, row sorting and access to the score tables. EvLapProcess joins the run helpers: it
// closes the car's run, stamps its finish and then lets EvFinishPlayer pass a local player's car
// to the AI. The score functions build their statement around a column name and select rows by
// track, direction and difficulty. Values are passed in the order of the markers in the statement
// text, so text and arguments must change together.
enum : s32 { kFlagCauseLastLap = 14 };

// The reverse events' achievements follow the twelve normal ones.
constexpr s32 kReverseOffset = ACHIEVEMENT_BESTLAP_ROOKIE_REVERSE - ACHIEVEMENT_BESTLAP_ROOKIE;

} // namespace

f32 EvGameSeconds(void) {
    return gameData._TIME_useFPSHack ? 0.001f * gameData.fGameMilliseconds
                                     : 0.001f * f32(gameData.uGameMilliseconds);
}

// A true result also means the id can index an array of MAX_PLAYERS entries.
bool EvIsLocalPlayer(const Car_t* car) {
    const s8 id = car->db.playerId;
    return id != PLAYER_ID_AICAR && id != PLAYER_ID_INVALID && id >= 0 && id < MAX_PLAYERS;
}

s32 EvNumPlayers(void) {
    const s32 n = GameGetNumPlayers();
    return n < 0 ? 0 : n > MAX_PLAYERS ? MAX_PLAYERS : n;
}

// Relies on the type numbering, where odd values are the reverse events. The lower bound comes
// first because a negative odd value has its low bit set too.
s32 EvIsReverse(void) {
    const EventManager* m = EventManager::sEventManagerInstance;
    return m && m->mEventType >= EVENTTYPE_FIRST && (m->mEventType & 1) ? 1 : 0;
}

bool EvInChampionship(void) {
    return flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP);
}

s32 EvChampionshipRivalDriver(void) {
    // Stays -1 unless the query writes a driver.
    s32 driver = -1;
    VDbCompilePerformOp(nullptr, "select 'MAET'.'DIRD' into \x82 from 'MAET' where 'MAET'.'DIMT' = \x82\n",
                        &driver, ChampionshipGetRivalTeam());
    return driver;
}

// Converting NaN or an out-of-range float to an integer is undefined in C++, so NaN gives 0 and
// the rest clamps. The upper test uses 2^31 because INT_MAX has no exact float.
s32 EvFloatToInt(f32 value) {
    if (value != value) return 0;
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return s32(value);
}

// The stored digits are minutes, two of seconds and three of milliseconds: 123500 splits into 1,
// 23 and 500, giving 83.5 seconds.
f32 EvLapTimeToSeconds(s32 stored) {
    const s32 minutes = stored / 100000;
    const s32 rest = stored - minutes * 100000;
    const s32 seconds = rest / 1000;
    const s32 ms = rest - seconds * 1000;
    return f32(ms) / 1000.0f + f32(60 * minutes + seconds);
}

// Truncating at each step as the tables were written; a lap beyond what the
// digits hold saturates instead of wrapping.
s32 EvSecondsToLapTime(f32 seconds) {
    // For 83.5 seconds: whole is 83, minutes 1, secs 23 and ms 500, which pack to 123500.
    const s32 whole = EvFloatToInt(seconds);
    const s32 minutes = EvFloatToInt(f32(f64(whole) / 60.0));
    const s32 secs = EvFloatToInt(seconds - 60.0f * f32(minutes));
    const s32 ms = EvFloatToInt(1000.0f * (seconds - f32(whole)));
    // Summed in 64 bits because more than 21474 minutes would overflow 32 before the clamp could
    // act.
    const s64 t = s64(minutes) * 100000 + s64(secs) * 1000 + ms;
    return t > INT_MAX ? INT_MAX : t < INT_MIN ? INT_MIN : s32(t);
}

// Full laps are credited whatever the car really drove, so ended cars tie on race completed and
// the comparators go on to finish time or score.
void EvEndRun(Car_t* car) {
    const s32 index = s32(car->carIndex);
    RMOSetAmtRaceCompleted(index, f32(GameGetNumLaps()));
    RMOSetCarRaceState(index, RS_STAGE_POSTRACE);
}

// True only on the first call for a local player. The finished flag makes repeats harmless, which
// the showdown needs as it calls this every tick once it is over.
bool EvFinishPlayer(Car_t* car, bool keepLine) {
    if (!EvIsLocalPlayer(car) || car->pPlayerInfo->finished) return false;
    car->pPlayerInfo->finished = 1;
    // Under caution the player still counts as finished, but the car keeps its control and AI
    // state.
    if (_rsRaceState.EndedOnCaution) return true;
    car->db.control = CAR_CONTROL_AI;
    AIStateChange(car, AI_STATE_POSTRACE);
    if (keepLine) {
        // It drives on from where it is.
        const f32 inOut = car->ai.pCurLine->inOut;
        car->ai.randLineOffset.fBase = inOut;
        car->ai.randLineOffset.fCurrent = inOut;
    }
    return true;
}

AchievementE EvAchievementFor(AchievementE rookie) {
    const s32 difficulty = GameGetDifficultySetting();
    if (difficulty < SKILLLEVEL_ROOKIE || difficulty > SKILLLEVEL_LEGEND) return ACHIEVEMENT_INVALID;
    // These check at compile time that the last reverse achievement lies as far from its normal
    // one as the first, and that difficulties are one apart. The sum below needs both, and a
    // rookie achievement as its argument.
    static_assert(ACHIEVEMENT_FUEL_LEGEND_REVERSE - ACHIEVEMENT_FUEL_LEGEND == kReverseOffset);
    static_assert(ACHIEVEMENT_BESTLAP_VETERAN - ACHIEVEMENT_BESTLAP_ROOKIE == 1);
    return AchievementE(rookie + difficulty + (EvIsReverse() ? kReverseOffset : 0));
}

void EvLapProcess(Car_t* car, bool positionTerm) {
    const s32 index = s32(car->carIndex);
    const s16 lap = RMOGetLapNum(index);
    const s32 laps = GameGetNumLaps();
    const f32 now = EvGameSeconds();
    const f32 term = positionTerm ? 0.001f * f32(RMOGetRacePosition(index)) : 0.0f;
    // In a 10-lap race the leader reaching lap 10 raises the white flag, while another car on lap
    // 10 falls through and returns at the next lap test.
    if (lap == laps && car == CarLeader) {
        const RSRaceTypeE type = RSGetRaceType();
        if (type != RS_RACETYPE_PRACTICE && type != RS_RACETYPE_QUELLMOOR) {
            RaceEventFlag flag = {CarLeader, RS_FLAG_WHITE, laps, _RM_uActualTicks, kFlagCauseLastLap};
            EQEnqueueEvent(sizeof(flag), RACEEVENT_FLAG, &flag, 0);
        }
        return;
    }
    // Equality, not greater-than, so a car crossing again on lap 12 of 10 keeps the finish time
    // and position it got on reaching 11.
    if (lap != laps + 1) return;
    EvEndRun(car);
    // Cars finishing in one tick get times a thousandth apart, in position order.
    RMOSetRaceFinishTime(index, now + term);
    RMOSetRaceFinishPosition(index, u8(RMOGetRacePosition(index)));
    EvFinishPlayer(car, true);
}

namespace {
// Holds the comparator for the duration of one sort, since SortArray's callback takes non-const
// pointers. A comparator must therefore not start another sort.
s32 (*s_rowCompare)(const void*, const void*) = nullptr;
s32 CompareRows(void* a, void* b) {
    return s_rowCompare(a, b);
}
void SwapRows(void* a, void* b) {
    void** pa = static_cast<void**>(a);
    void** pb = static_cast<void**>(b);
    void* t = *pa;
    *pa = *pb;
    *pb = t;
}
} // namespace

// The elements are pointers, so compare receives pointers to pointers and the rows themselves
// never move. The early return also keeps a negative count from becoming a huge unsigned one.
void EvSortRows(void** rows, s32 count, s32 (*compare)(const void*, const void*)) {
    if (count < 2) return;
    s_rowCompare = compare;
    SortArray(SORT_TYPE_QUICK, rows, u32(count), sizeof(void*), CompareRows, SwapRows, nullptr, 0);
    s_rowCompare = nullptr;
}

// ---------------------------------------------------------------- score tables

namespace {

// A statement over a score table with the score column named in its text.
struct Statement {
    char text[200];
    // The format must hold exactly one %s for the column; text beyond the buffer is cut off.
    Statement(const char* format, const char* column) { std::snprintf(text, sizeof(text), format, column); }
};

} // namespace

// Finds the best value first, then the lowest driver id holding it: if drivers 7 and 3 both have
// 40, the answer is 40 and driver 3. When the first query fails, score and driver keep the
// caller's values.
bool EvBestScore(u32 table, const char* column, bool lowest, const EvKey& key, s32& score, s32& driver) {
    const Statement best(
        lowest ? "select min('%s') into \x82 from \x8c where 'DHPT' = \x82 and 'SRVR' = \x82 and "
                 "'FIDS' = \x82\n"
               : "select max('%s') into \x82 from \x8c where 'DHPT' = \x82 and 'SRVR' = \x82 and "
                 "'FIDS' = \x82\n",
        column);
    s32 s = 0;
    if (VDbCompilePerformOp(nullptr, best.text, &s, table, key.track, key.reverse, key.difficulty) !=
        VDB_ERROR_NONE)
        return false;
    const Statement holder("select min('DIRD') into \x82 from \x8c where 'DHPT' = \x82 and 'SRVR' = \x82 and "
                           "'FIDS' = \x82 and '%s' = \x82\n",
                           column);
    s32 d = -1;
    VDbCompilePerformOp(nullptr, holder.text, &d, table, key.track, key.reverse, key.difficulty, s);
    score = s;
    driver = d;
    return true;
}

// Tells whether a new score must displace an old one, and which value is the worst. With room
// left, worst is not touched. For lap times worstIsHighest is true, as is lowest in EvBestScore.
bool EvKeyIsFull(u32 table, const char* column, bool worstIsHighest, const EvKey& key, s32& worst) {
    s32 count = 0;
    VDbCompilePerformOp(nullptr,
                        "select count(*) into \x82 from \x8c where 'DHPT' = \x82 and 'SRVR' = \x82 and "
                        "'FIDS' = \x82\n",
                        &count, table, key.track, key.reverse, key.difficulty);
    if (count < EVENT_PLAYER_TABLE_ROWS) return false;
    const Statement bound(worstIsHighest
                              ? "select max('%s') into \x82 from \x8c where 'DHPT' = \x82 and 'SRVR' = "
                                "\x82 and 'FIDS' = \x82\n"
                              : "select min('%s') into \x82 from \x8c where 'DHPT' = \x82 and 'SRVR' = "
                                "\x82 and 'FIDS' = \x82\n",
                          column);
    worst = 0;
    VDbCompilePerformOp(nullptr, bound.text, &worst, table, key.track, key.reverse, key.difficulty);
    return true;
}

// Matches by value, not by row: if two rows of this key hold the score, both go.
void EvDeleteScore(u32 table, const char* column, const EvKey& key, s32 score) {
    const Statement del("delete from \x8c where 'DHPT' = \x82 and 'SRVR' = \x82 and '%s' = \x82 and 'FIDS' = "
                        "\x82\n",
                        column);
    VDbCompilePerformOp(nullptr, del.text, table, key.track, key.reverse, score, key.difficulty);
}

// Does not check how many rows the key has; making room is up to the caller.
void EvInsertScore(u32 table, const char* column, const EvKey& key, s32 score, s32 driver) {
    const Statement insert(
        "insert into \x8c set '%s' = \x82 and 'DHPT' = \x82 and 'DIRD' = \x82 and 'SRVR' = "
        "\x82 and 'FIDS' = \x82\n",
        column);
    VDbCompilePerformOp(nullptr, insert.text, table, score, key.track, driver, key.reverse, key.difficulty);
}

// Passes each row to take and returns the next free index, so calls for several tables can be
// chained. The select asks for no order, so ranking has to follow separately.
s32 EvReadRows(u32 table, const char* column, const EvKey& key, s32 index,
               void (*take)(s32 index, s32 score, s32 driver, s32 playerId), s32 playerId) {
    const Statement declare(
        "declare \x8a cursor for select '%s' and 'DIRD' from \x8c where 'DHPT' = \x82 and "
        "'SRVR' = \x82 and 'FIDS' = \x82\n",
        column);
    VDbExprCursor_t cursor = {};
    // A cursor over no rows still exists (and holds its index): it goes too.
    if (VDbCompilePerformOp(nullptr, declare.text, &cursor, table, key.track, key.reverse, key.difficulty) !=
        VDB_ERROR_NONE) {
        VDbSQLDestroyCursor(&cursor);
        return index;
    }
    const Statement fetch("fetch from \x8a '%s' into \x82 and 'DIRD' into \x82\n", column);
    // Leaves one place per player free at the end; a start index already at this bound reads
    // nothing.
    const s32 last = EVENT_LEADERBOARD_PLACES - EvNumPlayers();
    while (index < last) {
        s32 score = 0, driver = -1;
        if (VDbCompilePerformOp(nullptr, fetch.text, &cursor, &score, &driver) != VDB_ERROR_NONE) break;
        take(index, score, driver, playerId);
        index++;
    }
    VDbSQLDestroyCursor(&cursor);
    return index;
}

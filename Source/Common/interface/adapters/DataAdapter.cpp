// The data adapter: what the results and record screens show (the results
// of the race just run, the local players' best laps, the top score and its
// holder per track), the credits, and the player and racer counts.
#include "interface/adapters/DataAdapter.h"

#include <cstdio>
#include <cstring>

#include "cars/car.h"
#include "championship/championship.h"
#include "db/dbutil.h"
#include "gamemanager/GameManager.h"
#include "interface/UISUtils.h"
#include "interface/adapters/AdapterKit.h"
#include "nflowman/gsflowman.h"
#include "race/BestLapEvent.h"
#include "race/CollectionEvent.h"
#include "race/EventManager.h"
#include "race/TimedCollectionEvent.h"
#include "race/eventrules.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"

using namespace AdapterKit;

// Answers the movies' script calls for the results, best-lap, credits and top-score screens.
// Initialize registers the method table; each method checks its argument count, fetches its
// arguments and answers a script value. What a results place shows depends on the current event's
// type, which Source maps to the race order or to the best-lap or collection leaderboard. The
// credits methods share one static cursor, opened by CreditsInit and closed by CreditsShutdown or
// the destructor. The top-score methods go through TopScore and TopHolder, which answer from the
// championship while its flow group is started.
u8 DataAdapter::m_bCreditsInitialized = 0;
VDbExprCursor_t DataAdapter::m_dbCredits = {};
// Its rowsAffected is the number of credits lines, the bound that CreditsLine tests against.
VDbReturn_t DataAdapter::m_dbCreditsReturn = {};

// Accepts text in UTF-8 or in a single-byte encoding: ASCII and well-formed two- and three-byte
// sequences are copied unchanged, and another byte is taken as the character of that code and
// written in two bytes. The result is terminated unless size is 0, in which case nothing is
// written.
void DataAdapter::Utf8Encode(const char* source, char* destination, u32 size) {
    if (!size) return;
    const u8* in = reinterpret_cast<const u8*>(source);
    u32 i = 0, o = 0;
    while (in[i] != 0 && o < size) {
        const u8 c = in[i];
        if (c < 0x80) {
            destination[o++] = char(c);
            ++i;
            continue;
        }
        // The number of continuation bytes the lead byte promises: 1 for 110xxxxx, 2 for 1110xxxx.
        // With 0 the byte is no lead accepted here and is re-encoded below.
        u32 count = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 0;
        bool valid = count != 0;
        // A terminator is not a continuation byte, so the scan stops at it.
        for (u32 k = 1; valid && k <= count; ++k)
            valid = (in[i + k] & 0xC0) == 0x80;
        if (valid) {
            const u32 len = count + 1;
            // A sequence is copied whole or not at all. The loop condition keeps o below size, so
            // the unsigned difference cannot wrap.
            if (size - o >= len) {
                std::memcpy(destination + o, in + i, len);
                o += len;
                i += len;
            } else {
                ++i;
            }
            continue;
        }
        // The top two bits go into the lead byte and the low six into the continuation byte: 0xE9
        // followed by a space becomes 0xC3 0xA9. With only one byte of room the character is
        // dropped.
        if (size - o >= 2) {
            destination[o++] = char(0xC0 | (c >> 6));
            destination[o++] = char(0x80 | (c & 0x3F));
        }
        ++i;
    }
    // When the text filled the buffer, o equals size and the last byte gives way to the
    // terminator: "abcd" with size 4 ends as "abc".
    destination[o < size ? o : size - 1] = 0;
}

namespace {

// Where the rows of the results come from; SOURCE_NONE covers a missing event manager and the
// event types that Source does not list.
enum ResultSourceE { SOURCE_RACE, SOURCE_BESTLAP, SOURCE_COLLECTION, SOURCE_NONE };

// Answers -1 when there is no event manager, so callers need no null test of their own.
s32 EventType() {
    return EventManager::sEventManagerInstance ? s32(EventManager::sEventManagerInstance->mEventType) : -1;
}

// A showdown's results are its race places, each with its score: without
// them its results screen would show no row.
ResultSourceE Source() {
    const s32 t = EventType();
    if (t == EVENTTYPE_RACE || t == EVENTTYPE_RACE_REVERSE || t == EVENTTYPE_SHOWDOWN ||
        t == EVENTTYPE_SHOWDOWN_REVERSE)
        return SOURCE_RACE;
    // This test and the next take whole ranges, so they depend on the order of the event type
    // enumerators: a type inserted between the two ends would be treated as one of that kind.
    if (t >= EVENTTYPE_BESTLAP && t <= EVENTTYPE_TEAMBESTLAP_REVERSE) return SOURCE_BESTLAP;
    if (t >= EVENTTYPE_COLLECTION && t <= EVENTTYPE_TIMEDCOLLECTION_REVERSE) return SOURCE_COLLECTION;
    return SOURCE_NONE;
}

// Tested before a leaderboard getter is called with a script's place, since the script may pass
// any number.
bool LeaderboardPlace(s32 place) {
    return InRange(place, EVENT_LEADERBOARD_PLACES);
}

// The car in a race place; null past the field.
Car_t* CarInPlace(s32 place) {
    // The range is tested before the cast, because a place of 256 would become 0 in a u8 and name
    // the leader.
    return InRange(place, CAR_MAX_CARS) ? RMOGetCarByPosition(u8(place)) : nullptr;
}

// A local player's car (local player p drives car p); null outside the table.
Car_t* PlayerCar(s32 player) {
    return InRange(player, kCars) ? &cars[player] : nullptr;
}

bool HasWinnerBehaviour(const Car_t* car) {
    // A null car or a car without a team answers false, so DriverType can pass on the result of
    // GetTeammate untested.
    return car && car->pTeamInfo && car->pTeamInfo->eBehavior == AI_BEHAVIOR_WINNER;
}

// 0-3 a local player's car, 4 the winner-behaviour car and its team-mate,
// -1 any other car.
s32 DriverType(Car_t* car) {
    const s8 player = car->db.playerId;
    // The id alone is not enough: -1 and -2 are ruled out, and the car must also be locally owned
    // before its id is answered as a player.
    if (player != -1 && player != -2 && player < 4 && car->db.owner == CAR_OWNER_LOCAL) return player;
    if (HasWinnerBehaviour(car)) return 4;
    // Reached only by a car that lacks the behaviour itself; a team-mate that has it gives this
    // car the same 4.
    TeamManager* tm = TeamManager::GetInstance();
    if (tm && HasWinnerBehaviour(tm->GetTeammate(car))) return 4;
    return -1;
}

KytValue* Time(f32 seconds) {
    // Exactly the size the formatter is bound to: the longest text, such as "---:--.--", has 9
    // characters and a terminator.
    char text[UISUTILS_TIME_SIZE];
    UISUtils_FormatTimeString(seconds, text);
    return String(text);
}

// Serves the first and the last name alike. In a race the name comes from the car in that place;
// the leaderboards hold driver ids instead, so the name is looked up in the database. A place out
// of range gives an empty string.
KytValue* NameOfPlace(int n, bool first) {
    s32 place;
    if (n != 1 || !Int(0, &place)) return Undefined();
    switch (Source()) {
    case SOURCE_RACE: {
        Car_t* car = CarInPlace(place);
        if (!car) return String("");
        const char* s = first ? CarGetDriverFirstName(car) : CarGetDriverLastName(car);
        return String(s ? s : "");
    }
    case SOURCE_BESTLAP:
    case SOURCE_COLLECTION: {
        if (!LeaderboardPlace(place)) return String("");
        const s32 id = Source() == SOURCE_BESTLAP ? BestLapEvent::GetDriverIdInPlace(place)
                                                  : CollectionEvent::GetDriverIdInPlace(place);
        char text[15] = "";
        // An id of -1 marks a place without a driver; the query is skipped and the name stays
        // empty.
        if (id != -1) {
            if (first)
                AdapterSelectText("RVRD", "MANF", text,
                                  "select 'MANF' into \x88 from 'RVRD' where 'DIRD' = \x82\n", id);
            else
                AdapterSelectText("RVRD", "MANL", text,
                                  "select 'MANL' into \x88 from 'RVRD' where 'DIRD' = \x82\n", id);
        }
        return String(text);
    }
    default:
        return String("");
    }
}

KytValue* sMethod_RaceResultsGetDriverFirstName(KytValue*, int n) {
    return NameOfPlace(n, true);
}
KytValue* sMethod_RaceResultsGetDriverLastName(KytValue*, int n) {
    return NameOfPlace(n, false);
}

// The kind of answer follows the source: text for a race or a best lap, an integer score for a
// collection, and -1 when the event has no results source.
KytValue* sMethod_RaceResultsGetDriverTime(KytValue*, int n) {
    s32 place;
    if (n != 1 || !Int(0, &place)) return Undefined();
    switch (Source()) {
    case SOURCE_BESTLAP:
        // A place without a finished driver is left blank here, while a collection answers "DNF"
        // for it.
        if (!LeaderboardPlace(place) || !BestLapEvent::GetDriverFinishedInPlace(place)) return String("");
        return Time(BestLapEvent::GetDriverScoreInPlace(place));
    case SOURCE_RACE: {
        Car_t* car = CarInPlace(place);
        if (!car) return String("");
        // Tested before the event is asked, so a player who ran out of time never gets a result
        // text.
        if (car->pPlayerInfo && car->pPlayerInfo->bTimedOut) return String("DNF");
        char text[EVENT_RESULT_STRING_SIZE] = "";
        if (BaseEvent* ev = EventManager::CurrentEvent()) ev->GetPostRaceResultString(car, text);
        // Ends the string inside the buffer whatever the event wrote; without a current event the
        // text stays empty.
        text[sizeof(text) - 1] = 0;
        return String(text);
    }
    case SOURCE_COLLECTION:
        if (!LeaderboardPlace(place) || !CollectionEvent::GetDriverFinishedInPlace(place))
            return String("DNF");
        return Integer(CollectionEvent::GetDriverScoreInPlace(place));
    default:
        return Integer(-1);
    }
}

KytValue* sMethod_RaceResultsGetDriverType(KytValue*, int n) {
    s32 place;
    if (n != 1 || !Int(0, &place)) return Undefined();
    switch (Source()) {
    case SOURCE_RACE: {
        Car_t* car = CarInPlace(place);
        // For a race the type is worked out from the car; the leaderboards keep the player for
        // each place and answer that instead. In both cases -1 is answered for a place out of
        // range.
        return Integer(car ? DriverType(car) : -1);
    }
    case SOURCE_BESTLAP:
        return Integer(LeaderboardPlace(place) ? BestLapEvent::GetDriverPlayerInPlace(place) : -1);
    case SOURCE_COLLECTION:
        return Integer(LeaderboardPlace(place) ? CollectionEvent::GetDriverPlayerInPlace(place) : -1);
    default:
        return Integer(-1);
    }
}

KytValue* sMethod_RaceResultsGetDriverId(KytValue*, int n) {
    s32 place;
    if (n != 1 || !Int(0, &place)) return Undefined();
    switch (Source()) {
    case SOURCE_RACE: {
        Car_t* car = CarInPlace(place);
        return Integer(car ? CarGetDriverID(car) : -1);
    }
    case SOURCE_BESTLAP:
        return Integer(LeaderboardPlace(place) ? BestLapEvent::GetDriverIdInPlace(place) : -1);
    case SOURCE_COLLECTION:
        return Integer(LeaderboardPlace(place) ? CollectionEvent::GetDriverIdInPlace(place) : -1);
    default:
        return Integer(-1);
    }
}

// Tied drivers share the rank of the first of them. Scores compare exactly:
// two equal best laps share a rank.
KytValue* sMethod_RaceResultsGetDriverRealRank(KytValue*, int n) {
    s32 place;
    if (n != 1 || !Int(0, &place)) return Undefined();
    switch (Source()) {
    case SOURCE_RACE:
        // Places in a race are already distinct ranks, counted from 0 like the ranks below.
        return Integer(place);
    case SOURCE_BESTLAP: {
        if (!LeaderboardPlace(place) || !BestLapEvent::GetDriverFinishedInPlace(place)) return String("DNF");
        const f32 score = BestLapEvent::GetDriverScoreInPlace(place);
        // Steps back over equal scores: with 61.2, 61.5 and 61.5 in places 0 to 2, place 2 moves
        // to 1 and stops because 61.2 differs, so the ranks are 0, 1 and 1. The place > 0 test
        // keeps the read at place - 1 inside the table.
        while (place > 0 && BestLapEvent::GetDriverScoreInPlace(place - 1) == score)
            --place;
        return Integer(place);
    }
    case SOURCE_COLLECTION: {
        if (!LeaderboardPlace(place) || !CollectionEvent::GetDriverFinishedInPlace(place))
            return String("DNF");
        const s32 score = CollectionEvent::GetDriverScoreInPlace(place);
        while (place > 0 && CollectionEvent::GetDriverScoreInPlace(place - 1) == score)
            --place;
        return Integer(place);
    }
    default:
        return Integer(-1);
    }
}

KytValue* sMethod_BestLapsGetPlayerDriverFirstName(KytValue*, int n) {
    s32 player;
    if (n != 1 || !Int(0, &player)) return Undefined();
    Car_t* car = PlayerCar(player);
    const char* s = car ? CarGetDriverFirstName(car) : nullptr;
    // Both a player outside the table and a car without a name give an empty string, so no null
    // reaches the script value.
    return String(s ? s : "");
}

KytValue* sMethod_BestLapsGetPlayerDriverLastName(KytValue*, int n) {
    s32 player;
    if (n != 1 || !Int(0, &player)) return Undefined();
    Car_t* car = PlayerCar(player);
    const char* s = car ? CarGetDriverLastName(car) : nullptr;
    return String(s ? s : "");
}

KytValue* sMethod_BestLapsGetPlayerLapTime(KytValue*, int n) {
    s32 player, lap;
    if (n != 2 || !Int(0, &player) || !Int(1, &lap)) return Undefined();
    Car_t* car = PlayerCar(player);
    if (!car) return String("");
    // Scripts count laps from 0 and the race monitor from 1, so lap 0 asks for lap 1. The monitor
    // is asked by the car's own index, not by the player argument.
    return Time(RMOGetLapNTime(s32(car->carIndex), lap + 1));
}

KytValue* sMethod_BestLapsGetPlayerDriverId(KytValue*, int n) {
    s32 player;
    if (n != 1 || !Int(0, &player)) return Undefined();
    Car_t* car = PlayerCar(player);
    // A missing car answers 0 here, whereas RaceResultsGetDriverId answers -1.
    return Integer(car ? CarGetDriverID(car) : 0);
}

KytValue* sMethod_BestLapsLapIsPlayerBest(KytValue*, int n) {
    s32 player, lap;
    if (n != 2 || !Int(0, &player) || !Int(1, &lap)) return Undefined();
    Car_t* car = PlayerCar(player);
    // The same shift the other way: if the monitor's fastest lap is 3, the script's lap 2 answers
    // true.
    return Boolean(car && lap == RMOGetFastestLapNum(s32(car->carIndex)) - 1);
}

KytValue* sMethod_BestLapsPlayerSetNewRecord(KytValue*, int n) {
    s32 player;
    if (n != 1 || !Int(0, &player)) return Undefined();
    Car_t* car = PlayerCar(player);
    // Without a car or its info record the answer is false.
    return Boolean(car && car->pInfo && car->pInfo->bSetBestLapRecord);
}

KytValue* sMethod_BestLapsGetTimeToBeat(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Time(BestLapEvent::mTimeToBeat);
}

KytValue* sMethod_BestLapsGetDriverToBeat(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Integer(BestLapEvent::mDriverToBeat);
}

KytValue* sMethod_BestLapsGetDriverType(KytValue*, int n) {
    s32 place;
    if (n != 1 || !Int(0, &place)) return Undefined();
    // Reads the running order whatever the event type is, unlike RaceResultsGetDriverType, which
    // goes to the leaderboards for best-lap and collection events.
    Car_t* car = CarInPlace(place);
    return Integer(car ? DriverType(car) : -1);
}

KytValue* sMethod_RaceResultsGetNumRows(KytValue*, int n) {
    if (n != 0) return Undefined();
    const s32 t = EventType();
    // Needed on both paths: without a current event even a showdown falls through to -1.
    BaseEvent* ev = EventManager::CurrentEvent();
    // A showdown lists every place, as a race does.
    if (ev && (t == EVENTTYPE_SHOWDOWN || t == EVENTTYPE_SHOWDOWN_REVERSE))
        return Integer(EVENT_LEADERBOARD_SHOWN);
    return Integer(t >= EVENTTYPE_RACE && t <= EVENTTYPE_TIMEDCOLLECTION_REVERSE && ev
                       ? ev->GetNumLeaderboardRows()
                       : -1);
}

KytValue* sMethod_RaceResultsDidDriverQualify(KytValue*, int n) {
    s32 place;
    if (n != 1 || !Int(0, &place)) return Undefined();
    switch (Source()) {
    case SOURCE_RACE:
        // A race has no qualifying test, so the answer is true without looking at the place.
        return Boolean(true);
    case SOURCE_BESTLAP:
        return Boolean(LeaderboardPlace(place) && BestLapEvent::GetDriverQualifiedInPlace(place) != 0);
    case SOURCE_COLLECTION:
        return Boolean(LeaderboardPlace(place) && CollectionEvent::GetDriverQualifiedInPlace(place) != 0);
    default:
        return Integer(0);
    }
}

// ---------------------------------------------------------------- credits

void CloseCredits() {
    if (DataAdapter::m_dbCredits.QueryRef != 0) VDbSQLDestroyCursor(&DataAdapter::m_dbCredits);
    DataAdapter::m_dbCredits = {};
}

// A new CreditsInit over an open cursor closes it first, so its query is not
// lost.
KytValue* sMethod_CreditsInit(KytValue*, int n) {
    if (n != 0) return Undefined();
    if (DataAdapter::m_bCreditsInitialized) CloseCredits();
    // Zeroed before the new statement runs, so the line count of an earlier opening is not carried
    // over.
    DataAdapter::m_dbCreditsReturn = {};
    DbUtilLoadSecondaryDB(0);
    VDbCompilePerformOp(
        &DataAdapter::m_dbCreditsReturn,
        "declare \x8a cursor for select 'YTRC' and 'L1RC' from 'SDRC' order by 'ETAC' asc and "
        "'ROID' asc\n",
        &DataAdapter::m_dbCredits);
    DataAdapter::m_bCreditsInitialized = 1;
    return Undefined();
}

KytValue* sMethod_CreditsGetNumLines(KytValue*, int n) {
    if (n != 0) return Undefined();
    // Reads 0 before the first CreditsInit and after CreditsShutdown, which zeroes the record.
    return Integer(DataAdapter::m_dbCreditsReturn.rowsAffected);
}

// Tests the flag as well as the count, because the destructor closes the cursor but leaves the
// count as it was.
bool CreditsLine(s32 line) {
    return DataAdapter::m_bCreditsInitialized && line >= 0 &&
           line < DataAdapter::m_dbCreditsReturn.rowsAffected;
}

KytValue* sMethod_CreditsGetLineText(KytValue*, int n) {
    s32 line;
    if (n != 1 || !Int(0, &line)) return Undefined();
    if (!CreditsLine(line)) return String("");
    // The cursor is shared with CreditsGetLineType, so each of the two sets the row itself and
    // scripts may ask for lines in any order.
    DataAdapter::m_dbCredits.CurrentRow = u16(line);
    ColumnText col("SDRC", "L1RC");
    char text[49] = "";
    if (col.Ready()) {
        VDbCompilePerformOp(nullptr, "fetch from \x8a 'L1RC' into \x88\n", &DataAdapter::m_dbCredits,
                            col.Buffer());
        col.CopyTo(text, sizeof(text));
    }
    char utf8[49];
    // Encoded into a second buffer because one byte can become two; writing in place would
    // overwrite bytes not yet read.
    DataAdapter::Utf8Encode(text, utf8, sizeof(utf8));
    return String(utf8);
}

KytValue* sMethod_CreditsGetLineType(KytValue*, int n) {
    s32 line;
    if (n != 1 || !Int(0, &line)) return Undefined();
    // Stays the answer for a line outside the list or when the credits are not open.
    s32 value = -1;
    if (CreditsLine(line)) {
        DataAdapter::m_dbCredits.CurrentRow = u16(line);
        VDbCompilePerformOp(nullptr, "fetch from \x8a 'ETAC' into \x82\n", &DataAdapter::m_dbCredits, &value);
    }
    return Integer(value);
}

// With nothing open there is nothing to shut down.
KytValue* sMethod_CreditsShutdown(KytValue*, int n) {
    if (n != 0) return Undefined();
    if (!DataAdapter::m_bCreditsInitialized) return Undefined();
    // The cursor is closed before the table it selects from is destroyed, so no open query is left
    // on it.
    CloseCredits();
    VDbTblDestroy(DB_GAME, DbUtilRefFromCode("SDRC"));
    DataAdapter::m_dbCreditsReturn = {};
    DataAdapter::m_bCreditsInitialized = 0;
    return Undefined();
}

KytValue* sMethod_GetNumPlayers(KytValue*, int n) {
    if (n != 0) return Undefined();
    // The count is narrowed to a signed byte first, so 255 would reach the script as -1.
    return Integer(s8(GameGetNumPlayers()));
}

KytValue* sMethod_GetNumRacers(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Integer(s8(GameGetNumRacers()));
}

// ---------------------------------------------------------------- top scores

enum TopKindE { TOP_BESTLAP, TOP_TEAMBESTLAP, TOP_COLLECTION, TOP_TIMEDCOLLECTION };

// The arguments common to the eight top-score methods. Scripts pass them as type, track, reverse,
// difficulty, which is not the order of the fields.
struct TopArgsT {
    s32 type, track, difficulty;
    bool reverse;
};

bool TopArgs(int n, TopArgsT* a) {
    // Stops at the first missing argument and may leave the struct partly filled; TopScore and
    // TopHolder read it only after a true answer.
    return n == 4 && Int(0, &a->type) && Int(1, &a->track) && Bool(2, &a->reverse) && Int(3, &a->difficulty);
}

// A championship target of a best-lap kind: minutes, seconds and
// thousandths packed in decimal.
f32 PackedTargetSeconds(s32 t) {
    // For example 123456 splits into 1 minute, 23 seconds and 456 thousandths, which gives 83.456
    // seconds.
    const s32 minutes = t / 100000;
    const s32 seconds = (t % 100000) / 1000;
    const s32 thousandths = t % 1000;
    return f32(minutes * 60 + seconds) + f32(thousandths) / 1000.0f;
}

// Answers the score to beat for one kind of event: formatted time text for the two lap kinds, an
// integer for the two collection kinds.
KytValue* TopScore(TopKindE kind, int n) {
    TopArgsT a;
    if (!TopArgs(n, &a)) return Undefined();
    const bool lap = kind == TOP_BESTLAP || kind == TOP_TEAMBESTLAP;
    // In a championship the target of the active event replaces the stored record. The four
    // arguments must still be present, but their values are not used.
    if (flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP)) {
        const s32 t = ChampionshipGetEventTargetScore(ChampionshipGetActiveEventIndex());
        // Only the lap kinds pack their target as a time; a collection target is the score itself.
        return lap ? Time(PackedTargetSeconds(t)) : Integer(t);
    }
    if (lap) {
        f32 time = 0.0f;
        s32 holder = 0;
        const u8 found = kind == TOP_BESTLAP
                             ? BestLapEvent::GetBestLapByType(ScoreTypeE(a.type), a.track, a.reverse,
                                                              SkillLevelE(a.difficulty), time, holder)
                             : BestLapEvent::GetTeamBestLapByType(ScoreTypeE(a.type), a.track, a.reverse,
                                                                  SkillLevelE(a.difficulty), time, holder);
        // The same text the time formatter gives for a time it cannot show, so a track without a
        // record looks like an invalid time.
        return found ? Time(time) : String("---:--.--");
    }
    // The getters hand back score and holder together; the holder is dropped here, and TopHolder
    // makes the same call to keep it.
    s32 score = 0, holder = 0;
    if (kind == TOP_COLLECTION)
        CollectionEvent::GetTopScoreByType(ScoreTypeE(a.type), a.track, a.reverse, SkillLevelE(a.difficulty),
                                           score, holder);
    else
        TimedCollectionEvent::GetTopScoreByType(ScoreTypeE(a.type), a.track, a.reverse,
                                                SkillLevelE(a.difficulty), score, holder);
    return Integer(score);
}

// The counterpart of TopScore: the same arguments and the same choice of source, but it answers
// the driver id of the holder.
KytValue* TopHolder(TopKindE kind, int n) {
    TopArgsT a;
    if (!TopArgs(n, &a)) return Undefined();
    if (flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP)) {
        s32 rival = -1, mate = -1;
        // In a championship the holder is the rival. The call fills in both ids, and the second
        // one is not used.
        GameManagerGetRivals(rival, mate);
        return Integer(rival);
    }
    s32 holder = 0;
    if (kind == TOP_BESTLAP || kind == TOP_TEAMBESTLAP) {
        f32 time = 0.0f;
        const u8 found = kind == TOP_BESTLAP
                             ? BestLapEvent::GetBestLapByType(ScoreTypeE(a.type), a.track, a.reverse,
                                                              SkillLevelE(a.difficulty), time, holder)
                             : BestLapEvent::GetTeamBestLapByType(ScoreTypeE(a.type), a.track, a.reverse,
                                                                  SkillLevelE(a.difficulty), time, holder);
        // Tests found instead of relying on what the call left in holder, so a track without a
        // record answers 0.
        return Integer(found ? holder : 0);
    }
    s32 score = 0;
    if (kind == TOP_COLLECTION)
        CollectionEvent::GetTopScoreByType(ScoreTypeE(a.type), a.track, a.reverse, SkillLevelE(a.difficulty),
                                           score, holder);
    else
        TimedCollectionEvent::GetTopScoreByType(ScoreTypeE(a.type), a.track, a.reverse,
                                                SkillLevelE(a.difficulty), score, holder);
    return Integer(holder);
}

// This method and the seven after it differ only in the kind they pass and in asking for the score
// or its holder; argument checks are left to the shared functions.
KytValue* sMethod_BestLapsGetTopScoreAtTrack(KytValue*, int n) {
    return TopScore(TOP_BESTLAP, n);
}
KytValue* sMethod_BestLapsGetTopScoreHolderAtTrack(KytValue*, int n) {
    return TopHolder(TOP_BESTLAP, n);
}
KytValue* sMethod_TeamBestLapsGetTopScoreAtTrack(KytValue*, int n) {
    return TopScore(TOP_TEAMBESTLAP, n);
}
KytValue* sMethod_TeamBestLapsGetTopScoreHolderAtTrack(KytValue*, int n) {
    return TopHolder(TOP_TEAMBESTLAP, n);
}
KytValue* sMethod_CollectionGetTopScoreAtTrack(KytValue*, int n) {
    return TopScore(TOP_COLLECTION, n);
}
KytValue* sMethod_CollectionGetTopScoreHolderAtTrack(KytValue*, int n) {
    return TopHolder(TOP_COLLECTION, n);
}
KytValue* sMethod_TimedCollectionGetTopScoreAtTrack(KytValue*, int n) {
    return TopScore(TOP_TIMEDCOLLECTION, n);
}
KytValue* sMethod_TimedCollectionGetTopScoreHolderAtTrack(KytValue*, int n) {
    return TopHolder(TOP_TIMEDCOLLECTION, n);
}

// Takes the script name from the function's own suffix, so M(CreditsInit) gives { "CreditsInit",
// sMethod_CreditsInit } and the two cannot differ.
#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
// A method is reachable from the movies only through its entry here; one added above without an
// entry is not registered.
const AdapterMethodT kMethods[] = {
    M(RaceResultsGetDriverFirstName),
    M(RaceResultsGetDriverLastName),
    M(RaceResultsGetDriverTime),
    M(RaceResultsGetDriverType),
    M(RaceResultsGetDriverId),
    M(RaceResultsGetDriverRealRank),
    M(BestLapsGetPlayerDriverFirstName),
    M(BestLapsGetPlayerDriverLastName),
    M(BestLapsGetPlayerLapTime),
    M(BestLapsGetPlayerDriverId),
    M(BestLapsLapIsPlayerBest),
    M(BestLapsPlayerSetNewRecord),
    M(BestLapsGetTimeToBeat),
    M(BestLapsGetDriverToBeat),
    M(BestLapsGetDriverType),
    M(RaceResultsGetNumRows),
    M(RaceResultsDidDriverQualify),
    M(CreditsInit),
    M(CreditsGetNumLines),
    M(CreditsGetLineText),
    M(CreditsGetLineType),
    M(CreditsShutdown),
    M(GetNumPlayers),
    M(GetNumRacers),
    M(BestLapsGetTopScoreAtTrack),
    M(BestLapsGetTopScoreHolderAtTrack),
    M(TeamBestLapsGetTopScoreAtTrack),
    M(TeamBestLapsGetTopScoreHolderAtTrack),
    M(CollectionGetTopScoreAtTrack),
    M(CollectionGetTopScoreHolderAtTrack),
    M(TimedCollectionGetTopScoreAtTrack),
    M(TimedCollectionGetTopScoreHolderAtTrack),
};
#undef M

} // namespace

DataAdapter::DataAdapter() : KytExtObject(32) {}

DataAdapter::~DataAdapter() {
    // Closes the query only; the credits table is destroyed by CreditsShutdown.
    if (m_bCreditsInitialized) CloseCredits();
    // The flag is static and outlives the object, so it is cleared for the next adapter, whose
    // CreditsShutdown would otherwise act on a closed cursor.
    m_bCreditsInitialized = 0;
}

const char* DataAdapter::GetName() {
    return "DataAdapter";
}

void DataAdapter::Initialize() {
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}

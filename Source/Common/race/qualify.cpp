// Practice and qualifying. A practice session's tick counts laps as a race
// does but keeps no order, retires broken player cars, sends AI cars to the
// pits and ends the session ten seconds after the last local player. The
// qualifying table ('SQRD') orders the grid: the AI drivers' results are
// generated from the track's pole times, the difficulty and their skills,
// and a player who skipped qualifying is placed near mid-field.
#include "race/qualify.h"

#include <cstring>

#include "Kyt/Kyt.h"
#include "Mem.h"
#include "V3DbStmt.h"
#include "ai/aicar.h"
#include "ai/aidriver.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "eventqueue/eventqueue.h"
#include "interface/HUDManager.h"
#include "interface/flash.h"
#include "mathbasic/random.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "race/pitmanager.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "season/SeasonMgr.h"
#include "season/SeasonDate.h"
#include "season/SeasonStatMgr.h"
#include "track/ptrack.h"

// Runs the practice session's tick and fills and reads the qualifying table. A result is a row
// holding a driver, a series and a time in milliseconds; no position is stored, since readers sort
// a series by time and take the row's place. QualifyInit produces the AI rows first, because the
// player step fits its times between rows already there and falls back on the track's pole time
// when it finds none. The practice tick calls that player step too, when it queues the quit after
// the race.
s8 _Qualify_iNumSelectedCars = 0;

namespace {

// 22 feet per second is 15 miles per hour, so a speed of 220 becomes 150.
constexpr f32 kMphPerFeetPerSecond = 15.0f / 22.0f;
constexpr f32 kSessionEndSeconds = 10.0f;
constexpr s32 kDefaultSkill = 75;
constexpr s32 kMaxRating = 50;
constexpr u32 kPracticePitReasons = 50;
constexpr s32 kMaxPlayers = 4;
constexpr s32 kMidFieldDraws = 100;

bool IsLocalPlayer(const Car_t* car) {
    return car->db.playerId >= 0 && car->db.playerId < 4;
}
bool IsLocalOwnedPlayer(const Car_t* car) {
    return IsLocalPlayer(car) && car->db.owner == CAR_OWNER_LOCAL;
}
bool SeasonMode() {
    const GameModeE m = GameGetGameMode();
    return m == GAMEMODE_SEASON || m == GAMEMODE_CAREER;
}
// Cuts the series to a signed byte before widening it, so that inserts and lookups compare the
// same number; 255, for instance, becomes -1 in both.
s32 Series8(SeriesE series) {
    return s32(s8(series));
}

// Whole milliseconds of a time in seconds; NaN and negatives give 0.
s32 ToMilliseconds(f32 seconds) {
    const f32 ms = 1000.0f * seconds;
    // Written as a negated test because a comparison with NaN is false, so NaN leaves here
    // together with zero and negatives.
    if (!(ms > 0.0f)) return 0;
    // 2147483520 is the largest f32 below 2^31. Converting a larger float to s32 is undefined, so
    // the result is capped first. The conversion below drops the fraction: 61234.9 gives 61234.
    if (ms >= 2147483520.0f) return 0x7FFFFF80;
    return s32(ms);
}

// A draw from 0 to range - 1; a range of 0 or less draws nothing and gives 0.
s32 DrawBelow(s32 range) {
    return range > 0 ? s32(Rand32(range)) : 0;
}

// Adds a row without looking for an earlier one of the same driver, so the caller has to see to
// old results first, as QualifyInit does with its wipe.
void InsertResult(s32 ms, s32 driver, SeriesE series) {
    VDbCompilePerformOp(
        nullptr,
        "insert into 'SQRD' set 'SQRD'.'TPAL' = \x82 and 'SQRD'.'DIRD' = \x82 and 'SQRD'.'SRES' = \x80\n", ms,
        driver, Series8(series));
}

// The slowest result of a series (seconds); false when the series has none.
bool SlowestResult(SeriesE series, f32* seconds) {
    VDbExprCursor_t cursor = {};
    VDbReturn_t ret = {};
    const VDbErrorE e = VDbCompilePerformOp(&ret,
                                            "declare \x8a cursor for select 'SQRD'.'DIRD' and 'SQRD'.'TPAL' "
                                            "from 'SQRD' where 'SQRD'.'SRES' = \x80 order "
                                            "by 'SQRD'.'TPAL'\n",
                                            &cursor, Series8(series));
    bool found = false;
    if (e == VDB_ERROR_NONE && ret.rowsAffected > 0) {
        // The rows are sorted by ascending time, so the last one is the slowest: of 30 rows, row
        // 29 is fetched. The test for more than zero rows keeps the subtraction from wrapping.
        cursor.CurrentRow = u16(ret.rowsAffected - 1);
        s32 ms = 0;
        if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'SQRD'.'TPAL' into \x82\n", &cursor, &ms) ==
            VDB_ERROR_NONE) {
            *seconds = 0.001f * f32(ms);
            found = true;
        }
    }
    // Reached whether the declare or the fetch worked or not, so the cursor is released on every
    // path. On failure *seconds keeps the caller's value.
    VDbSQLDestroyCursor(&cursor);
    return found;
}

} // namespace

// ---------------------------------------------------------------- practice tick

void RaceLogicUpdatePracticeOrQualify(void) {
    const f32 now = RLGameSeconds();
    const RSRaceStageE stage =
        g_eCurrentRaceStage != RS_STAGE_INVALID ? g_eCurrentRaceStage : RSGetRaceStageNotInline();
    const s32 racers = GameGetNumRacers();
    const s32 locals = GameGetNumPlayersLocal();
    // Stays true unless a locally owned player is still driving, so a session without such a
    // player starts its end timer on the first tick.
    bool allFinished = true;
    for (s32 i = 0; i < racers; i++) {
        Car_t* car = &cars[i];
        _RLProcessLapLogic(car, now);
        const f32 mph = car->pPhysics->forwardSpeed * kMphPerFeetPerSecond;
        if (mph > RMOGetTopSpeed(i)) RMOSetTopSpeed(i, mph);
        // Every car enters the place sort from the front.
        RMOSetRacePosition(i, 0);
        if (IsLocalOwnedPlayer(car) && !FlashIsRaceWeekend()) {
            ExpungementType type = EXPUNGE_TYPE_GENERIC;
            ExpungementCause cause = EXPUNGE_CAUSE_GENERIC;
            // The finished flag is tested first, so a retired car isn't judged again and its event
            // is queued once. Type and cause start as generic in case the judgement doesn't set
            // them.
            if (!car->pPlayerInfo->finished && RLCarShouldBeExpunged(car, &type, &cause)) {
                RaceEventDriverExpunged ev;
                std::memset(&ev, 0, sizeof(ev));
                ev.pCar = car;
                ev.type = type;
                ev.cause = cause;
                ev.uTime = _RM_uActualTicks;
                EQEnqueueEvent(u16(sizeof(ev)), RACEEVENT_DRIVER_EXPUNGED, &ev, 0);
                // Marks the car done in the same tick, which also lets the check at the end of
                // this loop count it as finished.
                car->pPlayerInfo->finished = 1;
                // Applies with more than one local player; a lone player's car stays where it
                // stopped.
                if (locals > 1) AICarTeleportOutOfGame(car, 0);
            }
        }
        if (stage == RS_STAGE_RACE) {
            // A finish time of 0.0 means the car is still running. Unlike the retirement above,
            // this applies to player cars whatever their owner.
            if (RMOGetRaceFinishTime(i) != 0.0f) {
                RMOSetCarRaceState(i, RL_CARSTATE_FINISHED);
                if (IsLocalPlayer(car) && !car->pPlayerInfo->finished) car->pPlayerInfo->finished = 1;
            }
        } else if (stage == RS_STAGE_POSTRACE) {
            // This test runs for every car in the loop. QuitTransition is set with the first
            // queued quit, so the later cars and ticks neither queue another nor generate the
            // players' results twice.
            if (now > RLExitTime && !QuitTransition && !FlashIsRaceWeekend()) {
                FGRaceQueueTransition(FLOW_STAGE_RACE_QUIT);
                QuitTransition = 1;
                QualifyPlayerGenerateQualifyingResults();
            }
        }
        if (car->db.playerId == PLAYER_ID_AICAR && car->ai.stateData.state == AI_STATE_RACING) {
            // The practice wear per lap is nothing, so this never sends a car in.
            const f32 wear = AIPDGetWearPerLapForPractice() * f32(RMOGetLapNum(i) - car->ai.pit.iLastPitLap);
            // Wear is the practice wear per lap times the laps since the last stop. When it passes
            // the car's limit, a new limit of a quarter to the whole of the practice threshold is
            // drawn.
            if (wear > car->pRaceLogic->fTotalWearToPit) {
                car->ai.pit.bWantToPit = 1;
                car->ai.pit.uPitReasonFlags = kPracticePitReasons;
                car->pRaceLogic->fTotalWearToPit =
                    AIPDGetWearThresholdForPractice() * RangeRandF(0.25f, 1.0f);
            }
        }
        // The AI cars leave their stalls one by one at the times the session's
        // start drew.
        RaceLogic_t* rl = car->pRaceLogic;
        if (car->db.playerId == PLAYER_ID_AICAR && car->ai.stateData.state == AI_STATE_PIT_WAIT &&
            rl->fInitialPitExitTime >= 0.0f && now >= rl->fInitialPitExitTime) {
            // A negative time marks the exit as used, so the test above fails from now on and the
            // car is sent out once.
            rl->fInitialPitExitTime = -1.0f;
            PitManagerSendPitEnd(car);
        }
        // Stands last in the loop body so that a car retired or finished earlier in this pass
        // already counts.
        if (IsLocalOwnedPlayer(car) && !car->pPlayerInfo->finished) allFinished = false;
    }
    // Places are set after the loop, once every car's lap logic has run for this tick.
    RLSetCarPlace(now);
    if (!allFinished) return;
    // An exit time of 0.0 means the timer isn't running. The first tick with nobody left driving
    // sets it, say at 300 s to 310 s, and the session ends on a tick after that.
    if (RLExitTime == 0.0f) {
        RLExitTime = now + kSessionEndSeconds;
    } else if (now > RLExitTime) {
        // Back to the race-weekend menu.
        FlashClearExclusiveChannel();
        FGRaceQueueTransition(FLOW_STAGE_RACE_TRANSITIONFROMPRACTICE);
        HUDManager::DisplayClearWinMessages();
        RaceLogicPartialInit();
        if (FlashIsStarted()) KytCallFunction("DoMoveBackward", nullptr, "_global.MasterFlow", 1, "weekend");
    }
}

// ---------------------------------------------------------------- qualifying table

void QualifyInit(s8 numSelectedCars) {
    // Stored before the early returns, because the player step draws its mid-field place from this
    // count even when no AI results are generated here.
    _Qualify_iNumSelectedCars = numSelectedCars;
    if (!GameManagerAICarsPresent()) return;
    const s32 players = GameGetNumPlayers();
    const s32 count = RSCountPlayerQualifyingResults();
    // The second condition matters with no players: 0 >= 0 would hold and the AI results would be
    // skipped.
    if (count >= players && count > 0) return;
    const SeriesE series = GameGetActiveSeries();
    // The wipe comes before the generation, which inserts new rows and doesn't replace old ones.
    SeasonStatMgrWipeDriverQualifyingStatsPerSeries(series);
    _QualifyAIGenerateQualifyResults(series);
    // The players' results come after the AI's, since their times are derived from the
    // neighbouring rows.
    if (GameGetGameMode() == GAMEMODE_DEMO) QualifyPlayerGenerateQualifyingResults();
}

// Clears the results of all series, whereas QualifyInit's wipe is given one series.
void QualifyClearAllStats(void) {
    VDbCompilePerformOp(nullptr, "delete from 'SQRD'\n");
}

u8 QualifyGetQualifyingTimeByPosition(SeriesE series, s8 position, f32* lapTime) {
    // A negative position would pass the signed row test below and then wrap in the u16 cast, -1
    // becoming 65535.
    if (position < 0) return 0;
    VDbExprCursor_t cursor = {};
    VDbReturn_t ret = {};
    const VDbErrorE e = VDbCompilePerformOp(&ret,
                                            "declare \x8a cursor for select 'SQRD'.'DIRD' and 'SQRD'.'TPAL' "
                                            "from 'SQRD' where 'SQRD'.'SRES' = \x80 order "
                                            "by 'SQRD'.'TPAL'\n",
                                            &cursor, Series8(series));
    u8 found = 0;
    // Position 0 is the fastest row. *lapTime is written only on success, so a caller must test
    // the return value before using it.
    if (e == VDB_ERROR_NONE && position < s32(ret.rowsAffected)) {
        cursor.CurrentRow = u16(position);
        s32 ms = 0;
        if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'SQRD'.'TPAL' into \x82\n", &cursor, &ms) ==
            VDB_ERROR_NONE) {
            *lapTime = 0.001f * f32(ms);
            found = 1;
        }
    }
    VDbSQLDestroyCursor(&cursor);
    return found;
}

s32 QualifyGetQualifyPosition(SeriesE series, s32 driver) {
    VDbExprCursor_t cursor = {};
    VDbReturn_t ret = {};
    const VDbErrorE e = VDbCompilePerformOp(
        &ret, "declare \x8a cursor for select 'DIRD' from 'SQRD' where 'SRES' = \x80 order by 'TPAL' asc\n",
        &cursor, Series8(series));
    s32 position = -1;
    for (u32 row = 0; e == VDB_ERROR_NONE && row < ret.rowsAffected; row++) {
        s32 id = -1;
        if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82\n", &cursor, &id) !=
            VDB_ERROR_NONE)
            break;
        if (id == driver) {
            // Read after the fetch, which has already moved the cursor on, so the fastest driver
            // gets 1. QualifyGetQualifyingTimeByPosition counts from 0; subtract one before
            // passing this result to it.
            position = cursor.CurrentRow;
            break;
        }
    }
    VDbSQLDestroyCursor(&cursor);
    return position;
}

s32 QualifyGetNumDriversQualified(SeriesE series) {
    s32 count = 0;
    if (VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'SQRD' where 'SRES' = \x80\n", &count,
                            Series8(series)) == VDB_ERROR_NOROWRESOLVE)
        return 0;
    return count;
}

// ---------------------------------------------------------------- AI results

// The difficulty is clamped to the three rows the table holds.
void QualifyAIGetBestWorstTrackPoleTimes(SeriesE series, f32* best, f32* worst) {
    // Veteran is the difficulty if the select writes nothing. The clamp then keeps d a valid index
    // into kPoleRow.
    s32 d = SKILLLEVEL_VETERAN;
    VDbCompilePerformOp(nullptr, "select 'FIDS' into \x82 from 'LPGC'\n", &d);
    if (d < SKILLLEVEL_ROOKIE) d = SKILLLEVEL_ROOKIE;
    if (d > SKILLLEVEL_LEGEND) d = SKILLLEVEL_LEGEND;
    // The three statements share the first two columns, the pole time and the spread, and differ
    // in the last two, the difficulty's own offset and multiplier.
    static const char* const kPoleRow[3] = {
        "select 'MITP' into \x86 and 'DRPS' into \x86 and 'LOPR' into \x86 and 'LUMR' into \x86 from 'GSQD' "
        "where "
        "'DHPT' = \x83 and 'SRES' = \x80\n",
        "select 'MITP' into \x86 and 'DRPS' into \x86 and 'LOPV' into \x86 and 'LUMV' into \x86 from 'GSQD' "
        "where "
        "'DHPT' = \x83 and 'SRES' = \x80\n",
        "select 'MITP' into \x86 and 'DRPS' into \x86 and 'LOPL' into \x86 and 'LUML' into \x86 from 'GSQD' "
        "where "
        "'DHPT' = \x83 and 'SRES' = \x80\n",
    };
    // With a pole of 50, a spread of 2, an offset of 0.5 and a multiplier of 1.5, best is 50.5 and
    // worst 53.5. The zeros make both results 0 when no row is read.
    f32 pole = 0.0f, spread = 0.0f, offset = 0.0f, mult = 0.0f;
    VDbCompilePerformOp(nullptr, kPoleRow[d], &pole, &spread, &offset, &mult,
                        u32(u8(TrackGetTrackPhysicalID())), Series8(series));
    *best = pole + offset;
    *worst = pole + offset + spread * mult;
}

// Picks the last row whose 'CPSQ' step isn't above the season's percentage complete. With steps 0,
// 25 and 50 at 30 percent, the row for 25 applies. Both outputs stay 0 outside season and career
// modes, or when the first step is still ahead.
void _QualifyAIGetSeasonBoostParmaters(u8* numDrivers, u8* maxBoost) {
    *numDrivers = *maxBoost = 0;
    if (!SeasonMode()) return;
    const s32 pct = SeasonMgrGetPctComplete();
    VDbExprCursor_t cursor = {};
    VDbReturn_t ret = {};
    const VDbErrorE e = VDbCompilePerformOp(
        &ret, "declare \x8a cursor for select 'CPSQ' and 'DNSQ' and 'BMSQ' from 'TMSQ' order by 'CPSQ' asc\n",
        &cursor);
    // The ascending order lets the loop stop at the first step that is too high; rows before it
    // overwrite the outputs in turn.
    for (u32 row = 0; e == VDB_ERROR_NONE && row < ret.rowsAffected; row++) {
        u8 step = 0, n = 0, boost = 0;
        if (VDbCompilePerformOp(
                nullptr, "fetch from \x8a 'CPSQ' into \x83 and 'DNSQ' into \x83 and 'BMSQ' into \x83\n",
                &cursor, &step, &n, &boost) != VDB_ERROR_NONE ||
            s32(step) > pct)
            break;
        *numDrivers = n;
        *maxBoost = boost;
    }
    VDbSQLDestroyCursor(&cursor);
}

// Gives each AI driver a rating from 0 to 50 out of skill, chance and season boost, turns the
// rating into a slot, sorts by slot, and hands out evenly spaced times from fast to slow with a
// little scatter. The slot decides the order; the time comes from the driver's index after
// sorting.
void _QualifyAIGenerateQualifyResults(SeriesE series) {
    u8 numBoost = 0, maxBoost = 0;
    _QualifyAIGetSeasonBoostParmaters(&numBoost, &maxBoost);
    const bool season = SeasonMode();
    VDbExprCursor_t cursor = {};
    VDbReturn_t ret = {};
    VDbErrorE e;
    // The season query is sorted by 'KNRC', which decides who gets the boosts below. Both queries
    // take AI drivers and leave out the pace car.
    if (season)
        e = VDbCompilePerformOp(&ret,
                                "declare \x8a cursor for select 'PMRC'.'DIRD' and 'SSRD'.'KNRC' from 'PMRC' "
                                "left outer join 'SSRD' on "
                                "'PMRC'.'DIRD' = 'SSRD'.'DIRD' inner join 'SRAC' on 'PMRC'.'DIRC' = "
                                "'SRAC'.'DIRC' where 'PMRC'.'DILP' = "
                                "\x82 and 'SSRD'.'SRES' = \x80 and 'SRAC'.'PYTC' != \x82 and 'SRAC'.'SRES' = "
                                "\x80 and 'SSRD'.'RAEY' = "
                                "\x84 order by 'SSRD'.'KNRC' asc\n",
                                &cursor, s32(PLAYER_ID_AICAR), Series8(series), s32(CARTYPE_PACE),
                                Series8(series), u32(SeasonDateC::GetCurYear()));
    else
        e = VDbCompilePerformOp(
            &ret,
            "declare \x8a cursor for select 'PMRC'.'DIRD' from 'PMRC' inner join 'SRAC' on "
            "'PMRC'.'DIRC' = 'SRAC'.'DIRC' where 'PMRC'.'DILP' = \x82 and 'SRAC'.'PYTC' != \x82\n",
            &cursor, s32(PLAYER_ID_AICAR), s32(CARTYPE_PACE));
    const s32 n = e == VDB_ERROR_NONE ? s32(ret.rowsAffected) : 0;
    s32* ids = n > 0 ? static_cast<s32*>(MemAllocMem(u32(n) * sizeof(s32), 0, 0)) : nullptr;
    u32* slots = n > 0 ? static_cast<u32*>(MemAllocMem(u32(n) * sizeof(u32), 0, 0)) : nullptr;
    s32* ratings = n > 0 ? static_cast<s32*>(MemAllocMem(u32(n) * sizeof(s32), 0, 0)) : nullptr;
    // With no rows the three pointers are null, so an empty field leaves here as a failed
    // allocation does, before n is used as a divisor.
    if (!ids || !slots || !ratings) {
        if (ids) MemFree(ids);
        if (slots) MemFree(slots);
        if (ratings) MemFree(ratings);
        VDbSQLDestroyCursor(&cursor);
        return;
    }
    f32 best = 0.0f, worst = 0.0f;
    QualifyAIGetBestWorstTrackPoleTimes(series, &best, &worst);
    // Half of one driver's share of the range. With best 50, worst 54 and four drivers it is 0.5,
    // and the times centre on 50.5, 51.5, 52.5 and 53.5. A scatter of up to 0.5 either way then
    // keeps them within 50 to 54 and in sorted order.
    const f32 gap = (worst - best) / f32(2 * n);
    const s32 trackType = s32(TrackGetTrackType());
    s32 boosted = 0;
    s32 count = 0;
    for (s32 i = 0; i < n; i++) {
        s32 driver = -1, rank = 0;
        const VDbErrorE f =
            season
                ? VDbCompilePerformOp(nullptr,
                                      "fetch from \x8a 'PMRC'.'DIRD' into \x82 and 'SSRD'.'KNRC' into \x82\n",
                                      &cursor, &driver, &rank)
                : VDbCompilePerformOp(nullptr, "fetch from \x8a 'PMRC'.'DIRD' into \x82\n", &cursor, &driver);
        if (f != VDB_ERROR_NONE) break;
        s32 boost = 0;
        // The boost shrinks in equal steps: with five drivers and a maximum of 20 it is 20, 16,
        // 12, 8 and 4. Rank stays 0 outside a season, so nobody is boosted there, and a count of 0
        // fails the test before the division.
        if (boosted < s32(numBoost) && rank != 0) {
            boost = (s32(maxBoost) * (s32(numBoost) - boosted)) / s32(numBoost);
            boosted++;
        }
        s32 skill = kDefaultSkill;
        if (VDbCompilePerformOp(nullptr,
                                "select 'LKSD'.'LKSD' into \x82 from 'LKSD' where 'LKSD'.'DIRD' = \x82 and "
                                "'LKSD'.'PYTT' = \x82\n",
                                &skill, driver, trackType) == VDB_ERROR_NOROWRESOLVE)
            skill = kDefaultSkill;
        // A skill of 75 draws 0 to 24. A skill of 50 or less draws nothing and leaves the boost
        // alone.
        s32 rating = DrawBelow(skill - 50) + boost;
        // The clamp keeps the unsigned subtraction below from wrapping and the slot between 0 and
        // n - 1.
        if (rating > kMaxRating) rating = kMaxRating;
        if (rating < 0) rating = 0;
        ids[count] = driver;
        ratings[count] = rating;
        // Rating 50 maps to slot 0 and rating 0 to the last slot. With 43 drivers, a rating of 20
        // gives 30 * 42 / 50, which is slot 25. Several drivers can share a slot.
        slots[count] = (u32(kMaxRating - rating) * u32(n - 1)) / u32(kMaxRating);
        count++;
    }
    // Slot ascending; in one slot the higher rating first, else as drawn.
    for (s32 i = 1; i < count; i++) {
        const s32 id = ids[i], rating = ratings[i];
        const u32 slot = slots[i];
        s32 j = i - 1;
        // Both comparisons are strict, so full ties keep their drawn order. The three arrays must
        // move together, as one index describes one driver.
        while (j >= 0 && (slots[j] > slot || (slots[j] == slot && ratings[j] < rating))) {
            ids[j + 1] = ids[j];
            slots[j + 1] = slots[j];
            ratings[j + 1] = ratings[j];
            j--;
        }
        ids[j + 1] = id;
        slots[j + 1] = slot;
        ratings[j + 1] = rating;
    }
    for (s32 i = 0; i < count; i++) {
        // A single driver gets the middle of the range, because n - 1 would be a zero divisor. The
        // spacing uses n even if a failed fetch left count smaller, in which case the slow end
        // stays empty.
        f32 time = n == 1 ? best + gap : best + gap + f32(i) * ((worst - best) - 2.0f * gap) / f32(n - 1);
        time += RangeRandF(-gap, gap);
        InsertResult(ToMilliseconds(time), ids[i], series);
    }
    MemFree(ids);
    MemFree(slots);
    MemFree(ratings);
    VDbSQLDestroyCursor(&cursor);
}

// ---------------------------------------------------------------- player results

void QualifyPlayerGenerateQualifyingResults(void) {
    // Without a qualifying session nothing is generated, except in the demo.
    if (!(GameGetRaceSessions() & RACESESSION_QUALIFY) && GameGetGameMode() != GAMEMODE_DEMO) return;
    const SeriesE series = GameGetActiveSeries();
    s32 drivers[kMaxPlayers];
    bool placed[kMaxPlayers] = {};
    s32 players = 0;
    VDbExprCursor_t cursor = {};
    VDbReturn_t ret = {};
    const VDbErrorE e = VDbCompilePerformOp(
        &ret, "declare \x8a cursor for select 'DIRD' and 'DILP' from 'PMRC' where 'DILP' >= \x82\n", &cursor,
        s32(0));
    // Stops at kMaxPlayers, the size of the two arrays.
    for (u32 row = 0; e == VDB_ERROR_NONE && row < ret.rowsAffected && players < kMaxPlayers; row++) {
        s32 driver = -1, player = -1;
        if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82 and 'DILP' into \x82\n", &cursor,
                                &driver, &player) != VDB_ERROR_NONE)
            break;
        drivers[players] = driver;
        // Starting at the limit means that a missing row and a recorded time at or above the limit
        // both leave the player unplaced.
        s32 ms = QUALIFY_NOT_QUALIFIED_MS;
        if (VDbCompilePerformOp(nullptr,
                                "select 'TPAL' into \x82 from 'SQRD' where 'DIRD' = \x82 and 'SRES' = \x80\n",
                                &ms, driver, Series8(series)) == VDB_ERROR_NONE &&
            ms < QUALIFY_NOT_QUALIFIED_MS)
            placed[players] = true; // its place is the count of faster results
        players++;
    }
    VDbSQLDestroyCursor(&cursor);

    for (s32 k = 0; k < players; k++) {
        if (placed[k]) continue;
        // Near the middle of the field: the mean of many draws.
        s32 sum = 0;
        // With 43 cars a draw is 0 to 41, and the mean of 100 draws lands close to 20. A field of
        // one car or fewer gives place 0.
        for (s32 d = 0; d < kMidFieldDraws; d++)
            sum += DrawBelow(s32(_Qualify_iNumSelectedCars) - 1);
        const s32 p = sum / kMidFieldDraws;
        f32 tA = 0.0f, tB = 0.0f;
        // Fetches the times just ahead of and at place p, so that a time between them takes that
        // place. The table is read again for each player and so includes rows inserted for earlier
        // ones.
        const bool hasA = p > 0 && QualifyGetQualifyingTimeByPosition(series, s8(p - 1), &tA);
        const bool hasB = QualifyGetQualifyingTimeByPosition(series, s8(p), &tB);
        f32 time;
        if (p == 0 && hasB) {
            // Goes ahead of the fastest result by 0.10 to 0.50 seconds.
            time = tB - f32(DrawBelow(41) + 10) / 100.0f;
        } else if (hasB && hasA) {
            // Between the neighbours, at a full to a fifth of the gap behind the faster one. For
            // 50.0 and 50.6 a divisor of 3 gives 50.2, while 1 gives the slower time itself.
            time = tA + (tB - tA) / f32(DrawBelow(5) + 1);
        } else if (hasA) {
            // Nobody holds place p, so the player goes 0.10 to 0.50 seconds behind the last
            // result.
            time = tA + f32(DrawBelow(41) + 10) / 100.0f;
        } else {
            // The table has too few rows to reach either neighbour. The slowest result in the
            // series is the base, or the track's pole time if there is none.
            if (!SlowestResult(series, &tA)) tA = TrackGetPoleTime();
            time = tA + f32(DrawBelow(41) + 10) / 100.0f;
        }
        VDbCompilePerformOp(nullptr,
                            "insert into 'SQRD' set 'TPAL' = \x82 and 'DIRD' = \x82 and 'SRES' = \x80\n",
                            ToMilliseconds(time), drivers[k], Series8(series));
    }
}

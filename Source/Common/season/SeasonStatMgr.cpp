/*
 * Turns the result rows of a finished race into points and season standings.
 * SeasonStatMgrUpdateAllDriverStats drives the work: it saves the old ranks, writes points and
 * bonus to each result row in 'SRRD', folds that row into the driver's season row in 'SSRD'
 * through _SSMUpdateSeasonStats, and last has SeasonStatMgrArrangeDriverStats write the new ranks.
 * Equal points go through two recursive tie-breaks, first by the time of the first race, then by
 * the finish in it. The tables carry the state between these steps, so their order matters.
 */
#include "SeasonStatMgr.h"

#include <utility>

#include "SeasonDate.h"
#include "SeasonMgr.h"
#include "V3DbStmt.h"
#include "career/CareerPlayerRatings.h"
#include "career/EconomyManager.h"
#include "nflowman/gsflowman.h"
#include "race/qualify.h"

u8 _SSMInit = 0;

namespace {

constexpr u32 kReasonRaceWinnings = 0x57525245; // 'WRRE'
constexpr u8 kTieLevels = 11;                   // first-race time levels before the finish decides

bool SeasonOrCareer() {
    return flowManager.IsGroupStarted(FLOW_GROUP_SEASON) || flowManager.IsGroupStarted(FLOW_GROUP_CAREER);
}

// Orders a tie list ascending by value; runs of equal values are ordered
// again one level deeper.
template <typename Deeper> void OrderTieList(s8 count, TieBreakList_t* list, Deeper deeper) {
    // Exchange sort that also marks ties. Values 21, 7, 21 become 7, 21, 21; the two equal entries
    // get rankAssigned 0, and the mark moves with its entry when entries are swapped.
    for (s32 i = 0; i < count; ++i) {
        for (s32 j = i + 1; j < count; ++j) {
            if (list[j].value < list[i].value) {
                std::swap(list[i], list[j]);
            } else if (list[j].value == list[i].value) {
                list[i].rankAssigned = 0;
                list[j].rankAssigned = 0;
            }
        }
    }
    // After the sort a run of equal values is one contiguous slice, so it is passed on in place
    // and the deeper level does not disturb entries outside it. For 7, 21, 21 the call gets count
    // 2 and the address of the second entry.
    for (s32 start = 0; start < count;) {
        s32 end = start + 1;
        while (end < count && list[end].value == list[start].value)
            ++end;
        if (end - start > 1 && list[start].rankAssigned == 0) deeper(s8(end - start), list + start);
        start = end;
    }
}

} // namespace

void SeasonStatMgrInit(void) {
    _SSMInit = 1;
}

void SeasonStatMgrShutdown(void) {
    VDbCompilePerformOp(nullptr, "delete from 'SSRD'\n");
    VDbCompilePerformOp(nullptr, "delete from 'SRRD'\n");
    VDbCompilePerformOp(nullptr, "delete from 'TTSR'\n");
    QualifyClearAllStats();
    _SSMInit = 0;
}

void SeasonStatMgrProcessBeforeRace(void) {
    // The other series keep their last results. Old rows have to go before new ones arrive, as
    // SeasonStatMgrGetLastRaceStats looks up by driver and series without a race ID.
    VDbCompilePerformOp(nullptr, "delete from 'SRRD' where 'SRES' = \x80\n", s32(GameGetActiveSeries()));
    VDbCompilePerformOp(nullptr, "delete from 'TTSR'\n");
}

// Driver and series pick the row. The return value is 0 whether or not a row was found, so it
// cannot serve as a success flag, and iSeries is not filled in.
u8 SeasonStatMgrGetLastRaceStats(s32 driver, SeriesE eSeries, SSMDriverRaceStats_t* s) {
    VDbCompilePerformOp(
        nullptr,
        "select 'SOPE' into \x83 and 'SOPS' into \x83 and 'DPST' into \x86 and 'DLLN' into \x82 and "
        "'PALN' into \x82 and 'NRAE' into \x82 and 'TNPC' into \x84 and 'UNOB' into \x82 from 'SRRD' "
        "where 'DIRD' = \x82 and 'SRES' = \x80\n",
        &s->uRaceEndPosition, &s->uRaceStartPosition, &s->raceTopSpeed, &s->raceNumLapsLed, &s->raceNumLaps,
        &s->raceEarnings, &s->raceChampionshipPoints, &s->raceBonusPoints, driver, s32(eSeries));
    return 0;
}

void SeasonStatMgrWipeDriverQualifyingStatsPerSeries(SeriesE eSeries) {
    VDbCompilePerformOp(nullptr, "delete from 'SQRD' where 'SRES' = \x80\n", s32(eSeries));
}

void SeasonStatMgrBreakTie_Initial(s8 tiedDrivers, TieBreakList_t* list, u8 uRank, s16 maxRaceOrder, s16 year,
                                   SeriesE eSeries) {
    // Levels 0 to 11 compare the time of the first race; level 12 passes the drivers still tied to
    // the finish comparison, which counts its own levels from 0.
    if (uRank > kTieLevels) {
        _SSMBreakTie_Secondary(tiedDrivers, list, 0, maxRaceOrder, year, eSeries);
        return;
    }
    // The row of the year being ranked: standings of other years have their own first race.
    for (s32 i = 0; i < tiedDrivers; ++i) {
        // Real values start at 0, for Monday of week 0, so an entry left at -1 sorts to the front.
        list[i].value = -1;
        VDbCompilePerformOp(
            nullptr,
            "select 'DIRF' into \x82 from 'SSRD' where 'DIRD' = \x82 and 'RAEY' = \x81 and 'SRES' = "
            "\x80\n",
            &list[i].value, list[i].driverID, s32(year), s32(eSeries));
        list[i].rankAssigned = 1;
    }
    // An earlier first race ranks higher: day 15 goes ahead of day 22. uRank counts depth and is
    // not part of the query, so drivers equal here stay equal until the finish comparison takes
    // over.
    OrderTieList(tiedDrivers, list, [&](s8 n, TieBreakList_t* run) {
        SeasonStatMgrBreakTie_Initial(n, run, u8(uRank + 1), maxRaceOrder, year, eSeries);
    });
}

void _SSMBreakTie_Secondary(s8 tiedDrivers, TieBreakList_t* list, u8 uRace, s16 maxRaceOrder, s16 year,
                            SeriesE eSeries) {
    // Ends the recursion for drivers whose first finishes are equal too; they keep the order they
    // have and rankAssigned 0. With maxRaceOrder 20 the levels run from 0 to 20.
    if (uRace > maxRaceOrder) return;
    for (s32 i = 0; i < tiedDrivers; ++i) {
        list[i].value = -1;
        VDbCompilePerformOp(
            nullptr,
            "select 'SPRF' into \x82 from 'SSRD' where 'DIRD' = \x82 and 'RAEY' = \x81 and 'SRES' = "
            "\x80\n",
            &list[i].value, list[i].driverID, s32(year), s32(eSeries));
        list[i].rankAssigned = 1;
    }
    // The better first finish ranks higher, as positions count from 0 for the winner.
    OrderTieList(tiedDrivers, list, [&](s8 n, TieBreakList_t* run) {
        _SSMBreakTie_Secondary(n, run, u8(uRace + 1), maxRaceOrder, year, eSeries);
    });
}

// Ranks the season rows of one year and series from 1 upwards. The drivers are listed by points,
// highest first, so equal points stand side by side. For points 500, 420, 420, 390 the walk writes
// rank 1, sends the middle two through the tie-break for ranks 2 and 3, then writes rank 4.
void SeasonStatMgrArrangeDriverStats(s16 Year, SeriesE eSeries, s32 iRaceTime) {
    s32 drivers[SSM_MAX_ROWS];
    s32 count = 0;
    VDbExprCursor_t cursor = {};
    if (VDbCompilePerformOp(
            nullptr,
            "declare \x8a cursor for select 'DIRD' and 'TNPC' from 'SSRD' where 'SSRD'.'RAEY' = \x81 "
            "and 'SSRD'.'SRES' = \x82 order by 'SSRD'.'TNPC' desc\n",
            &cursor, s32(Year), s32(eSeries)) == VDB_ERROR_NONE) {
        // The room is checked before the fetch, which keeps a table with more than 100 drivers
        // from running past the array.
        while (count < SSM_MAX_ROWS) {
            s32 driver = -1;
            u16 points = 0;
            if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82 and 'TNPC' into \x84\n",
                                    &cursor, &driver, &points) != VDB_ERROR_NONE)
                break;
            drivers[count++] = driver;
        }
    }
    // The list is complete and the cursor closed before ranks are written back to the table it
    // reads.
    VDbSQLDestroyCursor(&cursor);

    for (s32 i = 0; i < count;) {
        u16 points = 0;
        VDbCompilePerformOp(nullptr,
                            "select 'TNPC' into \x84 from 'SSRD' where 'DIRD' = \x82 and 'RAEY' = \x81 and "
                            "'SRES' = \x80\n",
                            &points, drivers[i], s32(Year), s32(eSeries));
        u8 same = 1;
        VDbCompilePerformOp(
            nullptr,
            "select count('DIRD') into \x83 from 'SSRD' where 'TNPC' = \x84 and 'RAEY' = \x81 and "
            "'SRES' = \x82\n",
            &same, u32(points), s32(Year), s32(eSeries));
        // The list stops at its room; a tie runs at most to its end.
        s32 n = same < 1 ? 1 : same;
        if (n > count - i) n = count - i;
        if (n == 1) {
            VDbCompilePerformOp(
                nullptr,
                "update 'SSRD' set 'KNRC' = \x83 where 'DIRD' = \x82 and 'RAEY' = \x81 and 'SRES' = "
                "\x80\n",
                u32(i + 1), drivers[i], s32(Year), s32(eSeries));
            i += 1;
            continue;
        }
        // The tie-break reorders this copy; ranks i + 1 up to i + n then go out in its order. n is
        // at most 100, so it fits the s8 count.
        TieBreakList_t list[SSM_MAX_ROWS];
        for (s32 k = 0; k < n; ++k)
            list[k] = {drivers[i + k], 0, 0};
        SeasonStatMgrBreakTie_Initial(s8(n), list, 0, s16(iRaceTime), Year, eSeries);
        for (s32 k = 0; k < n; ++k)
            VDbCompilePerformOp(
                nullptr,
                "update 'SSRD' set 'KNRC' = \x83 where 'DIRD' = \x82 and 'RAEY' = \x81 and 'SRES' = "
                "\x82\n",
                u32(i + k + 1), list[k].driverID, s32(Year), s32(eSeries));
        i += n;
    }
}

// Adds one result row to the driver's totals for the year, creating the season row on the first
// race. Points and bonus have to stand in 'SRRD' by now, because they are read back from there.
// Leaves the current rank at 0 until SeasonStatMgrArrangeDriverStats has run.
void _SSMUpdateSeasonStats(s32 DriverID, u16 RaceID, s16 Year, s32 iRaceTime, u8 uEndPosition,
                           SeriesE eSeries) {
    s32 earnings = 0, rank = 0, prevRank = 0, points = 0, finishes = 0, races = 0, wins = 0, top5 = 0,
        top10 = 0;
    s32 startSum = 0, finishSum = 0, best = 0, lapsLed = 0, laps = 0, firstRace = 0, firstFinish = 0;
    f32 topSpeed = 0.0f;
    u8 rank8 = 0, prevRank8 = 0;
    u16 points16 = 0;
    const VDbErrorE found =
        VDbCompilePerformOp(nullptr,
                            "select 'NRAE' into \x82 and 'KNRC' into \x83 and 'KRCP' into \x83 and 'TNPC' "
                            "into \x84 and 'NIFR' into \x82 "
                            "and 'RTSR' into \x82 and 'NIWN' into \x82 and '5POT' into \x82 and '01PT' into "
                            "\x82 and 'SPST' into \x82 and "
                            "'SPFT' into \x82 and 'PNFB' into \x82 and 'DPST' into \x86 and 'DLLN' into \x82 "
                            "and 'PALN' into \x82 and "
                            "'DIRF' into \x82 and 'SPRF' into \x82 from 'SSRD' where 'DIRD' = \x82 and "
                            "'RAEY' = \x81 and 'SRES' = \x80\n",
                            &earnings, &rank8, &prevRank8, &points16, &finishes, &races, &wins, &top5, &top10,
                            &startSum, &finishSum, &best, &topSpeed, &lapsLed, &laps, &firstRace,
                            &firstFinish, DriverID, s32(Year), s32(eSeries));
    rank = rank8;
    prevRank = prevRank8;
    points = points16;
    const bool insert = found == VDB_ERROR_NOROWRESOLVE;
    if (insert) {
        earnings = rank = prevRank = points = finishes = races = wins = top5 = top10 = 0;
        startSum = finishSum = lapsLed = laps = 0;
        best = 14;
        topSpeed = 0.0f;
        // Set on the insert alone; later updates write the same two values back. They are the
        // first-race time and finish that the tie-breaks compare.
        firstRace = iRaceTime;
        firstFinish = uEndPosition;
    }

    u8 endPos = 0, startPos = 0;
    f32 raceTopSpeed = 0.0f;
    s32 raceLapsLed = 0, raceLaps = 0, raceEarnings = 0, raceBonus = 0;
    u16 racePoints = 0;
    VDbCompilePerformOp(
        nullptr,
        "select 'SOPE' into \x83 and 'SOPS' into \x83 and 'DPST' into \x86 and 'DLLN' into \x82 and "
        "'PALN' into \x82 and 'NRAE' into \x82 and 'TNPC' into \x84 and 'UNOB' into \x82 from 'SRRD' "
        "where 'DIRD' = \x82 and 'DIAR' = \x84\n",
        &endPos, &startPos, &raceTopSpeed, &raceLapsLed, &raceLaps, &raceEarnings, &racePoints, &raceBonus,
        DriverID, u32(RaceID));

    // Positions count from 0, so 0 is a win, 4 is fifth and 9 is tenth. A win also counts in top5
    // and top10.
    if (endPos == 0) ++wins;
    if (endPos <= 4) ++top5;
    if (endPos <= 9) ++top10;
    // The best finish counts from 1: a stored 9 and a race position of 6 give 7. A stored 0 means
    // none yet.
    if (best == 0 || endPos + 1 < best) best = endPos + 1;
    if (raceTopSpeed > topSpeed) topSpeed = raceTopSpeed;
    earnings += raceEarnings;

    if (flowManager.IsGroupStarted(FLOW_GROUP_CAREER)) {
        s8 player = -1;
        VDbCompilePerformOp(nullptr,
                            "select 'PMRC'.'DILP' into \x80 from 'PMRC' inner join 'SRAC' on 'PMRC'.'DIRC' = "
                            "'SRAC'.'DIRC' where 'PMRC'.'DIRD' = \x82 and 'SRAC'.'SRES' = \x82\n",
                            &player, DriverID, s32(eSeries));
        // 'DILP' from 0 to 3 marks a driver whose winnings are paid out here; -1, the value
        // SeasonMgrInit writes, fails the test.
        if (player >= 0 && player <= 3) {
            // The balance goes into 'BPRE' before the deposit, so it is the figure without this
            // race's winnings.
            VDbCompilePerformOp(
                nullptr,
                "update 'PERE' set 'BPRE' = \x82 and 'NRES' = \x82 and 'REBS' = \x82 and 'RERM' = "
                "\x82 and 'WRRE' = \x82 and 'PTRE' = \x82\n",
                EconomyManagerC::GetBalance(), 0, 0, 0, 0, 0);
            EconomyManagerC::Deposit(raceEarnings, kReasonRaceWinnings, eSeries);
            CareerPlayerRatingsUpdateAfterAppt(&_SeasonMgr_CurAppt);
        }
    }

    ++races;
    ++finishes;
    // The sums count positions from 1, so a win adds 1 rather than 0.
    startSum += startPos + 1;
    finishSum += endPos + 1;
    points += racePoints + raceBonus;
    lapsLed += raceLapsLed;
    laps += raceLaps;
    prevRank = rank;
    rank = 0;

    if (insert) {
        VDbCompilePerformOp(nullptr,
                            "insert into 'SSRD' set 'DIRD' = \x82 and 'RAEY' = \x81 and 'SRES' = \x80 and "
                            "'NRAE' = \x82 and 'KNRC' = "
                            "\x83 and 'KRCP' = \x83 and 'TNPC' = \x84 and 'NIFR' = \x82 and 'RTSR' = \x82 "
                            "and 'NIWN' = \x82 and '5POT' "
                            "= \x82 and '01PT' = \x82 and 'SPST' = \x82 and 'SPFT' = \x82 and 'PNFB' = \x82 "
                            "and 'DPST' = \x86 and "
                            "'DLLN' = \x82 and 'PALN' = \x82 and 'DIRF' = \x82 and 'SPRF' = \x82\n",
                            DriverID, s32(Year), s32(eSeries), earnings, u32(rank), u32(prevRank),
                            u32(points), finishes, races, wins, top5, top10, startSum, finishSum, best,
                            f64(topSpeed), lapsLed, laps, firstRace, firstFinish);
    } else {
        VDbCompilePerformOp(nullptr,
                            "update 'SSRD' set 'NRAE' = \x82 and 'KNRC' = \x83 and 'KRCP' = \x83 and 'TNPC' "
                            "= \x84 and 'NIFR' = \x82 "
                            "and 'RTSR' = \x82 and 'NIWN' = \x82 and '5POT' = \x82 and '01PT' = \x82 and "
                            "'SPST' = \x82 and 'SPFT' = "
                            "\x82 and 'PNFB' = \x82 and 'DPST' = \x86 and 'DLLN' = \x82 and 'PALN' = \x82 "
                            "and 'DIRF' = \x82 and 'SPRF' "
                            "= \x82 where 'DIRD' = \x82 and 'RAEY' = \x81 and 'SRES' = \x80\n",
                            earnings, u32(rank), u32(prevRank), u32(points), finishes, races, wins, top5,
                            top10, startSum, finishSum, best, f64(topSpeed), lapsLed, laps, firstRace,
                            firstFinish, DriverID, s32(Year), s32(eSeries));
    }
}

void SeasonStatMgrUpdateAllDriverStats(u16 RaceID, s16 Year, SeriesE eSeries) {
    // Days since Monday of week 0: Thursday of week 3 gives 3 * 7 + 3 = 24. A new season row
    // stores it as its first-race time.
    const s32 raceTime = s32(SeasonDateC::GetCurWeek()) * 7 + s32(SeasonDateC::GetCurDay());
    s8 pointsRace = 0;
    VDbCompilePerformOp(nullptr, "select 'TPSI' into \x80 from 'ECAR' where 'DIAR' = \x84\n", &pointsRace,
                        u32(RaceID));

    // The standings' ranks become the previous ranks.
    {
        // Goes over the standings and not the results, so drivers who did not enter this race get
        // their previous rank updated too; _SSMUpdateSeasonStats reaches the entrants alone.
        s32 drivers[SSM_MAX_ROWS];
        u8 ranks[SSM_MAX_ROWS];
        s32 count = 0;
        VDbExprCursor_t cursor = {};
        if (VDbCompilePerformOp(
                nullptr,
                "declare \x8a cursor for select 'DIRD' and 'KNRC' from 'SSRD' where 'SSRD'.'RAEY' = "
                "\x81 and 'SSRD'.'SRES' = \x82\n",
                &cursor, s32(Year), s32(eSeries)) == VDB_ERROR_NONE) {
            while (count < SSM_MAX_ROWS &&
                   VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82 and 'KNRC' into \x83\n",
                                       &cursor, &drivers[count], &ranks[count]) == VDB_ERROR_NONE)
                ++count;
        }
        VDbSQLDestroyCursor(&cursor);
        for (s32 i = 0; i < count; ++i)
            VDbCompilePerformOp(
                nullptr,
                "update 'SSRD' set 'KRCP' = \x83 where 'DIRD' = \x82 and 'RAEY' = \x81 and 'SRES' = "
                "\x80\n",
                u32(ranks[i]), drivers[i], s32(Year), s32(eSeries));
    }

    struct Result {
        u8 position;
        s16 lapsLed;
        s32 driver;
    } results[SSM_MAX_ROWS];
    s32 count = 0;
    VDbExprCursor_t cursor = {};
    const char* const kResults =
        "declare \x8a cursor for select 'SRRD'.'SOPE' and 'SRRD'.'DLLN' and 'PMRC'.'DIRD' from 'SRRD' inner "
        "join "
        "'PMRC' on 'SRRD'.'DIRD' = 'PMRC'.'DIRD' inner join 'SRAC' on 'PMRC'.'DIRC' = 'SRAC'.'DIRC' where "
        "'SRRD'.'DIAR' = \x84 and 'SRAC'.'SRES' = \x80 order by 'SRRD'.'DLLN' desc\n";
    const char* const kCareerResults =
        "declare \x8a cursor for select 'SRRD'.'SOPE' and 'SRRD'.'DLLN' and 'PMRC'.'DIRD' from 'SRRD' inner "
        "join "
        "'PMRC' on 'SRRD'.'DIRD' = 'PMRC'.'DIRD' inner join 'SRAC' on 'PMRC'.'DIRC' = 'SRAC'.'DIRC' where "
        "'SRRD'.'DIAR' = \x84 and 'SRAC'.'SRES' = \x80 and 'PMRC'.'CRCC' = 1 order by 'SRRD'.'DLLN' desc\n";
    // Both queries sort by laps led, highest first, which the bonus below relies on; in a career
    // 'CRCC' has to be 1 as well.
    const char* declare = flowManager.IsGroupStarted(FLOW_GROUP_CAREER) ? kCareerResults : kResults;
    if (VDbCompilePerformOp(nullptr, declare, &cursor, u32(RaceID), s32(eSeries)) != VDB_ERROR_NONE) {
        VDbSQLDestroyCursor(&cursor);
        return;
    }
    while (count < SSM_MAX_ROWS) {
        // The fetch writes straight into the next slot. count rises after a success, so the slot
        // of a failed fetch stays outside the list.
        Result& r = results[count];
        r = {0, 0, -1};
        if (VDbCompilePerformOp(nullptr,
                                "fetch from \x8a 'SRRD'.'SOPE' into \x83 and 'SRRD'.'DLLN' into \x81 and "
                                "'SRRD'.'DIRD' into \x82\n",
                                &cursor, &r.position, &r.lapsLed, &r.driver) != VDB_ERROR_NONE)
            break;
        ++count;
    }
    VDbSQLDestroyCursor(&cursor);

    s32 mostLed = 0;
    for (s32 i = 0; i < count; ++i) {
        const Result& r = results[i];
        u16 points = 0;
        s32 bonus = 0;
        // A race with 'TPSI' at 0 or below writes 0 points and 0 bonus, but in a season or career
        // it still counts towards the totals.
        if (pointsRace > 0) {
            VDbCompilePerformOp(nullptr, "select 'STNP' into \x84 from 'STNP' where 'CALP' = \x83\n", &points,
                                u32(r.position));
            if (r.lapsLed >= 1) bonus += 5;
            // Laps led come in falling order, so the first row sets mostLed and a later row can at
            // best equal it. With 80, 80 and 12 laps led the bonuses are 10, 10 and 5.
            if (r.lapsLed >= mostLed) {
                bonus += 5;
                mostLed = r.lapsLed;
            }
        }
        VDbCompilePerformOp(
            nullptr,
            "update 'SRRD' set 'TNPC' = \x84 and 'UNOB' = \x81 where 'DIAR' = \x84 and 'DIRD' = \x82\n",
            u32(points), bonus, u32(RaceID), r.driver);
        if (SeasonOrCareer()) _SSMUpdateSeasonStats(r.driver, RaceID, Year, raceTime, r.position, eSeries);
    }
    // Runs after the loop, as the ranks compare the new totals of the whole field.
    SeasonStatMgrArrangeDriverStats(Year, eSeries, raceTime);
}

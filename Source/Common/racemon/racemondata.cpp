// Race statistics: lap completion (lap times, fastest lap, lap positions,
// laps led) and the race's rows in the game database before and after it.
#include <cmath>

#include "V3DbStmt.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "nflowman/gsflowman.h"
#include "FlowMan.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "racemon/racemon_private.h"
#include "season/SeasonDate.h"
#include "season/SeasonStatMgr.h"

// Turns completed laps into race statistics and carries them to the game database. Each finished
// lap updates the car's own records and a laps-led tally shared by all cars, which is corrected
// when cars report a lap out of order. RMORaceStatsInit must reset that tally before the first lap
// of a race. RMODumpPreRaceStats must run before RMODumpPostRaceStats, because it stores the race
// id and inserts the rows that the later call updates. The earnings are worked out from two
// database lookups while the results are written.
RMORace_t _RMO_Race[2];
RMORace_t* _RMO_pRace = &_RMO_Race[0];
RMORace_t* _RMO_pPrevRace = &_RMO_Race[1];
RMORaceHistory_t _RMO_RaceHist;
RMORaceHistoryDb_t _RMO_RaceHistDb;
RMOLapsLead_t _RMO_LapsLead;
RMOStatus_t RMOStatus;
s8 _RMOCautionLaps[RMO_CAUTION_LAPS];
u32 _RMOCautionFlagsCount = 0;

namespace {

// One past the last car index, so it differs from every real car and fails the bounds test made
// before aCount is lowered.
constexpr u8 RMO_NO_LEADER = 13;
constexpr s32 RMO_CAREER_DRIVER = 4321; // the career player's driver id

// These two types have no lap limit for the fastest lap in RMOLapComplete.
bool IsPractice(RSRaceTypeE t) {
    return t == RS_RACETYPE_PRACTICE || t == RS_RACETYPE_QUELLMOOR;
}

} // namespace

// ---------------------------------------------------------------- laps

// Records a completed lap. Only the lap-time slots stop at lap 4; fastest
// lap, lap positions and laps led follow every lap of the race.
void RMOLapComplete(Car_t* car, s32 lapNum, f32 fLapTime, f32 fRaceTime) {
    if (lapNum <= 0) return;
    const s32 i = s32(car->carIndex);
    const s32 laps = GameGetNumLaps();
    const RSRaceTypeE type = RSGetRaceType();
    RMOCarHistoryDb_t& db = _RMO_CarHistDb[i];
    // In a race, laps beyond the set distance do not count for the fastest lap; in practice they
    // do.
    if (lapNum <= laps || IsPractice(type)) {
        if (fLapTime < db.fFastestLapTime) {
            db.fFastestLapTime = fLapTime;
            db.iFastestLapNum = s16(lapNum);
        }
        if (type == RS_RACETYPE_QUELLMOOR && fLapTime < db.fFastestLapTimeForQuellmoor)
            db.fFastestLapTimeForQuellmoor = fLapTime;
    }
    // Practice laps beyond the race distance stop here, so they change neither the lap tables nor
    // the laps-led tally.
    if (lapNum > laps) return;
    const u8 pos = RMOGetPositionByCarIdx(car->carIndex);
    // The position is the one on the leaderboard at this moment, so the board should be current
    // when the lap is reported.
    RMOSetPositionOnLap(i, lapNum, pos == RMO_NO_POSITION ? s8(-1) : s8(pos));
    if (lapNum < RMO_NUM_LAP_TIMES) RMOSetLapNTime(i, lapNum, fLapTime);
    RMOLapsLead_t& ll = _RMO_LapsLead;
    // First report of a new lap: this car is credited for now. The old leader is saved before it
    // is overwritten, because a later correction needs it.
    if (lapNum > s32(ll.uCurrentLap)) {
        ll.uPrevLeader = ll.uLeader;
        if (ll.uLeader != u8(i)) {
            ll.uLeader = u8(i);
            ll.iNumChanges++;
        }
        ll.aCount[i]++;
        ll.fCurrentTime = fRaceTime;
        ll.uCurrentLap++;
    } else if (lapNum == s32(ll.uCurrentLap) && fRaceTime < ll.fCurrentTime) {
        // The car in fact completed the lap before the car credited with it.
        const u8 old = ll.uLeader;
        // Guards against the no-leader value 13 as an index and against the unsigned count
        // wrapping below zero.
        if (old < RMO_MAX_CARS && ll.aCount[old] > 0) ll.aCount[old]--;
        ll.uLeader = u8(i);
        ll.aCount[i]++;
        // Takes back the change counted for the replaced leader, then counts one for the new
        // leader. With A leading lap 3 and B credited with lap 4, an earlier finish by A lowers
        // the count by one; an earlier finish by C lowers and raises it, leaving it the same.
        if (ll.uPrevLeader != old) ll.iNumChanges--;
        if (ll.uPrevLeader != ll.uLeader) ll.iNumChanges++;
        ll.fCurrentTime = fRaceTime;
    }
}

void RMOCompareLapTimes(s32 car) {
    _RMO_CarHist[car].iLapTimeComparison =
        _RMO_CarHist[car].fPrevLapTime[0] >= _RMO_pCars[car].fCurLapTime ? 1 : -1;
}

void RMOSetPositionOnLap(s32 car, s32 lap, s8 position) {
    // Laps outside 0 to 500 are dropped without notice, so longer races keep only their first laps
    // here.
    if (lap >= 0 && lap < RMO_MAX_LAPS) _RMO_CarHist[car].iLapPositions[lap] = position;
}

void RMOSetLapNTime(s32 car, s32 lap, f32 time) {
    if (lap >= 0 && lap < RMO_NUM_LAP_TIMES) _RMO_CarHist[car].fLapTimes[lap] = time;
}

f32 RMOGetLapNTime(s32 car, s32 lap) {
    return lap >= 0 && lap < RMO_NUM_LAP_TIMES ? _RMO_CarHist[car].fLapTimes[lap] : 0.0f;
}

f32 RMOGetTimeSinceGreen(void) {
    return _RMO_RaceHist.fTimeSinceGreen;
}

// Lap counters after a simulated partial race.
void RMOClampLapNums(f32 currTime) {
    const s32 racers = GameGetNumRacers();
    const s32 laps = GameGetNumLaps();
    for (s32 i = 0; i < racers && i < RMO_MAX_CARS; i++) {
        RMOCar_t& r = _RMO_pCars[i];
        // A car still on lap 0 is put on lap 1, unless its race state is -1.
        if (r.iCurLapNum == 0 && r.iCarRaceState != -1) {
            // Sets the lap start ahead by twice the qualifying time for the part still to run: at
            // 0.75 of the lap with a 40 second qualifying time, that is 0.25 * 2 * 40 = 20 seconds
            // after currTime.
            _RMO_CarHist[i].fLapStartTime =
                currTime + (1.0f - r.fLapPctComplete) * 2.0f * CarGetQualifyingTime(&cars[i]);
            // Must follow the start-time calculation, which uses the old fraction.
            r.fLapPctComplete = 0.0f;
            r.iCurLapNum = 1;
        } else if (r.iCurLapNum > laps) {
            r.iCurLapNum = s16(laps);
        }
        const f32 done = r.fAmtRaceCompleted;
        // The self-comparison is false for NaN, which leaves the counter alone. Otherwise the
        // counter may not exceed the distance covered: lap 5 with 3.7 laps done becomes 3. Zero or
        // negative progress gives 0.
        if (done == done && f32(r.iCurLapNum) > done) r.iCurLapNum = done > 0.0f ? s16(s32(done)) : 0;
    }
}

// ---------------------------------------------------------------- race counters

void RMORaceStatsInit(void) {
    for (u16& c : _RMO_LapsLead.aCount)
        c = 0;
    _RMO_LapsLead.uCurrentLap = 0;
    _RMO_LapsLead.fCurrentTime = 0.0f;
    // With no leader set, the first completed lap counts as a change, which brings iNumChanges
    // from -1 to 0.
    _RMO_LapsLead.uLeader = RMO_NO_LEADER;
    _RMO_LapsLead.uPrevLeader = RMO_NO_LEADER;
    _RMO_LapsLead.iNumChanges = -1; // the first leader is no change
    RMOStatus.pCarLedMostLaps = nullptr;
    for (s8& c : _RMOCautionLaps)
        c = 0;
    _RMOCautionFlagsCount = 0;
    // Only the current bank is reset; the previous one keeps its value.
    _RMO_pRace->uNumCautionLaps = 0;
    _RMO_RaceHistDb.uNumCautions = 0;
    _RMO_RaceHistDb.uNumCautionLaps = 0;
}

void RMORaceStatsExit(void) {}

// The caution-lap table is never filled.
void RMOSetCautionLaps(s16) {}

void RMOIncCautionFlagsCount(void) {
    _RMOCautionFlagsCount++;
}

u16 RMOCalculateNumCautionFlags(void) {
    return u16(_RMOCautionFlagsCount);
}

u16 RMOCalculateNumCautionLaps(void) {
    s32 last = GameGetNumLaps();
    // Lap 512 or more would index past the table, so the last index is used. The loop below
    // includes both lap 0 and the last lap.
    if (last >= RMO_CAUTION_LAPS) last = RMO_CAUTION_LAPS - 1;
    u16 n = 0;
    for (s32 k = 0; k <= last; k++)
        n = u16(n + (_RMOCautionLaps[k] == 1));
    return n;
}

u16 RMOGetCautionLapsLeft(void) {
    // Laps set for the caution minus the one now running: 5 and 2 leave 3.
    return u16(_RMO_pRace->uNumCautionLaps - _RMO_pRace->uCurrentCautionLap);
}

// Overwrites the count that the post-race dump writes, so call it after RMODumpPreRaceStats, which
// zeroes it.
void RMOSetNumCautions(u16 count) {
    _RMO_RaceHistDb.uNumCautions = count;
}

void RMOSetTotalNumCautionLaps(u16 count) {
    _RMO_RaceHistDb.uNumCautionLaps = count;
}

// ---------------------------------------------------------------- database rows

// The race's rows made fresh: old results of this race and series go first.
void RMODumpPreRaceStats(void) {
    SeasonStatMgrProcessBeforeRace();
    const s32 series = s32(GameGetActiveSeries());
    u16 id = 0;
    // The id comes back through a pointer to a 16-bit value, so the variable's type must match the
    // marker in the statement.
    VDbCompilePerformOp(nullptr, "select 'DIAR' into \x84 from 'FNIG'\n", &id);
    _RMO_RaceHistDb.uId = id;
    // Clearing this race and series first means that running the dump again does not leave
    // duplicate rows.
    VDbCompilePerformOp(nullptr, "delete from 'TTSR' where 'DIAR' = \x84 and 'SRES' = \x80\n", s32(id),
                        series);
    VDbCompilePerformOp(nullptr, "delete from 'SRRD' where 'DIAR' = \x84 and 'SRES' = \x80\n", s32(id),
                        series);
    VDbCompilePerformOp(nullptr, "delete from 'NIWR' where 'DIAR' = \x84\n", s32(id));
    // The post-race dump only updates this row, so it has to exist by then.
    VDbCompilePerformOp(nullptr, "insert into 'TTSR' set 'DIAR' = \x84 and 'SRES' = \x80\n", s32(id), series);
    _RMO_RaceHistDb.uNumCautionLaps = _RMO_RaceHistDb.uNumCautions = 0;
    s32 n = GameGetNumCars();
    if (n > RMO_MAX_CARS) n = RMO_MAX_CARS;
    for (s32 i = 0; i < n; i++) {
        // The pace car gets no row here, and the post-race dump skips it in the same way.
        if (cars[i].pInfo && cars[i].pInfo->carType == CARTYPE_PACE) continue;
        // Values follow the markers in order, so moving a column means moving its argument too.
        VDbCompilePerformOp(nullptr,
                            "insert into 'SRRD' set 'DIAR' = \x84 and 'DIRD' = \x82 and 'SOPS' = \x83 and "
                            "'SRES' = \x82\n",
                            s32(id), CarGetDriverID(&cars[i]), s32(_RMO_CarHistDb[i].uRaceStartPosition),
                            series);
    }
}

// Purse times percent, written out: no purse or percent row, or a NaN or
// non-positive percent, pays nothing; 100 percent or more pays the purse.
s32 RMOCalculateEarnings(u16 raceId, u8 finishPosition) {
    u32 purse = 0;
    f32 percent = 0.0f;
    // The purse is looked up first; any error, including a missing row, ends with 0 before the
    // percentage is read.
    if (VDbCompilePerformOp(nullptr, "select 'RUPR' into \x85 from 'ECAR' where 'DIAR' = \x84\n", &purse,
                            s32(raceId)) != VDB_ERROR_NONE)
        return 0;
    if (VDbCompilePerformOp(nullptr, "select 'TCPP' into \x86 from 'STNP' where 'CALP' = \x81\n", &percent,
                            s32(finishPosition)) != VDB_ERROR_NONE)
        return 0;
    // Written as a negated test so that NaN, which fails every comparison, is caught as well.
    if (!(percent > 0.0f)) return 0;
    if (percent >= 100.0f) return s32(purse);
    // Worked in f64 because f32 cannot hold every 32-bit purse exactly. Fractions are dropped:
    // 12.5 percent of 12345 is 1543.125 and pays 1543.
    const f64 pay = std::floor(f64(purse) * f64(percent) / 100.0);
    // The purse is unsigned 32-bit, so even a share below 100 percent can exceed the signed range;
    // such pay is held at the largest s32.
    return pay < 2147483647.0 ? s32(pay) : 2147483647;
}

void RMODumpPostRaceStats(const char*) {
    const u16 id = _RMO_RaceHistDb.uId;
    const s32 series = s32(GameGetActiveSeries());
    const bool career = flowManager.IsGroupStarted(FLOW_GROUP_CAREER);
    s32 n = GameGetNumCars();
    // The car arrays of the race monitor hold 13 entries, so a larger count must be cut before
    // indexing them.
    if (n > RMO_MAX_CARS) n = RMO_MAX_CARS;
    for (s32 i = 0; i < n; i++) {
        Car_t* car = &cars[i];
        if (car->pInfo && car->pInfo->carType == CARTYPE_PACE) continue;
        RMOCarHistoryDb_t& db = _RMO_CarHistDb[i];
        const s32 driver = CarGetDriverID(car);
        s32 lapsRun = _RMO_pCars[i].iCurLapNum;
        if (lapsRun < 0) lapsRun = 0;
        // In career mode only the career driver is paid; outside it, each car in the loop is.
        db.iEarnings =
            career && driver != RMO_CAREER_DRIVER ? 0 : RMOCalculateEarnings(id, db.uRaceFinishPosition);
        VDbCompilePerformOp(
            nullptr,
            "update 'SRRD' set 'DPST' = \x86 and 'PALF' = \x86 and 'NPLF' = \x81 and 'NRAE' = "
            "\x82 where 'SRRD'.'DIRD' = \x82 and 'SRRD'.'DIAR' = \x84\n",
            f64(db.fTopSpeed), f64(db.fFastestLapTime), s32(db.iFastestLapNum), db.iEarnings, driver,
            s32(id));
        // Second half of the same row's results, matched by driver and race as in the statement
        // above.
        VDbCompilePerformOp(
            nullptr,
            "update 'SRRD' set 'PALN' = \x81 and 'DLLN' = \x81 and 'SOPE' = \x83 and 'TIPF' = "
            "\x86 where 'SRRD'.'DIRD' = \x82 and 'SRRD'.'DIAR' = \x84\n",
            lapsRun, s32(_RMO_LapsLead.aCount[i]), s32(db.uRaceFinishPosition), f64(db.fRaceFinishTime),
            driver, s32(id));
        // Position 0 is the winner. The old winner row is deleted before the insert, so that
        // writing the results again leaves a single row for this race.
        if (db.uRaceFinishPosition == 0) {
            VDbCompilePerformOp(nullptr, "update 'TTSR' set 'NIWR' = \x82 where 'DIAR' = \x84\n", driver,
                                s32(id));
            VDbCompilePerformOp(nullptr, "delete from 'NIWR' where 'DIAR' = \x84\n", s32(id));
            VDbCompilePerformOp(nullptr, "insert into 'NIWR' set 'DIRD' = \x82 and 'DIAR' = \x84\n", driver,
                                s32(id));
        }
    }
    // Race-wide figures go out once, after the car loop. The caution numbers are whatever the two
    // setters last stored.
    VDbCompilePerformOp(nullptr,
                        "update 'TTSR' set 'HCLN' = \x81 and 'PLCR' = \x84 and 'LCSR' = \x84 where "
                        "'TTSR'.'DIAR' = \x84 and 'SRES' = \x80\n",
                        s32(_RMO_LapsLead.iNumChanges), s32(_RMO_RaceHistDb.uNumCautionLaps),
                        s32(_RMO_RaceHistDb.uNumCautions), s32(id), series);
    // Called last, when the rows this function writes for the race are in place.
    SeasonStatMgrUpdateAllDriverStats(id, s16(SeasonDateC::GetCurYear()), GameGetActiveSeries());
}

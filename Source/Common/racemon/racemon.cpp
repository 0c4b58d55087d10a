// Race monitor: per-car race facts kept current every tick, the costly ones
// spread over ticks (quarter and eighth rate), and their accessors.
#include "racemon/racemon.h"

#include <cmath>

#include "Maths.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "items/itemmanager.h"
#include "player/player.h"
#include "race/racemanager.h"
#include "race/track.h"
#include "racemon/RTIntervalMgr.h"
#include "racemon/racemon_private.h"
#include "tallypoints/tallypoints.h"

// Keeps a record per car of its place in the race and refreshes it each tick. RMOInit points the
// current and previous sets at static storage, the session initialisers fill in start values, and
// RMOProcess does the updates. Within a tick, reference line points come first, then lap
// fractions, activity and race distance, and last the staggered work on stability, extents, track
// sections and stuck cars. The accessors use the same records by car index without a range check,
// so callers must pass an index from 0 to below RMO_MAX_CARS, and only after RMOInit.
RMOCar_t _RMO_Cars[2][RMO_MAX_CARS];
RMOCar_t* _RMO_pCars = nullptr;
// The previous tick's set. RMOProcess copies just the lap fraction into it and does not swap the
// two pointers, so its other fields are not last tick's values.
RMOCar_t* _RMO_pPrevCars = nullptr;
RMOCarHistory_t _RMO_CarHist[RMO_MAX_CARS];
RMOCarHistoryDb_t _RMO_CarHistDb[RMO_MAX_CARS];
// Zero asks RMOProcess for a full pass over the cars; otherwise the low three bits pick which cars
// get the staggered work.
u32 _RMO_uTick = 0;
// Lap times of car 0 in the order they were set; entries at or past _RMO_NumPlayerLapTimes are
// stale.
f32 _RMO_PlayerLapTimes[RMO_MAX_LAPS];
s32 _RMO_NumPlayerLapTimes = 0;
s32 _RMO_NumCollectionItems = 0;
u8 _RMOIsInitialized = 0;

namespace {

// Half sizes measured from the car's centre, so RMOComputeCarExtents works with a box of about
// 6.56 by 13.12.
constexpr f32 RMO_CAR_HALF_WIDTH = 3.28084f;
constexpr f32 RMO_CAR_HALF_LENGTH = 6.56168f;
constexpr u32 RMO_DRIVING_BACK_ANGLE = 0x18E38E; // 35 degrees of the 24-bit circle
constexpr f32 RMO_STUCK_DISTANCE = 100.0f;       // feet of progress per check
constexpr f32 RMO_STUCK_FREE_PASS_TIME = 15.0f;  // seconds stuck before help
constexpr s8 RMO_GEAR_REVERSE = 5;

bool IsLocalPlayerId(s32 id) {
    // Relies on the four local player ids being consecutive in the enum.
    return id >= PLAYER_ID_ONE && id <= PLAYER_ID_FOUR;
}

bool IsPace(const Car_t* car) {
    // A car without an info record counts as an ordinary car.
    return car->pInfo && car->pInfo->carType == CARTYPE_PACE;
}

// Whether the car takes part this tick; first rule that matches wins.
u8 _RMOIsCarActive(Car_t* car) {
    const RMOCar_t& r = _RMO_pCars[car->carIndex];
    // Comes first so that an online local slot with no active player stays out even in the intro
    // and pregreen stages, where the other cars are active.
    if (GameIsOnline() && IsLocalPlayerId(car->db.playerId) && !PlayerIsActive(car->db.playerId)) return 0;
    const RSRaceStageE stage = RMORaceStage();
    if (stage == RS_STAGE_INTRO || stage == RS_STAGE_PREGREEN) return 1;
    // Has to stand before the pace car test below, which would keep a pace car in this state
    // active under any flag.
    if (r.CurrentState == AI_STATE_PACE_CAR_OUT) return RSGetRaceFlag() == RS_FLAG_YELLOW;
    if (IsPace(car)) return 1;
    return !AICarIsOutOfRace(car);
}

// Stability: 1 straight ahead, 0.5 sideways, 0 backwards; reverse gear
// turns the car's forward round.
void ComputeStability(Car_t* car, RMOCar_t& r) {
    const PhysObj_t* o = car->pPhysObj;
    const Vec4_t& v = o->linear_velocity;
    const f32 m = std::sqrt(v.vx * v.vx + v.vy * v.vy + v.vz * v.vz);
    // Almost at rest the direction of travel means nothing and the division below would be by
    // nearly zero, so the car counts as fully stable.
    if (m < 0.1f) {
        r.fStability = 1.0f;
        return;
    }
    const Vec4_t& f = o->ForwardDirCopy;
    f32 d = v.vx * f.vx + v.vy * f.vy + v.vz * f.vz;
    // Backing up in a straight line therefore scores 1, not 0.
    if (car->pPhysics && car->pPhysics->gear == RMO_GEAR_REVERSE) d = -d;
    // Rounding, or a forward vector not exactly of unit length, can push the dot product past the
    // speed; holding it to -m..m keeps the result in 0..1.
    if (d < -m) d = -m;
    if (d > m) d = m;
    // Maps the cosine of the slip angle from -1..1 to 0..1: at 60 degrees d is 0.5m, which gives
    // 1.5m / 2m = 0.75.
    r.fStability = (d + m) / (2.0f * m);
}

// Runs for inactive cars as well, so that their flags and speeds fall back to neutral values
// instead of keeping what they had when the car dropped out. Stability is worked out in both
// cases.
void _RMOProcessQuarterRate(Car_t* car) {
    RMOCar_t& r = _RMO_pCars[car->carIndex];
    if (!r.bIsActive) {
        r.bIsSeenByPlayer = 0;
        r.fTrackSpeed = r.fTrackLatSpeed = 0.0f;
        r.bIsInPits = 1;
        r.bDrivingBackOnLine = 0;
    } else {
        // A local player's own car always counts as seen; any other car needs both a clip state
        // other than 0 and a visible track slice.
        if (IsLocalPlayerId(car->db.playerId))
            r.bIsSeenByPlayer = 1;
        else
            r.bIsSeenByPlayer =
                car->render.BestClipState != 0 &&
                PtkIsSliceVisible(car->pTrack ? car->pTrack->ObjLoc.pSlice : nullptr) != PTK_VISTYPE_NOT;
        const AILine_t* line = car->ai.pCurLine;
        // The first tire stands for the whole car, and a car without tires is taken to be on
        // asphalt.
        const PtkSurfT surf = car->pTires ? car->pTires[0].surface_type : PTK_SURF_ASPHALT;
        // On grass, dirt or sand the flag is set whatever the heading; on other surfaces it takes
        // a heading more than 35 degrees off the line, and with no current line it is cleared.
        if (surf == PTK_SURF_GRASS || surf == PTK_SURF_DIRT || surf == PTK_SURF_SAND)
            r.bDrivingBackOnLine = 1;
        else
            r.bDrivingBackOnLine =
                line && MathAngleDiff(line->angle, car->pPhysObj->ang.vz) > RMO_DRIVING_BACK_ANGLE;
        r.bIsInPits = 0;
        // Without a line there is no direction to measure against, so both speeds keep their last
        // values.
        if (line) {
            const Vec4_t& v = car->pPhysObj->linear_velocity;
            // The velocity is projected on the line's forward and lateral vectors in the ground
            // plane; the vertical part is left out.
            r.fTrackSpeed = 60.0f * (v.vx * line->fwdVec.vx + v.vy * line->fwdVec.vy);
            r.fTrackLatSpeed = 60.0f * (v.vx * line->latVec.vx + v.vy * line->latVec.vy);
        }
    }
    ComputeStability(car, r);
}

// Compares the race distance with that of the previous check. The first check that falls short
// starts the stuck clock, and later ones let it run until the car is given a free pass.
void _RMOCheckForStuckCars(Car_t* car) {
    RMOCar_t& r = _RMO_pCars[car->carIndex];
    const f32 t = RMOGameSeconds();
    if (t < r.fNextStuckCheckTime) return;
    const AICarStateE s = r.CurrentState;
    // These cars may stand still for good reason. A local player is exempt too, except in a demo
    // race.
    const bool exempt = IsPace(car) || s == AI_STATE_POSTRACE || s == AI_STATE_PRERACE ||
                        s == AI_STATE_PACE || s == AI_STATE_REMOTE_PLAYER_CONTROL ||
                        s == AI_STATE_PACE_CAR_OUT || s == AI_STATE_PIT_WAIT ||
                        (s == AI_STATE_LOCAL_PLAYER_CONTROL && !RSRaceTypeIsDemo());
    if (!exempt) {
        // The distance is turned into a fraction of a lap because fAILap counts laps: on a 10000
        // foot track the car must gain 100 / 10000 = 0.01 lap between checks.
        if (r.fAILap - r.fLastStuckCheckLap >= RMO_STUCK_DISTANCE / PtkGetTrackLength()) {
            r.bIsStuck = 0;
        } else {
            // Set only on the change to stuck; setting it at each check would keep pushing the 15
            // seconds ahead and the free pass would never come.
            if (!r.bIsStuck) r.fStuckStartTime = t;
            r.bIsStuck = 1;
            if (t >= r.fStuckStartTime + RMO_STUCK_FREE_PASS_TIME)
                ItemManager::GetInstance()->InsertCarItem(car, ITEM_TYPE_FREEPASS);
        }
    }
    // Updated for exempt cars too, so a car that leaves an exempt state is measured from its
    // latest check and not from an old position.
    r.fLastStuckCheckLap = r.fAILap;
    r.fNextStuckCheckTime = t + RMO_STUCK_CHECK_INTERVAL;
}

void _RMOProcessEighthRate(Car_t* car) {
    car->ai.lastSoundSection = car->ai.curSoundSection;
    if (const AILine_t* line = car->ai.pCurLine) {
        const LineLocId_t& l = line->locId;
        car->ai.curSoundSection =
            PtkGetSoundSection(l.segId.lineId.eLineType, l.segId.lineId.uLineIndex, l.segId.uSegIndex, l.fT);
    }
    // Cars owned by another machine are not checked, so they get no free pass from here.
    if (car->db.owner == CAR_OWNER_LOCAL) _RMOCheckForStuckCars(car);
}

// The lap position of the nearest reference line point, or 0, the start of the lap, when the car
// has none.
f32 RefLapPos(const Car_t* car) {
    const AILine_t* ref = car->ai.pRefLine;
    if (!ref) return 0.0f;
    return PtkGetLapPos(ref->locId.segId.lineId.eLineType, ref->locId.segId.uSegIndex, ref->locId.fT);
}

// Once per stint in the lead: the pack-leader award.
void PackLeaderAward() {
    const s32 racers = GameGetNumRacers();
    for (s32 i = 0; i < racers && i < RMO_MAX_CARS; i++) {
        CarPoints_t* p = cars[i].pTallyPoints;
        if (!p) continue;
        // Positions count from 0, so 0 is the leader. Losing the lead clears the timer, and with
        // it the -1 mark, so a new stint can earn the award again.
        if (_RMO_pCars[i].iCurRacePosition != 0) {
            p->iFirstPlaceTimer = 0;
            continue;
        }
        // -1 means this stint has already been rewarded.
        if (p->iFirstPlaceTimer == -1) continue;
        p->iFirstPlaceTimer++;
        // The timer goes up by one per call and must exceed the limit: with a limit of 600, the
        // award comes on the 601st call in the lead.
        if (p->iFirstPlaceTimer > TallyPoints::GetTimer(TallyPoints::TALLY_POINT_PACK_LEADER)) {
            p->iFirstPlaceTimer = -1;
            TallyPoints::Award(&cars[i], TallyPoints::TALLY_POINT_PACK_LEADER);
        }
    }
}

} // namespace

// ---------------------------------------------------------------- life cycle

// Clears the per-tick records too, so every race monitor start begins alike;
// the history and results records belong to the session initialisers.
void RMOInit(void) {
    _RMO_uTick = 0;
    for (auto& set : _RMO_Cars)
        for (RMOCar_t& r : set)
            r = RMOCar_t{};
    _RMO_RaceHist.fTimeSinceGreen = 0.0f;
    // The records are null until this point, so the session initialisers and the accessors must
    // not be called earlier.
    _RMO_pCars = _RMO_Cars[0];
    _RMO_pPrevCars = _RMO_Cars[1];
    _RMO_pRace = &_RMO_Race[0];
    _RMO_pPrevRace = &_RMO_Race[1];
    RMOTrafficInit();
    _RMOIsInitialized = 1;
}

void RMOShutdown(void) {
    // The current and previous traffic pointers are dropped before RMOTrafficFree, so neither is
    // left set after it.
    pCurTraffic = pPrevTraffic = nullptr;
    RMOPFree();
    RMOTrafficFree();
    _RMOP_bAllowFullFieldPassing = 0;
    _RMO_RaceHistDb.uId = 0;
    _RMO_RaceHistDb.uNumCautions = 0;
    _RMO_RaceHistDb.uNumCautionLaps = 0;
    // Stops RMOProcess. The car record pointers stay set, and as they point at static arrays, the
    // accessors still work after shutdown.
    _RMOIsInitialized = 0;
}

// The per-tick update. Nothing runs before RMOInit: the records and the
// traffic tables it walks do not exist yet.
void RMOProcess(void) {
    if (!_RMOIsInitialized) return;
    s32 n = GameGetNumCars();
    if (n > RMO_MAX_CARS) n = RMO_MAX_CARS;
    // The first tick handles each car, so none keeps its cleared record for up to 3 or 7 ticks
    // while waiting for its turn.
    const bool all = _RMO_uTick == 0;
    // A car has its turn when its index and the tick agree in the low bits: tick 6 gives quarter 2
    // and eighth 6, so cars 2, 6, 10 and so on get the quarter-rate work and cars 6, 14 and so on
    // the eighth-rate work.
    const u32 quarter = _RMO_uTick & 3, eighth = _RMO_uTick & 7;
    _RMO_uTick++;
    // Whole seconds since the green flag, as the tick difference is divided.
    _RMO_RaceHist.fTimeSinceGreen = f32((_RM_uActualTicks - RSGetGreenFlagTime()) / GAMETICKS_PER_SECOND);
    // Must come before the lap fractions, which are read from the reference line points.
    AILineCalcNearestPointsOnReferenceLines();
    for (s32 i = 0; i < n; i++) {
        // The old fraction is saved before it is overwritten, so that the two sets hold the
        // positions of two successive ticks.
        _RMO_pPrevCars[i].fLapPctComplete = _RMO_pCars[i].fLapPctComplete;
        _RMO_pCars[i].fLapPctComplete = RefLapPos(&cars[i]);
    }
    // Comes before the loops below because they use the flag to decide which cars to update.
    for (s32 i = 0; i < n; i++)
        _RMO_pCars[i].bIsActive = _RMOIsCarActive(&cars[i]);
    for (s32 i = 0; i < n; i++) {
        RMOCar_t& r = _RMO_pCars[i];
        // An inactive car keeps the race distance it last had.
        if (!r.bIsActive) continue;
        // Lap number plus fraction: lap 3 at a quarter of the way round gives 3.25, or 2.25 once
        // the car has finished a lap the wrong way.
        r.fAILap = f32(r.iCurLapNum) + r.fLapPctComplete;
        if (_RMO_CarHist[i].bFinishedLapWrongWayOnce) r.fAILap -= 1.0f;
    }
    for (s32 i = all ? 0 : s32(quarter); i < n; i += all ? 1 : 4) {
        Car_t* car = &cars[i];
        RMOCar_t& r = _RMO_pCars[i];
        _RMOProcessQuarterRate(car);
        // Tested after the quarter-rate call, since that call also resets the inactive cars.
        if (!r.bIsActive) continue;
        RMOComputeCarExtents(i);
        r.bIsOnRoad = car->pPhysics ? SurfaceTypeIsTrack(car->pPhysics->mSurfaceType) : 0;
        // Saved before the new lookup, so it holds the section of the car's previous turn,
        // normally four ticks ago.
        r.lastTrackSectionInfo = r.trackSectionInfo;
        PtkGetTrackSectionInfo(car->pTrack ? &car->pTrack->ObjLoc : nullptr, &r.trackSectionInfo);
    }
    // Done for all cars each tick, though new sections are looked up at an eighth of the rate. A
    // difference between last and current thus shows for one tick only and not for eight.
    for (s32 i = 0; i < n; i++)
        cars[i].ai.lastSoundSection = cars[i].ai.curSoundSection;
    for (s32 i = all ? 0 : s32(eighth); i < n; i += all ? 1 : 8)
        if (_RMO_pCars[i].bIsActive) _RMOProcessEighthRate(&cars[i]);
    const s32 racers = GameGetNumRacers();
    // Not staggered, because it stamps the time at which a car enters a cell and a late call would
    // shift that time.
    for (s32 i = 0; i < racers && i < n; i++)
        if (_RMO_pCars[i].bIsActive) RTIntervalMgrRecordCar(i);
    PackLeaderAward();
}

// ---------------------------------------------------------------- session set-up

void RMOInitRaceLogicData(Car_t* car, s8 startPosition, s32 raceState) {
    const u32 i = car->carIndex;
    RMOCar_t& r = _RMO_pCars[i];
    r.iCurLapNum = 0;
    // On an online client, AI cars owned by another machine are driven from the network and not by
    // local AI.
    if (GameIsOnlineClient() && car->db.playerId == PLAYER_ID_AICAR && car->db.owner == CAR_OWNER_REMOTE &&
        car->db.control != CAR_CONTROL_NETWORK)
        car->db.control = CAR_CONTROL_NETWORK;
    r.bIsCollidable = 1;
    // Must precede RMOSetRacePosition: -1 makes it take the start position as the average. With an
    // old average of 8 and a start position of 0 it would blend to 6 instead.
    r.fRacePositionAvg = -1.0f;
    RMOSetRacePosition(s32(i), startPosition);
    r.iFinishRacePosition = -1;
    r.iCarRaceState = s16(raceState);
    // The previous fraction is set to the same half lap below, so the two show no movement before
    // the first update.
    r.fLapPctComplete = 0.5f;
    r.fAmtRaceCompleted = 0.0f;
    r.fCurLapTime = 0.0f;
    r.iLapsCrossedUnderCaution = r.iCurCautionLapNum = r.iLastLapUnderCaution = 0;
    r.uCautionOrder = r.uCautionPitOrder = r.uCautionIllegalPitOrder = 0;
    _RMO_pPrevCars[i].fLapPctComplete = 0.5f;
    // The passing data is shared by the whole field, yet this runs for one car, so each call frees
    // it before building it anew.
    RMOPFree();
    _RMOP_bAllowFullFieldPassing = 0;
    RMOPInit();
    r.bCautionOnLapOccurred = 0;
}

void RMOInitLogicData(void) {
    // Needs the race pointer that RMOInit sets.
    _RMO_pRace->uNumCautionLaps = 0;
    _RMO_pRace->uCurrentCautionLap = 0;
    s32 n = GameGetNumCars();
    if (n > RMO_MAX_CARS) n = RMO_MAX_CARS;
    for (s32 i = 0; i < n; i++) {
        RMOCarHistory_t& h = _RMO_CarHist[i];
        // -1 marks a lap for which no position has been recorded.
        for (s8& p : h.iLapPositions)
            p = -1;
        for (f32& t : h.fPrevLapTime)
            t = RMO_NO_LAP_TIME;
        h.fAvgLapTime = h.fLapStartTime = h.fRaceStartTime = 0.0f;
        h.iLapTimeComparison = 0;
        h.iPitStartPosition = 0;
        h.iLapStartPosition = 0;
        h.bFinishedLapWrongWayOnce = h.bWasUnderCaution = 0;
        RMOCarHistoryDb_t& d = _RMO_CarHistDb[i];
        // A fastest lap survives from one session to the next.
        if (d.fFastestLapTime == 0.0f) d.fFastestLapTime = RMO_NO_LAP_TIME;
        if (d.fFastestLapTimeForQuellmoor == 0.0f) d.fFastestLapTimeForQuellmoor = RMO_NO_LAP_TIME;
        d.fTopSpeed = d.fRaceFinishTime = 0.0f;
        d.iEarnings = 0;
        d.iLapsLed = d.iLapsCompleted = d.iFastestLapNum = 0;
        d.uRaceFinishPosition = 13;
        d.uRaceStartPosition = 0;
        d.numberOfItemsCollected = d.numberOfSpinouts = d.numberOfSpinoutsForced = 0;
        d.totalDistanceTraveled = RMO_FLOAT_MAX;
    }
    if (HUDManager* hud = HUDManager::GetInstance())
        for (s32 p = PLAYER_ID_ONE; p <= PLAYER_ID_FOUR; p++)
            hud->SetPostraceMode(PlayerIdE(p), false);
    // Only the count is cleared; RMOSetPrevLapTime then overwrites the old times from the front.
    _RMO_NumPlayerLapTimes = 0;
}

// ---------------------------------------------------------------- geometry

void RMOComputeCarExtents(s32 car) {
    Car_t* c = &cars[car];
    // Called before the line test, so the reference values are asked for even when the car has no
    // current line and its extents stay as they were.
    PtkGetAIReferenceInOuts(c);
    RMOCar_t& r = _RMO_pCars[car];
    const AILine_t* line = c->ai.pCurLine;
    if (!line) return;
    static const f32 corners[4][2] = {{RMO_CAR_HALF_WIDTH, RMO_CAR_HALF_LENGTH},
                                      {RMO_CAR_HALF_WIDTH, -RMO_CAR_HALF_LENGTH},
                                      {-RMO_CAR_HALF_WIDTH, -RMO_CAR_HALF_LENGTH},
                                      {-RMO_CAR_HALF_WIDTH, RMO_CAR_HALF_LENGTH}};
    const f32* m = c->pPhysObj->OrientPos.m;
    // Starting from zero is enough, because the corners lie evenly about the centre: the lowest is
    // never above zero and the highest never below.
    f32 lo = 0.0f, hi = 0.0f;
    for (const auto& p : corners) {
        // Turns the corner into world axes with the ground-plane part of the matrix, then measures
        // it along the line's lateral vector.
        const f32 wx = m[0] * p[0] + m[1] * p[1];
        const f32 wy = m[4] * p[0] + m[5] * p[1];
        const f32 lat = wx * line->latVec.vx + wy * line->latVec.vy;
        if (lat < lo) lo = lat;
        if (lat > hi) hi = lat;
    }
    // With inOut 20, a car in line with the track spans about 16.72 to 23.28, and one standing
    // square across it about 13.44 to 26.56.
    r.fInExtent = line->inOut + lo;
    r.fOutExtent = line->inOut + hi;
}

void RMOResetLapPctForTeleport(s32 car) {
    // Both sets get the new fraction, so the jump does not look like distance driven. The
    // reference line point must already belong to the new place.
    const f32 pct = RefLapPos(&cars[car]);
    _RMO_pCars[car].fLapPctComplete = pct;
    _RMO_pPrevCars[car].fLapPctComplete = pct;
}

u8 RMOAnyCarOnTrack(void) {
    if (RSRaceStageIsReplay()) return 1;
    const s32 racers = GameGetNumRacers();
    for (s32 i = 0; i < racers && i < RMO_MAX_CARS; i++) {
        const AILine_t* line = cars[i].ai.pCurLine;
        if (!line) continue;
        const u32 seg = line->locId.segId.uSegIndex;
        const f32 t = line->locId.fT;
        // A car exactly on a curb limit still counts as on the track.
        if (line->inOut < PtkGetInsideAICurbInOut(seg, t) || line->inOut > PtkGetOutsideAICurbInOut(seg, t))
            continue;
        const AICarStateE s = _RMO_pCars[i].CurrentState;
        if (s == AI_STATE_RACING || s == AI_STATE_PACE) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- accessors

void RMOSetCarState(s32 car, AICarStateE state) {
    // Takes effect at the next update, where the activity and stuck tests read it.
    _RMO_pCars[car].CurrentState = state;
}
u8 RMOCarIsInProxyState(s32 car) {
    const AICarStateE s = _RMO_pCars[car].CurrentState;
    return s == AI_STATE_REMOTE_PLAYER_CONTROL || s == AI_STATE_REMOTE_AI;
}
f32 RMOGetCarAILap(s32 car) {
    return _RMO_pCars[car].fAILap;
}
void RMOSetCarAILap(s32 car, f32 lap) {
    // For an active car the next RMOProcess replaces this with lap number plus fraction.
    _RMO_pCars[car].fAILap = lap;
}
f32 RMOGetCarInExtent(s32 car) {
    return _RMO_pCars[car].fInExtent;
}
f32 RMOGetCarOutExtent(s32 car) {
    return _RMO_pCars[car].fOutExtent;
}
f32 RMOGetCarInnerCurbInOut(s32 car) {
    return _RMO_pCars[car].fInnerCurbInOut;
}
void RMOSetCarInnerCurbInOut(s32 car, f32 inOut) {
    _RMO_pCars[car].fInnerCurbInOut = inOut;
}
f32 RMOGetCarOuterCurbInOut(s32 car) {
    return _RMO_pCars[car].fOuterCurbInOut;
}
void RMOSetCarOuterCurbInOut(s32 car, f32 inOut) {
    _RMO_pCars[car].fOuterCurbInOut = inOut;
}
u8 RMOGetCarIsOnRoad(s32 car) {
    return _RMO_pCars[car].bIsOnRoad;
}
void RMOSetCarIsOnRoad(s32 car, u8 onRoad) {
    // Lasts only until an active car's next quarter-rate turn. The same goes for stability, the
    // pit flag and the seen flag, which that turn also works out again.
    _RMO_pCars[car].bIsOnRoad = onRoad;
}
u8 RMOGetCarCautionOrder(s32 car) {
    return _RMO_pCars[car].uCautionOrder;
}
s16 RMOGetCarCurrentCautionLap(s32 car) {
    return _RMO_pCars[car].iCurCautionLapNum;
}
s16 RMOGetCarLastCautionLap(s32 car) {
    return _RMO_pCars[car].iLastLapUnderCaution;
}
void RMOSetNextStuckCheckTime(s32 car, f32 time) {
    // A time already past makes the check happen at the car's next eighth-rate turn; a later one
    // puts it off.
    _RMO_pCars[car].fNextStuckCheckTime = time;
}
f32 RMOGetCarTrackSpeed(s32 car) {
    return _RMO_pCars[car].fTrackSpeed;
}
void RMOGetCarTrackSectionInfo(s32 car, PtkTrackSectionInfo_t* out) {
    *out = _RMO_pCars[car].trackSectionInfo;
}
PtkTrackSectionE RMOGetCarTrackSection(s32 car) {
    return _RMO_pCars[car].trackSectionInfo.currentSection;
}
u8 RMOGetCarIsEnteringOrExitingTurn(s32 car) {
    const PtkTrackSectionE s = _RMO_pCars[car].trackSectionInfo.currentSection;
    // Relies on the enum keeping the enter and exit sections in one unbroken run.
    return s >= PTK_TRACK_SECTION_ENTER_CURVE_LEFT && s <= PTK_TRACK_SECTION_EXIT_CURVE_RIGHT;
}
void RMOSetCarStability(s32 car, f32 stability) {
    _RMO_pCars[car].fStability = stability;
}
void RMOSetLastStuckCheckLap(s32 car, f32 lap) {
    _RMO_pCars[car].fLastStuckCheckLap = lap;
}
u8 RMOGetCarIsStuck(s32 car) {
    return _RMO_pCars[car].bIsStuck;
}
void RMOSetCarIsStuck(s32 car, u8 stuck) {
    RMOCar_t& r = _RMO_pCars[car];
    // Setting the flag on a car already stuck keeps its start time, so the wait for a free pass
    // does not begin again.
    if (stuck && !r.bIsStuck) r.fStuckStartTime = RMOGameSeconds();
    r.bIsStuck = stuck;
}
u8 RMOGetCarIsInPits(s32 car) {
    return _RMO_pCars[car].bIsInPits;
}
void RMOSetCarIsInPits(s32 car, u8 inPits) {
    _RMO_pCars[car].bIsInPits = inPits;
}
u8 RMOGetCarSeenByPlayer(s32 car) {
    return _RMO_pCars[car].bIsSeenByPlayer;
}
void RMOSetCarSeenByPlayer(s32 car, u8 seen) {
    _RMO_pCars[car].bIsSeenByPlayer = seen;
}
void RMOSetCarActive(s32 car, u8 active) {
    // Recomputed on each tick, so a value set here holds only until the next RMOProcess.
    _RMO_pCars[car].bIsActive = active;
}
void RMOSetCarCollidable(s32 car, u8 collidable) {
    _RMO_pCars[car].bIsCollidable = collidable;
}
f32 RMOGetAmtRaceCompleted(s32 car) {
    return _RMO_pCars[car].fAmtRaceCompleted;
}
void RMOSetAmtRaceCompleted(s32 car, f32 amount) {
    _RMO_pCars[car].fAmtRaceCompleted = amount;
}
f32 RMOGetLapTime(s32 car) {
    return _RMO_pCars[car].fCurLapTime;
}
void RMOSetLapTime(s32 car, f32 time) {
    _RMO_pCars[car].fCurLapTime = time;
}
f32 RMOGetLapPctComplete(s32 car) {
    return _RMO_pCars[car].fLapPctComplete;
}
void RMOSetLapPctComplete(s32 car, f32 pct) {
    _RMO_pCars[car].fLapPctComplete = pct;
}
f32 RMOGetPrevLapPctComplete(s32 car) {
    return _RMO_pPrevCars[car].fLapPctComplete;
}
void RMOSetPrevLapPctComplete(s32 car, f32 pct) {
    _RMO_pPrevCars[car].fLapPctComplete = pct;
}
s16 RMOGetLapNum(s32 car) {
    return _RMO_pCars[car].iCurLapNum;
}
void RMOSetLapNum(s32 car, s16 lap) {
    // Only the upper end is limited; a negative lap number is stored as given.
    _RMO_pCars[car].iCurLapNum = lap < RMO_MAX_LAP_NUM ? lap : RMO_MAX_LAP_NUM;
}
s16 RMOGetRacePosition(s32 car) {
    return _RMO_pCars[car].iCurRacePosition;
}
void RMOSetRacePosition(s32 car, s16 position) {
    RMOCar_t& r = _RMO_pCars[car];
    r.iCurRacePosition = position;
    // The first position after a reset becomes the average; later ones move it a quarter of the
    // way: from 4, a position of 8 gives 5, and another 8 gives 5.75.
    if (r.fRacePositionAvg == -1.0f)
        r.fRacePositionAvg = f32(position);
    else
        r.fRacePositionAvg += 0.25f * (f32(position) - r.fRacePositionAvg);
}
void RMOSetCautionLapFlag(u8 flag, s32 car) {
    _RMO_pCars[car].bCautionOnLapOccurred = flag;
}
u8 RMOGetCautionLapFlag(s32 car) {
    return _RMO_pCars[car].bCautionOnLapOccurred;
}
s16 RMOGetFinishRacePosition(s32 car) {
    return _RMO_pCars[car].iFinishRacePosition;
}
void RMOSetFinishRacePosition(s32 car, s16 position) {
    _RMO_pCars[car].iFinishRacePosition = position;
}
s16 RMOGetCarRaceState(s32 car) {
    return _RMO_pCars[car].iCarRaceState;
}
void RMOSetCarRaceState(s32 car, s16 state) {
    _RMO_pCars[car].iCarRaceState = state;
}
void RMOSetPrevLapTime(s32 car, f32 time) {
    f32* t = _RMO_CarHist[car].fPrevLapTime;
    // Goes from the oldest entry down, since the other direction would copy the newest time into
    // all of them.
    for (s32 k = RMO_NUM_PREV_LAP_TIMES - 1; k > 0; k--)
        t[k] = t[k - 1];
    t[0] = time;
    // Once the list is full, further laps of car 0 go into the short history only.
    if (car == 0 && _RMO_NumPlayerLapTimes < RMO_MAX_LAPS)
        _RMO_PlayerLapTimes[_RMO_NumPlayerLapTimes++] = time;
}
f32 RMOGetAvgLapTime(s32 car) {
    return _RMO_CarHist[car].fAvgLapTime;
}
void RMOSetAvgLapTime(s32 car, f32 time) {
    _RMO_CarHist[car].fAvgLapTime = time;
}
f32 RMOGetLapStartTime(s32 car) {
    return _RMO_CarHist[car].fLapStartTime;
}
void RMOSetLapStartTime(s32 car, f32 time) {
    _RMO_CarHist[car].fLapStartTime = time;
}
f32 RMOGetRaceStartTime(s32 car) {
    return _RMO_CarHist[car].fRaceStartTime;
}
void RMOSetRaceStartTime(s32 car, f32 time) {
    _RMO_CarHist[car].fRaceStartTime = time;
}
u8 RMOGetFinishedLapWrongWayOnce(s32 car) {
    return _RMO_CarHist[car].bFinishedLapWrongWayOnce;
}
void RMOSetFinishedLapWrongWayOnce(s32 car, u8 flag) {
    // While set, it takes one lap off both the race distance and the current lap distance.
    _RMO_CarHist[car].bFinishedLapWrongWayOnce = flag;
}
u8 RMOGetWasUnderCaution(s32 car) {
    return _RMO_CarHist[car].bWasUnderCaution;
}
void RMOSetWasUnderCaution(s32 car, u8 flag) {
    _RMO_CarHist[car].bWasUnderCaution = flag;
}
f32 RMOGetFastestLapTime(s32 car) {
    return _RMO_CarHistDb[car].fFastestLapTime;
}
void RMOSetFastestLapTime(s32 car, f32 time) {
    _RMO_CarHistDb[car].fFastestLapTime = time;
}
f32 RMOGetTopSpeed(s32 car) {
    return _RMO_CarHistDb[car].fTopSpeed;
}
void RMOSetTopSpeed(s32 car, f32 speed) {
    _RMO_CarHistDb[car].fTopSpeed = speed;
}
f32 RMOGetRaceFinishTime(s32 car) {
    return _RMO_CarHistDb[car].fRaceFinishTime;
}
// Callers hand game seconds; the race's start is a tick, so it goes to seconds
// before it is taken off.
void RMOSetRaceFinishTime(s32 car, f32 time) {
    _RMO_CarHistDb[car].fRaceFinishTime = time - f32(RSGetRaceStartTime()) / GAMETICKS_PER_SECOND_FLOAT;
}
void RMOForceRaceFinishTime(s32 car, f32 time) {
    // Stores the time unchanged, so it must already be measured from the start of the race.
    _RMO_CarHistDb[car].fRaceFinishTime = time;
}
s16 RMOGetFastestLapNum(s32 car) {
    return _RMO_CarHistDb[car].iFastestLapNum;
}
void RMOSetFastestLapNum(s32 car, s16 lap) {
    _RMO_CarHistDb[car].iFastestLapNum = lap;
}
void RMOSetRaceFinishPosition(s32 car, u8 position) {
    _RMO_CarHistDb[car].uRaceFinishPosition = position;
}
u8 RMOGetRaceStartPosition(s32 car) {
    return _RMO_CarHistDb[car].uRaceStartPosition;
}
void RMOSetRaceStartPosition(s32 car, u8 position) {
    _RMO_CarHistDb[car].uRaceStartPosition = position;
}

namespace {
// Counters stop once the car's player record says finished.
bool Finished(s32 car) {
    // A car with no player record never counts as finished, so its counters keep running.
    return cars[car].pPlayerInfo && cars[car].pPlayerInfo->finished;
}
} // namespace

s32 RMOGetNumberOfItemsCollected(s32 car) {
    return _RMO_CarHistDb[car].numberOfItemsCollected;
}
void RMOIncrementNumberOfItemsCollected(s32 car) {
    if (!Finished(car)) _RMO_CarHistDb[car].numberOfItemsCollected++;
}
s32 RMOGetNumberOfSpinouts(s32 car) {
    return _RMO_CarHistDb[car].numberOfSpinouts;
}
void RMOIncrementNumberOfSpinouts(s32 car) {
    if (!Finished(car)) _RMO_CarHistDb[car].numberOfSpinouts++;
}
s32 RMOGetNumberOfSpinoutsForced(s32 car) {
    return _RMO_CarHistDb[car].numberOfSpinoutsForced;
}
void RMOIncrementNumberOfSpinoutsForced(s32 car) {
    if (!Finished(car)) _RMO_CarHistDb[car].numberOfSpinoutsForced++;
}
f32 RMOGetTotalDistanceTraveled(s32 car) {
    return _RMO_CarHistDb[car].totalDistanceTraveled;
}
void RMOSetTotalDistanceTraveled(s32 car, f32 distance) {
    _RMO_CarHistDb[car].totalDistanceTraveled = distance;
}
f32 RMOGetCurrentLapDistance(s32 car) {
    // Lap 1 is the first full lap here, so one is taken off: lap 1 at 0.25 of a 10000 foot track
    // gives 2500 feet.
    f32 laps = f32(_RMO_pCars[car].iCurLapNum - 1) + _RMO_pCars[car].fLapPctComplete;
    if (_RMO_CarHist[car].bFinishedLapWrongWayOnce) laps -= 1.0f;
    const f32 d = PtkGetTrackLength() * laps;
    // Lap 0, or a first lap with the wrong-way flag set, comes out negative and is reported as 0.
    return d > 0.0f ? d : 0.0f;
}
s32 RMOGetNumberOfCollectionItems(void) {
    return _RMO_NumCollectionItems;
}
void RMOSetNumberOfCollectionItems(s32 count) {
    _RMO_NumCollectionItems = count;
}

// The maneuver framework: the table that binds each maneuver to its
// evaluator and executor, the execution of the lists the state machine
// fills, the racing speed and its modifiers, the cap that keeps a car off
// the car ahead, the random lateral offset and the geometric tests several
// maneuvers share.
#include <cmath>
#include <cstring>

#include "FlowMan.h"
#include "ai/aicar.h"
#include "ai/aidriver.h"
#include "ai/aiprivate.h"
#include "ai/aisc.h"
#include "ai/maneuver/aimprivate.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "mathbasic/random.h"
#include "nflowman/gsflowman.h"
#include "race/racelogic.h"
#include "race/teammanager.h"
#include "race/zonemanager.h"
#include "track/ptrack.h"

// Dispatches maneuvers and supplies the speed and position helpers their executors draw on. A
// car's maneuver type indexes this table directly, so the rows must stand in the order of the enum
// values. For speed, AIManeuverUpdateSpeed fills the terms in car->ai.speed,
// AIMSelectRacingTargetSpeed turns them into a target, and the traffic scan stores a separate cap
// beside it. The lateral helpers work with in-out positions in feet that grow toward the outside,
// and keep a margin from the curbs.
const AIManeuverTableEntryT AI_ManeuverTable[AI_NUM_MANEUVERS] = {
    {AI_MANEUVER_DRIVE, AIMDriveManeuverEval, AIMDriveManeuverExecute},
    {AI_MANEUVER_PASS, AIMPassManeuverEval, AIMPassManeuverExecute},
    {AI_MANEUVER_MOVE_ASIDE, AIMMoveAsideManeuverEval, AIMMoveAsideManeuverExecute},
    {AI_MANEUVER_DROPBACK, AIMDropBackManeuverEval, AIMDropBackManeuverExecute},
    {AI_MANEUVER_HOLDPOSITION, AIMHoldPositionManeuverEval, AIMHoldPositionManeuverExecute},
    {AI_MANEUVER_SIDE_SWIPE, AIMSideSwipeManeuverEval, AIMSideSwipeManeuverExecute},
    {AI_MANEUVER_REAR_END, AIMRearEndManeuverEval, AIMRearEndManeuverExecute},
    {AI_MANEUVER_QUARTER_PANEL, AIMQuarterPanelManeuverEval, AIMQuarterPanelManeuverExecute},
    {AI_MANEUVER_BLOCK, AIMBlockManeuverEval, AIMBlockManeuverExecute},
    {AI_MANEUVER_SHAREDRAFT, AIMShareDraftManeuverEval, AIMShareDraftManeuverExecute},
    {AI_MANEUVER_FOLLOW, AIMFollowManeuverEval, AIMFollowManeuverExecute},
    {AI_MANEUVER_AVOID, AIMAvoidManeuverEval, AIMAvoidManeuverExecute},
    {AI_MANEUVER_RECOVER, AIMRecoverManeuverEval, AIMRecoverManeuverExecute},
    {AI_MANEUVER_TURN_AROUND, AIMTurnAroundManeuverEval, AIMTurnAroundManeuverExecute},
    {AI_MANEUVER_STOP_OR_DIE, AIMStopOrDieManeuverEval, AIMStopOrDieManeuverExecute},
    {AI_MANEUVER_UNSTUCK, AIMUnstuckEval, AIMUnstuckExecute},
    {AI_MANEUVER_SLINGSHOT, AIMSlingshotManeuverEval, AIMSlingshotManeuverExecute},
};

namespace {

// Feet of road scanned for traffic. One value serves every car, and a change lasts until the next
// call of the setter.
f32 _AIM_fAvoidLookahead = 144.35696f;

} // namespace

// ---------------------------------------------------------------- records and lists

// A cleared record: no maneuver, free aim point, every byte of data zero.
void AIManeuverDataInit(AIManeuver_t* m) {
    std::memset(static_cast<void*>(m), 0, sizeof(*m));
    // Must follow the memset, which would otherwise overwrite it.
    m->eType = AI_MANEUVER_INVALID;
}

void AIManeuverStaticDataInit(AIManeuverStaticT* s) {
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
}

// Runs the executor of each car's claimed maneuver, rows in table order;
// the avoid row runs once over its whole list so every path is found
// before any car steers.
void AICarExecuteManeuverMulti(Car_t* (*lists)[13]) {
    for (s32 m = 0; m < AI_NUM_MANEUVERS; m++) {
        if (m == AI_MANEUVER_AVOID) {
            AIMAvoidManeuverExecuteMulti(lists[m]);
            continue;
        }
        // A list ends at its first null; a full one has no terminator, so the count is tested
        // before the entry is read.
        for (s32 k = 0; k < 13 && lists[m][k]; k++)
            AI_ManeuverTable[m].executor(lists[m][k]);
    }
}

void AICarExecuteManeuver(Car_t* car) {
    const AIManeuverE m = car->ai.maneuver.eType;
    // The range test keeps a type outside the table from being used as an index; such a car
    // executes nothing.
    if (m >= 0 && m < AI_NUM_MANEUVERS) AI_ManeuverTable[m].executor(car);
}

// ---------------------------------------------------------------- speed

void AIManeuverResetSpeedHandicap(Car_t* car) {
    car->ai.speed.uUpdateTick = TIMEGetGameTick();
    car->ai.speed.fHandicap = 0.0f;
}

// The difficulty's speed modifier; one step easier while the lead player
// leads the race (legend then gets 0, as veteran does).
f32 _AIManeuverCalcSkillSpeedMod() {
    s32 k = GameGetDifficultySetting();
    // The null test matters when there is neither a lead player nor a leader: two null pointers
    // would compare equal.
    const bool raised = AI_Globals.pLeadPlayerCar && AI_Globals.pLeadPlayerCar == CarLeader;
    switch (k) {
    case SKILLLEVEL_ROOKIE:
        return raised ? -5.0f : -8.0f;
    case SKILLLEVEL_VETERAN:
        return raised ? 0.0f : -5.0f;
    case SKILLLEVEL_LEGEND:
        return raised ? 0.0f : -3.0f;
    default:
        return 0.0f;
    }
}

// Rebuilds the car's speed terms. The order counts: the maneuver term needs the skill term, the
// damage term needs the four terms before it, and the draft term needs skill and setting. The
// draft term also carries over from the previous call, so the rate of calls affects how it fades.
void AIManeuverUpdateSpeed(Car_t* car) {
    AISpeedT& s = car->ai.speed;
    const s32 idx = AICarIndex(car);
    f32 t = RMOGetTimeSinceGreen();
    s.fOptimal = car->ai.pCurLine ? AILineGetOptimalSpeed(&car->ai.pCurLine->locId) : 0.0f;
    // Upgrades and catch-up count only on a fast line and outside the pace state; elsewhere the
    // line's own speed stands.
    if (AICarState(car) != AI_STATE_PACE && car->ai.pCurLine && AIMLineType(car) == PTK_AILINE_FAST)
        s.fOptimal = (s.fOptimal + s.fUpgrade) * g_AICatchup;
    if (AIRaceStage() == RS_STAGE_PREGREEN && TrackGetTrackType() == TRACKTYPE_SHORT &&
        RSGetRaceType() == RS_RACETYPE_RACE)
        s.fOptimal *= 1.5f;
    s.fSetting = _AIManeuverCalcSkillSpeedMod();
    s.fComp = AISCCalculate(car);
    // A driver speed of 1.0 is neutral: 0.9 at an optimal speed of 200 gives 200 * 0.05 * -0.1 =
    // -1.
    s.fSkill = s.fOptimal * 0.05f * (car->ai.driver.speed - 1.0f);
    const AIManeuverE m = car->ai.maneuver.eType;
    // While passing, the term cancels the skill term exactly, so driver skill does not alter the
    // speed of a pass.
    s.fManeuver = m == AI_MANEUVER_AVOID ? -7.5f : m == AI_MANEUVER_PASS ? -s.fSkill : 0.0f;
    if (TrackHasRestrictorPlates() || GameGetPitMode() != PIT_MODE_NORMAL) {
        s.fTireWear = 0.0f;
    } else {
        // Wear reaches its full effect at a damage of 0.5.
        const f32 w = std::fmin(1.0f, AIPDCalculateTireDamage(car, 0) / 0.5f);
        // Light wear costs nothing, as the outer fmin removes the positive part: damage 0.15 gives
        // 0, 0.25 gives -0.88, and 0.5 or more gives about -3.23.
        s.fTireWear = std::fmin(0.0f, 1.4666667f - 4.6933336f * w);
    }
    s.fDamage = car->ai.Teleported.bRacingForPoints
                    ? -0.1f * (s.fOptimal + s.fSetting + s.fSkill + s.fManeuver + s.fTireWear)
                    : 0.0f;
    // Only cars with playerId -1 get the draft term.
    if (car->db.playerId == -1 && (car->ai.draft.bFromAhead || car->ai.draft.bFromBehind)) {
        f32 k = car->pPhysics ? car->pPhysics->fDraftLevel : 0.0f;
        // Doubled before the clamp, so a car drafted from behind has the full effect from a level
        // of 0.5.
        if (car->ai.draft.bFromBehind) k *= 2.0f;
        k = std::fmin(1.0f, std::fmax(0.0f, k));
        // Drafting gives back what skill and setting take away: with skill -1, setting -5 and k =
        // 0.8 the term is +4.8, and k = 1 cancels both.
        s.fDraft = -k * (s.fSkill + s.fSetting);
    } else {
        // Out of the draft the bonus fades by 0.5 a call down to 0 instead of dropping at once.
        s.fDraft = std::fmax(0.0f, s.fDraft - 0.5f);
    }
    // Raising t to 5 skips the grace period below, so the handicaps apply at once.
    if (flowManager.IsGroupStarted(8)) t = 5.0f;
    if (AI_Globals.bSpeedModifierOverride) {
        // The override leaves out every handicap but keeps the draft term.
        s.fModified = s.fOptimal + s.fDraft + AI_Globals.fOptimalSpeedOffset;
    } else if (t < 5.0f) {
        // In the first five seconds after green the cars run at plain optimal speed; fHandicap
        // keeps its earlier value.
        s.fModified = s.fOptimal;
    } else {
        s.fHandicap = s.fSetting + s.fComp + s.fSkill + s.fManeuver + s.fTireWear + s.fDamage;
        s.fModified = s.fOptimal + s.fHandicap + s.fDraft;
    }
    (void)idx;
    s.uUpdateTick = TIMEGetGameTick();
}

void AIMRacingSpeedSelection(Car_t* car) {
    // The terms must be refreshed first, as the selection reads fOptimal and fModified.
    AIManeuverUpdateSpeed(car);
    AIMSelectRacingTargetSpeed(car);
}

// The racing target speed from the speed terms already updated.
void AIMSelectRacingTargetSpeed(Car_t* car) {
    const RSRaceTypeE type = RSGetRaceType();
    AICar_t& ai = car->ai;
    if (type != RS_RACETYPE_PRACTICE && type != RS_RACETYPE_QUELLMOOR && RSRaceTypeIsRaceWeekend())
        ai.targetSpeed = ai.speed.fOptimal;
    else
        ai.targetSpeed = ai.speed.fModified;
    // In the pits the stored cap is left as it was.
    if (!RMOGetCarIsInPits(AICarIndex(car)))
        ai.maxRacingSpeedToAvoidBackending = AIMMaxRacingSpeedToAvoid(car);
    // The optimal speed is a ceiling, so a positive compensation can only offset the negative
    // terms: with fOptimal 250 and fModified 290 the target is 250.
    ai.targetSpeed = std::fmin(std::fmin(ai.targetSpeed, ai.speed.fOptimal), kAIMMaxSpeed);
}

void AIMSetMaxRacingSpeedToAvoidLookahead(f32 feet) {
    _AIM_fAvoidLookahead = feet;
}

// The speed at which pCar stays behind pCarAhead, fDist feet of free road
// between them and closing at fSpeedDiff.
f32 AIMMaxSpeedToAvoidCar(const Car_t* pCar, const Car_t* pCarAhead, f32 fDist, f32 fSpeedDiff) {
    const AICarStateE s = AICarState(pCar);
    const bool pits = s == AI_STATE_PIT_DRIVING || s == AI_STATE_QC_PITTING;
    // The gap to keep depends on the state: widest in the pits, narrowest behind the pace car.
    f32 safe = 6.56168f;
    if (s == AI_STATE_PACE) safe = 3.28084f;
    if (pits) safe = 13.12336f;
    const f32 ahead = pCarAhead->pPhysics->forwardSpeed;
    // Already too close: run slower than the car ahead so that the gap opens again.
    if (fDist < safe) return ahead - (pits ? 8.0f : 4.0f);
    // The room needed grows with the square of the closing speed: closing at 10 needs 25 feet
    // beyond the safe gap, so from about 31.6 feet the car matches the one ahead.
    if (fDist - safe <= 0.25f * fSpeedDiff * fSpeedDiff) return ahead;
    return kAIMMaxSpeed;
}

// Whether the car ahead, beside on another fast line, is about to merge
// onto pCar's path through a curve's entry or exit.
u8 _AIMWillCarAheadMerge(const Car_t* pCar, const Car_t* pCarAhead) {
    const AILine_t* me = pCar->ai.pCurLine;
    const AILine_t* it = pCarAhead->ai.pCurLine;
    if (!me || !it || AIMLineType(pCar) != PTK_AILINE_FAST || AIMLineType(pCarAhead) != PTK_AILINE_FAST)
        return 0;
    const s32 L = s32(AIMLineIndex(pCar)), M = s32(AIMLineIndex(pCarAhead));
    // On the same line the paths already coincide.
    if (L == M) return 1;
    PtkTrackSectionInfo_t info{};
    RMOGetCarTrackSectionInfo(AICarIndex(pCar), &info);
    const f32 a = me->inOut, b = it->inOut;
    enum { W1 = 0, I2 = 1, O2 = 2, I3 = 3, M3 = 4, O3 = 5 };
    const PtkTrackSectionE sec = info.currentSection;
    // Entering a left curve and leaving a right one share one set of rules; the block below covers
    // the opposite pair with its own. The comparison of the two in-out offsets then decides.
    if (sec == PTK_TRACK_SECTION_ENTER_CURVE_LEFT || sec == PTK_TRACK_SECTION_EXIT_CURVE_RIGHT) {
        if (L == I3 && Is(M, {W1, I2})) return a < b;
        if (L == M3 && Is(M, {W1, O2})) return a < b;
        if (L == I2 && M == W1) return a < b;
        if (L == I2 && M == I3) return a > b;
        if (L == O2 && M == M3) return a > b;
        if (L == W1 && Is(M, {I2, I3, M3})) return a > b;
        return 0;
    }
    if (sec == PTK_TRACK_SECTION_EXIT_CURVE_LEFT || sec == PTK_TRACK_SECTION_ENTER_CURVE_RIGHT) {
        if (L == O3 && Is(M, {W1, O2})) return a > b;
        if (L == M3 && Is(M, {W1, I2})) return a > b;
        if (L == I2 && M == M3) return a < b;
        if (L == O2 && M == W1) return a > b;
        if (L == O2 && M == O3) return a < b;
        if (L == W1 && Is(M, {O2, M3, O3})) return a < b;
        return 0;
    }
    // In all other sections only cars on the same line count as merging.
    return 0;
}

// The highest speed at which the car does not run into the traffic ahead
// within the look-ahead; never below 7.5.
f32 AIMMaxRacingSpeedToAvoid(const Car_t* car) {
    return _AIMMaxRacingSpeedToAvoid(car, nullptr);
}

// The traffic cap; pOnBumper tells whether it comes from a car ahead closer
// than the safe gap (the cap below that car's speed), all but touching it.
f32 _AIMMaxRacingSpeedToAvoid(const Car_t* car, bool* pOnBumper) {
    f32 max = kAIMMaxSpeed;
    bool onBumper = false;
    auto take = [&](const Car_t* a, f32 gap, f32 diff) {
        const f32 v = AIMMaxSpeedToAvoidCar(car, a, gap, diff);
        // The lowest cap wins, and onBumper is rewritten along with it, so the flag describes the
        // car that set the final cap. On equal caps the earlier car keeps its place.
        if (v < max) {
            max = v;
            onBumper = v < a->pPhysics->forwardSpeed;
        }
    };
    const s32 me = AICarIndex(car);
    const f32 lapFeet = 5280.0f * TrackGetTrackLength();
    const bool inPits = RMOGetCarIsInPits(me);
    const s32 n = GameGetNumCars();
    Car_t* a = RMOTrafficGetCarAhead(me);
    // The walk ends when it comes back to this car, and the step count bounds it even if it never
    // does.
    for (s32 step = 0; a && a != car && step < n; step++, a = RMOTrafficGetCarAhead(AICarIndex(a))) {
        const s32 ai = AICarIndex(a);
        if (a->pInfo && a->pInfo->carType == CARTYPE_PACE) continue;
        if (!_RMO_pCars[ai].bIsActive) continue;
        // Cars in the pits and cars on the track do not hold each other up.
        if (bool(RMOGetCarIsInPits(ai)) != inPits) continue;
        // The relative distance is a fraction of a lap: 0.01 on a 1.5 mile track is 79.2 feet.
        const f32 dist = RMOTrafficGetRelativeDist(u8(me), u8(ai)) * lapFeet;
        // Leaving the loop instead of skipping relies on the walk going from near to far.
        if (dist > _AIM_fAvoidLookahead || dist <= 0.0f) break;
        const f32 gap = dist - 13.12336f;
        const f32 diff = RMOGetCarTrackSpeed(me) - RMOGetCarTrackSpeed(ai);
        // A car that is pulling away matters only while the gap is still small.
        if (gap > 6.56168f && diff < 0.0f) continue;
        // Cars count as overlapping with up to a foot between their sides, except the target of a
        // pass, where the foot would slow the car as it draws alongside.
        const f32 margin =
            car->ai.maneuver.eType == AI_MANEUVER_PASS && car->ai.maneuver.data.pass.pTarget == a ? 0.0f
                                                                                                  : 1.0f;
        // Two side-to-side ranges overlap unless one lies wholly beyond the other.
        const bool overlap = !(RMOGetCarInExtent(me) > RMOGetCarOutExtent(ai) + margin) &&
                             !(RMOGetCarInExtent(ai) > RMOGetCarOutExtent(me) + margin);
        if (overlap) {
            take(a, gap, diff);
        } else if (car->ai.maneuver.eType != AI_MANEUVER_AVOID && !AIIsPlayerControlState(AICarState(a)) &&
                   a->ai.pCurLine && std::fabs(a->ai.pCurLine->inOut) < 6.56168f &&
                   _AIMWillCarAheadMerge(car, a)) {
            take(a, gap, diff);
        }
    }
    if (pOnBumper) *pOnBumper = onBumper;
    // The floor applies only to the returned speed; the bumper flag was settled against the cap
    // before it.
    return std::fmax(max, 7.5f);
}

// ---------------------------------------------------------------- geometry

// Whether an edge of the box face through corners 1, 3, 7, 5 crosses the
// plane; bTwoEdges tests only (7, 3) and (1, 5).
u8 AIManeuverDoesBBoxBreakPlane(const Car_t* pCar, const Vec4_t* pPlane, u8 bTwoEdges) {
    static const s32 kEdges[4][2] = {{5, 7}, {3, 1}, {7, 3}, {1, 5}};
    const Vec4_t* c = pCar->pPhysBB->oobbWorld;
    const auto side = [pPlane](const Vec4_t& p) {
        return pPlane->vx * p.vx + pPlane->vy * p.vy + pPlane->vz * p.vz + pPlane->vw;
    };
    for (s32 e = bTwoEdges ? 2 : 0; e < 4; e++) {
        const f32 a = side(c[kEdges[e][0]]), b = side(c[kEdges[e][1]]);
        // The two ends must lie strictly on opposite sides; a corner exactly on the plane does not
        // count as a crossing.
        if ((a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f)) return 1;
    }
    return 0;
}

// 0 when pOtherCar is clear of pThisCar's lane, 1 when it blocks it ahead,
// 2 behind.
u8 AIManeuverIsCarBlocked(const Car_t* pThisCar, const Car_t* pOtherCar) {
    const PhysObj_t* o = pThisCar->pPhysObj;
    const Vec4_t& n = o->LateralDirCopy;
    const Vec4_t& p = o->ObjPositionCopy;
    const f32 np = n.vx * p.vx + n.vy * p.vy + n.vz * p.vz;
    // Two planes parallel to the car's side, 3.28084 feet to either side of its centre position,
    // mark the lane.
    const Vec4_t a = {n.vx, n.vy, n.vz, -np + 3.28084f};
    const Vec4_t b = {n.vx, n.vy, n.vz, -np - 3.28084f};
    if (!AIManeuverDoesBBoxBreakPlane(pOtherCar, &a, 0) && !AIManeuverDoesBBoxBreakPlane(pOtherCar, &b, 0))
        return 0;
    const Vec4_t& f = o->ForwardDirCopy;
    const Vec4_t& q = pOtherCar->pPhysObj->ObjPositionCopy;
    // The sign of the offset along the forward direction separates ahead from behind; exactly
    // level counts as behind.
    return f.vx * (q.vx - p.vx) + f.vy * (q.vy - p.vy) + f.vz * (q.vz - p.vz) > 0.0f ? 1 : 2;
}

// ---------------------------------------------------------------- lateral offset

// Advances the car's random lateral offset: lined up behind the team-mate
// in its zone, now and then a fresh random spot, drifting at 15 ft/s.
void AIManeuverComputeRandomLineOffset(Car_t* car) {
    const f32 dt = AISecondsBetweenUpdates();
    AIRandLineOffsetT& r = car->ai.randLineOffset;
    const Car_t* mate = TeamManager::GetInstance()->GetTeammate(car);
    ZoneManager* zones = ZoneManager::GetInstance();
    // Having the team-mate in its own zone keeps this car from picking a new random spot, so the
    // one lining up behind has a steady target.
    const bool mateInMyZone = mate && zones && zones->IsCarAInCarBZone(mate, car);
    const bool meInMateZone = mate && zones && zones->IsCarAInCarBZone(car, mate);
    f32 wanted;
    // Following the team-mate takes precedence over a random spot. The chance of a new spot scales
    // with dt, which averages about one in ten seconds however often this runs.
    if (meInMateZone && mate->ai.pCurLine)
        wanted = mate->ai.pCurLine->inOut;
    else if (PosRandF() < 0.1f * dt && !mateInMyZone && !(car->carStatusFlags & CAR_STATUS_BOOSTING))
        wanted = RangeRandF(-47.5f, 47.5f);
    else
        wanted = r.fBase;
    const s32 idx = AICarIndex(car);
    const f32 inner = RMOGetCarInnerCurbInOut(idx), outer = RMOGetCarOuterCurbInOut(idx);
    const f32 delta = wanted - r.fBase;
    // The base keeps 3.28084 feet from both curbs.
    r.fBase = wanted < inner + 3.28084f ? inner + 3.28084f : std::fmin(wanted, outer - 3.28084f);
    f32 goal;
    // With the inner curb close the goal stays at or outside the line, and with the outer curb
    // close at or inside it.
    if (inner > -13.12336f)
        goal = std::fmax(wanted, 0.0f);
    else if (outer < 13.12336f)
        goal = std::fmin(wanted, 0.0f);
    else
        goal = r.fBase + delta;
    const f32 step = 15.0f * dt;
    // The offset moves at most one step per call and stops at the goal: with dt = 0.1 that is 1.5
    // feet.
    r.fCurrent = std::fmax(r.fCurrent - step, std::fmin(goal, r.fCurrent + step));
}

// A wanted lateral position eased from the car's line and kept inside the
// AI curbs a tick ahead; used by the table-only maneuvers.
f32 AIMSmoothOptimumInOut(const Car_t* car, f32 fDesiredInOut) {
    const AILine_t* line = car->ai.pCurLine;
    // Easing applies only on a fast line under normal control; otherwise the wanted position is
    // returned unchanged.
    if (!line || AIMLineType(car) != PTK_AILINE_FAST || car->ai.bRegainingControl) return fDesiredInOut;
    const s32 idx = AICarIndex(car);
    // A car within a foot of the curb that wants to move away from it gets its position at once,
    // as easing would keep it there longer. The next test does the same for the outer curb.
    if (RMOGetCarInExtent(idx) < RMOGetCarInnerCurbInOut(idx) + 1.0f && line->inOut < fDesiredInOut)
        return fDesiredInOut;
    if (RMOGetCarOutExtent(idx) > RMOGetCarOuterCurbInOut(idx) - 1.0f && line->inOut > fDesiredInOut)
        return fDesiredInOut;
    const f32 lim = AIGetTargetInOutDeltaLimit();
    // One hundredth of the difference is taken per call, within the limit: from 10 toward 0 the
    // step is 0.1, giving 9.9.
    const f32 step = std::fmax(-lim, std::fmin(lim, 0.01f * (line->inOut - fDesiredInOut)));
    f32 v = line->inOut - step;
    const f32 speed = car->pPhysics ? car->pPhysics->forwardSpeed : 0.0f;
    LineLocId_t ahead{};
    f32 clamped = 0.0f;
    // The curbs are read where the car will be after slightly more than one tick, so the clamp
    // fits the road it is about to reach.
    LineTravel(&line->locId, speed * 1.0833334f / GAMETICKS_PER_SECOND_FLOAT, &ahead, &clamped);
    const f32 lo =
        PtkGetInsideAICurbInOutRelativeToLine(ahead.segId.lineId.eLineType, ahead.segId.lineId.uLineIndex,
                                              ahead.segId.uSegIndex, ahead.fT) +
        3.28084f;
    const f32 hi =
        PtkGetOutsideAICurbInOutRelativeToLine(ahead.segId.lineId.eLineType, ahead.segId.lineId.uLineIndex,
                                               ahead.segId.uSegIndex, ahead.fT) -
        3.28084f;
    if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
    return v;
}

// Whether the car should leave its line to make room for flankers that
// arrived since the maneuver was chosen.
u8 AIMNeedToMakeRoom(const Car_t* car, AIManeuverE eManeuver) {
    const AIManeuver_t& last = car->ai.lastManeuver;
    const s32 idx = AICarIndex(car);
    u32 recIn = 0, recOut = 0;
    switch (eManeuver) {
    case AI_MANEUVER_DRIVE:
        recIn = last.data.drive.uNumInsideFlankers;
        recOut = last.data.drive.uNumOutsideFlankers;
        break;
    // All three maneuvers are read through data.block, so their records must keep the flanker
    // counts in the same place.
    case AI_MANEUVER_BLOCK:
    case AI_MANEUVER_SHAREDRAFT:
    case AI_MANEUVER_FOLLOW:
        recIn = last.data.block.uNumInsideFlankers;
        recOut = last.data.block.uNumOutsideFlankers;
        break;
    default:
        break;
    }
    // Off the fast lines -1 matches no index below, so any new flanker calls for room.
    const s32 li = AIMLineType(car) == PTK_AILINE_FAST ? s32(AIMLineIndex(car)) : -1;
    u8 answer;
    if (last.eType == eManeuver) {
        const u32 nIn = RMOTrafficGetNumInsideFlankers(idx), nOut = RMOTrafficGetNumOutsideFlankers(idx);
        // New inside flankers are judged first, and the outside count matters only when there are
        // none. A single one needs no room if the car's line already leaves space on that side.
        if (nIn > recIn)
            answer = !(nIn == 1 && Is(li, {AIL_FASTLINEINDEX_OUTSIDE_2WIDE, AIL_FASTLINEINDEX_MIDDLE_3WIDE,
                                           AIL_FASTLINEINDEX_OUTSIDE_3WIDE}));
        else if (nOut <= recOut)
            answer = 0;
        else
            answer = !(nOut == 1 && Is(li, {AIL_FASTLINEINDEX_INSIDE_2WIDE, AIL_FASTLINEINDEX_INSIDE_3WIDE,
                                            AIL_FASTLINEINDEX_MIDDLE_3WIDE}));
    } else {
        // The counts belong to another maneuver here, so the previous type decides: after these
        // four the car stays put, after others it makes room.
        answer = !Is(last.eType,
                     {AI_MANEUVER_PASS, AI_MANEUVER_BLOCK, AI_MANEUVER_SHAREDRAFT, AI_MANEUVER_FOLLOW});
    }
    // This overrides the result above: a car regaining control with steady yaw but still over
    // 3.28084 feet off its line always gets 1.
    if (AICarYawIsStable(car) && car->ai.bRegainingControl && car->ai.pCurLine &&
        std::fabs(car->ai.pCurLine->inOut) > 3.28084f)
        answer = 1;
    return answer;
}

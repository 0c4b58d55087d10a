// The table-only maneuvers that go past or into another car: pass (round
// the car just ahead on the side the rules leave open), move aside (let a
// faster car by), quarter panel (nudge a flank car's rear corner) and rear
// end (tap the car drafted). No state asks them, so no car ever holds one.
#include <cmath>

#include "ai/AIRespect.h"
#include "ai/aidriver.h"
#include "ai/aiprivate.h"
#include "ai/maneuver/aimprivate.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "interface/RespectPortrait.h"
#include "race/racestate.h"
#include "track/ptrack.h"

namespace {

bool IsPaceCar(const Car_t* car) {
    return car->pInfo && car->pInfo->carType == CARTYPE_PACE;
}

// True while the racing state still holds the car on its line. The state is tested first because
// the hold time belongs to the racing state's data. AIMDriveCalcTargetInOut pins the target to 0
// under the same condition, so a pass begun now could not move sideways.
bool StartHold(const Car_t* car) {
    return AICarState(car) == AI_STATE_RACING &&
           car->ai.stateData.data.race.uTimeOkToLeaveLine > TIMEGetTimeLast();
}

} // namespace

// ---------------------------------------------------------------- pass

// Whether other, ahead of the car, is one to pass; a car beyond the window
// ends the search.
u8 _AIMPIsValidTarget(const Car_t* car, const Car_t* other, u8 bSecond, u8* bKeepLooking) {
    *bKeepLooking = 1;
    const s32 me = AICarIndex(car), o = AICarIndex(other);
    // A car on the other side of the pit boundary is skipped, not a stop: bKeepLooking is still 1
    // here, so the search goes on to the car beyond it.
    if (IsPaceCar(other) || RMOGetCarIsInPits(me) != RMOGetCarIsInPits(o)) return 0;
    const AIManeuver_t& last = car->ai.lastManeuver;
    const bool again = last.eType == AI_MANEUVER_PASS && last.data.pass.pTarget == other;
    // The window is wider for the car already being passed, so a pass does not flicker on and off
    // at its edge. A car 30 feet ahead is too far for a fresh pass (26.24672) but keeps a running
    // one alive (39.37008).
    const f32 window = again ? (bSecond ? 65.6168f : 39.37008f) : (bSecond ? 62.33596f : 26.24672f);
    const f32 d = AIMFeetAhead(other, car);
    if (d <= 0.0f || d > window) {
        *bKeepLooking = 0;
        return 0;
    }
    // An AI car pulling away that has more in hand is not worth chasing.
    if (!AIIsLocalHuman(other) && RMOGetCarTrackSpeed(o) - RMOGetCarTrackSpeed(me) > 0.6f &&
        other->ai.speed.fOptimal - other->ai.speed.fModified <
            car->ai.speed.fOptimal - car->ai.speed.fModified)
        return 0;
    // A car already alongside is no target, yet the search may continue past it.
    return !RMOTrafficIsCarOnFlank(me, o);
}

namespace {

// Bit 1 closes the inside, bit 2 the outside, 3 both, matching the masks AIMElbowRoomRefuses and
// AIMFlankerSpeedRefuses return. Sides are only ever closed, so no later rule can reopen what an
// earlier one shut.
void Refuse(AIMPPermit_t* p, u8 shut) {
    if (shut & 1) p->bInside = 0;
    if (shut & 2) p->bOutside = 0;
}

void PassRegainingControl(const Car_t* car, const Car_t*, AIMPPermit_t* p) {
    if (car->ai.bRegainingControl && !AIIsLocalHuman(car)) Refuse(p, 3);
}
// Closes both sides until the car's AI lap count is above 1, during the start hold, and for the
// whole lap in which its last caution fell.
void PassStartRestart(const Car_t* car, const Car_t*, AIMPPermit_t* p) {
    const s32 i = AICarIndex(car);
    if (RMOGetCarAILap(i) <= 1.0f || StartHold(car) || RMOGetLapNum(i) == RMOGetCarLastCautionLap(i))
        Refuse(p, 3);
}
void PassLocation(const Car_t* car, const Car_t* t, AIMPPermit_t* p) {
    if (!AIMLocationRule(car, t)) Refuse(p, 3);
}
// Never cross the target's path: a car already outside it passes outside.
void PassAntiScissoring(const Car_t* car, const Car_t* t, AIMPPermit_t* p) {
    // In-outs grow toward the outside. With the target spanning -3 to 3, a car at 4 loses the
    // inside and a car at -4 the outside, while a car at 1, directly behind, keeps both.
    const f32 c = AIMCurInOut(car);
    if (c >= RMOGetCarOutExtent(AICarIndex(t)))
        Refuse(p, 1);
    else if (c <= RMOGetCarInExtent(AICarIndex(t)))
        Refuse(p, 2);
}
// A fresh pass waits for the driver's decision time.
void PassStartPass(const Car_t* car, const Car_t* t, AIMPPermit_t* p) {
    const AIManeuver_t& last = car->ai.lastManeuver;
    // A running pass must be exempt: AIMPassManeuverExecute stamps fLastDecisionTime each time it
    // runs, so the wait below would otherwise cancel the pass on its next evaluation.
    if (last.eType == AI_MANEUVER_PASS && last.data.pass.pTarget == t) return;
    // Aggressiveness 1 waits 4 seconds and aggressiveness 0 waits 8, each scaled by
    // fPassingModifier. The time counts from the last update on which a pass was executed, not
    // from when it began.
    const f32 wait = 4.0f * (2.0f - car->ai.driver.aggressiveness) * AI_Globals.fPassingModifier;
    if (AIGameSeconds() < car->ai.staticManeuver.pass.fLastDecisionTime + wait) Refuse(p, 3);
}
// Room for the car between the target and its curb, more for a timid driver.
void PassTargetToCurb(const Car_t* car, const Car_t* t, AIMPPermit_t* p) {
    // Aggressiveness is clamped to 0.5 to 1, which keeps w between 1.64042 and 3.28084. The gap
    // needed is then 9.84252 feet at 0.5 and 13.12336 feet at 1.
    const f32 a = std::fmin(std::fmax(car->ai.driver.aggressiveness, 0.5f), 1.0f);
    const f32 w = 1.64042f + 1.64042f * (a - 0.5f) / 0.5f;
    const f32 need = 2.0f * w + 6.56168f;
    const s32 ti = AICarIndex(t);
    if (RMOGetCarInExtent(ti) - RMOGetCarInnerCurbInOut(ti) < need) Refuse(p, 1);
    if (RMOGetCarOuterCurbInOut(ti) - RMOGetCarOutExtent(ti) < need) Refuse(p, 2);
}
void PassElbowRoom(const Car_t* car, const Car_t* t, AIMPPermit_t* p) {
    Refuse(p, AIMElbowRoomRefuses(car, t));
}
void PassFlankerSpeed(const Car_t*, const Car_t* t, AIMPPermit_t* p) {
    Refuse(p, AIMFlankerSpeedRefuses(t));
}

} // namespace

// The order decides which index AIMPassRules reports and which rules are skipped once both sides
// are shut. The loop there runs to a literal 8, so it has to change together with this table.
const AIMPassRule _AIMP_aRules[8] = {PassRegainingControl, PassStartRestart, PassLocation,
                                     PassAntiScissoring,   PassStartPass,    PassTargetToCurb,
                                     PassElbowRoom,        PassFlankerSpeed};

// Returns the index of the rule that closed the last open side, or -1 when a side remains. If rule
// 3 shuts the inside and rule 5 the outside, the result is 5. The permit may arrive with a side
// already closed, which is how the caller forces a side.
s32 AIMPassRules(const Car_t* car, const Car_t* target, AIMPPermit_t* permit) {
    for (s32 k = 0; k < 8; k++) {
        _AIMP_aRules[k](car, target, permit);
        if (!permit->bInside && !permit->bOutside) return k;
    }
    return -1;
}

// The first valid car ahead, or the car that one is passing when both are
// AI cars, taken on the same side.
u8 AIMPassManeuverEval(Car_t* car, AIManeuver_t* m) {
    const s32 me = AICarIndex(car);
    if (RMOGetCarIsInPits(me)) return 0;
    Car_t* target = nullptr;
    u8 keep = 1;
    Car_t* c = car;
    // Each step moves to the car ahead of the one just examined. The walk ends at the first valid
    // target, at a car outside the window, on coming back round to this car, or after as many
    // steps as there are cars.
    for (s32 step = 0; step < GameGetNumCars() && keep; step++) {
        c = RMOTrafficGetCarAhead(AICarIndex(c));
        if (!c || c == car) break;
        if (_AIMPIsValidTarget(car, c, 0, &keep)) target = c;
        if (target) break;
    }
    if (!target) return 0;
    AIMPPermit_t permit = {1, 1};
    // When the car ahead is itself passing someone who is not passing, both are taken in one move.
    // The second car gets the longer window (62.33596 feet fresh), and the side the first car is
    // not using is closed before the rules run, so they judge only the shared side.
    if (!AIIsPlayerId(target) && target->ai.maneuver.eType == AI_MANEUVER_PASS) {
        Car_t* second = target->ai.maneuver.data.pass.pTarget;
        u8 dummy = 1;
        if (second && second != car && !AIIsPlayerId(second) &&
            second->ai.maneuver.eType != AI_MANEUVER_PASS && _AIMPIsValidTarget(car, second, 1, &dummy)) {
            if (target->ai.maneuver.data.pass.side == 1)
                permit.bOutside = 0;
            else
                permit.bInside = 0;
            target = second;
        }
    }
    if (AIMPassRules(car, target, &permit) >= 0) return 0;
    const bool outsideFirst = TrackIsClockwise();
    // AIMPassRules returned -1, so at least one side is open and the fallback is always a
    // permitted one. With both open, a clockwise track takes the outside and any other the inside.
    const u32 side = outsideFirst ? (permit.bOutside ? 2 : 1) : (permit.bInside ? 1 : 2);
    const s32 ti = AICarIndex(target);
    m->eType = AI_MANEUVER_PASS;
    m->data.pass.pTarget = target;
    m->data.pass.side = side;
    // The target's edge on the passing side, from which the executor measures its clearance.
    m->data.pass.fMaxExtent = side == 1 ? RMOGetCarInExtent(ti) : RMOGetCarOutExtent(ti);
    return 1;
}

// On the single fast line, 15 feet beyond the target's extent on the
// passing side, never back across the line.
void AIMPassManeuverExecute(Car_t* car) {
    const AIMPassData_t& d = car->ai.maneuver.data.pass;
    AILineSetCarOnLine(car, PTK_AILINE_FAST, AIL_FASTLINEINDEX_1WIDE);
    const AILine_t* l = car->ai.pCurLine;
    // The fast line's own in-out at the car's place on the track. Subtracting it below turns a
    // position across the track into an offset from that line; without a current line it counts as
    // 0.
    const f32 r =
        l ? PtkGetLineInOut(PTK_AILINE_FAST, AIL_FASTLINEINDEX_1WIDE, l->locId.segId.uSegIndex, l->locId.fT)
          : 0.0f;
    f32 w;
    // With an extent of 5 and r of 8, an outside pass asks for 5 + 15 - 8 = 12 before smoothing.
    // With an extent of -10 it asks for -3, and the limit at 0 keeps the car on the line instead
    // of letting it drift to the inside.
    if (d.side == 2)
        w = std::fmax(AIMSmoothOptimumInOut(car, d.fMaxExtent + 15.0f - r), 0.0f);
    else
        w = std::fmin(AIMSmoothOptimumInOut(car, d.fMaxExtent - 15.0f - r), 0.0f);
    AIMDriveCalcTargetInOut(car, w);
    AICarCalcAimPoint(car);
    // Restamped on every update of the pass, so PassStartPass makes the next fresh pass wait from
    // the end of this one.
    car->ai.staticManeuver.pass.fLastDecisionTime = AIGameSeconds();
}

// ---------------------------------------------------------------- move aside

// Whether the car lets pPotentialPasser by.
u8 _AIMMAShouldAllowPass(Car_t* pCar, Car_t* pPotentialPasser, unsigned char bIsTeammateRequest) {
    Car_t* other = pPotentialPasser;
    const s32 me = AICarIndex(pCar), o = AICarIndex(other);
    if (!RMOGetCarIsOnRoad(o) || !_RMO_pCars[o].bIsActive) return 0;
    if (AIIsPlayerId(other)) {
        // A player is let by only with a rating of 95 or more, or when a team-mate request asks
        // for it. AI cars skip this test.
        if (!(AIRPGetRating(pCar, other) >= 95 || bIsTeammateRequest)) return 0;
        if (other->db.owner == CAR_OWNER_LOCAL) RespectPortraitRegisterMoveAside(other, pCar);
    }
    // Both sides measured at the other car's track speed: the car's line
    // speed well above the other's refuses.
    const f32 a = pCar->ai.speed.fOptimal - RMOGetCarTrackSpeed(o);
    const f32 b = other->ai.speed.fOptimal - RMOGetCarTrackSpeed(o);
    if (b + 7.3333335f < a) return 0;
    // Position 0 is the leader, so a lower number means the passer is ahead in the race even
    // though it is behind on the track, as when it is lapping this car.
    if (RMOGetRacePosition(o) < RMOGetRacePosition(me)) return 1;
    if (!AIIsPlayerId(other) && other->ai.driver.speed - pCar->ai.driver.speed >= 0.2f) return 1;
    return bIsTeammateRequest;
}

u8 AIMMoveAsideManeuverDecision(Car_t* pCar, AIManeuver_t* pManeuver, unsigned char bIsTeammateRequest) {
    Car_t* car = pCar;
    const s32 me = AICarIndex(car);
    if (AIMFirstFailingRule(_AIMMA_aBasicRules, 7, car) >= 0) return 0;
    // Fills in the maneuver and returns 1, so every accepting path below sets the type and the
    // passer together.
    const auto allow = [pManeuver](Car_t* passer) {
        pManeuver->eType = AI_MANEUVER_MOVE_ASIDE;
        pManeuver->data.moveAside.pCarAllowedPass = passer;
        return u8(1);
    };
    // A car with AIBDIsActive true and a neighbour on the racing side (outside when clockwise)
    // moves over for no particular passer. It records itself as the passer, and the p != car test
    // below keeps that from being taken for a real one on the next evaluation.
    const bool cw = TrackIsClockwise();
    if (AIBDIsActive(car) && (cw ? RMOTrafficGetOutsideFlank(me) : RMOTrafficGetInsideFlank(me)))
        return allow(car);
    const AIManeuver_t& last = car->ai.lastManeuver;
    Car_t* p = last.eType == AI_MANEUVER_MOVE_ASIDE ? last.data.moveAside.pCarAllowedPass : nullptr;
    if (p && p != car) {
        // A passer already alongside keeps its permission without being judged again, so the car
        // does not change its mind halfway through the pass.
        if (RMOTrafficIsCarOnFlank(me, AICarIndex(p))) return allow(p);
        if (AIMFeetAhead(car, p) > 65.6168f && _AIMMAShouldAllowPass(car, p, bIsTeammateRequest))
            return allow(p);
    }
    Car_t* b = car;
    // Walks back car by car. One that is refused is stepped over and the next is tried, but the
    // first one more than 52.49344 feet behind, or measured as ahead, ends the decision with no.
    for (s32 step = 0; step < GameGetNumCars(); step++) {
        b = RMOTrafficGetCarBehind(AICarIndex(b));
        if (!b || b == car) break;
        const f32 d = AIMFeetAhead(car, b);
        if (d > 52.49344f || d < 0.0f) return 0;
        if (_AIMMAShouldAllowPass(car, b, bIsTeammateRequest)) return allow(b);
    }
    return 0;
}

// Evaluated without a team-mate request, so players must meet the rating test.
u8 AIMMoveAsideManeuverEval(Car_t* car, AIManeuver_t* m) {
    return AIMMoveAsideManeuverDecision(car, m, 0);
}

// Onto the fast line away from the racing side and drive on it.
void AIMMoveAsideManeuverExecute(Car_t* car) {
    const bool three = AI_Globals.uWidth >= 3;
    const u32 line = TrackIsClockwise()
                         ? (three ? AIL_FASTLINEINDEX_INSIDE_3WIDE : AIL_FASTLINEINDEX_INSIDE_2WIDE)
                         : (three ? AIL_FASTLINEINDEX_OUTSIDE_3WIDE : AIL_FASTLINEINDEX_OUTSIDE_2WIDE);
    // Not every track need have this many fast lines. If the index does not exist the car keeps
    // its present line and is only steered by the offset below.
    if (line < PtkGetNumLines(PTK_AILINE_FAST)) AILineSetCarOnLine(car, PTK_AILINE_FAST, line);
    // Has to come first, since it updates the fCurrent that the next step smooths toward.
    AIManeuverComputeRandomLineOffset(car);
    AIMDriveCalcTargetInOut(car, AIMSmoothOptimumInOut(car, car->ai.randLineOffset.fCurrent));
    AICarCalcAimPoint(car);
}

// ---------------------------------------------------------------- quarter panel and rear end

namespace {

// Whether the car's last maneuver was M. Several rules below use it to apply only to a fresh hit
// and let one in progress carry on.
template <AIManeuverE M> bool Continuing(const Car_t* car) {
    return car->ai.lastManeuver.eType == M;
}

// The lateral gap between the two cars' facing sides.
f32 SideGap(const Car_t* car, const Car_t* t) {
    // A car spanning -3 to 3 beside a target spanning 7 to 13 gives 7 - 3 = 4. Cars that overlap
    // sideways give a negative gap, which passes the upper limits in the distance rules.
    const s32 i = AICarIndex(car), ti = AICarIndex(t);
    return AIMCurInOut(car) < AIMCurInOut(t) ? RMOGetCarInExtent(ti) - RMOGetCarOutExtent(i)
                                             : RMOGetCarInExtent(i) - RMOGetCarOutExtent(ti);
}

// One quarter panel hit per player. PaybackEval raises the count before it runs the rules, so this
// rule also ends the maneuver on the very evaluation that records the hit. Cars numbered 4 and up
// have no counter and are not limited.
u8 QPCount(Car_t* car, Car_t* t) {
    return t->carIndex >= 4 || car->ai.staticManeuver.quarterPanel.uCount[t->carIndex] == 0;
}
// Rear-end hits are not limited by number; the slot keeps the table the same length as the quarter
// panel one.
u8 RECount(Car_t*, Car_t*) {
    return 1;
}
u8 RETrackSection(Car_t* car, Car_t*) {
    return RMOGetCarTrackSection(AICarIndex(car)) != PTK_TRACK_SECTION_STRAIGHTAWAY;
}
template <AIManeuverE M> u8 Regaining(Car_t* car, Car_t*) {
    return !car->ai.bRegainingControl || Continuing<M>(car);
}
u8 NotPassing(Car_t* car, Car_t*) {
    return car->ai.lastManeuver.eType != AI_MANEUVER_PASS;
}
template <AIManeuverE M> u8 Pitting(Car_t* car, Car_t*) {
    return Continuing<M>(car) || !car->ai.pit.bWantToPit;
}
u8 FastLine(Car_t* car, Car_t*) {
    return AIMLineType(car) == PTK_AILINE_FAST;
}
u8 Speed(Car_t* car, Car_t*) {
    return RMOGetCarTrackSpeed(AICarIndex(car)) > 0.75f * car->ai.speed.fOptimal;
}
// fLastTimeRetaliated is shared by side-swipe, quarter panel and rear end, so any of them delays a
// fresh start of these two by 3 seconds. A continuing maneuver is exempt because PaybackStart
// renews the stamp on each run and would otherwise block itself.
template <AIManeuverE M> u8 Time(Car_t* car, Car_t*) {
    return Continuing<M>(car) || AIGameSeconds() - car->ai.fLastTimeRetaliated > 3.0f;
}
// The narrow range of 5 to 6.56168 feet ahead only decides the start; once begun, the nudge is not
// dropped for distance.
u8 QPRelativeDistance(Car_t* car, Car_t* t) {
    if (Continuing<AI_MANEUVER_QUARTER_PANEL>(car)) return 1;
    const f32 d = AIMFeetAhead(t, car);
    return d >= 5.0f && d <= 6.56168f && SideGap(car, t) <= 20.0f;
}
// Unlike the quarter panel rule this has no exemption, so a running rear end is given up as soon
// as the target leaves the 12.12336 to 40 foot range or the side gap exceeds 10.
u8 RERelativeDistance(Car_t* car, Car_t* t) {
    const f32 d = AIMFeetAhead(t, car);
    return d >= 12.12336f && d <= 40.0f && SideGap(car, t) <= 10.0f;
}
u8 RelativeSpeed(Car_t* car, Car_t* t) {
    return std::fabs(RMOGetCarTrackSpeed(AICarIndex(car)) - RMOGetCarTrackSpeed(AICarIndex(t))) <= 15.0f;
}
template <AIManeuverE M, s32 Degrees> u8 Alignment(Car_t* car, Car_t* t) {
    return Continuing<M>(car) || (AILineIsCarOnLine(car->carIndex, 50.0f, f32(Degrees)) &&
                                  AILineIsCarOnLine(t->carIndex, 50.0f, f32(Degrees)));
}
u8 BothOnRoad(Car_t* car, Car_t* t) {
    return RMOGetCarIsOnRoad(AICarIndex(car)) && RMOGetCarIsOnRoad(AICarIndex(t));
}
// A player who just hit the wall is left alone.
u8 WallCollision(Car_t*, Car_t* t) {
    // The wall time belongs to the player control state, so the state is checked before it is
    // read. A target in another state passes at once.
    return !AIIsPlayerControlState(AICarState(t)) ||
           AIGameSeconds() - t->ai.stateData.data.playerControl.fTimeLastHitWall >= 3.0f;
}
// Drops the maneuver once the collision impulse recorded between the two cars exceeds the limit,
// which bounds how hard one payback can push.
template <s32 Limit> u8 CollisionImpulse(Car_t* car, Car_t* t) {
    return AICLGetImpulseSubTotal(t, car) <= f32(Limit);
}
u8 NotYellow(Car_t*, Car_t*) {
    return RSGetRaceFlag() != RS_FLAG_YELLOW;
}

constexpr AIManeuverE QP = AI_MANEUVER_QUARTER_PANEL;
constexpr AIManeuverE RE = AI_MANEUVER_REAR_END;

} // namespace

// Every rule must pass. PaybackEval hands a literal 14 to the rule runner for both tables, so a
// rule added to or removed from either must be matched there.
const AIMPairRule _AIMQP_aRules[14] = {QPCount,
                                       Regaining<QP>,
                                       NotPassing,
                                       Pitting<QP>,
                                       FastLine,
                                       Speed,
                                       Time<QP>,
                                       QPRelativeDistance,
                                       RelativeSpeed,
                                       Alignment<QP, 20>,
                                       BothOnRoad,
                                       WallCollision,
                                       CollisionImpulse<100>,
                                       NotYellow};
// Differs from the quarter panel table in needing a section other than a straight, in having no
// relative speed limit, and in a tighter alignment (15) and impulse limit (85).
const AIMPairRule _AIMRE_aRules[14] = {RECount,
                                       RETrackSection,
                                       Regaining<RE>,
                                       NotPassing,
                                       Pitting<RE>,
                                       FastLine,
                                       Speed,
                                       Time<RE>,
                                       RERelativeDistance,
                                       Alignment<RE, 15>,
                                       BothOnRoad,
                                       WallCollision,
                                       CollisionImpulse<85>,
                                       NotYellow};

// A flank car to nudge: none on a straight, the outside one through a left
// curve, the inside one through a right curve, either on the way out; only
// a local player's car (any car in a career race) under the rating test;
// of two the lower rated, the outside one on a tie.
Car_t* _AIMQPGetTarget(Car_t* car) {
    const s32 i = AICarIndex(car);
    const PtkTrackSectionE sec = RMOGetCarTrackSection(i);
    if (sec == PTK_TRACK_SECTION_STRAIGHTAWAY) return nullptr;
    Car_t* in = RMOTrafficGetInsideFlank(i);
    Car_t* out = RMOTrafficGetOutsideFlank(i);
    if (sec == PTK_TRACK_SECTION_CURVE_LEFT || sec == PTK_TRACK_SECTION_ENTER_CURVE_LEFT) in = nullptr;
    if (sec == PTK_TRACK_SECTION_CURVE_RIGHT || sec == PTK_TRACK_SECTION_ENTER_CURVE_RIGHT) out = nullptr;
    // A car qualifies only with a rating at or below the limit, so the lower limit is the stricter
    // one.
    const auto counts = [car](Car_t* f, u8 limit) {
        return f && (AIIsLocalHuman(f) || GameGetGameMode() == GAMEMODE_CAREER) &&
               AIRPGetRating(car, f) <= limit;
    };
    // An inside car qualifies up to a rating of 30, an outside one only up to 5. With 20 inside
    // and 4 outside both stay, and the outside car is chosen as the lower rated.
    if (!counts(in, 30)) in = nullptr;
    if (!counts(out, 5)) out = nullptr;
    if (in && out) return AIRPGetRating(car, in) < AIRPGetRating(car, out) ? in : out;
    return in ? in : out;
}

namespace {

// Shared by both: the continuing target kept (and its first hit counted),
// else a fresh one, then the rules.
u8 PaybackEval(Car_t* car, AIManeuver_t* m, AIManeuverE e, Car_t* fresh, const AIMPairRule* rules,
               AIRPPaybackE kind) {
    AIManeuver_t& last = car->ai.lastManeuver;
    const bool continuing = last.eType == e;
    // Quarter panel and rear end data are the same struct, so the rearEnd member serves for both
    // here and below.
    Car_t* target = continuing ? last.data.rearEnd.pTarget : fresh;
    if (!target || target == car) return 0;
    // Counts a hit once: bHitTarget is set in the last maneuver at the first impulse, then copied
    // into the new one below, so later evaluations skip this block.
    if (continuing && !last.data.rearEnd.bHitTarget && AICLGetImpulseSubTotal(target, car) > 0.0f) {
        last.data.rearEnd.bHitTarget = 1;
        AIMHitCountStaticData_t& s = e == AI_MANEUVER_QUARTER_PANEL ? car->ai.staticManeuver.quarterPanel
                                                                    : car->ai.staticManeuver.rearEnd;
        // uCount has four entries, one per player; a target with a higher index is still reported
        // as paid back but not counted.
        if (target->carIndex < 4) s.uCount[target->carIndex]++;
        AIRPProcessPaybackCompleteEvent(car, target, kind);
    }
    if (AIMFirstFailingPairRule(rules, 14, car, target) >= 0) return 0;
    m->eType = e;
    m->data.rearEnd.pTarget = target;
    m->data.rearEnd.bHitTarget = continuing ? last.data.rearEnd.bHitTarget : 0;
    return 1;
}

// The drafted car, when it is a local player's car rated at most 10.
Car_t* RearEndTarget(Car_t* car) {
    const s32 d = car->pPhysics ? car->pPhysics->iDraftCarIndex : -1;
    // iDraftCarIndex is checked against both the number of cars racing and the size of the array
    // before it indexes cars.
    if (d < 0 || d >= GameGetNumCars() || d >= CAR_MAX_CARS) return nullptr;
    Car_t* t = &cars[d];
    return AIIsLocalHuman(t) && AIRPGetRating(car, t) <= 10 ? t : nullptr;
}

// Shared opening of both executors, run on every update of the maneuver. It finds the target point
// on the line that the aim point step later depends on.
void PaybackStart(Car_t* car, const Car_t* t) {
    AIRPProcessPaybackEvent(car, t);
    car->ai.fLastTimeRetaliated = AIGameSeconds();
    AICarCalcTargetBezierPos(car);
}

} // namespace

u8 AIMQuarterPanelManeuverEval(Car_t* car, AIManeuver_t* m) {
    // A continuing maneuver takes its target from the last one, so no new search is made. If that
    // target is gone, PaybackEval refuses and a fresh search waits for a later evaluation.
    Car_t* fresh = car->ai.lastManeuver.eType == AI_MANEUVER_QUARTER_PANEL ? nullptr : _AIMQPGetTarget(car);
    return PaybackEval(car, m, AI_MANEUVER_QUARTER_PANEL, fresh, _AIMQP_aRules, AIRPPaybackE(2));
}

u8 AIMRearEndManeuverEval(Car_t* car, AIManeuver_t* m) {
    Car_t* fresh = car->ai.lastManeuver.eType == AI_MANEUVER_REAR_END ? nullptr : RearEndTarget(car);
    return PaybackEval(car, m, AI_MANEUVER_REAR_END, fresh, _AIMRE_aRules, AIRPPaybackE(1));
}

// Straight at the target's lane, at racing speed.
void AIMQuarterPanelManeuverExecute(Car_t* car) {
    const Car_t* t = car->ai.maneuver.data.quarterPanel.pTarget;
    if (!t) return AIMDriveManeuverExecute(car);
    PaybackStart(car, t);
    // Written directly instead of through AIMDriveCalcTargetInOut, so the start hold and the curb
    // and wall limits do not apply to this target.
    car->ai.targetInOut = AIMCurInOut(t);
    car->ai.turnUrgency = URGENCY_IMMEDIATE;
    AICarCalcAimPoint(car);
    AIManeuverUpdateSpeed(car);
    AIMSelectRacingTargetSpeed(car);
}

// Into the target's lane, closing on it at 15 ft/s.
void AIMRearEndManeuverExecute(Car_t* car) {
    const Car_t* t = car->ai.maneuver.data.rearEnd.pTarget;
    if (!t) return AIMDriveManeuverExecute(car);
    PaybackStart(car, t);
    // Goes through the drive limits, so a target close to a wall is followed only as far as the
    // wall margin allows.
    AIMDriveCalcTargetInOut(car, AIMCurInOut(t));
    AICarCalcAimPoint(car);
    AIManeuverUpdateSpeed(car);
    // AIManeuverUpdateSpeed runs first so that fOptimal is current. Behind a target at 250 the car
    // aims for 265 if its own line speed is 280, but for 260 if that is all its line allows.
    car->ai.targetSpeed = std::fmin(car->ai.speed.fOptimal, RMOGetCarTrackSpeed(AICarIndex(t)) + 15.0f);
}

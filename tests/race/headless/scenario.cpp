// Scenarios for the AI's maneuvers: ten seconds after the green the last
// racer (an AI car) is picked up and set down at rest, either turned round
// on its line ("backwards") or against the outside wall, nose into it
// ("wall"), or beside the player's car at its speed ("beside"); or, racing
// on, it finds a cone set down on its line 250 feet ahead ("cone"). From
// then on its maneuvers are logged, and the run reports the maneuvers it
// went through and how long it took to be back on its way: on the road,
// heading along the line and above 30 ft/s; for the cone, past it, and how
// far the cone was pushed. A fifth, "pit", stops an AI car in its stall
// (below). A sixth, "effects", stages the player's car's effects (below).
#include <cmath>
#include <cstdio>
#include <string>

#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "cars/carphysplace.h"
#include "cars/physobj.h"
#include "entities/gameentity.h"
#include "headless.h"
#include "physics/PhysicsManager.h"
#include "race/pregreen.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "race/zonemanager.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace headless {

namespace {

constexpr s32 kHalfTurn = 0x800000, kQuarterTurn = 0x400000;
constexpr u32 kDelayTicks = 600;
// "effects": ticks after the green to the boost filled and to the scrape,
// and the scrape's angle into the wall (about 8 degrees).
constexpr s32 kFillTicks = 60, kScrapeTicks = 360, kScrapeTurn = kQuarterTurn / 11;
// Then all three at once: the boost filled again, and set down at the wall
// while it burns, the car held in a powerslide for a second (the tyre smoke).
constexpr s32 kRefillTicks = 470, kSlideScrapeTicks = 512, kSlideHoldTicks = 60;
// Half a car's width and a foot.
constexpr f32 kSideGap = 3.28084f + 1.0f;
// From a car's centre to its nose, and a hand's breadth more.
constexpr f32 kNoseGap = 6.56168f + 0.3f;
// The cone: how far ahead on the line it is set down, its centre's height
// over the road, and how far beyond it a car has passed it.
constexpr f32 kConeAhead = 250.0f, kConeHeight = 1.2f, kConePassed = 10.0f, kConeLevel = 8.0f;

struct Scenario {
    s32 car = -1;
    s32 greenTick = -1;
    s32 placedTick = -1;
    s32 recoveredTick = -1;
    s32 last = -2;
    bool filled = false, boosted = false; // "effects": the boost filled, and fired since
    bool refilled = false;                // "effects": filled again for the slide
    s32 slideTick = -1;                   // "effects": set down at the wall to slide along it
    std::string maneuvers;
    GameEntity* cone = nullptr;
    Vec4_t conePos{};
    f32 conePushed = 0.0f;
    f32 coneClearance = 1e9f;
};
Scenario s_s;

// Sets the car down on its current line, inOut feet across, facing
// yawOffset from the line's heading, at rest or at a speed along its heading.
bool Place(Car_t* car, f32 inOut, s32 yawOffset, f32 speedFps = 0.0f) {
    const AILine_t* l = car->ai.pCurLine;
    if (!l || !car->pPhysObj) return false;
    const LineLocId_t loc = l->locId;
    AICarTeleportRelativeToLine(car, loc.segId.lineId.eLineType, loc.segId.lineId.uLineIndex,
                                loc.segId.uSegIndex, loc.fT, inOut, 0.0f);
    const Orient3_t o = {0, 0, (LineGetYaw(&loc) + yawOffset) & 0xFFFFFF};
    CARSetOrientation(car, &o);
    CarPhysPutOnGroundAndSetPhysData(car, speedFps);
    return true;
}

// The outside wall (the way a positive lateral offset goes) from the car's
// place on its line: the direction across to it and its distance, a foot
// above the road; false when no wall lies within 200 feet. Leaves the car
// set down at rest beside its line, for the caller to place.
bool FindWall(Car_t* car, f32* dx, f32* dy, f32* distance) {
    const AILine_t* l = car->ai.pCurLine;
    if (!l || !car->pPhysObj) return false;
    const f32 inOut = l->inOut;
    Place(car, inOut, 0);
    const Vec4_t p0 = car->pPhysObj->ObjPositionCopy;
    Place(car, inOut + 1.0f, 0);
    const Vec4_t& p1 = car->pPhysObj->ObjPositionCopy;
    f32 x = p1.vx - p0.vx, y = p1.vy - p0.vy;
    const f32 len = std::sqrt(x * x + y * y);
    if (!(len > 0.0f)) return false;
    *dx = x /= len;
    *dy = y /= len;
    Vec3_t start = {p0.vx, p0.vy, p0.vz + 1.0f}, end = {p0.vx + 200.0f * x, p0.vy + 200.0f * y, p0.vz + 1.0f};
    LineQueryResult hit;
    if (!PhysicsManager::GetInstance()->LineQuery(&start, &end, &hit, 0, nullptr, 1, 0, 0) ||
        hit.mPercent > 1.0f)
        return false;
    *distance = 200.0f * hit.mPercent;
    return true;
}

// Sets the car down at rest nose against the outside wall, a hand's breadth
// off it; false when no wall lies within 200 feet.
bool PlaceAtWall(Car_t* car) {
    f32 dx, dy, d;
    if (!FindWall(car, &dx, &dy, &d) || d <= kNoseGap) return false;
    const f32 at = car->ai.pCurLine->inOut + d - kNoseGap;
    for (s32 turn : {-kQuarterTurn, kQuarterTurn}) {
        Place(car, at, turn);
        const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
        if (f.vx * dx + f.vy * dy > 0.9f) return true;
    }
    return false;
}

// Sets the car down at its speed a foot off the outside wall, turned a few
// degrees into it, so that it glances off and scrapes along it.
bool PlaceScrape(Car_t* car) {
    if (!car->pPhysics) return false;
    const f32 speed = car->pPhysics->forwardSpeed;
    f32 dx, dy, d;
    if (!FindWall(car, &dx, &dy, &d) || d <= kSideGap) return false;
    const f32 at = car->ai.pCurLine->inOut + d - kSideGap;
    for (s32 turn : {-kScrapeTurn, kScrapeTurn}) {
        Place(car, at, turn, speed);
        const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
        if (f.vx * dx + f.vy * dy > 0.0f) return true;
    }
    return false;
}

// Sets the car down beside the player's car (car 0), a car's width and a
// foot apart on the side nearer the line, level with it and at its speed.
bool PlaceBeside(Car_t* car, const Car_t* player) {
    const AILine_t* pl = player->ai.pCurLine;
    if (!pl || !player->pPhysObj || !car->pPhysObj) return false;
    const LineLocId_t loc = pl->locId;
    const f32 across = pl->inOut > 0.0f ? pl->inOut - 7.56168f : pl->inOut + 7.56168f;
    AICarTeleportRelativeToLine(car, loc.segId.lineId.eLineType, loc.segId.lineId.uLineIndex,
                                loc.segId.uSegIndex, loc.fT, across,
                                player->pPhysics->forwardSpeed / 1.4666667f);
    return true;
}

// Moves the cone nearest the car onto the car's line kConeAhead feet ahead,
// at rest; false when the track has no cone.
bool PlaceCone(Car_t* car, Scenario* s) {
    GameEntityManager* mgr = GameEntityManager::GetInstance();
    const AILine_t* l = car->ai.pCurLine;
    if (!mgr || !l || !car->pEntity) return false;
    GameEntity* near[8] = {};
    mgr->GetClosestObstacles(car->pEntity, near, 8);
    GameEntity* cone = nullptr;
    for (GameEntity* e : near)
        if (e && (e->mFlags & GAME_ENTITY_FLAG_OBSTACLE) && !(e->mFlags & GAME_ENTITY_FLAG_WIDE)) {
            cone = e;
            break;
        }
    if (!cone) return false;
    LineLocId_t ahead;
    f32 travelled = 0.0f;
    LineTravel(&l->locId, kConeAhead, &ahead, &travelled);
    Vec3_t p;
    LineGetPos(&ahead, &p);
    const Vec4_t at = {p.vx, p.vy, p.vz + kConeHeight, 1.0f}, still = {};
    cone->SetPos(&at);
    cone->SetVelocity(&still);
    s->cone = cone;
    s->conePos = at;
    return true;
}

// Whether the car is past the cone along its heading; notes how far the
// cone has been pushed across the ground from where it was set down (by
// any car) and how near the car's centre came to it abreast.
bool PassedCone(const Car_t* car, Scenario* s) {
    const Vec4_t c = s->cone->GetPos(), &me = car->pPhysObj->ObjPositionCopy,
                 &f = car->pPhysObj->ForwardDirCopy;
    // Across the ground only: a cone set down just above the road settles.
    const f32 px = c.vx - s->conePos.vx, py = c.vy - s->conePos.vy;
    s->conePushed = std::fmax(s->conePushed, std::sqrt(px * px + py * py));
    // Side distance from the car's centre to the cone while level with it.
    const f32 along = (c.vx - me.vx) * f.vx + (c.vy - me.vy) * f.vy;
    if (std::fabs(along) < kConeLevel)
        s->coneClearance =
            std::fmin(s->coneClearance, std::fabs((c.vx - me.vx) * f.vy - (c.vy - me.vy) * f.vx));
    return along < -kConePassed;
}

bool Recovered(const Car_t* car) {
    const s32 i = s32(car->carIndex);
    const AILine_t* l = car->ai.pCurLine;
    if (!l || !car->pPhysObj || !RMOGetCarIsOnRoad(i)) return false;
    const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
    return f.vx * l->fwdVec.vx + f.vy * l->fwdVec.vy > 0.9f && car->pPhysics->forwardSpeed > 30.0f;
}

// "pit": the first AI car to finish a lap stops in its stall at once, as
// if it had driven in: set down there at rest, it enters pit wait from the
// racing state, and from then on the game's stop runs (the pit-start
// record, the stall time, the pit-end record, pit driving out). Done once
// it races again.
void PitFrame(std::FILE* log, s32 tick) {
    Scenario& s = s_s;
    if (s.placedTick < 0) {
        for (s32 c = 0; c < GameGetNumRacers(); c++) {
            Car_t* car = &cars[c];
            if (car->db.playerId != PLAYER_ID_AICAR || _RMO_pCars[c].CurrentState != AI_STATE_RACING ||
                RMOGetLapNum(c) < 2 || !car->pPhysObj)
                continue;
            AICarTeleportRelativeToLine(car, PTK_AILINE_PACE, u32(car->pit.pitNum), 0, 0.0f, 0.0f, 0.0f);
            car->ai.targetSpeed = 0.0f;
            AICarSetSpeed(car);
            RMOSetCarIsInPits(c, 1);
            RMOSetCarIsOnRoad(c, 0);
            AIStateChange(car, AI_STATE_PIT_WAIT);
            car->ai.moModel = AI_MOTION_SPLINE;
            s.car = c;
            s.placedTick = tick;
            if (log) std::fprintf(log, "scenario tick %d car %d pit\n", tick, c);
            return;
        }
        return;
    }
    if (s.recoveredTick < 0 && s.car >= 0 && tick > s.placedTick &&
        _RMO_pCars[s.car].CurrentState == AI_STATE_RACING)
        s.recoveredTick = tick;
}

// "effects": the player's car (car 0) shows its effects. A second after the
// green its boost is filled, as fuel cans fill it, for the boost control of
// the controller script to fire (the speed lines and boost flames); five
// seconds later it is set down at its speed beside the outside wall, turned
// into it, and scrapes along it (the wall sparks). The harness's autopilot
// then steers it back to its lane. Later its boost is filled again for the
// script to fire, and while it burns the car is set down at the wall once
// more and held in a powerslide along it: boost flames, wall sparks and tyre
// smoke together.
void FillBoost(std::FILE* log, s32 tick, Car_t* car) {
    for (s32 i = 0; i < 16 && !ZoneManager::IsSlingshotCharged(car); i++)
        ZoneManager::ChargeSlingshot(car, ZoneManager::SLINGSHOT_CHARGE_FUEL_CAN, -1);
    if (log)
        std::fprintf(log, "scenario tick %d car 0 boost-filled %s\n", tick,
                     ZoneManager::IsSlingshotCharged(car) ? "yes" : "no");
}

void EffectsFrame(std::FILE* log, s32 tick) {
    Scenario& s = s_s;
    Car_t* car = &cars[0];
    if (!s.filled && tick >= s.greenTick + kFillTicks && car->pZoneInfo && car->pTeamInfo) {
        FillBoost(log, tick, car);
        s.filled = true;
    }
    if (s.placedTick >= 0 && !s.refilled && tick >= s.greenTick + kRefillTicks) {
        FillBoost(log, tick, car);
        s.refilled = true;
    }
    if (s.refilled && s.slideTick < 0 && tick >= s.greenTick + kSlideScrapeTicks) {
        s.slideTick = tick;
        if (PlaceScrape(car) && log) std::fprintf(log, "scenario tick %d car 0 slide-scrape\n", tick);
    }
    // The autopilot leaves the slide control as it finds it.
    if (s.slideTick >= 0 && car->pInput) car->pInput->powerSlide = tick < s.slideTick + kSlideHoldTicks;
    if (s.filled && !s.boosted && (car->carStatusFlags & CAR_STATUS_BOOSTING)) {
        s.boosted = true;
        if (log) std::fprintf(log, "scenario tick %d car 0 boosting\n", tick);
    }
    if (s.placedTick < 0 && tick >= s.greenTick + kScrapeTicks) {
        s.placedTick = tick;
        if (!PlaceScrape(car)) return;
        s.car = 0;
        if (log) std::fprintf(log, "scenario tick %d car 0 effects\n", tick);
    }
}

} // namespace

void ScenarioFrame(const std::string& kind, std::FILE* log) {
    if (kind.empty() || !_RMO_pCars) return;
    Scenario& s = s_s;
    const s32 tick = s32(_RM_uActualTicks);
    if (kind == "pit") {
        PitFrame(log, tick);
        return;
    }
    if (s.greenTick < 0) {
        if (ePreGreenCountdownState == PREGREEN_COUNTDOWN_DONE && g_eCurrentRaceStage == RS_STAGE_RACE)
            s.greenTick = tick;
        return;
    }
    if (kind == "effects") {
        EffectsFrame(log, tick);
        return;
    }
    if (s.placedTick < 0) {
        const s32 c = GameGetNumRacers() - 1;
        if (c < 1 || tick < s.greenTick + s32(kDelayTicks)) return;
        Car_t* car = &cars[c];
        if (_RMO_pCars[c].CurrentState != AI_STATE_RACING) return;
        // Beside a boosting car, or boosting, nobody side-swipes: wait.
        if (kind == "beside" && ((car->carStatusFlags | cars[0].carStatusFlags) & CAR_STATUS_BOOSTING))
            return;
        bool placed;
        if (kind == "backwards")
            placed = Place(car, 0.0f, kHalfTurn);
        else if (kind == "wall")
            placed = PlaceAtWall(car);
        else if (kind == "cone")
            placed = PlaceCone(car, &s);
        else
            placed = PlaceBeside(car, &cars[0]);
        if (!placed) {
            s.placedTick = tick; // nowhere to set it down: the car races on
            return;
        }
        s.car = c;
        s.placedTick = tick;
        if (log) std::fprintf(log, "scenario tick %d car %d %s\n", tick, c, kind.c_str());
        return;
    }
    if (s.recoveredTick >= 0 || s.car < 0) return;
    const Car_t* car = &cars[s.car];
    const s32 m = car->ai.maneuver.eType;
    if (m != s.last) {
        if (log) std::fprintf(log, "ai-maneuver tick %d car %d from %d to %d\n", tick, s.car, s.last, m);
        s.maneuvers += " " + std::to_string(m);
        s.last = m;
    }
    if (s.cone) {
        if (car->pPhysObj && PassedCone(car, &s)) s.recoveredTick = tick;
    } else if (tick > s.placedTick + 60 && Recovered(car)) {
        s.recoveredTick = tick;
    }
}

void ScenarioPrint(const std::string& kind, std::FILE* out) {
    if (kind.empty()) return;
    const Scenario& s = s_s;
    std::fprintf(out, "scenario %s car %d placed-tick %d maneuvers%s recovered-ticks %d", kind.c_str(), s.car,
                 s.placedTick, s.maneuvers.c_str(),
                 s.recoveredTick < 0 ? -1 : s.recoveredTick - s.placedTick);
    if (s.cone)
        std::fprintf(out, " cone-pushed %.2f cone-clearance %.2f", double(s.conePushed),
                     double(s.coneClearance));
    std::fputc('\n', out);
    s_s = Scenario{};
}

} // namespace headless

// Scenarios for the AI's recovery: ten seconds after the green the last
// racer (an AI car) is picked up and set down at rest, either turned round
// on its line ("backwards") or against the outside wall, nose into it
// ("wall"). From then on its maneuvers are logged, and the run reports the
// maneuvers it went through and how long it took to be back on its way:
// on the road, heading along the line and above 30 ft/s.
#include <cmath>
#include <cstdio>
#include <string>

#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "cars/carphysplace.h"
#include "cars/physobj.h"
#include "headless.h"
#include "physics/PhysicsManager.h"
#include "race/pregreen.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace headless {

namespace {

constexpr s32 kHalfTurn = 0x800000, kQuarterTurn = 0x400000;
constexpr u32 kDelayTicks = 600;

struct Scenario {
    s32 car = -1;
    s32 greenTick = -1;
    s32 placedTick = -1;
    s32 recoveredTick = -1;
    s32 last = -2;
    std::string maneuvers;
};
Scenario s_s;

// Sets the car down at rest on its current line, inOut feet across, facing
// yawOffset from the line's heading.
bool Place(Car_t* car, f32 inOut, s32 yawOffset) {
    const AILine_t* l = car->ai.pCurLine;
    if (!l || !car->pPhysObj) return false;
    const LineLocId_t loc = l->locId;
    AICarTeleportRelativeToLine(car, loc.segId.lineId.eLineType, loc.segId.lineId.uLineIndex,
                                loc.segId.uSegIndex, loc.fT, inOut, 0.0f);
    const Orient3_t o = {0, 0, (LineGetYaw(&loc) + yawOffset) & 0xFFFFFF};
    CARSetOrientation(car, &o);
    CarPhysPutOnGroundAndSetPhysData(car, 0.0f);
    return true;
}

// Feet from the car's line point to the wall on the outside, 0 when no
// wall lies within 200 feet.
f32 OutsideWall(const Car_t* car) {
    const AILine_t* l = car->ai.pCurLine;
    const Vec4_t& p = l->bezierPos;
    const f32 lx = l->latVec.vx, ly = l->latVec.vy;
    Vec3_t start = {p.vx, p.vy, p.vz + 2.0f}, end = {p.vx + 200.0f * lx, p.vy + 200.0f * ly, p.vz + 2.0f};
    LineQueryResult hit;
    if (!PhysicsManager::GetInstance()->LineQuery(&start, &end, &hit, 0, nullptr, 1, 0, 0) ||
        hit.mPercent > 1.0f)
        return 0.0f;
    return 200.0f * hit.mPercent;
}

bool Recovered(const Car_t* car) {
    const s32 i = s32(car->carIndex);
    const AILine_t* l = car->ai.pCurLine;
    if (!l || !car->pPhysObj || !RMOGetCarIsOnRoad(i)) return false;
    const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
    return f.vx * l->fwdVec.vx + f.vy * l->fwdVec.vy > 0.9f && car->pPhysics->forwardSpeed > 30.0f;
}

} // namespace

void ScenarioFrame(const std::string& kind, std::FILE* log) {
    if (kind.empty() || !_RMO_pCars) return;
    Scenario& s = s_s;
    const s32 tick = s32(_RM_uActualTicks);
    if (s.greenTick < 0) {
        if (ePreGreenCountdownState == PREGREEN_COUNTDOWN_DONE && g_eCurrentRaceStage == RS_STAGE_RACE)
            s.greenTick = tick;
        return;
    }
    if (s.placedTick < 0) {
        const s32 c = GameGetNumRacers() - 1;
        if (c < 1 || tick < s.greenTick + s32(kDelayTicks)) return;
        Car_t* car = &cars[c];
        if (_RMO_pCars[c].CurrentState != AI_STATE_RACING) return;
        bool placed;
        if (kind == "backwards") {
            placed = Place(car, 0.0f, kHalfTurn);
        } else {
            const f32 wall = OutsideWall(car);
            placed = wall > 4.0f && Place(car, car->ai.pCurLine->inOut + wall - 4.0f, -kQuarterTurn);
        }
        if (!placed) return;
        s.car = c;
        s.placedTick = tick;
        if (log) std::fprintf(log, "scenario tick %d car %d %s\n", tick, c, kind.c_str());
        return;
    }
    if (s.recoveredTick >= 0) return;
    const Car_t* car = &cars[s.car];
    const s32 m = car->ai.maneuver.eType;
    if (m != s.last) {
        if (log) std::fprintf(log, "ai-maneuver tick %d car %d from %d to %d\n", tick, s.car, s.last, m);
        s.maneuvers += " " + std::to_string(m);
        s.last = m;
    }
    if (tick > s.placedTick + 60 && Recovered(car)) s.recoveredTick = tick;
}

void ScenarioPrint(const std::string& kind, std::FILE* out) {
    if (kind.empty()) return;
    const Scenario& s = s_s;
    std::fprintf(out, "scenario %s car %d placed-tick %d maneuvers%s recovered-ticks %d\n", kind.c_str(),
                 s.car, s.placedTick, s.maneuvers.c_str(),
                 s.recoveredTick < 0 ? -1 : s.recoveredTick - s.placedTick);
    s_s = Scenario{};
}

} // namespace headless

// The headless race (see headless.h).
#include "headless.h"

#include "camera/camgame.h"
#include "vptmanager.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <typeinfo>
#include <vector>

#include "AllocManager/AllocManager.h"
#include "Maths.h"
#include "Matrix.h"
#include "Sort.h"
#include "V3DbStmt.h"
#include "ai/aicar.h"
#include "ai/maneuver/aiobserver.h"
#include "autopilot.h"
#include "cars/car.h"
#include "cars/carinit.h"
#include "cars/carphysics.h"
#include "cars/carphysparams.h"
#include "cars/carphysplace.h"
#include "cars/physobj.h"
#include "effects/fog.h"
#include "entities/gameentity.h"
#include "eventqueue/eventqueue.h"
#include "gx.h"
#include "db/dbutil.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "items/item.h"
#include "objects/gameobjectmanager.h"
#include "mathbasic/random.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "nflowmodules/nflowmodules.h"
#include "input/Inputmgr.h"
#include "interface/flash.h"
#include "interface/HUDManager.h"
#include "interface/HomeMenu.h"
#include "interface/HudElements/HERaceStatus.h"
#include "interface/ll2dprims.h"
#include "os.h"
#include "wpad.h"
#include "physics/PhysRep.h"
#include "physics/PhysicsManager.h"
#include "race/BestLapEvent.h"
#include "race/CollectionEvent.h"
#include "race/EventManager.h"
#include "race/ShowdownEvent.h"
#include "race/pregreen.h"
#include "race/qualify.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "race/raceweekend.h"
#include "race/sharedraft.h"
#include "season/SeasonMgr.h"
#include "race/teammanager.h"
#include "race/zonemanager.h"
#include "particlewatch.h"
#include "racedoubles.h"
#include "racemon/RTIntervalMgr.h"
#include "racemon/racemon.h"
#include "resourceman/resourceman.h"
#include "torvikmain.h"
#include "track/ptrack.h"
#include "vi.h"

namespace headless {
namespace {

// ---------------------------------------------------------------- run state

constexpr s32 kMaxRacers = 12;
constexpr f32 kPassGap = 90.0f;   // feet ahead within which a slower car is passed
constexpr f32 kPassSide = 14.0f;  // feet off the line to pass on
constexpr f32 kFollowGap = 45.0f; // feet ahead within which a car in the lane is followed
constexpr f32 kLaneBand = 9.0f;   // feet across within which a car is in the way
constexpr f32 kLaneStep = 0.25f;  // feet a tick the lane offset moves
constexpr u32 kLostTicks = 120;   // two seconds with nothing below and not dead: the car left the world
constexpr f32 kCrawl = 1.0f;      // feet a tick (41 mph): a racing car slower than this crawls

struct Run_t {
    Options options;
    autopilot::Settings pilot[CAR_MAX_CARS];
    OSHostExitE hostExit = OS_EXIT_NONE; // a restart or return to the menu the host recorded
    f32 lane[CAR_MAX_CARS] = {};         // lane offset now, feet right of the line
    f32 target[CAR_MAX_CARS] = {};       // the car's own speed, feet per second
    u32 aiUpdates[CAR_MAX_CARS] = {};    // AI updates each car got
    std::FILE* log = nullptr;
    std::FILE* trace = nullptr; // the flow's module starts and stops and its transitions
    std::FILE* cameraLog = nullptr;
    std::string cameraTypes; // the full-screen camera's types, each change in order
    s32 lastCameraType = -2;
    u32 cameraNaN = 0; // frames with a camera position or field of view not a number
    u32 chaseFrames = 0,
        chaseNear = 0; // race frames of player 0's chase camera, and those within 2 feet of its tuning
    f32 fovMax = 0.0f; // widest chase view
    // The full-screen camera in the first race frame: its type, the car it
    // follows and the leader then (-2: no race frame yet).
    s32 firstRaceType = -2, firstRaceCar = -2, firstRaceLeader = -2;
    bool pilotsReady = false;
    bool menuQueued = false;
    bool ended = false;
    u32 raceFrames = 0;                  // the race's fields: its ticks
    u32 offRoadNow[CAR_MAX_CARS] = {};   // ticks off the ground so far in a row
    u32 offRoadTicks[CAR_MAX_CARS] = {}; // the longest such stretch
    u32 wallNow[CAR_MAX_CARS] = {};      // ticks against a wall so far in a row
    u32 wallTicks[CAR_MAX_CARS] = {};    // the longest such stretch
    u32 slowNow[CAR_MAX_CARS] = {};      // racing ticks below kCrawl so far in a row
    u32 slowTicks[CAR_MAX_CARS] = {};    // the longest such stretch
    u32 nanTicks[CAR_MAX_CARS] = {};
    bool raceStarted = false; // the first race frame has run
    bool postRace = false;    // the post-race stage has begun: race ticks are no longer counted
    u32 flyThroughFrames = 0;
    // The fly-through's animated camera: its frames, lowest and highest
    // point, and the path it flew (feet).
    u32 flyCamFrames = 0;
    f32 flyLow = 1e30f, flyHigh = -1e30f, flyPath = 0.0f;
    Vec3_t flyLast = {};
    // Each local player's scroll shot: the frame its car finished, the first
    // frame its viewport's camera orbited it, the frames of that shot and
    // those on the player's own car, how near and far the camera stayed and
    // how far round the car it swung (degrees).
    struct Scroll_t {
        s32 finishFrame = -1, scrollFrame = -1;
        u32 frames = 0, onCar = 0;
        f32 nearest = 1e30f, farthest = 0.0f, turned = 0.0f, lastBearing = 0.0f;
    } scroll[4];
    std::string countdown; // the digits the countdown showed, in order
    s32 countShown = -1;   // the HUD countdown's state last frame
    bool resultsOpened = false;
    Vec4_t gridPos[CAR_MAX_CARS] = {}; // where the pre-green put each car
    bool gridSet = false;
    f32 gridMove = -1.0f;            // feet the farthest car moved from there by the green; -1 before it
    u32 noGround[CAR_MAX_CARS] = {}; // ticks in a row with no surface below the car
    s32 lostCar = -1;                // the first car that left the world
    bool demo = false;               // the attract demo, not a quick race
    bool practice = false;           // a race weekend's practice session
    bool pauseAsked = false;         // practice: the pause screen opened
    bool sessionLeft = false;        // practice: the pause screen left the session
    bool weekendReached = false;     // practice: the race group is back at the weekend stage
    bool quitReached = false;        // the race group reached its quit stage
    s32 postRaceTick = -1;           // race tick post-race was asked for
    s32 quitTick = -1;               // race tick quit was asked for
    s16 maxLap[CAR_MAX_CARS] = {};   // the highest lap number each car reached
    // Items: each car's held item and since when, grants and uses by type,
    // free passes begun.
    const Item* held[CAR_MAX_CARS] = {};
    u32 heldSince[CAR_MAX_CARS] = {};
    u32 granted[NUM_ITEM_TYPES] = {};
    u32 used[NUM_ITEM_TYPES] = {};
    u8 onPass[CAR_MAX_CARS] = {};
    u32 freePasses = 0;
    u32 freePassDeaths = 0; // cars lost while their free pass carried them
    bool passDead[CAR_MAX_CARS] = {};
    // The track's objects: how many the object manager placed, pickups taken
    // by kind (powerup, collection item, fuel can), weapon hits (oil slicks
    // begun, flips begun, rockets exploding on a car).
    s32 objectsPlaced = -1;
    s32 hudFonts = -1;  // HUD font table entries the interface lends once racing
    u32 menuFields = 0; // fields the HOME menu showed in from start to end
    u32 menuTicks = 0;  // race ticks run in those fields (none: the race stands still)
    u32 pickups[3] = {};
    u32 oilHits = 0, flips = 0, rocketHits = 0;
    bool oiled[CAR_MAX_CARS] = {};
    bool flipping[CAR_MAX_CARS] = {};
    // The car entities as the log follows them: contacts with each car, the
    // wall, death, the driver's loop state.
    bool contact[CAR_MAX_CARS][CAR_ENTITY_CARS] = {};
    bool wall[CAR_MAX_CARS] = {};
    bool dead[CAR_MAX_CARS] = {};
    s32 driverLoop[CAR_MAX_CARS] = {};
    AICarStateE stateBefore[CAR_MAX_CARS] = {}; // each car's AI state as last logged
    u32 aiCountBefore = 0;                      // the AI's update count before the frame
};

Run_t* s_run = nullptr;

Run_t& R() {
    return *s_run;
}

bool Finite(const Vec4_t& v) {
    return std::isfinite(v.vx) && std::isfinite(v.vy) && std::isfinite(v.vz);
}

void Exec(const char* statement) {
    VDbCompilePerformOp(nullptr, statement);
}

// ---------------------------------------------------------------- record log

s32 CarIndex(const Car_t* car) {
    if (!car) return -1;
    const std::ptrdiff_t i = car - cars;
    return i >= 0 && i < CAR_MAX_CARS ? s32(i) : -2;
}

// Every record type, as dispatched: the tick, the type, the payload's fields
// with car pointers as indices and other pointers as set or null.
class LogObserver : public CEventObserver {
  public:
    LogObserver() : CEventObserver(s_types, RACEEVENT_TOTAL) {}
    void Notify(_TorvikEvent_t* ev) override;
    static EQEventType_e s_types[RACEEVENT_TOTAL];
};
EQEventType_e LogObserver::s_types[RACEEVENT_TOTAL];
LogObserver s_logObserver;

template <typename T> bool Payload(_TorvikEvent_t* ev, T* out) {
    std::memset(out, 0, sizeof(*out));
    if (ev->size < sizeof(T)) return false;
    std::memcpy(out, EQEventData(ev), sizeof(T));
    return true;
}

// The pickups taken and rockets exploding on cars, logged or not.
void CountObjectEvents(_TorvikEvent_t* ev) {
    Run_t& r = R();
    if (ev->type == RACEEVENT_ENTITYPARTICLES) {
        RaceEventEntityParticles_T p;
        if (!Payload(ev, &p) || p.TurnOn != 1 || p.Type != EVENT_ENTITYPARTICLES_STAR_EXPLOSION || !p.pEntity)
            return;
        const u32 type = p.pEntity->GetType();
        const u32 kinds[3] = {EntityCode("PICK"), EntityCode("CPIC"), EntityCode("PPIC")};
        for (u32 k = 0; k < 3; k++)
            if (type == kinds[k]) r.pickups[k]++;
    } else if (ev->type == RACEEVENT_CARPARTICLES) {
        RaceEventCarParticles_T p;
        if (Payload(ev, &p) && p.TurnOn == 1 && p.Type == EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE)
            r.rocketHits++;
    }
}

void LogObserver::Notify(_TorvikEvent_t* ev) {
    CountObjectEvents(ev);
    std::FILE* f = R().log;
    if (!f) return;
    std::fprintf(f, "%u %u", _RM_uActualTicks, u32(ev->type));
    bool known = true;
    switch (ev->type) {
    case RACEEVENT_PIT_START: {
        RaceEventPitStart p;
        if ((known = Payload(ev, &p))) std::fprintf(f, " car %d", CarIndex(p.car));
        break;
    }
    case RACEEVENT_PIT_END: {
        RaceEventPitEnd p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " car %d grade %d place %d", CarIndex(p.car), p.pitGrade, p.pitPlace);
        break;
    }
    case RACEEVENT_SCUFF: {
        RaceEventSkidMark_t p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " car %d tyre %d skidding %d", p.car, p.tire, p.skidding);
        break;
    }
    case RACEEVENT_DAMAGE_BODY: {
        RaceEventDamageBody p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " car %d zone %d level %.9g", CarIndex(p.pCar), p.zoneNum, double(p.damageLevel));
        break;
    }
    case RACEEVENT_DAMAGE_FUEL_CELL: {
        RaceEventDamageFuelCell p;
        if ((known = Payload(ev, &p))) std::fprintf(f, " car %d on %u", CarIndex(p.pCar), p.turnOn);
        break;
    }
    case RACEEVENT_FLAG: {
        RaceEventFlag p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " car %d flag %d lap %d time %u cause %d", CarIndex(p.car), p.flag, p.lapNum,
                         p.uTime, p.cause);
        break;
    }
    case RACEEVENT_CROSS_LINE: {
        RaceEventCrossLine p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " car %d lap %d laptime %.9g racetime %.9g", CarIndex(p.pCar), p.lapNum,
                         double(p.lapTime), double(p.raceTime));
        break;
    }
    case RACEEVENT_CROSS_TENTH: {
        RaceEventCrossTenth p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " car %d lap %d tenth %d racetime %.9g", CarIndex(p.pCar), p.lapNum, p.tenth,
                         double(p.raceTime));
        break;
    }
    case RACEEVENT_CHANGE_PLACE: {
        RaceEventChangePlace p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " car %d lap %d from %d to %d time %.9g", CarIndex(p.pCar), p.lapNum, p.oldPlace,
                         p.newPlace, double(p.fTime));
        break;
    }
    case RACEEVENT_PASSING: {
        RaceEventPassing p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " passer %d passed %d racetime %.9g start %.9g", CarIndex(p.pPasser),
                         CarIndex(p.pPassed), double(p.fRaceTime), double(p.fPassStartTime));
        break;
    }
    case RACEEVENT_PIT_REPAIR_BODY: {
        RaceEventPitRepairBody p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " car %d duration %.9g", CarIndex(p.pCar), double(p.repairDuration));
        break;
    }
    case RACEEVENT_DRIVER_EXPUNGED: {
        RaceEventDriverExpunged p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " car %d type %d cause %d time %u", CarIndex(p.pCar), p.type, p.cause, p.uTime);
        break;
    }
    case RACEEVENT_CARPARTICLES: {
        RaceEventCarParticles_T p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f,
                         " car %d tyre %u surface %u on %u part %u point %.9g %.9g %.9g impulse %.9g kind %d",
                         CarIndex(p.pCar), p.TireIdx, p.WheelSurfType, p.TurnOn, p.iFlyingPartType,
                         double(p.collisionPoint.vx), double(p.collisionPoint.vy),
                         double(p.collisionPoint.vz), double(p.impulseMag), s32(p.Type));
        break;
    }
    case RACEEVENT_ENTITYPARTICLES: {
        RaceEventEntityParticles_T p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " entity %s car %d delete %s on %u kind %d", p.pEntity ? "set" : "null",
                         CarIndex(p.pCar), p.pDeleteSys ? "set" : "null", p.TurnOn, s32(p.Type));
        break;
    }
    case RACEEVENT_DRIVER_CONTROL: {
        RaceEventDriverControl p;
        if ((known = Payload(ev, &p)))
            std::fprintf(f, " car %d from %d to %d", CarIndex(p.pCar), p.ePrevState, p.eNewState);
        break;
    }
    default:
        known = false;
        break;
    }
    // Types without a record of their own, and short payloads: the size.
    if (!known) std::fprintf(f, " size %u", u32(ev->size));
    std::fputc('\n', f);
}

// ---------------------------------------------------------------- the autopilot

// Per car a target speed of 92-100% of the top speed, from the game's stream
// (the player's car drives at its own; the draws keep every run's stream).
void AIStart() {
    Run_t& r = R();
    CarPhysicsParameters p;
    GetCarPhysicsParameters(&p, GameGetDifficultySetting(), NORMAL);
    const f32 top = p.mMaxForward * GAMETICKS_PER_SECOND_FLOAT;
    for (s32 i = 0; i < CAR_MAX_CARS; i++) {
        r.pilot[i] = autopilot::Settings{};
        r.lane[i] = 0.0f;
    }
    for (s32 i = 0; i < GameGetNumRacers(); i++)
        r.pilot[i].targetSpeed = r.target[i] = top * RangeRandF(0.92f, 1.0f);
    r.pilotsReady = true;
}

// The lane each car wants: off the line, on the side away from a slower car
// close ahead, back on it once clear; and a car boxed in behind another in
// its lane follows it at its speed instead of running into it.
void SteerLanes() {
    Run_t& r = R();
    const s32 racers = GameGetNumRacers();
    const f32 length = PtkGetTrackLength();
    for (s32 i = 0; i < racers; i++) {
        const f32 at = RMOGetAmtRaceCompleted(i) * length;
        f32 want = 0.0f;
        f32 nearest = kPassGap;
        f32 follow = r.target[i];
        for (s32 j = 0; j < racers; j++) {
            if (j == i) continue;
            const f32 gap = RMOGetAmtRaceCompleted(j) * length - at;
            if (gap <= 0.0f || gap >= kPassGap) continue;
            const f32 across = std::fabs(cars[j].ai.pRefLine->inOut - cars[i].ai.pRefLine->inOut);
            if (gap < kFollowGap && across < kLaneBand)
                follow = std::fmin(follow, std::fmax(0.0f, cars[j].pPhysics->forwardSpeed - 2.0f));
            if (r.target[j] >= r.target[i] || gap >= nearest || across > kLaneBand + kPassSide) continue;
            nearest = gap;
            want = cars[j].ai.pRefLine->inOut > 0.0f ? -kPassSide : kPassSide;
        }
        if (r.lane[i] < want) r.lane[i] = std::fmin(want, r.lane[i] + kLaneStep);
        if (r.lane[i] > want) r.lane[i] = std::fmax(want, r.lane[i] - kLaneStep);
        r.pilot[i].inOut = r.lane[i];
        r.pilot[i].targetSpeed = follow;
    }
}

// Driven: an AI car racing or past the line, a player's car in the player's
// hands. Every other car (the grid, the fly-through, the pace car) is held.
bool Driven(const Car_t* car) {
    if (g_eCurrentRaceStage != RS_STAGE_RACE && g_eCurrentRaceStage != RS_STAGE_POSTRACE) return false;
    if (ePreGreenCountdownState != PREGREEN_COUNTDOWN_DONE) return false;
    if (car->db.control == CAR_CONTROL_PLAYER) return true;
    const AICarStateE s = car->ai.stateData.state;
    return s == AI_STATE_RACING || s == AI_STATE_POSTRACE;
}

// A car not driven. Before the green the AI leaves a car in its grid slot
// with every control released (a held brake at a standstill turns into
// reverse); afterwards a car still rolling forward is braked to a stop and
// then released the same way.
void Hold(Car_t* car) {
    constexpr f32 kRollingFps = 0.3f * GAMETICKS_PER_SECOND_FLOAT; // the driving model's braking threshold
    autopilot::Controls hold;
    const bool green = ePreGreenCountdownState == PREGREEN_COUNTDOWN_DONE &&
                       (g_eCurrentRaceStage == RS_STAGE_RACE || g_eCurrentRaceStage == RS_STAGE_POSTRACE);
    if (green && car->pPhysics->forwardSpeed > kRollingFps) hold.brake = 1.0f;
    autopilot::Apply(car, hold);
}

// Whether any surface of the track lies below the point.
bool GroundBelow(const Vec4_t& p) {
    if (!Finite(p)) return false;
    Vec3_t start = {p.vx, p.vy, p.vz + 1.0f}, end = {p.vx, p.vy, p.vz - 5000.0f};
    LineQueryResult hit;
    return PhysicsManager::GetInstance()->LineQuery(&start, &end, &hit, 0, nullptr, 1, 0, 0) != 0;
}

// Checks each car after the tick: on the road and finite.
// The car entity's contacts begun, wall contacts, deaths, revivals and its
// driver's loop-state changes, into the log.
void WatchEntity(s32 i) {
    Run_t& r = R();
    CarEntity* e = cars[i].pEntity;
    if (!e) return;
    const bool carried = cars[i].pItems && cars[i].pItems->bFreePassPowerup;
    if (e->IsDead() && carried && !r.passDead[i]) r.freePassDeaths++;
    r.passDead[i] = e->IsDead() && carried;
    r.wallNow[i] = e->mCollidedWithWallLastFrame ? r.wallNow[i] + 1 : 0;
    r.wallTicks[i] = std::max(r.wallTicks[i], r.wallNow[i]);
    if (!r.log) return;
    const u32 t = _RM_uActualTicks;
    for (u32 j = 0; j < CAR_ENTITY_CARS; j++) {
        const bool on = e->activeCollisionsTable[j] != 0;
        if (on && !r.contact[i][j]) std::fprintf(r.log, "contact tick %u car %d with %u\n", t, i, j);
        r.contact[i][j] = on;
    }
    if (e->mCollidedWithWallLastFrame && !r.wall[i])
        std::fprintf(r.log, "wall-contact tick %u car %d\n", t, i);
    r.wall[i] = e->mCollidedWithWallLastFrame;
    const bool dead = e->IsDead() != 0;
    if (dead != r.dead[i]) std::fprintf(r.log, "%s tick %u car %d\n", dead ? "death" : "revival", t, i);
    r.dead[i] = dead;
    if (DriverEntity* d = e->GetDriverEntity(); d && s32(d->m_animLoopState) != r.driverLoop[i]) {
        std::fprintf(r.log, "driver-loop tick %u car %d from %d to %u\n", t, i, r.driverLoop[i],
                     u32(d->m_animLoopState));
        r.driverLoop[i] = d->m_animLoopState;
    }
}

void WatchCars() {
    Run_t& r = R();
    for (s32 i = 0; i < GameGetNumCars(); i++) {
        const Car_t& c = cars[i];
        if (!c.pPhysObj) continue;
        WatchEntity(i);
        const PhysObj_t* o = c.pPhysObj;
        if (!(Finite(o->ObjPositionCopy) && Finite(o->linear_velocity) &&
              std::isfinite(c.pPhysics->forwardSpeed)))
            r.nanTicks[i]++;
        // A car carried along its line (waiting in its stall, or on a free
        // pass) is not the driving model's to keep on the road.
        const bool carried = c.pItems && c.pItems->bFreePassPowerup;
        const bool off = i < GameGetNumRacers() && c.ai.moModel == AI_MOTION_PHYSICS && !carried &&
                         c.pEntity && c.pEntity->GetPhysRep() && !c.pEntity->GetPhysRep()->IsSupported();
        r.offRoadNow[i] = off ? r.offRoadNow[i] + 1 : 0;
        if (r.offRoadNow[i] > r.offRoadTicks[i]) r.offRoadTicks[i] = r.offRoadNow[i];
        // Crawling: a racer still racing after the green, not yet finished.
        const bool racing = i < GameGetNumRacers() && g_eCurrentRaceStage == RS_STAGE_RACE &&
                            ePreGreenCountdownState == PREGREEN_COUNTDOWN_DONE &&
                            RMOGetRaceFinishTime(i) == 0.0f;
        const f32 speed = std::hypot(o->linear_velocity.vx, o->linear_velocity.vy);
        r.slowNow[i] = racing && speed < kCrawl ? r.slowNow[i] + 1 : 0;
        r.slowTicks[i] = std::max(r.slowTicks[i], r.slowNow[i]);
        // Out of the world: a second off the ground with no surface of the
        // track (the death plane included) anywhere below, and not dead (a
        // dead car is the entity's to put back on the line).
        const bool dead = c.pEntity && c.pEntity->IsDead();
        r.noGround[i] = off && !dead && !GroundBelow(o->ObjPositionCopy) ? r.noGround[i] + 1 : 0;
        if (r.noGround[i] >= kLostTicks && r.lostCar < 0) r.lostCar = i;
        if (r.gridSet && r.gridMove < 0.0f && ePreGreenCountdownState == PREGREEN_COUNTDOWN_DONE &&
            g_eCurrentRaceStage == RS_STAGE_RACE)
            for (s32 j = 0; j < GameGetNumRacers(); j++) {
                const Vec4_t& a = r.gridPos[j];
                const Vec4_t& b = cars[j].pPhysObj->ObjPositionCopy;
                r.gridMove = std::fmax(r.gridMove, std::hypot(b.vx - a.vx, b.vy - a.vy));
            }
    }
}

// The item buttons as a player presses them (with --items use): a held item
// goes two seconds after it came, an oil slick dropped behind, anything else
// shot ahead. AI cars keep theirs (their use is the AI maneuvers').
void WatchItems(Car_t* car, bool player) {
    Run_t& r = R();
    const s32 i = s32(car->carIndex);
    const CarItem_t* it = car->pItems;
    if (!it) return;
    if (it->bFreePassPowerup && !r.onPass[i]) r.freePasses++;
    r.onPass[i] = it->bFreePassPowerup;
    if (it->bOilSlickEffect && !r.oiled[i]) r.oilHits++;
    r.oiled[i] = it->bOilSlickEffect;
    const bool flipping = car->pPhysics && car->pPhysics->mIsFlipping;
    if (flipping && !r.flipping[i]) r.flips++;
    r.flipping[i] = flipping;
    const Item* held = it->held;
    if (held != r.held[i]) {
        r.held[i] = held;
        r.heldSince[i] = gameData.uGameMilliseconds;
        if (held) r.granted[held->mItemType]++;
    }
    if (!held || !player || !r.options.useItems || gameData.uGameMilliseconds - r.heldSince[i] < 2000) return;
    const CarItemTypeT type = held->mItemType;
    r.used[type]++;
    if (type == ITEM_TYPE_OILSLICK)
        ItemManager::LeaveItem(car);
    else
        ItemManager::ShootItem(car);
    r.held[i] = car->pItems->held;
}

// Before a frame: each car's AI state and the AI's update count, to tell
// what the frame's AI tick changed.
void BeforeFrame() {
    R().aiCountBefore = _AI_uUpdateCount;
}

// Each car's AI state against the last one logged; called after every AI
// tick and every frame, so a state held for one tick is seen.
void LogStateChanges() {
    Run_t& r = R();
    if (!r.pilotsReady || !_RMO_pCars) return;
    for (s32 i = 0; i < GameGetNumCars(); i++) {
        const AICarStateE s = _RMO_pCars[i].CurrentState;
        if (s == r.stateBefore[i]) continue;
        if (r.log)
            std::fprintf(r.log, "ai-state tick %u car %d from %d to %d\n", _RM_uActualTicks, i,
                         s32(r.stateBefore[i]), s32(s));
        r.stateBefore[i] = s;
    }
}

// After the frame: the lanes for the next one, the players' cars (the
// autopilot's hands; the AI drives every other car), each car's update and
// state changes, the watch.
void AfterFrame() {
    Run_t& r = R();
    if (!r.pilotsReady || !_RMO_pCars) return;
    // A frame that ran no race tick (the HOME menu showing, a transition
    // queued) moves nothing, and neither do the autopilot's hands.
    const bool updated = _AI_uUpdateCount != r.aiCountBefore;
    const bool still = !updated;
    if (!still) SteerLanes();
    for (s32 i = 0; i < GameGetNumCars(); i++) {
        Car_t* car = &cars[i];
        if (!car->pPhysObj) continue;
        const AICarStateE s = _RMO_pCars[i].CurrentState;
        if (!still && i < GameGetNumRacers()) WatchItems(car, s == AI_STATE_LOCAL_PLAYER_CONTROL);
        if (!still && i < GameGetNumRacers() &&
            (s == AI_STATE_LOCAL_PLAYER_CONTROL || s == AI_STATE_REMOTE_PLAYER_CONTROL)) {
            if (Driven(car))
                autopilot::Drive(car, r.pilot[i]);
            else
                Hold(car);
        }
        if (updated && car->ai.iUpdateIndex >= 0) r.aiUpdates[i]++;
    }
    LogStateChanges();
    WatchCars();
    ParticleWatchFrame(r.options.particlesAt);
    ScenarioFrame(r.options.scenario, r.log);
}

void StandInsStart() {
    ParticleWatchStart();
    EQObserverRegister(&s_logObserver, 1);
}

void StandInsStop() {
    EQObserverUnRegister(&s_logObserver);
    ParticleWatchStop();
    R().pilotsReady = false;
}

// The front end's field choice, which no screen of the game makes: the
// field cut to the racers asked for, the pace car counted, once the game
// manager has drawn it. Only a full-field event's: the others' player
// configuration decides their field.
void CutTheField() {
    const BaseEvent* event = EventManager::CurrentEvent();
    if (event && event->mCurrentPlayerConfiguration != PC_FULLFIELD) return;
    const s8 wanted = s8(R().options.cars + 1);
    if (_gmData.numSelectedCars > wanted) {
        _gmData.numSelectedCars = wanted;
        GameManagerResetData(0);
    }
}

// Where the grid put each car, for the check that nobody moves before green.
void RecordTheGrid() {
    for (s32 i = 0; i < GameGetNumRacers(); i++)
        R().gridPos[i] = cars[i].pPhysObj->ObjPositionCopy;
    R().gridSet = true;
}

// Every line of the flow's trace: written out when asked, and the points
// where the stand-ins of services not built yet come and go with the
// modules they sit beside (the AI's and the items' with the cars).
void OnFlow(const char* line) {
    if (!s_run) return;
    Run_t& r = R();
    if (r.trace) std::fprintf(r.trace, "%s\n", line);
    const std::string l = line;
    if (l == "start Game Manager") {
        CutTheField();
    } else if (l == "start Car(Logical)") {
        AIStart();
        StandInsStart();
    } else if (l == "stop Car(Logical)") {
        StandInsStop();
    } else if (l.rfind("transition Race_Group ", 0) == 0 && l.size() > 6 &&
               l.compare(l.size() - 6, 6, " -> 28") == 0) {
        RecordTheGrid();
    }
}

// ---------------------------------------------------------------- results

// The event types by their option names, in type order (normal types).
const char* const kEventNames[] = {"race",       "bestlap",         "teambestlap",
                                   "collection", "timedcollection", "showdown"};

EventTypeE EventTypeOf(const Options& o) {
    for (s32 i = 0; i < 6; i++)
        if (o.event == kEventNames[i]) return EventTypeE(2 * i + (o.reverse ? 1 : 0));
    return EVENTTYPE_INVALID;
}

// Every stored row of the event's player table.
void PrintStoredRows(std::FILE* out, const char* table, const char* scoreColumn) {
    VDbExprCursor_t cursor = {};
    char s[160];
    std::snprintf(
        s, sizeof(s),
        "declare \x8a cursor for select '%s' and 'DHPT' and 'SRVR' and 'FIDS' and 'DIRD' from '%s'\n",
        scoreColumn, table);
    if (VDbCompilePerformOp(nullptr, s, &cursor) == VDB_ERROR_NONE)
        for (;;) {
            s32 score = 0, track = 0, reverse = 0, difficulty = 0, driver = 0;
            std::snprintf(s, sizeof(s),
                          "fetch from \x8a '%s' into \x82 and 'DHPT' into \x82 and 'SRVR' into \x82 and "
                          "'FIDS' into \x82 and 'DIRD' into \x82\n",
                          scoreColumn);
            if (VDbCompilePerformOp(nullptr, s, &cursor, &score, &track, &reverse, &difficulty, &driver) !=
                VDB_ERROR_NONE)
                break;
            std::fprintf(out, "stored %s track %d reverse %d difficulty %d score %d driver %d\n", table,
                         track, reverse, difficulty, score, driver);
        }
    VDbSQLDestroyCursor(&cursor);
}

// The event's lines: its type and field, time limit, what was to beat, the
// leaderboard, each player's result and win, the player table's rows.
void PrintEvent(std::FILE* out) {
    const EventManager* m = EventManager::sEventManagerInstance;
    BaseEvent* e = m ? m->GetCurrentEvent() : nullptr;
    if (!e) return;
    const EventTypeE type = m->mEventType;
    const s32 family = s32(type) / 2;
    std::fprintf(out, "event %s%s type %d configuration 0x%x\n", kEventNames[family],
                 (type & 1) ? " reverse" : "", s32(type), u32(e->mCurrentPlayerConfiguration));
    std::fprintf(out, "time-limit %.3f\n", double(e->GetTimeLimit()));
    const s32 rows = e->GetNumLeaderboardRows();
    if (type >= EVENTTYPE_BESTLAP && type <= EVENTTYPE_TEAMBESTLAP_REVERSE) {
        std::fprintf(out, "to-beat %.3f holder %d\n", double(BestLapEvent::mTimeToBeat),
                     BestLapEvent::mDriverToBeat);
        std::fprintf(out, "leaderboard place driver player lap finished qualified\n");
        for (s32 i = 0; i < rows; i++)
            std::fprintf(
                out, "leaderboard %d %d %d %.3f %u %u\n", i + 1, BestLapEvent::GetDriverIdInPlace(i),
                BestLapEvent::GetDriverPlayerInPlace(i), double(BestLapEvent::GetDriverScoreInPlace(i)),
                BestLapEvent::GetDriverFinishedInPlace(i), BestLapEvent::GetDriverQualifiedInPlace(i));
    } else if (type >= EVENTTYPE_COLLECTION && type <= EVENTTYPE_TIMEDCOLLECTION_REVERSE) {
        std::fprintf(out, "to-beat %d\n", CollectionEvent::mScoreToBeat);
        std::fprintf(out, "leaderboard place driver player score finished qualified\n");
        for (s32 i = 0; i < rows; i++)
            std::fprintf(
                out, "leaderboard %d %d %d %d %u %u\n", i + 1, CollectionEvent::GetDriverIdInPlace(i),
                CollectionEvent::GetDriverPlayerInPlace(i), CollectionEvent::GetDriverScoreInPlace(i),
                CollectionEvent::GetDriverFinishedInPlace(i), CollectionEvent::GetDriverQualifiedInPlace(i));
        for (s32 i = 0; i < GameGetNumRacers(); i++)
            std::fprintf(out, "collection car %d stars %d distance %.3f\n", i,
                         RMOGetNumberOfItemsCollected(i), double(RMOGetTotalDistanceTraveled(i)));
    } else if (type >= EVENTTYPE_SHOWDOWN) {
        for (s32 i = 0; i < GameGetNumRacers(); i++)
            std::fprintf(out, "showdown car %d caused %d suffered %d score %d\n", i,
                         RMOGetNumberOfSpinoutsForced(i), RMOGetNumberOfSpinouts(i),
                         RMOGetNumberOfSpinoutsForced(i) - RMOGetNumberOfSpinouts(i));
    }
    for (s32 p = 0; p < GameGetNumPlayers() && p < GameGetNumRacers(); p++) {
        char result[EVENT_RESULT_STRING_SIZE] = "";
        e->GetPostRaceResultString(&cars[p], result);
        std::fprintf(out, "player %d result %s winner %s\n", p, result, e->IsWinner(&cars[p]) ? "yes" : "no");
    }
    if (family == 1 || family == 2)
        PrintStoredRows(out, family == 1 ? "MTLB" : "TLBT", "TPAL");
    else if (family == 3 || family == 4)
        PrintStoredRows(out, family == 3 ? "LPSC" : "PCDT", "ERCS");
}

void PrintResults(std::FILE* out) {
    const s32 racers = GameGetNumRacers();
    const s32 laps = GameGetNumLaps();
    std::vector<s32> order;
    for (s32 p = 0; p < racers; p++)
        if (Car_t* c = RMOGetCarByPosition(u8(p))) order.push_back(CarIndex(c));
    std::fprintf(out, "place car number driver laps result best-lap lap-times\n");
    for (size_t p = 0; p < order.size(); p++) {
        const s32 i = order[p];
        const Car_t& c = cars[i];
        char driver[40];
        std::snprintf(driver, sizeof(driver), "%.15s_%.15s", c.pInfo->driverFirstName,
                      c.pInfo->driverLastName);
        for (char* d = driver; *d; d++)
            if (*d == ' ') *d = '_';
        const s16 done = R().maxLap[i] - 1 > laps ? s16(laps) : s16(R().maxLap[i] - 1);
        const bool finished = RMOGetRaceFinishTime(i) != 0.0f;
        char result[32];
        if (finished)
            std::snprintf(result, sizeof(result), "%.3f", double(RMOGetRaceFinishTime(i)));
        else
            std::snprintf(result, sizeof(result), "%.3f-laps", double(RMOGetAmtRaceCompleted(i)));
        std::fprintf(out, "%zu %d %.5s %s %d %s %.3f", p + 1, i, c.pInfo->logoNumber, driver,
                     done < 0 ? 0 : done, result, double(RMOGetFastestLapTime(i)));
        for (s32 l = 1; l <= laps && l <= 4; l++)
            std::fprintf(out, " %.3f", double(RMOGetLapNTime(i, l)));
        std::fputc('\n', out);
    }
}

// The qualifying table of the active series, fastest first.
void PrintQualifying(std::FILE* out) {
    const SeriesE series = GameGetActiveSeries();
    const s32 n = QualifyGetNumDriversQualified(series);
    std::fprintf(out, "qualifying series %d drivers %d\nposition driver time\n", s32(series), n);
    VDbExprCursor_t cursor = {};
    VDbReturn_t ret = {};
    if (VDbCompilePerformOp(
            &ret,
            "declare \x8a cursor for select 'DIRD' and 'TPAL' from 'SQRD' where 'SRES' = \x80 order by "
            "'TPAL' asc\n",
            &cursor, s32(series)) == VDB_ERROR_NONE)
        for (u32 row = 0; row < ret.rowsAffected; row++) {
            s32 driver = -1, ms = 0;
            if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82 and 'TPAL' into \x82\n",
                                    &cursor, &driver, &ms) != VDB_ERROR_NONE)
                break;
            std::fprintf(out, "%u %d %.3f\n", row + 1, driver, double(ms) / 1000.0);
        }
    VDbSQLDestroyCursor(&cursor);
    std::fprintf(out, "field-drivers");
    for (s32 i = 0; i < GameGetNumRacers(); i++)
        std::fprintf(out, " %d", cars[i].pInfo ? s32(cars[i].pInfo->driverId) : -1);
    std::fputc('\n', out);
}

// A racer that completed every lap and crossed the line under the flag; a
// finish time alone may come from the time-out.
bool TookTheFlag(s32 i) {
    return RMOGetRaceFinishTime(i) != 0.0f && R().maxLap[i] - 1 >= GameGetNumLaps();
}

// A race at the post-race menu that still did not run as a race: ended by the
// time-out, a racer that never crossed the start line, or, in a race (every
// racer runs to the flag; the other events end on their own terms), a racer
// short of the flag, with what held it.
int CheckOutcome(std::FILE* err) {
    for (s32 i = 0; i < GameGetNumRacers(); i++)
        if (cars[i].pPlayerInfo && cars[i].pPlayerInfo->bTimedOut) {
            std::fprintf(err, "race_headless: the race ended by the time-out (car %d had not finished)\n", i);
            return 1;
        }
    for (s32 i = 0; i < GameGetNumRacers(); i++)
        if (R().maxLap[i] < 1) {
            std::fprintf(err, "race_headless: car %d never crossed the start line\n", i);
            return 1;
        }
    const EventManager* events = EventManager::sEventManagerInstance;
    const EventTypeE type = events ? events->mEventType : EVENTTYPE_INVALID;
    if (R().demo || (type != EVENTTYPE_RACE && type != EVENTTYPE_RACE_REVERSE)) return 0;
    int status = 0;
    for (s32 i = 0; i < GameGetNumRacers(); i++) {
        if (TookTheFlag(i)) continue;
        std::fprintf(err,
                     "race_headless: car %d short of the flag: %.3f of %d laps run when the race closed; "
                     "longest against a wall %u ticks, crawling %u ticks, off the road %u ticks\n",
                     i, double(RMOGetCarAILap(i) - 1.0f), GameGetNumLaps(), R().wallTicks[i],
                     R().slowTicks[i], R().offRoadTicks[i]);
        status = 1;
    }
    return status;
}

// The HUD's font table entries the interface lends (its text draws with them).
s32 CountHudFonts() {
    s32 n = 0;
    for (s32 f = 0; f < llPrim2D::kNumFonts; f++) {
        PrFont_t* font = nullptr;
        n += FlashGetFont(llPrim2D::pszFontNames[f], llPrim2D::fontBaseSize[f], &font) && font;
    }
    return n;
}

// ---------------------------------------------------------------- set-up

bool IsDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ParseInt(const char* text, s32 lo, s32 hi, s32* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = s32(v);
    return true;
}

// The car resource files the interface's stages hold while a race runs.
FlowModuleListEntryT s_interfaceHeld[] = {{&FMCarResource}, {nullptr}};

// The drivers locked before a weekend fielded its series, to lock again
// for the next race (a quick race after a weekend keeps the whole field).
std::vector<s32> s_lockedBeforeSeries;
bool s_seriesFielded = false;

// Locks every driver whose car is not of the series and unlocks the
// series' own (the created drivers' custom cars keep their locks).
void FieldTheSeries(SeriesE series) {
    VDbExprCursor_t cursor = {};
    VDbReturn_t ret = {};
    if (!s_seriesFielded) {
        s_lockedBeforeSeries.clear();
        if (VDbCompilePerformOp(&ret, "declare \x8a cursor for select 'DIRD' from 'RDLU'\n", &cursor) ==
            VDB_ERROR_NONE)
            for (u32 row = 0; row < ret.rowsAffected; row++) {
                s32 driver = -1;
                if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82\n", &cursor, &driver) !=
                    VDB_ERROR_NONE)
                    break;
                s_lockedBeforeSeries.push_back(driver);
            }
        VDbSQLDestroyCursor(&cursor);
        cursor = {};
        ret = {};
        s_seriesFielded = true;
    }
    if (VDbCompilePerformOp(
            &ret,
            "declare \x8a cursor for select 'PMRC'.'DIRD' and 'SRAC'.'SRES' and 'SRAC'.'PYTC' "
            "from 'PMRC' inner join 'SRAC' on 'PMRC'.'DIRC' = 'SRAC'.'DIRC'\n",
            &cursor) == VDB_ERROR_NONE)
        for (u32 row = 0; row < ret.rowsAffected; row++) {
            s32 driver = -1, carSeries = -1, type = -1;
            if (VDbCompilePerformOp(nullptr,
                                    "fetch from \x8a 'PMRC'.'DIRD' into \x82 and 'SRAC'.'SRES' into \x82 and "
                                    "'SRAC'.'PYTC' into \x82\n",
                                    &cursor, &driver, &carSeries, &type) != VDB_ERROR_NONE)
                break;
            if (type == CARTYPE_CUSTOM || type == CARTYPE_PACE) continue;
            char s[80];
            std::snprintf(s, sizeof(s), "delete from 'RDLU' where 'DIRD' = %d\n", driver);
            Exec(s);
            if (carSeries == s32(series)) continue;
            std::snprintf(s, sizeof(s), "insert into 'RDLU' set 'DIRD' = %d\n", driver);
            Exec(s);
        }
    VDbSQLDestroyCursor(&cursor);
}

// Locks the drivers again that were locked before the series was fielded.
void UnfieldTheSeries() {
    if (!s_seriesFielded) return;
    Exec("delete from 'RDLU'\n");
    for (const s32 driver : s_lockedBeforeSeries) {
        char s[64];
        std::snprintf(s, sizeof(s), "insert into 'RDLU' set 'DIRD' = %d\n", driver);
        Exec(s);
    }
    s_seriesFielded = false;
}

// What the interface group and the front end do between start-up and the
// race, in their order: the main group leaves main loading; the interface's
// stages hold the car resources; the front end writes difficulty and track,
// starts the quick race (whose group copies the settings and sets the mode),
// picks the race, its laps and the player's car (car 1, its driver's
// team-mate as the player's friend); the event type and player
// configuration; the game's stream seeded and the rival pair drawn as the
// track choice does; then the race group started in its first stage, as
// entering the interface's loading stage starts it.
u8 EnterTheRace(const Options& o) {
    // A later race of the same run finds the main group there already.
    if (flowManager.GetActiveStage(FLOW_GROUP_MAIN) != FLOW_STAGE_MAIN_FULLINIT) {
        flowManager.QueueTransition(FLOW_GROUP_MAIN, FLOW_STAGE_MAIN_FULLINIT);
        VIHostStepField();
        TorvikMain::Frame();
    }
    flowManager.PreStartModuleList(s_interfaceHeld);
    if (!flowManager.StartModuleList(s_interfaceHeld)) return 0;
    char s[160];
    const s32 race = 5 * o.track; // the track's race of series 0
    std::snprintf(s, sizeof(s), "update 'PPGS' set 'FIDS' = %d and 'DIRT' = %d\n", o.difficulty, o.track);
    Exec(s);
    // A fresh game: nobody has qualified yet, so the race's set-up draws the
    // AI drivers' qualifying results.
    QualifyClearAllStats();
    if (R().demo) {
        // The front end's demo timer: the demo mode and the track's race, one
        // player, no quick-race group; the demo runs a twentieth of 'PALR'.
        GameSetGameMode(GAMEMODE_DEMO);
        Exec("update 'FNIG' set 'LPMN' = 1 and 'LLPN' = 1\n");
    } else if (R().practice) {
        // The season screens: the season mode, the week's appointment with
        // practice, qualifying and the race, and the season's gameplay
        // settings; no quick-race group.
        GameSetGameMode(GAMEMODE_SEASON);
        _SeasonMgr_CurAppt = SeasonAppointmentT{};
        _SeasonMgr_CurAppt.uRaceId = u16(race);
        _SeasonMgr_CurAppt.uRaceSessions = RACESESSION_PRACTICE | RACESESSION_QUALIFY | RACESESSION_RACE;
        GameManagerUseGameplaySettings();
    } else {
        GameStartQuickRace(1, 1);
    }
    GameSetRaceId(u16(race));
    std::snprintf(s, sizeof(s), "update 'ECAR' set 'PALR' = %d where 'DIAR' = %d\n",
                  R().demo ? 20 * o.laps : o.laps, race);
    Exec(s);
    Exec("update 'PMRC' set 'DILP' = -2 where 'DILP' >= 0\n");
    // A season weekend races its series' drivers: the player takes car 5,
    // every driver of the series is free and the others are locked out, so
    // the field and its qualifying table are the series'.
    const s32 playerCar = R().practice ? 5 : 1;
    const s32 playerMate = R().practice ? 10 : DbUtilGetDefaultTeammate(1);
    if (R().practice)
        FieldTheSeries(GameGetSeriesFromRaceId(u16(race)));
    else
        UnfieldTheSeries();
    std::snprintf(s, sizeof(s), "update 'PMRC' set 'DILP' = 0 where 'DIRC' = %d\n", playerCar);
    Exec(s);
    if (o.camera >= 0) {
        std::snprintf(s, sizeof(s), "update 'SIDC' set 'MACS' = %d where 'DILP' = 0\n", o.camera);
        Exec(s);
    }
    MakeDriversFriends(playerCar, playerMate);
    // Further local players take the next cars that are not player 0's team-mate.
    std::snprintf(s, sizeof(s), "update 'FNIG' set 'LPMN' = %d and 'LLPN' = %d\n", o.players, o.players);
    Exec(s);
    for (s32 p = 1, car = 2; p < o.players; car++) {
        if (car == playerCar || car == playerMate) continue;
        std::snprintf(s, sizeof(s), "update 'PMRC' set 'DILP' = %d where 'DIRC' = %d\n", p++, car);
        Exec(s);
    }
    EventManager::sEventManagerInstance->SetEventType(EventTypeOf(o));
    EventManager::sEventManagerInstance->DeterminePlayerConfiguration();
    InitRand(o.seed);
    GameManagerSelectRivals();
    // With a controller script, remote 0 is player 0's, as the front end's
    // controller choice makes it; the autopilot still drives the car.
    if (!o.input.empty()) InputMgrAssignController(0, 0);
    if (!flowManager.StartGroup(FLOW_GROUP_RACE, -1)) return 0;
    // The race-weekend screen's start of the session (the race, which a
    // restart repeats, or practice); the demo has no weekend.
    if (R().practice)
        RaceWeekendUiStateStartSession(RACEWEEKEND_SESSION_PRACTICE);
    else if (!R().demo)
        RaceWeekendUiStateStartSession(RACEWEEKEND_SESSION_RACE);
    return 1;
}

// The pause screen's end of practice once the player's car has run its
// laps: the race group pauses, then leaves practice for the weekend stage.
void LeavePractice(s32 stage) {
    Run_t& r = R();
    if (!r.pauseAsked && stage == FLOW_STAGE_RACE_RACE && RMOGetLapNum(0) > r.options.laps &&
        flowManager.GetQueuedTransition(FLOW_GROUP_RACE) < 0) {
        FGRaceQueueTransition(FLOW_STAGE_RACE_PAUSE);
        r.pauseAsked = true;
    } else if (r.pauseAsked && !r.sessionLeft && stage == FLOW_STAGE_RACE_PAUSE) {
        FGRaceQueueTransition(FLOW_STAGE_RACE_TRANSITIONFROMPRACTICE);
        r.sessionLeft = true;
    }
    r.weekendReached = r.sessionLeft && stage == FLOW_STAGE_RACE_RACEWEEKEND;
}

// The session adapter's quit at the post-race menu: the race group goes to
// quit, whose frame stops it; the interface lets the car resources go.
void QuitTheRace() {
    if (flowManager.IsGroupStarted(FLOW_GROUP_RACE)) {
        FGRaceQueueTransition(FLOW_STAGE_RACE_QUIT);
        VIHostStepField();
        TorvikMain::Frame();
    }
    // A race stopped anywhere else is stopped here.
    if (flowManager.IsGroupStarted(FLOW_GROUP_RACE)) GameManagerStopRace();
    flowManager.StopModuleList(s_interfaceHeld);
}

// The fixed cameras: each viewport's camera (in viewport type order) made
// the free-float camera and warped to a point of its own, looking at a point
// of the grid. Points are given in feet along the grid (from its last car
// towards its first), across it (to the right) and up, from its last car,
// its middle or its first car. Placed again whenever the game changed the camera's type.
void PlaceFixedCameras() {
    struct Shot {
        f32 eye[3], at[3];
        f32 eyeFrom, atFrom; // measured from: -1 the last car, 0 the middle, 1 the first car
    };
    static const Shot kShots[4] = {
        {{-60.0f, 25.0f, 30.0f}, {0.0f, 0.0f, 0.0f}, -1.0f, 1.0f}, // behind the last car, down the grid
        {{70.0f, 20.0f, 22.0f}, {0.0f, 0.0f, 0.0f}, 1.0f, 0.0f},   // ahead of the first car, back at it
        {{0.0f, 70.0f, 45.0f}, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},    // beside the grid, high
        {{40.0f, 45.0f, 18.0f}, {-40.0f, 0.0f, 0.0f}, 0.0f, 0.0f}, // beside the grid, low, looking back
    };
    const s32 n = GameGetNumRacers();
    const Car_t* first = RMOGetCarByPosition(0);
    const Car_t* last = RMOGetCarByPosition(n - 1);
    if (n < 2 || !first || !last || !first->pPhysObj || !last->pPhysObj) return;
    const Vec4_t& a = first->pPhysObj->ObjPositionCopy;
    const Vec4_t& z = last->pPhysObj->ObjPositionCopy;
    f32 fx = a.vx - z.vx, fy = a.vy - z.vy;
    const f32 len = std::sqrt(fx * fx + fy * fy);
    if (!(len > 1.0f)) return;
    fx /= len, fy /= len;
    const f32 sx = fy, sy = -fx; // the grid's right
    const f32 mx = (a.vx + z.vx) / 2, my = (a.vy + z.vy) / 2, mz = (a.vz + z.vz) / 2;
    const auto world = [&](const f32* o, f32 end) {
        const f32 along = o[0] + end * len / 2;
        return Vec3_t{mx + fx * along + sx * o[1], my + fy * along + sy * o[1], mz + o[2]};
    };
    s32 k = 0;
    for (s32 v = 0; v < VIEWPORT_TYPE_MAX && k < 4; v++) {
        if (!CamGameGetCamera(VptManagerVptType(v))) continue;
        const Shot& shot = kShots[k++];
        if (CamGameGetType(VptManagerVptType(v)) == CAMERATYPE_FREEFLOAT) continue;
        CamGameChangeType(VptManagerVptType(v), CAMERATYPE_FREEFLOAT);
        CamMain_t* c = CamGameGetCamera(VptManagerVptType(v));
        if (!c || c->Type != CAMERATYPE_FREEFLOAT) continue;
        Vec3_t eye = world(shot.eye, shot.eyeFrom);
        const Vec3_t at = world(shot.at, shot.atFrom);
        Orient3_t angles;
        CamToolTargetTrack(&eye, &at, &angles);
        CamMainSetOffset(c, &eye);
        CamMainSetAngle(c, &angles, CAMMAIN_ANGLEMODE_ABSOLUTE);
        CamMainWarpToDest(c);
    }
}

// A local player's viewport after its car finished: the scroll shot on
// that car, its distance and the bearing it swung through round the car.
void WatchScrollShot(const CamMain_t* c, VptManagerVptType v, u32 frame) {
    Run_t& r = R();
    const s32 p = VptManagerGetPlayerIdFromVptType(v);
    if (p < 0 || p >= GameGetNumPlayersLocal() || p >= 4 || !gPlayerCars[p] || !gPlayerCars[p]->pPhysObj)
        return;
    const Car_t* car = gPlayerCars[p];
    Run_t::Scroll_t& s = r.scroll[p];
    if (s.finishFrame < 0 && RMOGetRaceFinishTime(s32(car->carIndex)) != 0.0f) s.finishFrame = s32(frame);
    if (c->Type != CAMERATYPE_SCROLL) return;
    if (s.scrollFrame < 0) s.scrollFrame = s32(frame);
    s.frames++;
    if (c->FollowRef != car) return;
    const PhysObj_t* o = car->pPhysObj;
    const Vec3_t& at = c->BaseCam.Free.CamHeader.ObjHdr.Pos;
    const f32 dx = at.vx - o->ObjPositionCopy.vx, dy = at.vy - o->ObjPositionCopy.vy,
              dz = at.vz - o->ObjPositionCopy.vz;
    const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
    s.nearest = std::min(s.nearest, d);
    s.farthest = std::max(s.farthest, d);
    // Bearing of the camera seen from the car, from its nose, in the ground plane.
    const f32 fx = o->ForwardDirCopy.vx, fy = o->ForwardDirCopy.vy;
    const f32 bearing = std::atan2(dx * fy - dy * fx, dx * fx + dy * fy) * 57.2957795f;
    if (s.onCar > 0) {
        f32 step = bearing - s.lastBearing;
        if (step > 180.0f) step -= 360.0f;
        if (step < -180.0f) step += 360.0f;
        s.turned += std::fabs(step);
    }
    s.lastBearing = bearing;
    s.onCar++;
}

// Each active game camera after the frame: viewport type, camera type,
// followed car (-1 none), position, angles, field of view and the jitter of
// the viewport's player; the full-screen camera's type changes are kept.
void LogCameras(u32 frame) {
    Run_t& r = R();
    for (s32 v = 0; v < VIEWPORT_TYPE_MAX; v++) {
        CamMain_t* c = CamGameGetCamera(VptManagerVptType(v));
        if (!c) continue;
        const CamHdr_t& h = c->BaseCam.Free.CamHeader;
        const Vec3_t& p = h.ObjHdr.Pos;
        if (!(p.vx == p.vx && p.vy == p.vy && p.vz == p.vz && h.Fovy == h.Fovy)) r.cameraNaN++;
        if (v == VIEWPORT_TYPE_FULL && c->Type != r.lastCameraType) {
            r.lastCameraType = c->Type;
            r.cameraTypes += " " + std::to_string(c->Type);
        }
        if (v == VIEWPORT_TYPE_FULL && c->Type == CAMERATYPE_ANIMCAM &&
            flowManager.GetActiveStage(FLOW_GROUP_RACE) == FLOW_STAGE_RACE_CAMERAFLYTHROUGH) {
            if (r.flyCamFrames > 0) {
                const f32 dx = p.vx - r.flyLast.vx, dy = p.vy - r.flyLast.vy, dz = p.vz - r.flyLast.vz;
                r.flyPath += std::sqrt(dx * dx + dy * dy + dz * dz);
            }
            r.flyCamFrames++;
            r.flyLow = std::min(r.flyLow, p.vz);
            r.flyHigh = std::max(r.flyHigh, p.vz);
            r.flyLast = p;
        }
        WatchScrollShot(c, VptManagerVptType(v), frame);
        const Car_t* car = c->FollowRef;
        if (v == VIEWPORT_TYPE_FULL && r.firstRaceType == -2 && g_eCurrentRaceStage == RS_STAGE_RACE) {
            const Car_t* leader = RMOGetCarByPosition(0);
            r.firstRaceType = s32(c->Type);
            r.firstRaceCar = car ? s32(car->carIndex) : -1;
            r.firstRaceLeader = leader ? s32(leader->carIndex) : -1;
        }
        if (v == VIEWPORT_TYPE_FULL && c->Type == CAMERATYPE_CHASE && car && car->pPhysObj &&
            g_eCurrentRaceStage == RS_STAGE_RACE) {
            // Where the tuning hangs the camera: 22 feet behind along the heading, 10 above.
            const Vec4_t& cp = car->pPhysObj->ObjPositionCopy;
            Vec3_t o = {0, -22, 10};
            Vec3RotateZYX(&o, &o, car->pPhysObj->ang.vz, 0, 0);
            const f32 dx = p.vx - cp.vx - o.vx, dy = p.vy - cp.vy - o.vy, dz = p.vz - cp.vz - o.vz;
            // Settled: the camera's lagged heading within a degree of the car's.
            if (MathAngleDiff(c->Info.Chase.CurrOffsetOrient.vz, car->pPhysObj->ang.vz) < 0x1000000u / 360u) {
                r.chaseFrames++;
                if (dx * dx + dy * dy + dz * dz < 4.0f) r.chaseNear++;
            }
            if (h.Fovy > r.fovMax) r.fovMax = h.Fovy;
        }
        if (!r.cameraLog) continue;
        const f32 jitter = CamGameGetJitter(VptManagerGetPlayerIdFromVptType(VptManagerVptType(v)));
        std::fprintf(
            r.cameraLog, "%u %d type %d car %d pos %.9g %.9g %.9g ang %d %d %d fov %.9g jitter %.9g\n", frame,
            v, s32(c->Type), c->FollowRef ? s32(c->FollowRef->carIndex) : -1, double(p.vx), double(p.vy),
            double(p.vz), h.Angle.vx, h.Angle.vy, h.Angle.vz, double(h.Fovy), double(jitter));
    }
}

// A fresh save folder under the system's temporary folder; empty on failure.
std::string MakeSaveFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/race_headless_save_XXXXXX";
    return mkdtemp(dir.data()) ? dir : std::string();
}

// Why the race group is not running: the module that refused, if one did.
void ReportRefusal(std::FILE* err, const Options& o) {
    if (const FlowModuleC* m = flowManager.GetRefusedModule())
        std::fprintf(err,
                     "race_headless: the race did not start (track %d): module \"%s\" refused to start\n",
                     o.track, m->GSGetModuleName());
    else
        std::fprintf(err, "race_headless: the race did not start (track %d)\n", o.track);
}

} // namespace

// ---------------------------------------------------------------- options

const char* Usage() {
    return "usage: race_headless --track ID --cars N --laps L --seed S [--difficulty D] [--log FILE] "
           "[--players P] [--disc DIR] [--tick-limit FRAMES] [--trace-flow FILE] [--audio-out FILE.wav] "
           "[--camera "
           "chase|far|free|fixed] "
           "[--camera-log FILE] [--session race|demo|practice] [--sound-log FILE] "
           "[--event race|bestlap|teambestlap|collection|timedcollection|showdown [--reverse]] [--input "
           "FILE] [--items hold|use] [--frames-out DIR [--every N]] [--scenario "
           "backwards|wall|beside|cone|pit|effects] [--particles-at FIELD]\n"
           "       race_headless --soak N [--seed S]: N races in a row in one process, each track, event\n"
           "  and session in turn, 1 to 12 racers; a line per race with the heaps' figures; exit 1 on a\n"
           "  leak, a NaN, a car that never finishes or a heap that does not return\n"
           "  ID race track 0-11, N racers 1-12, L laps 1-99, S seed (unsigned), D 0-2, P local players\n"
           "  1-4, at most N; an empty value is refused;\n"
           "  a race not at the post-race menu after FRAMES frames (default 10 minutes a lap) fails;\n"
           "  demo: the attract demo of L laps, run to its quit stage;\n"
           "  practice: a race weekend's practice, left from the pause screen after L laps of the\n"
           "  player's car and run back to the weekend stage;\n"
           "  FILE gets every flow module start and stop and every applied transition, one a line;\n"
           "  --camera fixed: from the pre-green on every viewport's camera free-floats at a point of\n"
           "  its own beside the grid, looking at it;\n"
           "  the camera log gets, each frame and active viewport, the camera's type, followed car,\n"
           "  position, angles, field of view and jitter;\n"
           "  --event picks the event type (the reverse one with --reverse); its player configuration\n"
           "  decides the field, so N applies only to race and showdown;\n"
           "  --input plays a controller script (platform/host/INPUT_SCRIPT.md); a restart or return to\n"
           "  the console menu the host records ends the run;\n"
           "  --items use: each player uses a held item two seconds after it came (default hold);\n"

           "  DIR gets every N-th field's picture (default 1) as field-NNNNNN.png;\n"
           "  --scenario: ten seconds after the green the last racer is set down turned round on its\n"
           "  line, nose against the outside wall or beside the player's car, or finds a cone (the\n"
           "  track's nearest) set down on its line 250 ft ahead, and its maneuvers reported; pit: the\n"
           "  first AI car to finish a lap stops in its stall as if it had driven in; effects: a second\n"
           "  after the green the player's boost is filled (the script's boost control fires it) and\n"
           "  five seconds later its car is set down at speed glancing off the outside wall;\n"
           "  --particles-at prints the live particles of the player's tyre smoke and of every system\n"
           "  in the race frame of that video field\n";
}

bool ParseArgs(int argc, char** argv, Options* o, std::string* why) {
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--reverse") {
            o->reverse = true;
            i--; // takes no value
            continue;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            *why = arg + " needs a value";
            return false;
        }
        if (!*value) return *why = arg + " needs a value, not an empty one", false;
        s32 n = 0;
        if (arg == "--track") {
            if (!ParseInt(value, 0, 11, &o->track)) return *why = "--track: a race track id 0-11", false;
        } else if (arg == "--cars") {
            if (!ParseInt(value, 1, kMaxRacers, &o->cars)) return *why = "--cars: 1 to 12 racers", false;
        } else if (arg == "--laps") {
            if (!ParseInt(value, 1, 99, &o->laps)) return *why = "--laps: 1 to 99", false;
        } else if (arg == "--seed") {
            char* end = nullptr;
            errno = 0;
            const unsigned long long v = std::strtoull(value, &end, 10);
            if (errno || *end || !*value || *value == '-' || v > 0xFFFFFFFFull)
                return *why = "--seed: an unsigned 32-bit number", false;
            o->seed = u32(v);
            o->seedSet = true;
        } else if (arg == "--difficulty") {
            if (!ParseInt(value, 0, 2, &o->difficulty)) return *why = "--difficulty: 0, 1 or 2", false;
        } else if (arg == "--log") {
            o->log = value;
        } else if (arg == "--trace-flow") {
            o->traceFlow = value;
        } else if (arg == "--disc") {
            o->disc = value;
        } else if (arg == "--audio-out") {
            o->audioOut = value;
        } else if (arg == "--players") {
            if (!ParseInt(value, 1, 4, &o->players)) return *why = "--players: 1 to 4 local players", false;
        } else if (arg == "--camera") {
            const std::string v = value;
            o->fixedCameras = v == "fixed";
            o->camera = v == "chase" ? 0 : v == "far" ? 1 : v == "free" ? 3 : v == "fixed" ? -1 : -2;
            if (o->camera < -1) return *why = "--camera: chase, far, free or fixed", false;
        } else if (arg == "--camera-log") {
            o->cameraLog = value;
        } else if (arg == "--session") {
            if (std::strcmp(value, "race") != 0 && std::strcmp(value, "demo") != 0 &&
                std::strcmp(value, "practice") != 0)
                return *why = "--session: race, demo or practice", false;
            o->session = value;
        } else if (arg == "--event") {
            o->event = value;
            if (EventTypeOf(*o) == EVENTTYPE_INVALID)
                return *why = "--event: race, bestlap, teambestlap, collection, timedcollection or showdown",
                       false;
        } else if (arg == "--items") {
            if (std::strcmp(value, "hold") != 0 && std::strcmp(value, "use") != 0)
                return *why = "--items: hold or use", false;
            o->useItems = std::strcmp(value, "use") == 0;
        } else if (arg == "--sound-log") {
            o->soundLog = value;
        } else if (arg == "--frames-out") {
            if (!IsDir(value))
                return *why = std::string("--frames-out: ") + value + " is not a folder", false;
            o->framesOut = value;
        } else if (arg == "--every") {
            if (!ParseInt(value, 1, 0x7FFFFFFF, &n)) return *why = "--every: a positive count", false;
            o->every = u32(n);
        } else if (arg == "--input") {
            o->input = value;
        } else if (arg == "--particles-at") {
            if (!ParseInt(value, 0, 1000000, &o->particlesAt))
                return *why = "--particles-at: a field 0-1000000", false;
        } else if (arg == "--scenario") {
            o->scenario = value;
            if (o->scenario != "backwards" && o->scenario != "wall" && o->scenario != "beside" &&
                o->scenario != "cone" && o->scenario != "pit" && o->scenario != "effects")
                return *why = "--scenario: backwards, wall, beside, cone, pit or effects", false;
        } else if (arg == "--soak") {
            if (!ParseInt(value, 1, 100000, &o->soak)) return *why = "--soak: 1 to 100000 races", false;
        } else if (arg == "--tick-limit") {
            if (!ParseInt(value, 1, 0x7FFFFFFF, &n)) return *why = "--tick-limit: a positive count", false;
            o->tickLimit = u32(n);
        } else {
            *why = "unknown option " + arg;
            return false;
        }
    }
    if (o->soak > 0) {
        // The soak picks each race's track, field, laps and event itself.
        if (o->track >= 0 || o->cars >= 0 || o->laps >= 0 || o->session != "race" || o->event != "race" ||
            o->reverse || !o->framesOut.empty() || !o->audioOut.empty() || !o->input.empty() ||
            !o->log.empty() || !o->scenario.empty() || o->players != 1)
            return *why = "--soak takes only --seed, --disc, --difficulty, --tick-limit and --trace-flow",
                   false;
        if (!o->seedSet) o->seed = 1;
        return true;
    }
    if (o->track < 0 || o->cars < 0 || o->laps < 0 || !o->seedSet) {
        *why = "--track, --cars, --laps and --seed are required";
        return false;
    }
    // Each local player drives one of the racers.
    if (o->players > o->cars)
        return *why = "--players " + std::to_string(o->players) + " needs at least " +
                      std::to_string(o->players) + " racers (--cars " + std::to_string(o->cars) + ")",
               false;
    return true;
}

// ---------------------------------------------------------------- the HUD

// The digits the HUD's countdown showed, each as it appeared.
void WatchCountdown(Run_t* run) {
    const HECountdown* c = HUDManager::GetInstance()->GetHUDCountdown();
    const s32 shown = c ? c->mCountState : -1;
    if (shown >= 0 && shown != run->countShown) run->countdown += " " + std::to_string(shown);
    run->countShown = shown;
}

// The drivers pictured; what each local player's HUD shows at the end: its elements, the place
// picture, the finishing message (place from 0, -1 none) and whether the
// checkered flag waved.
void PrintHud(std::FILE* out) {
    HUDManager* m = HUDManager::GetInstance();
    // Drivers whose pictures the display holds (the racers' among 0-23).
    s32 pictured = 0;
    for (const TMTexLib_t& lib : m->vDriverHeadTexLibs)
        pictured += lib.nTextures > 0 ? 1 : 0;
    std::fprintf(out, "hud drivers-pictured %d\n", pictured);
    for (s32 p = 0; p < GameGetNumPlayersLocal() && p < MAX_PLAYERS; p++) {
        s32 elements = 0, place = -1, checkered = -1;
        for (HUDElement* e : m->vElements[p]) {
            if (!e) continue;
            elements++;
            if (typeid(*e) == typeid(HEPosition)) place = static_cast<HEPosition*>(e)->miPositionTextureToUse;
            if (auto* f = dynamic_cast<HEFlag*>(e)) checkered = f->mbHasShownCheckeredFlag;
        }
        std::fprintf(out, "hud player %d elements %d place-shown %d win-message %d checkered %d\n", p,
                     elements, place, m->mWinState ? s32(m->mWinState->mState[p]) : -1, checkered);
    }
}

// ---------------------------------------------------------------- the run

namespace {

std::string s_save;      // the run's save folder
bool s_started = false;  // start-up went through
Run_t* s_game = nullptr; // the soak's run, one race after another

// A fresh run's state for the race the options ask for.
void ResetRun(Run_t* run, const Options& options) {
    std::FILE* const trace = run->trace; // the flow's trace runs on from race to race
    *run = Run_t{};
    run->trace = trace;
    run->options = options;
    run->demo = options.session == "demo";
    run->practice = options.session == "practice";
}

// The run's files closed; false, each named with why, when one could not be
// written whole.
bool CloseFiles(Run_t& run, std::FILE* err = nullptr) {
    bool ok = true;
    const auto close = [&](std::FILE*& f, const std::string& path) {
        if (!f) return;
        errno = 0;
        int e = std::ferror(f) ? EIO : 0;
        if (std::fflush(f) != 0) e = errno ? errno : EIO;
        if (std::fclose(f) != 0 && !e) e = errno ? errno : EIO;
        f = nullptr;
        if (!e) return;
        ok = false;
        if (err) std::fprintf(err, "race_headless: cannot write %s: %s\n", path.c_str(), std::strerror(e));
    };
    close(run.log, run.options.log);
    close(run.trace, run.options.traceFlow);
    close(run.cameraLog, run.options.cameraLog);
    return ok;
}

// Before the first race: the run's files, its save folder, the controller
// script, the sound, then the game's start-up. -1: refused before start-up
// with nothing left open; 1: start-up failed; 0: the game runs.
int OpenGame(Run_t& run, std::FILE* err) {
    const Options& options = run.options;
    s_started = false;
    const auto open = [&](const std::string& path, std::FILE** f) {
        if (path.empty()) return true;
        *f = std::fopen(path.c_str(), "w");
        if (!*f)
            std::fprintf(err, "race_headless: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return *f != nullptr;
    };
    const auto close = [&run] { CloseFiles(run); };
    if (!open(options.log, &run.log) || !open(options.traceFlow, &run.trace) ||
        !open(options.cameraLog, &run.cameraLog)) {
        close();
        return -1;
    }
    s_save = MakeSaveFolder();
    const std::string& save = s_save;
    if (save.empty()) {
        std::fprintf(err, "race_headless: cannot make a save folder: %s\n", std::strerror(errno));
        close();
        return -1;
    }
    std::string why;
    if (!options.input.empty() && !WPADHostLoadScript(options.input.c_str(), &why)) {
        std::fprintf(err, "race_headless: %s\n", why.c_str());
        close();
        std::filesystem::remove_all(save);
        return -1;
    }
    if (!SoundStart(options, err)) {
        close();
        std::filesystem::remove_all(save);
        return -1;
    }
    for (u32 t = 0; t < RACEEVENT_TOTAL; t++)
        LogObserver::s_types[t] = EQEventType_e(t);
    s_run = &run;
    RaceDoublesReset();
    RaceDoublesSetLogging(false);
    GSFlowSetTrace(OnFlow);

    // Start-up: the main group loads the disc's services and the database.
    // The host writes every N-th field's picture, as torvik's option does.
    const std::string every = std::to_string(options.every);
    const char* argv[] = {"race_headless", "--disc",       options.disc.c_str(),      "--save",
                          save.c_str(),    "--frames-out", options.framesOut.c_str(), "--every",
                          every.c_str(),   nullptr};
    // Without pictures to keep, the race frame is not drawn at all, and
    // whatever else draws keeps no pixels.
    GXHostSetDrawPixels(!options.framesOut.empty());
    VIHostSetUnwatched(options.framesOut.empty());
    s_started = TorvikMain::Startup(options.framesOut.empty() ? 5 : 9, const_cast<char**>(argv));
    return s_started ? 0 : 1;
}

// One race in the started game, entered as the front end enters one and
// run to the post-race menu (the demo: its quit stage; practice: the
// weekend stage), then checked; the summary lines go to out when it is
// set. The status; quitting the race is the caller's.
int RunRace(Run_t& run, std::FILE* out, std::FILE* err, RaceFigures* figures) {
    const Options& options = run.options;
    int status = 0;
    if (EnterTheRace(options) != 1 || !run.pilotsReady) {
        ReportRefusal(err, options);
        status = 1;
    }

    // Frames until the post-race menu: at most the race at a crawl.
    const u32 limit = options.tickLimit ? options.tickLimit : u32(options.laps) * 60u * 600u + 60u * 120u;
    u32 frames = 0;
    std::chrono::steady_clock::duration wall{};
    while (status == 0 && !run.menuQueued && !run.quitReached && !run.weekendReached && frames < limit &&
           run.lostCar < 0 && run.hostExit == OS_EXIT_NONE) {
        // Race ticks run from the green flag to the post-race stage, not
        // through the wind-up to the menu.
        const bool racing = run.raceStarted && !run.postRace;
        const auto t0 = std::chrono::steady_clock::now();
        if (run.pilotsReady) BeforeFrame();
        // The front end starts any session long after the boot's legal screens,
        // whose frame would otherwise swap beside the race's.
        if (flowManager.IsGroupStarted(FLOW_GROUP_BOOT)) flowManager.StopGroup(FLOW_GROUP_BOOT);
        // A frame lasts the fields the renderer paces it to: two (30 frames a
        // second) with three or four viewports, as the game's buffer swap
        // waits for them. Game time then keeps step with the two race ticks
        // such a frame runs, and lap times are as long as the laps.
        const u32 fields = VptManager.NumViewports > 2 ? 2 : 1;
        for (u32 f = 0; f < fields; f++)
            VIHostStepField();
        const bool menuBefore = HomeMenu::IsActive();
        const u32 ticksBefore = _RM_uActualTicks;
        TorvikMain::Frame();
        if (menuBefore && HomeMenu::IsActive()) {
            run.menuFields++;
            run.menuTicks += _RM_uActualTicks - ticksBefore;
        }
        if (run.pilotsReady) AfterFrame();
        WatchCountdown(&run);
        SoundFrame();
        LogCameras(frames);
        const s32 stage = flowManager.GetActiveStage(FLOW_GROUP_RACE);
        if (options.fixedCameras && (stage == FLOW_STAGE_RACE_PREGREEN || run.raceStarted))
            PlaceFixedCameras();
        run.raceStarted |= stage == FLOW_STAGE_RACE_RACE || stage == FLOW_STAGE_RACE_POSTRACE;
        if (run.raceStarted && run.objectsPlaced < 0)
            run.objectsPlaced = s32(GameObjectManager::GetInstance()->mGameObjectEntities.size());
        if (run.raceStarted && run.hudFonts < 0) run.hudFonts = CountHudFonts();
        if (racing || (run.raceStarted && !run.postRace)) {
            wall += std::chrono::steady_clock::now() - t0;
            run.raceFrames += fields;
        }
        run.postRace |= stage == FLOW_STAGE_RACE_POSTRACE || stage == FLOW_STAGE_RACE_POSTRACEMENU;
        frames++;
        if (stage == FLOW_STAGE_RACE_CAMERAFLYTHROUGH) run.flyThroughFrames++;
        run.menuQueued = stage == FLOW_STAGE_RACE_POSTRACEMENU;
        // The race tick in which post-race and quit were asked for.
        const s32 queued = flowManager.GetQueuedTransition(FLOW_GROUP_RACE);
        if (queued == FLOW_STAGE_RACE_POSTRACE && run.postRaceTick < 0)
            run.postRaceTick = s32(_RM_uActualTicks);
        if (queued == FLOW_STAGE_RACE_QUIT && run.quitTick < 0) run.quitTick = s32(_RM_uActualTicks);
        // The laps each racer ran, before the wind-up clamps them to the race's.
        for (s32 i = 0; i < GameGetNumRacers() && i < CAR_MAX_CARS; i++)
            if (RMOGetLapNum(i) > run.maxLap[i]) run.maxLap[i] = RMOGetLapNum(i);
        // The demo ends at the quit stage, where the attract loop stops the group.
        run.quitReached = run.demo && stage == FLOW_STAGE_RACE_QUIT;
        if (run.practice) LeavePractice(stage);
        run.resultsOpened |= _RL_bResultsScreenLoaded != 0;
        // The home menu's reset or console menu: the program ends there.
        run.hostExit = OSHostGetExit();
        if (run.hostExit != OS_EXIT_NONE) break;
        // A stage whose module refused to start stops the group.
        if (!flowManager.IsGroupStarted(FLOW_GROUP_RACE)) {
            ReportRefusal(err, options);
            status = 1;
        }
    }
    if (status == 0 && run.lostCar >= 0) {
        const Vec4_t p = cars[run.lostCar].pPhysObj->ObjPositionCopy;
        std::fprintf(
            err, "race_headless: car %d left the world (nothing below it for %u ticks) at %.1f %.1f %.1f\n",
            run.lostCar, kLostTicks, double(p.vx), double(p.vy), double(p.vz));
        status = 1;
    }
    if (run.hostExit != OS_EXIT_NONE)
        std::fprintf(out, "host-exit %s\n", run.hostExit == OS_EXIT_MENU ? "menu" : "restart");
    if (status == 0 && !run.menuQueued && !run.quitReached && !run.weekendReached &&
        run.hostExit == OS_EXIT_NONE) {
        std::fprintf(err, "race_headless: the %s did not reach the %s in %u frames\n",
                     run.demo       ? "demo"
                     : run.practice ? "practice"
                                    : "race",
                     run.demo       ? "quit stage"
                     : run.practice ? "race-weekend stage"
                                    : "post-race menu",
                     limit);
        status = 1;
    }
    if (status == 0 && !run.practice && run.hostExit == OS_EXIT_NONE) status = CheckOutcome(err);

    if (figures) {
        *figures = RaceFigures{};
        figures->racers = GameGetNumRacers();
        for (s32 i = 0; i < figures->racers; i++) {
            figures->finishers += TookTheFlag(i) ? 1 : 0;
            figures->nanTicks += s32(run.nanTicks[i]);
        }
        figures->raceTicks = run.raceFrames;
        figures->wallSeconds = std::chrono::duration<double>(wall).count();
        figures->menu = run.menuQueued || run.quitReached || run.weekendReached;
    }
    if (out && (status == 0 || run.raceStarted)) {
        std::fprintf(out, "field %d\n", GameGetNumRacers());
        PrintResults(out);
        PrintEvent(out);
        PrintQualifying(out);
        s32 finishers = 0, pastLap1 = 0, offRoad = 0, nan = 0;
        f32 toGo = 0.0f; // laps the furthest-behind racer still had to run
        for (s32 i = 0; i < GameGetNumRacers(); i++) {
            if (TookTheFlag(i))
                finishers++;
            else
                toGo = std::fmax(toGo, f32(GameGetNumLaps() + 1) - RMOGetCarAILap(i));
            if (RMOGetLapNTime(i, 1) > 0.0f || run.maxLap[i] >= 2) pastLap1++;
            if (s32(run.offRoadTicks[i]) > offRoad) offRoad = s32(run.offRoadTicks[i]);
            nan += s32(run.nanTicks[i]);
        }
        for (s32 i = 0; i < GameGetNumCars(); i++)
            std::fprintf(out, "ai car %d updates %u state %d\n", i, run.aiUpdates[i],
                         s32(_RMO_pCars[i].CurrentState));
        std::fprintf(out, "fly-through-frames %u\n", run.flyThroughFrames);
        std::fprintf(out, "fly-through-camera %u low %.1f high %.1f path %.0f\n", run.flyCamFrames,
                     double(run.flyCamFrames ? run.flyLow : 0.0f),
                     double(run.flyCamFrames ? run.flyHigh : 0.0f), double(run.flyPath));
        std::fprintf(out, "camera-types%s\n", run.cameraTypes.c_str());
        for (s32 p = 0; p < GameGetNumPlayersLocal() && p < 4; p++) {
            const Run_t::Scroll_t& s = run.scroll[p];
            std::fprintf(out,
                         "scroll-shot player %d finish %d scroll %d frames %u on-car %u near %.1f far %.1f "
                         "turned %.0f\n",
                         p, s.finishFrame, s.scrollFrame, s.frames, s.onCar,
                         double(s.onCar ? s.nearest : 0.0f), double(s.farthest), double(s.turned));
        }
        std::fprintf(out, "camera-nan-frames %u\n", run.cameraNaN);
        std::fprintf(out, "camera-chase-frames %u near %u\n", run.chaseFrames, run.chaseNear);
        std::fprintf(out, "camera-fov-max %.1f\n", double(run.fovMax));
        std::fprintf(out, "camera-first-race-frame type %d car %d leader %d\n", run.firstRaceType,
                     run.firstRaceCar, run.firstRaceLeader);
        std::fprintf(out, "countdown%s\n", run.countdown.c_str());
        std::fprintf(out, "results-opened %s\n", run.resultsOpened ? "yes" : "no");
        std::fprintf(out, "longest-off-road-ticks %d\n", offRoad);
        std::fprintf(out, "nan-ticks %d\n", nan);
        std::fprintf(out, "grid-move-feet %.3f\n", double(run.gridMove));
        ScenarioPrint(run.options.scenario, out);
        const ParticleWatchFigures pf = ParticleWatchGetFigures();
        std::fprintf(out, "particle-systems peak %d\n", pf.peak);
        std::fprintf(out, "particle-pools-over %d\n", pf.poolsOver);
        std::fprintf(out, "effects speed-line-quads %d boost-flame-frames %d wall-spark-frames %d\n",
                     pf.speedLineQuads, pf.boostFlameFrames, pf.wallSparkFrames);
        std::fprintf(out, "effects-player tyre-smoke-frames %d with-flames-and-sparks %d\n",
                     pf.tyreSmokeFrames, pf.togetherFrames);
        if (pf.atField >= 0)
            std::fprintf(out, "particles-at field %d player-tyre-smoke %d live %d near-player %d\n",
                         pf.atField, pf.atPlayerSmoke, pf.atLive, pf.atNear);
        // The track's fog as the track set it up.
        const FogOptions_t& fog = _fogOptions;
        if (fog.bEnabled)
            std::fprintf(out, "track-fog on start %.0f end %.0f colour %u %u %u\n", double(fog.fStartZ),
                         double(fog.fEndZ), u32(fog.uColorRed), u32(fog.uColorGreen), u32(fog.uColorBlue));
        else
            std::fprintf(out, "track-fog off\n");
        std::fprintf(out, "items granted");
        for (s32 t = 1; t < NUM_ITEM_TYPES; t++)
            std::fprintf(out, " %u", run.granted[t]);
        std::fprintf(out, " used");
        for (s32 t = 1; t < NUM_ITEM_TYPES; t++)
            std::fprintf(out, " %u", run.used[t]);
        std::fprintf(out, " free-passes %u\n", run.freePasses);
        std::fprintf(out, "free-pass-deaths %u\n", run.freePassDeaths);
        std::fprintf(out, "objects placed %d\n", run.objectsPlaced);
        std::fprintf(out, "hud-fonts %d of %d\n", run.hudFonts, llPrim2D::kNumFonts);
        PrintHud(out);
        if (run.menuFields)
            std::fprintf(out, "home-menu-fields %u race-ticks %u\n", run.menuFields, run.menuTicks);
        std::fprintf(out, "pickups powerup %u collection %u fuel-can %u\n", run.pickups[0], run.pickups[1],
                     run.pickups[2]);
        std::fprintf(out, "weapon-hits oil-slick %u flips %u rocket %u\n", run.oilHits, run.flips,
                     run.rocketHits);
        std::fprintf(out, "session %s\n", options.session.c_str());
        std::fprintf(out, "laps-to-go %.3f\n", double(toGo));
        std::fprintf(out, "post-race-tick %d\n", run.postRaceTick);
        std::fprintf(out, "quit-tick %d\n", run.quitTick);
        // The closing summary, last and in this order (race_bench reads it).
        std::fprintf(out, "race-ticks %u\n", run.raceFrames);
        std::fprintf(out, "race-seconds %.3f\n", double(run.raceFrames) / 60.0);
        std::fprintf(out, "wall-seconds %.6f\n", std::chrono::duration<double>(wall).count());
        std::fprintf(out, "racers %d\n", GameGetNumRacers());
        std::fprintf(out, "finishers %d\n", finishers);
        std::fprintf(out, "past-lap-1 %d\n", pastLap1);
        std::fprintf(out, "post-race-menu %s\n", run.menuQueued ? "yes" : "no");
    }

    return status;
}

// After the last race: the reset that ends the main loop and shut-down,
// then the sound, the run's files and its save folder.
int CloseGame(Run_t& run, std::FILE* out, std::FILE* err, int status) {
    if (s_started) {
        OSHostPressReset();
        TorvikMain::Frame();
        TorvikMain::Shutdown();
        s_started = false;
    }
    if (!SoundStop(out, err) && status == 0) status = 1;
    GSFlowSetTrace(nullptr);
    if (!CloseFiles(run, err)) status = 1;
    std::string picture;
    if (VIHostFramesOutFailures(&picture) != 0) {
        std::fprintf(err, "race_headless: cannot write %s\n", picture.c_str());
        status = 1;
    }
    s_run = nullptr;
    std::filesystem::remove_all(s_save);
    s_save.clear();
    return status;
}

bool DiscBuilt(const Options& options, std::FILE* err) {
    if (IsDir(options.disc) && IsFile(options.disc + "/torvik.db")) return true;
    std::fprintf(err, "race_headless: %s is not a built disc (no torvik.db)\n", options.disc.c_str());
    return false;
}

} // namespace

int Run(const Options& options, std::FILE* out, std::FILE* err) {
    if (options.soak > 0) return Soak(options, out, err);
    if (!DiscBuilt(options, err)) return 1;
    Run_t run;
    ResetRun(&run, options);
    const int opened = OpenGame(run, err);
    if (opened < 0) return 1;
    int status = opened;
    if (status == 0) {
        status = RunRace(run, out, err, nullptr);
        QuitTheRace();
    }
    return CloseGame(run, out, err, status);
}

bool GameOpen(const Options& options, std::FILE* err) {
    if (!DiscBuilt(options, err)) return false;
    s_game = new Run_t;
    ResetRun(s_game, options);
    const int opened = OpenGame(*s_game, err);
    if (opened == 0) return true;
    if (opened > 0) CloseGame(*s_game, stdout, err, 1);
    delete s_game;
    s_game = nullptr;
    return false;
}

int GameRace(const Options& options, std::FILE* err, RaceFigures* figures) {
    ResetRun(s_game, options);
    const int status = RunRace(*s_game, nullptr, err, figures);
    QuitTheRace();
    // The demo's and practice's quit leave the way back to the front end to
    // whoever started them, as the race's quit stage takes it.
    const s32 at = flowManager.GetActiveStage(FLOW_GROUP_INTERFACE);
    if (at != FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT && at != FLOW_STAGE_INTERFACE_LOADINGFRONTEND &&
        at != FLOW_STAGE_INTERFACE_FRONTEND && flowManager.GetQueuedTransition(FLOW_GROUP_INTERFACE) < 0)
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT);
    // Back to the menus: the interface leaves the race through the front
    // end's loading, which lets go of the in-game modules and the quick
    // race, as it does after every race a player quits.
    for (u32 frame = 0;
         frame < 600 && (flowManager.GetActiveStage(FLOW_GROUP_INTERFACE) != FLOW_STAGE_INTERFACE_FRONTEND ||
                         flowManager.GetQueuedTransition(FLOW_GROUP_INTERFACE) >= 0);
         frame++) {
        // The front end's script ends the loading screens.
        if (flowManager.IsGroupStarted(FLOW_GROUP_LOAD_FRONTEND) &&
            flowManager.GetActiveStage(FLOW_GROUP_LOAD_FRONTEND) == FLOW_STAGE_LOAD_FRONTEND_SHOWSCREENS &&
            flowManager.GetQueuedTransition(FLOW_GROUP_LOAD_FRONTEND) < 0)
            flowManager.QueueTransition(FLOW_GROUP_LOAD_FRONTEND, FLOW_STAGE_LOAD_FRONTEND_END);
        VIHostStepField();
        TorvikMain::Frame();
    }
    if (flowManager.GetActiveStage(FLOW_GROUP_INTERFACE) != FLOW_STAGE_INTERFACE_FRONTEND) {
        std::fprintf(err, "race_headless: the interface did not get back to the front end after the race\n");
        return 2;
    }
    return status;
}

int GameClose(std::FILE* out, std::FILE* err, int status) {
    status = CloseGame(*s_game, out, err, status);
    delete s_game;
    s_game = nullptr;
    return status;
}

} // namespace headless

// The controller scan of each race frame: with a controller script, remote 0
// is player 0's, and the scan would move the car's input to the idle
// controller's rest (the wheel centred step by step, throttle and brake
// from its buttons) once the car is under local control. The autopilot
// drives that car, so its input is kept as the autopilot left it; the
// controller still opens the HOME menu and the pause screen.
extern "C" void __real__Z17InputMgrInputScanv(void);
extern "C" void __wrap__Z17InputMgrInputScanv(void) {
    const bool pilot = headless::s_run && headless::s_run->pilotsReady;
    const s32 players = pilot ? std::min(GameGetNumPlayersLocal(), 4) : 0;
    autopilot::ScanKeepingInputs(players, __real__Z17InputMgrInputScanv);
}

// The AI's car-list pass ends every AI tick: the harness reads the states
// after it (the programs link with --wrap of this symbol).
extern "C" void __real__Z11AICLProcessv(void);
extern "C" void __wrap__Z11AICLProcessv(void) {
    __real__Z11AICLProcessv();
    headless::LogStateChanges();
}

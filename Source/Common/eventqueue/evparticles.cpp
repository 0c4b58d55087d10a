// Particle event handlers (see evparticles.h). Most car effects differ only in
// kind, slot, position and a few settings: those are rows of one table run by
// one start and one stop; the effects with steps of their own have handlers.
#include "eventqueue/evparticles.h"

#include <cstddef>

#include "ParticleLib.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "cars/physobj.h"
#include "entities/gameentity.h"
#include "race/eventhandlers.h"
#include "race/racestate.h"

// Turns queued particle records into running particle systems and ends them again. The two
// HandleRaceEvent functions check a record and pick a handler by its type; car handlers go through
// StartRow and StopRow, steered by the effect's row in kRows, while entity records share
// EntityEffectRow. The state they share is the system pointer kept in a slot of the car or entity:
// a filled slot refuses another start, and a car's stop empties it. The tables are indexed by the
// event type, so their entries must stay in the same order as the enum.
const EventCarLocationsT _EvParticles_Pos[1] = {{
    {{-2.0f, 5.33f, 0.0f}, {2.0f, 5.33f, 0.0f}, {-2.0f, -3.96f, 0.0f}, {2.0f, -3.96f, 0.0f}},
    {{-2.0f, 5.33f, 0.0f}, {2.0f, 5.33f, 0.0f}, {-2.0f, -5.33f, 0.0f}, {2.0f, -5.33f, 0.0f}},
    {{-2.0f, -3.3f, 1.8f}, {2.0f, -3.3f, 1.8f}, {-3.0f, -3.3f, 1.8f}, {3.0f, -3.3f, 1.8f}},
    {0.0f, 1.25f, 1.0f},
    {0.0f, -6.5f, 1.5f},
    {0.0f, -4.5f, 1.0f},
    {0.0f, 6.0f, 0.9f},
    {0.0f, 0.0f, 6.0f},
}};

// The same kind may stand in more than one entry: 4 and 36 are both tire dust. What tells them
// apart is their row in kRows, which gives them different slots and stops.
const ParticleTypeE _EvParticles_PrimaryType[EVENT_CARPARTICLES_NUM] = {
    PARTICLETYPE_ENGINE_SMOKE,                   // 0
    PARTICLETYPE_ENGINE_FLAMES,                  // 1
    PARTICLETYPE_TIRESMOKECLOUD,                 // 2
    PARTICLETYPE_COLLISIONSMOKE,                 // 3
    PARTICLETYPE_TIRESDUST,                      // 4
    PARTICLETYPE_COLLISIONDUST,                  // 5
    PARTICLETYPE_TIREDEBRIS,                     // 6
    PARTICLETYPE_FUEL_SMOKE,                     // 7
    PARTICLETYPE_FUEL_FLAMES,                    // 8
    PARTICLETYPE_TIREBEACHSANDCLOUD,             // 9
    PARTICLETYPE_TIRESGRASSBLADES,               // 10
    PARTICLETYPE_TIRESGRASSCLUMPS,               // 11
    PARTICLETYPE_BOOST,                          // 12
    PARTICLETYPE_POWERSLIDE,                     // 13
    PARTICLETYPE_SHOCKWAVE,                      // 14
    PARTICLETYPE_OILSLICK,                       // 15
    PARTICLETYPE_OFFROADWHEELS,                  // 16
    PARTICLETYPE_BOTTLEROCKET_EXPLODE,           // 17
    PARTICLETYPE_COLLISION_CAR_TO_CAR,           // 18
    PARTICLETYPE_CAR_COLLISION_SPARKS,           // 19
    PARTICLETYPE_CAR_COLLISION_POW,              // 20
    PARTICLETYPE_SHOCKWAVE_SECONDARY,            // 21
    PARTICLETYPE_BOTTLEROCKET_EXPLODE_SECONDARY, // 22
    PARTICLETYPE_TIRE_SAND,                      // 23
    PARTICLETYPE_TIRE_LEAF,                      // 24
    PARTICLETYPE_TIRE_DIRT,                      // 25
    PARTICLETYPE_TIRE_OFFROAD_DIRT,              // 26
    PARTICLETYPE_TIRE_WATER,                     // 27
    PARTICLETYPE_CAR_BOTTOMOUT,                  // 28
    PARTICLETYPE_TIRE_OFFROAD_SAND,              // 29
    PARTICLETYPE_TIRE_OFFROAD_LEAF,              // 30
    PARTICLETYPE_TIRE_OFFROAD_ROCK,              // 31
    PARTICLETYPE_TIRE_OFFROAD_ROAD,              // 32
    PARTICLETYPE_TIRE_ROCK,                      // 33
    PARTICLETYPE_TIRE_PEEL_OUT,                  // 34
    PARTICLETYPE_TIRESMOKECORE,                  // 35
    PARTICLETYPE_TIRESDUST,                      // 36
    PARTICLETYPE_TIREBEACHSANDCLOUD,             // 37
    PARTICLETYPE_OFFROADWHEELS,                  // 38
    PARTICLETYPE_TIRE_ROAD,                      // 39
    PARTICLETYPE_CAR_SMALL_SHOCKWAVE,            // 40
    PARTICLETYPE_CAR_FREE_PASS,                  // 41
};

// Both kinds of sand share one peel, and a surface without a case gets the road peel, so the
// caller always has an effect to post.
eEventCarParticlesT evpGetPartPeelBySurface(PtkSurfT surface) {
    switch (surface) {
    case PTK_SURF_GRASS:
        return EVENT_CARPARTICLES_TIREPEEL_GRASS;
    case PTK_SURF_DIRT:
        return EVENT_CARPARTICLES_TIREPEEL_DIRT;
    case PTK_SURF_SAND:
    case PTK_SURF_BEACH_SAND:
        return EVENT_CARPARTICLES_TIRE_BEACHSAND_PEEL;
    default:
        return EVENT_CARPARTICLES_TIREPEEL_ROAD;
    }
}

namespace {

// The collision puff's emitter float that is mirrored for the left tires.
static_assert(offsetof(PEmitterDataT, directed.emitDir.vz) == 20);

// Bits ORed into uUserFlags after a start, so whatever ParticleAdd has set there is kept.
enum : u8 { USER_FLAG_EXPIRE = 0x04, USER_FLAG_SPARKS = 0x10, USER_FLAG_BOTTOMOUT = 0x20 };

// Names a place rather than holding one, because the real offset depends on the record's tire or
// contact point; PositionOf looks it up at each start.
enum Pos : u8 {
    POS_ORIGIN,
    POS_TIRE,
    POS_TIRE_OIL,
    POS_OFFROAD,
    POS_HOOD,
    POS_FUEL_CELL,
    POS_FUEL_SMOKE,
    POS_HELMET,
    POS_SEC_ENGINE,
    POS_COLLISION,       // the record's point, with the car
    POS_COLLISION_WORLD, // the record's point, in world space
};

// How a slot's system is ended. STOP_NONE leaves both system and slot alone; the other values
// empty the slot, which lets the next start through.
enum Stop : u8 { STOP_NONE, STOP_DELETE, STOP_FADE, STOP_FADE_DELETE, STOP_END_EMISSION };

// Answers the address of the slot and not its content, so that a start can fill it and a stop can
// clear it through the same function.
typedef ParticleSysObjT** (*SlotFunc)(CarParticle_t& part, u32 tire);

// One car effect: where its system goes, how it starts and how it stops.
struct CarEffect {
    // Null in kNone, so an effect with that row must have a handler that does not look up its
    // slot.
    SlotFunc slot;
    // When set, TireIdx picks one of four slots and must be below 4. Rows with a per-tire position
    // need this set too, as PositionOf indexes with the same number unchecked.
    bool perTire;
    Pos pos;
    // Handed on unchanged as the last argument of ParticleAdd.
    u8 follows;
    bool race; // nothing for a car out of the race, unless a replay shows
    u8 userFlags;
    s8 spread; // bSpreadEmission, -1 untouched
    Stop stop;
};

// The lambdas capture nothing and so convert to a plain SlotFunc. SLOT1 ignores the tire number,
// which lets single and per-tire slots share one signature.
#define SLOT1(f) [](CarParticle_t& p, u32) { return &p.f; }
#define SLOT4(f) [](CarParticle_t& p, u32 t) { return &p.f[t]; }

const EventCarLocationsT& Locations(const Car_t* car) {
    const SeriesDataE kind = SeriesDataC::FromCar(car);
    (void)kind; // every kind answers cup cars
    // A second kind of car would need its own entry in _EvParticles_Pos and an index chosen from
    // the kind here.
    return _EvParticles_Pos[0];
}

// The three tire positions need TireIdx below 4, which SlotOf has checked before StartRow comes
// here. For example, tire 2 is the left rear: POS_TIRE gives (-2, -3.96, 0) and POS_TIRE_OIL gives
// (-2, -5.33, 0), a little further back.
Vec3_t PositionOf(Pos pos, const RaceEventCarParticles_T* p) {
    const EventCarLocationsT& l = Locations(p->pCar);
    const u32 t = p->TireIdx;
    switch (pos) {
    case POS_TIRE:
        return l.m_Tire[t];
    case POS_TIRE_OIL:
        return l.m_TireOil[t];
    case POS_OFFROAD:
        return l.m_TireOffroadEffect[t];
    case POS_HOOD:
        return l.m_HoodOffset;
    case POS_FUEL_CELL:
        return l.m_FuelCellLocation;
    case POS_FUEL_SMOKE:
        return l.m_FuelCellSmokeLocation;
    case POS_HELMET:
        return l.m_DriverHelmet;
    case POS_SEC_ENGINE:
        return l.m_SecEngSmokeOffset;
    case POS_COLLISION:
    case POS_COLLISION_WORLD:
        return p->collisionPoint;
    case POS_ORIGIN:
    default:
        return Vec3_t{0.0f, 0.0f, 0.0f};
    }
}

// An identity matrix with the offset in entries 3, 7 and 11, that is, at the end of the first
// three rows of four. An offset of (0, 6, 0.9) sets entry 7 to 6 and entry 11 to 0.9.
Mat_t Translation(const Vec3_t& v) {
    Mat_t m = {};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    m.m[3] = v.vx;
    m.m[7] = v.vy;
    m.m[11] = v.vz;
    return m;
}

// True means the effect must not start. Stops do not ask this, so a car that drops out can still
// have its running effects ended.
bool RaceCheckFails(const Car_t* car) {
    return AICarIsOutOfRace(car) && !RSRaceStageIsReplay();
}

// Borrows a system of the kind, placed at the translation on the car (or in
// world space), and keeps it in the slot. Null when none was free.
ParticleSysObjT* StartOnCar(Car_t* car, ParticleTypeE type, ParticleSysObjT** slot, const Vec3_t& at,
                            u8 follows, bool world = false) {
    Mat_t local = Translation(at);
    Particles_parm_t parm = {};
    parm.Type = type;
    // The address of the car's matrix is passed, not a copy. A world-space system gets null here,
    // and its contact point stands alone in the local matrix.
    parm.pWorldMat = world ? nullptr : &car->pPhysObj->OrientPos;
    parm.pLocalMat = &local;
    parm.NumColPlanes = 0;
    parm.pCar = car;
    ParticleSysObjT* sys = ParticleAdd(&parm, 0, follows);
    // The slot is left as it was when no system is free, so a later start record can try again.
    if (!sys) return nullptr;
    // A contact point comes in the particles' own frame: it is taken as it
    // is, as the car entity moves the system on later contacts, not turned
    // from the game's Z-up (which put the first sparks twenty feet up).
    if (world) sys->localXform = local;
    *slot = sys;
    return sys;
}

// Writes the end straight into the system: nothing more is emitted and its termination rests on
// emission with a value of zero. ParticleDel is not called, unlike with STOP_DELETE.
void EndEmission(ParticleSysObjT* sys) {
    sys->controllerType = PCT_SELF;
    sys->termCond = PTERM_EMISSION;
    sys->termVal = 0.0f;
    sys->particlesPerSec = 0.0f;
}

// Takes the slot's address so that the pointer is cleared together with the stop; afterwards the
// car no longer refers to the system. An empty slot is ignored, so a repeated stop record does
// nothing.
void StopSystem(ParticleSysObjT** slot, Stop stop) {
    ParticleSysObjT* sys = *slot;
    if (!sys) return;
    switch (stop) {
    case STOP_DELETE:
        ParticleDel(sys);
        break;
    case STOP_FADE:
        ParticleAutoDelZeroEmit(sys);
        break;
    // The fade call comes first because it still needs the system that ParticleDel gives up.
    case STOP_FADE_DELETE:
        ParticleAutoDelZeroEmit(sys);
        ParticleDel(sys);
        break;
    case STOP_END_EMISSION:
        EndEmission(sys);
        break;
    // Returns before the slot is cleared, so the system keeps its slot and goes on refusing a
    // second start.
    case STOP_NONE:
        return;
    }
    *slot = nullptr;
}

// A float to an unsigned count, truncated; NaN and negatives give 0.
u32 FloatToTicks(f32 v) {
    // Written as a negated test because a comparison with NaN is false: with v <= 0 a NaN would
    // slip through to the cast.
    if (!(v > 0.0f)) return 0;
    // As a float this constant rounds to 4294967296, the first value too large for u32. Converting
    // it or anything above would be undefined, so it is capped; below it, 2.9 becomes 2.
    if (v >= 4294967295.0f) return 0xFFFFFFFFu;
    return u32(v);
}

// The slot of a record's effect; null when a per-tire record names no tire.
ParticleSysObjT** SlotOf(const CarEffect& e, const RaceEventCarParticles_T* p) {
    if (e.perTire && p->TireIdx >= 4) return nullptr;
    // Needs a car with a pParticle and a row that has a slot function. For a row that is not per
    // tire the tire number is passed on but has no effect.
    return e.slot(*p->pCar->pParticle, p->TireIdx);
}

// Common start steps; answers the new system or null.
ParticleSysObjT* StartRow(const CarEffect& e, const RaceEventCarParticles_T* p, ParticleTypeE type) {
    Car_t* car = p->pCar;
    // Tested before anything is borrowed, so a refused start leaves no trace.
    if (e.race && RaceCheckFails(car)) return nullptr;
    ParticleSysObjT** slot = SlotOf(e, p);
    // Starting over a filled slot would lose the pointer to the running system, and no stop record
    // could reach it any more.
    if (!slot || *slot) return nullptr;
    ParticleSysObjT* sys =
        StartOnCar(car, type, slot, PositionOf(e.pos, p), e.follows, e.pos == POS_COLLISION_WORLD);
    if (!sys) return nullptr;
    // The settings are applied after the start, as ParticleAdd has to supply the system first.
    sys->uUserFlags |= e.userFlags;
    // Zero is a real setting that switches spreading off; -1 keeps what the system came with.
    if (e.spread >= 0) sys->bSpreadEmission = u8(e.spread);
    return sys;
}

// A per-tire record with a tire number of 4 or more is dropped here, as it is at the start.
void StopRow(const CarEffect& e, const RaceEventCarParticles_T* p) {
    if (ParticleSysObjT** slot = SlotOf(e, p)) StopSystem(slot, e.stop);
}

// ---------------------------------------------------------------- the rows

constexpr CarEffect kNone = {nullptr, false, POS_ORIGIN, 0, false, 0, -1, STOP_NONE};

// Rows that name the same slot shut each other out. Types 2, 4 and 9 share pPartWheelSmoke, so a
// tire that is smoking refuses dust until the smoke is stopped. A stop record ends whatever the
// slot holds, in the manner of its own row, even if another type started it.
const CarEffect kRows[EVENT_CARPARTICLES_NUM] = {
    /* 0 */ {SLOT1(pPartEngineSmoke), false, POS_HOOD, 1, true, 0, -1, STOP_FADE},
    /* 1 */ kNone,
    /* 2 */ {SLOT4(pPartWheelSmoke), true, POS_TIRE, 1, true, USER_FLAG_EXPIRE, -1, STOP_FADE_DELETE},
    /* 3 */ {SLOT4(pPartCollisionPuff), true, POS_COLLISION, 1, true, 0, -1, STOP_NONE},
    /* 4 */ {SLOT4(pPartWheelSmoke), true, POS_TIRE, 1, true, USER_FLAG_EXPIRE, -1, STOP_FADE_DELETE},
    /* 5 */ {SLOT4(pPartCollisionPuff), true, POS_COLLISION, 1, true, 0, -1, STOP_NONE},
    /* 6 */ kNone,
    /* 7 */ {SLOT1(pPartFuelTankSmoke), false, POS_FUEL_SMOKE, 1, true, 0, -1, STOP_DELETE},
    /* 8 */ {SLOT1(pPartFuelTankFire), false, POS_FUEL_CELL, 1, true, 0, -1, STOP_DELETE},
    /* 9 */ {SLOT4(pPartWheelSmoke), true, POS_TIRE, 1, true, USER_FLAG_EXPIRE, -1, STOP_FADE_DELETE},
    /* 10 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 11 */ kNone,
    /* 12 */ {SLOT4(pBoost), true, POS_TIRE, 1, false, USER_FLAG_EXPIRE, 0, STOP_DELETE},
    /* 13 */ {SLOT4(pPowerSlideSparks), true, POS_TIRE, 1, false, USER_FLAG_EXPIRE, 0, STOP_DELETE},
    /* 14 */ {SLOT1(pPartShockwave), false, POS_ORIGIN, 0, false, 0, 0, STOP_END_EMISSION},
    /* 15 */ {SLOT4(pPartOilslick), true, POS_TIRE_OIL, 0, false, 0, 0, STOP_FADE_DELETE},
    /* 16 */ {SLOT4(pPartOffroadWheels), true, POS_OFFROAD, 0, false, 0, 0, STOP_FADE_DELETE},
    /* 17 */ {SLOT1(pPartBottleRocketExplode), false, POS_ORIGIN, 0, false, 0, 0, STOP_END_EMISSION},
    /* 18 */
    {SLOT1(pPartCarCollisionSparks), false, POS_COLLISION_WORLD, 0, false, USER_FLAG_SPARKS, -1, STOP_DELETE},
    /* 19 */
    {SLOT1(pPartWallCollisionSparks), false, POS_COLLISION_WORLD, 0, false, USER_FLAG_SPARKS, -1,
     STOP_DELETE},
    /* 20 */ {SLOT1(pPartGenericCollision), false, POS_COLLISION, 1, false, USER_FLAG_EXPIRE, 0, STOP_DELETE},
    /* 21 */ {SLOT1(pPartShockwaveSecondary), false, POS_ORIGIN, 0, false, 0, 0, STOP_END_EMISSION},
    /* 22 */ {SLOT1(pPartBottleRocketExplodeSecondary), false, POS_ORIGIN, 0, false, 0, 0, STOP_END_EMISSION},
    /* 23 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 24 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 25 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 26 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 27 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 28 */
    {SLOT1(pPartCarBottomOut), false, POS_ORIGIN, 1, false, USER_FLAG_BOTTOMOUT, -1, STOP_END_EMISSION},
    /* 29 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 30 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 31 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 32 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 33 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 34 */ {SLOT4(pPartPeelOut), true, POS_TIRE_OIL, 0, false, 0, 0, STOP_FADE_DELETE},
    /* 35 */ {SLOT4(pPartSmokeCore), true, POS_TIRE, 1, true, 0, -1, STOP_FADE},
    /* 36 */ {SLOT4(pPartSmokeCore), true, POS_TIRE, 1, true, 0, -1, STOP_FADE},
    /* 37 */ {SLOT4(pPartSmokeCore), true, POS_TIRE, 1, true, 0, -1, STOP_FADE},
    /* 38 */ {SLOT1(pDriverPower), false, POS_HELMET, 0, false, 0, 0, STOP_FADE_DELETE},
    /* 39 */ {SLOT4(pPartSmokeCore), true, POS_TIRE_OIL, 0, true, USER_FLAG_EXPIRE, 0, STOP_FADE_DELETE},
    /* 40 */ {SLOT1(pPartCarSmallShockwave), false, POS_ORIGIN, 0, false, 0, 0, STOP_FADE_DELETE},
    /* 41 */ {SLOT1(pPartCarFreePass), false, POS_ORIGIN, 0, false, 0, 0, STOP_FADE_DELETE},
};

// Indexes without a check: HandleRaceEventCarParticles has already turned away types outside the
// table. The same holds for TypeOf.
const CarEffect& RowOf(const RaceEventCarParticles_T* p) {
    return kRows[p->Type];
}
ParticleTypeE TypeOf(const RaceEventCarParticles_T* p) {
    return _EvParticles_PrimaryType[p->Type];
}

// ---------------------------------------------------------------- handlers

// The effects that are rows and nothing more.
void CarEffectPlain(const RaceEventCarParticles_T* p) {
    if (p->TurnOn)
        StartRow(RowOf(p), p, TypeOf(p));
    else
        StopRow(RowOf(p), p);
}

// Accepts the record and does nothing. It stands for types whose row is kNone, which must not
// reach SlotOf because their slot function is null.
void CarEffectNothing(const RaceEventCarParticles_T*) {}

// Engine smoke, and the secondary smoke beside it.
void CarEngineSmoke(const RaceEventCarParticles_T* p) {
    CarParticle_t& part = *p->pCar->pParticle;
    if (!p->TurnOn) {
        StopRow(RowOf(p), p);
        // The secondary smoke is deleted outright while the row lets the main smoke fade. It is
        // stopped even when the main slot was already empty.
        StopSystem(&part.pPartSecondaryEngineSmoke, STOP_DELETE);
        return;
    }
    // No secondary smoke is added when the main start is refused, be it for a filled slot, a car
    // out of the race or no free system.
    if (!StartRow(RowOf(p), p, TypeOf(p))) return;
    // StartOnCar overwrites its slot without looking, so the test for a running system has to be
    // made here.
    if (!part.pPartSecondaryEngineSmoke)
        StartOnCar(p->pCar, PARTICLETYPE_ENGINE_SMOKE_SECONDARY, &part.pPartSecondaryEngineSmoke,
                   PositionOf(POS_SEC_ENGINE, p), 1);
}

// Tire smoke, dust and sand clouds; a smoke core stands in when no smoke
// cloud is free.
void CarTireCloud(const RaceEventCarParticles_T* p) {
    const CarEffect& e = RowOf(p);
    if (!p->TurnOn) {
        StopRow(e, p);
        return;
    }
    ParticleSysObjT* sys = StartRow(e, p, TypeOf(p));
    if (!sys && TypeOf(p) == PARTICLETYPE_TIRESMOKECLOUD && SlotOf(e, p) && !*SlotOf(e, p) &&
        !(e.race && RaceCheckFails(p->pCar)))
        sys = StartRow(e, p, PARTICLETYPE_TIRESMOKECORE);
    if (!sys) return;
    ParticlesInitDistEmit(sys);
    // TireIdx is below 4 here, since a per-tire row has started. The surface is stored on success
    // alone, so it describes the cloud now in the slot.
    p->pCar->pParticle->PartWheelSurfType[p->TireIdx] = p->WheelSurfType;
}

// A collision puff starts whatever the record's switch says: it ends by
// itself once its termination value has run out.
void CarCollisionPuff(const RaceEventCarParticles_T* p) {
    ParticleSysObjT* sys = StartRow(RowOf(p), p, TypeOf(p));
    if (!sys) return;
    CarParticle_t& part = *p->pCar->pParticle;
    // Copies the system's own termination value as whole ticks for this tire; 30.7 is kept as 30.
    part.uPartTicksTillKill[p->TireIdx] = FloatToTicks(sys->termVal);
    // Left tires throw the puff to the other side: 0.5 becomes -0.5, while right tires keep the
    // sign. It is done once per start, as a second flip would undo it.
    if (p->TireIdx == CPH_TIRE_LF || p->TireIdx == CPH_TIRE_LR)
        sys->emitterData.directed.emitDir.vz = -sys->emitterData.directed.emitDir.vz;
}

// Fuel-tank fire: replaces any secondary flames and drags a flame trail.
void CarFuelTankFire(const RaceEventCarParticles_T* p) {
    const CarEffect& e = RowOf(p);
    CarParticle_t& part = *p->pCar->pParticle;
    if (!p->TurnOn) {
        // With no fire in the slot there is no trail to stop either, since the trail is started
        // after a successful fire start.
        if (!part.pPartFuelTankFire) return;
        StopRow(e, p);
        FlameTrailStop(p->pCar);
        return;
    }
    // StartRow makes the same tests, but too late: the secondary flames would already have been
    // stopped for a fire that never comes.
    if (RaceCheckFails(p->pCar) || part.pPartFuelTankFire) return;
    StopSystem(&part.pPartSecondaryFlames, STOP_DELETE);
    ParticleSysObjT* sys = StartRow(e, p, TypeOf(p));
    if (!sys) return;
    ParticlesInitEmitPos(sys);
    sys->minSpeed = 6.0f;
    FlameTrailStart(p->pCar);
}

// Grass blades and the tire surface effects: the surface is kept.
void CarTireSurface(const RaceEventCarParticles_T* p) {
    if (!p->TurnOn) {
        StopRow(RowOf(p), p);
        return;
    }
    // A refused start must not touch PartCoreSurfType, which still belongs to the system running
    // in the slot.
    if (StartRow(RowOf(p), p, TypeOf(p))) p->pCar->pParticle->PartCoreSurfType[p->TireIdx] = p->WheelSurfType;
}

// Peel on road, dirt and sand: a primed smoke core; dirt and sand are made
// short-lived, large and sparse.
void CarTirePeel(const RaceEventCarParticles_T* p) {
    if (!p->TurnOn) {
        StopRow(RowOf(p), p);
        return;
    }
    ParticleSysObjT* sys = StartRow(RowOf(p), p, TypeOf(p));
    if (!sys) return;
    ParticlesInitDistEmit(sys);
    // Road peel keeps the kind's own values. For dirt and sand a lifespan of 110 becomes 10, a
    // size of 2 becomes 5 and a limit of 30 particles becomes 10.
    if (p->Type != EVENT_CARPARTICLES_TIREPEEL_ROAD) {
        sys->lifespanMin /= 11;
        sys->lifespanMax /= 11;
        sys->diffusionGrowth *= 2.5f;
        sys->sizeBase *= 2.5f;
        sys->particleLimit /= 3;
        sys->minSpeed = -0.1f;
    }
    p->pCar->pParticle->PartCoreSurfType[p->TireIdx] = p->WheelSurfType;
}

// Answers a pointer to a member, so CarSparks can serve three effects that each keep their own
// factor. The default stands for the bottom-out sparks, the third user.
f32 CarParticle_t::*SparksFactor(eEventCarParticlesT type) {
    switch (type) {
    case EVENT_CARPARTICLES_CAR_COLLISION_SPARKS:
        return &CarParticle_t::fPartCarSparksVelocityFactor;
    case EVENT_CARPARTICLES_WALL_COLLISION_SPARKS:
        return &CarParticle_t::fPartWallSparksVelocityFactor;
    default:
        return &CarParticle_t::fPartCarBottomOutVelocityFactor;
    }
}

// Sparks: rolled a quarter turn from the car's heading and thrown along with
// the car; the car update keeps their velocity from the kept factor.
void CarSparks(const RaceEventCarParticles_T* p) {
    CarParticle_t& part = *p->pCar->pParticle;
    f32& factor = part.*SparksFactor(p->Type);
    if (!p->TurnOn) {
        ParticleSysObjT** slot = SlotOf(RowOf(p), p);
        // The spark rows are not per tire, so SlotOf cannot answer null and the pointer may be
        // read directly. An empty slot leaves the factor alone.
        if (!*slot) return;
        StopRow(RowOf(p), p);
        factor = 0.0f;
        return;
    }
    ParticleSysObjT* sys = StartRow(RowOf(p), p, TypeOf(p));
    if (!sys) return;
    const PhysObj_t& obj = *p->pCar->pPhysObj;
    // A full turn is 0x1000000, so 0x400000 is a quarter and the mask wraps the sum. A heading of
    // 0xE00000 (315 degrees) gives 0x1200000, wrapped to 0x200000, which the division below turns
    // into 45 degrees.
    const u32 roll = (u32(obj.ang.vz) + 0x400000u) & 0xFFFFFFu;
    sys->useRoll = 0;
    sys->rollStartRange = 360.0f * f32(roll) / 16777216.0f;
    // The system's blur length doubles as the velocity factor. It is kept on the car because it is
    // needed after this start, and the stop sets it back to zero.
    factor = sys->motionBlurLength;
    sys->emitterVel.vx = obj.linear_velocity.vx * 60.0f * factor;
    sys->emitterVel.vy = obj.linear_velocity.vy * 60.0f * factor;
    sys->emitterVel.vz = obj.linear_velocity.vz * 60.0f * factor;
}

// The small shockwave grows with the driver's grinding.
void CarSmallShockwave(const RaceEventCarParticles_T* p) {
    if (!p->TurnOn) {
        StopRow(RowOf(p), p);
        return;
    }
    ParticleSysObjT* sys = StartRow(RowOf(p), p, TypeOf(p));
    if (!sys) return;
    // A grinding value of 85 gives a scale of 1 and 50 gives 0.65. Base and range take the same
    // scale, so the spread of sizes keeps its proportion.
    const f32 scale = 0.15f + 0.01f * CarGetGrindingAttribute(p->pCar);
    sys->sizeBase *= scale;
    sys->sizeRange *= scale;
}

// ---------------------------------------------------------------- entity effects

enum EntitySlot : s8 { ENTITY_SLOT_SINGLE = -1 };

// The entity counterpart of CarEffect. Its offset is written in the row itself instead of being
// looked up by place.
struct EntityEffect {
    ParticleTypeE type;
    s8 slot; // an id, or ENTITY_SLOT_SINGLE
    Vec3_t at;
    u8 follows;
    u8 userFlags;
    s8 spread; // -1 untouched
    bool distEmit;
    // EntityEffectRow tells STOP_DELETE apart from the rest; any other value ends the emission.
    Stop stop;
};

// Slot ids count within one entity, so boomstick smoke and rocket flame can both use 0. Two
// effects meant to run together on one entity need different ids.
const EntityEffect kEntityRows[EVENT_ENTITYPARTICLES_NUM] = {
    {PARTICLETYPE_BOOMSTICK_SPARKS,
     ENTITY_SLOT_SINGLE,
     {0, 4.8f, 0},
     0,
     USER_FLAG_EXPIRE,
     0,
     false,
     STOP_DELETE},
    {PARTICLETYPE_BOOMSTICK_SMOKE, 0, {0, 10, 0}, 0, USER_FLAG_EXPIRE, 0, false, STOP_END_EMISSION},
    {PARTICLETYPE_BOOMSTICK_EXPLODE, 1, {0, 20, 0}, 0, USER_FLAG_EXPIRE, 0, false, STOP_END_EMISSION},
    {PARTICLETYPE_STAR_EXPLOSION, ENTITY_SLOT_SINGLE, {0, 0, 0}, 0, 0, 0, false, STOP_END_EMISSION},
    {PARTICLETYPE_BOTTLEROCKET_FLAME, 0, {0, -5.5f, 0}, 0, USER_FLAG_EXPIRE, 0, false, STOP_DELETE},
    {PARTICLETYPE_BOTTLEROCKET_SMOKE, 1, {0, -9, -3}, 1, USER_FLAG_EXPIRE, 1, true, STOP_END_EMISSION},
    {PARTICLETYPE_BOTTLEROCKET_EXPLODE, 2, {0, 0, 0}, 1, 0, 0, false, STOP_END_EMISSION},
    {PARTICLETYPE_BOTTLEROCKET_FIZZLE, 3, {0, 0, 0}, 1, 0, -1, false, STOP_END_EMISSION},
    {PARTICLETYPE_OILSLICK_TRANSITION, ENTITY_SLOT_SINGLE, {0, 0, 0}, 0, 0, 0, false, STOP_END_EMISSION},
};

void EntityEffectRow(const RaceEventEntityParticles_T* p) {
    const EntityEffect& e = kEntityRows[p->Type];
    GameEntity* entity = p->pEntity;
    if (!p->TurnOn) {
        // A stop names its system in the record and does not touch the entity, so it still works
        // after EQForgetEntity has cleared pEntity. The entity's own slot is not emptied here.
        ParticleSysObjT* sys = p->pDeleteSys;
        if (!sys) return;
        if (e.stop == STOP_DELETE)
            ParticleDel(sys);
        else
            EndEmission(sys);
        return;
    }
    // A start whose entity was destroyed while the record waited in the queue arrives with null
    // and is dropped.
    if (!entity) return;
    ParticleSysObjT* held =
        e.slot == ENTITY_SLOT_SINGLE ? entity->GetParticleSystem() : entity->GetParticleSystemById(e.slot);
    // As with cars, an effect already held is not started twice.
    if (held) return;
    Mat_t local = Translation(e.at);
    Particles_parm_t parm = {};
    parm.Type = e.type;
    parm.pWorldMat = &entity->mParticleMat;
    parm.pLocalMat = &local;
    parm.NumColPlanes = 0;
    parm.pEntity = entity;
    ParticleSysObjT* sys = ParticleAdd(&parm, 0, e.follows);
    if (!sys) return;
    if (e.distEmit) ParticlesInitDistEmit(sys);
    sys->uUserFlags |= e.userFlags;
    if (e.spread >= 0) sys->bSpreadEmission = u8(e.spread);
    if (p->Type == EVENT_ENTITYPARTICLES_STAR_EXPLOSION && p->pCar) {
        // The collecting car's velocity, in the particles' axes.
        const Vec4_t& v = p->pCar->pPhysObj->linear_velocity;
        // The velocity is scaled by the system's own blur length, so this has to wait until
        // ParticleAdd has answered.
        const f32 k = 60.0f * sys->motionBlurLength;
        // Turns the game's Z-up axes into the particles' axes: with k at 1, a velocity of (1, 2,
        // 3) becomes (1, 3, -2).
        sys->emitterVel = Vec3_t{v.vx * k, v.vz * k, -v.vy * k};
    }
    if (e.slot == ENTITY_SLOT_SINGLE)
        entity->SetParticleSystem(sys);
    else
        entity->SetParticleSystemById(e.slot, sys);
}

} // namespace

// Goes with kRows: a handler that starts or stops a row needs a slot function there. The null
// entry is allowed because the dispatcher tests for it.
const EvCarParticlesFunc_t _EvCarParticles_HandleFunc[EVENT_CARPARTICLES_NUM] = {
    CarEngineSmoke,    // 0
    CarEffectNothing,  // 1 engine flames
    CarTireCloud,      // 2
    CarCollisionPuff,  // 3
    CarTireCloud,      // 4
    CarCollisionPuff,  // 5
    CarEffectNothing,  // 6 tire debris
    CarEffectPlain,    // 7
    CarFuelTankFire,   // 8
    CarTireCloud,      // 9
    CarTireSurface,    // 10
    nullptr,           // 11 grass clumps
    CarEffectPlain,    // 12
    CarEffectPlain,    // 13
    CarEffectPlain,    // 14
    CarEffectPlain,    // 15
    CarEffectPlain,    // 16
    CarEffectPlain,    // 17
    CarSparks,         // 18
    CarSparks,         // 19
    CarEffectPlain,    // 20
    CarEffectPlain,    // 21
    CarEffectPlain,    // 22
    CarTireSurface,    // 23
    CarTireSurface,    // 24
    CarTireSurface,    // 25
    CarTireSurface,    // 26
    CarTireSurface,    // 27
    CarSparks,         // 28
    CarTireSurface,    // 29
    CarTireSurface,    // 30
    CarTireSurface,    // 31
    CarTireSurface,    // 32
    CarTireSurface,    // 33
    CarEffectPlain,    // 34
    CarTirePeel,       // 35
    CarTirePeel,       // 36
    CarTirePeel,       // 37
    CarEffectPlain,    // 38
    CarTireSurface,    // 39
    CarSmallShockwave, // 40
    CarEffectPlain,    // 41
};

// One function serves the whole table, as the differences lie in kEntityRows.
const EvEntityParticlesFunc_t _EvEntityParticles_HandleFunc[EVENT_ENTITYPARTICLES_NUM] = {
    EntityEffectRow, EntityEffectRow, EntityEffectRow, EntityEffectRow, EntityEffectRow,
    EntityEffectRow, EntityEffectRow, EntityEffectRow, EntityEffectRow,
};

// Starts or stops a car effect; a type past the table has no handler.
void HandleRaceEventCarParticles(_TorvikEvent_t* pEvent) {
    const auto* p = static_cast<const RaceEventCarParticles_T*>(EQEventData(pEvent));
    if (!ParticleIsInit() || !p->pCar) return;
    // This is the one range check for the car tables; the handlers and RowOf index by Type without
    // another.
    if (p->Type < 0 || p->Type >= EVENT_CARPARTICLES_NUM) return;
    if (EvCarParticlesFunc_t fn = _EvCarParticles_HandleFunc[p->Type]) fn(p);
}

// Starts or stops an entity effect; a type past the table has no handler.
void HandleRaceEventEntityParticles(_TorvikEvent_t* pEvent) {
    const auto* p = static_cast<const RaceEventEntityParticles_T*>(EQEventData(pEvent));
    // Unlike the car version there is no test for a missing entity, since a stop record is valid
    // without one. EntityEffectRow makes that test for starts.
    if (!ParticleIsInit()) return;
    if (p->Type < 0 || p->Type >= EVENT_ENTITYPARTICLES_NUM) return;
    if (EvEntityParticlesFunc_t fn = _EvEntityParticles_HandleFunc[p->Type]) fn(p);
}

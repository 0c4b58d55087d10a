// Particle event handlers on the harness: every car and entity effect
// started, started again, stopped and stopped again; the effects with steps
// of their own; the manager down; records naming no handler or no tire.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "ParticleLib.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "entities/gameentity.h"
#include "eventqueue/evparticles.h"
#include "handlers_support.h"

namespace {

// An entity with particle-system slots, as the pickups and weapons have:
// id -1 is the single slot.
class SlotEntity : public GameEntity {
  public:
    // The single-slot calls go through id -1 of the same map, so a handler using either form of
    // the interface reaches the same pointer.
    ParticleSysObjT* GetParticleSystem() override { return GetParticleSystemById(-1); }
    // Looks up with find, not operator[], so asking for an id that was never set gives null and
    // adds no entry to the map.
    ParticleSysObjT* GetParticleSystemById(s32 id) override {
        const auto it = slots.find(id);
        return it == slots.end() ? nullptr : it->second;
    }
    void SetParticleSystem(ParticleSysObjT* sys) override { SetParticleSystemById(-1, sys); }
    void SetParticleSystemById(s32 id, ParticleSysObjT* sys) override { slots[id] = sys; }
    // Plain pointers to the double's systems; the entity does not own or delete them.
    std::map<s32, ParticleSysObjT*> slots;
};

using rrtest::Log;
using rrtest::TakeLog;
using rrtest::Zeroed;

// How a stop shows itself. DEL, FADE and FADE_DEL leave lines in the log. END leaves none: the
// handler changes the system's settings so that emission ends, and lets go of the slot. NONE means
// a stop does nothing and the slot stays filled.
enum Stop { DEL, FADE, FADE_DEL, END, NONE };

// Settings every system the double hands out starts with, so that what a
// handler changes shows.
void SetTemplate() {
    // Each value has to differ from what the handlers write, or a check could pass on the starting
    // value. The spread of 7 is neither 0 nor 1, so either one written over it shows, and the user
    // flag 0x01 shows whether a handler adds its bits (0x01 with 0x04 gives 0x05) or overwrites
    // the byte.
    ParticleSysObjT& t = ParticleDoublesTemplate();
    t.termVal = 3.7f;
    t.motionBlurLength = 0.5f;
    t.lifespanMin = 110;
    t.lifespanMax = 221;
    t.diffusionGrowth = 2.0f;
    t.sizeBase = 4.0f;
    t.sizeRange = 2.0f;
    t.particleLimit = 31;
    t.minSpeed = 1.0f;
    t.uUserFlags = 0x01;
    t.bSpreadEmission = 7;
    t.useRoll = 1;
    // This controller and the timed condition below differ from the PCT_SELF and PTERM_EMISSION
    // that an END stop has to leave behind.
    t.controllerType = PCT_EXT_VEHICLE_THROTTLE;
    t.termCond = PTERM_TIMED;
    t.particlesPerSec = 50.0f;
    t.emitterData.directed.emitDir = Vec3_t{0.25f, 0.5f, 1.5f};
}

// Builds the text the ParticleAdd double logs for a car effect. Logs are compared as whole
// strings, so spacing and number format must match the double's exactly. The literal zeros and
// "noentity" are the same for every car effect; entity effects log other values there and build
// their own line.
std::string AddLine(s32 type, bool world, const char* at, s32 follows, const char* result = "sys0") {
    return "ParticleAdd(" + std::to_string(type) + ", " + (world ? "world" : "noworld") + ", " + at +
           ", 0, " + std::to_string(follows) + ", 0, noentity) = " + result;
}

// Lines stand in the order the handler makes the calls, because the logs are compared element by
// element. END and NONE both give an empty log, so the tests tell them apart by the slot and the
// system's settings.
Log StopLines(Stop stop, const char* sys = "sys0") {
    const std::string s(sys);
    switch (stop) {
    case DEL:
        return {"ParticleDel(" + s + ")"};
    case FADE:
        return {"ParticleAutoDelZeroEmit(" + s + ")"};
    case FADE_DEL:
        return {"ParticleAutoDelZeroEmit(" + s + ")", "ParticleDel(" + s + ")"};
    default:
        return {};
    }
}

class ParticlesTest : public rrtest::Fixture {
  protected:
    void SetUp() override {
        // Two cars with player id 0 for the first; the second serves as the car named in entity
        // records.
        BeginField(2, {0});
        RD().particlesInit = true;
        SetTemplate();
    }
    // A car record for car 0 on tire RF (a right tire).
    static RaceEventCarParticles_T Car(s32 type, u8 on, u8 tire = 1) {
        // Starts from zeroes so that fields not set here hold a known value when the record is
        // queued.
        RaceEventCarParticles_T p = Zeroed<RaceEventCarParticles_T>();
        p.pCar = &cars[0];
        p.TireIdx = tire;
        p.WheelSurfType = PTK_SURF_SAND;
        p.TurnOn = on;
        p.collisionPoint = Vec3_t{1.0f, 2.0f, 3.0f};
        // The cast lets a test send values outside the enum's table, such as -1 or 1000.
        p.Type = eEventCarParticlesT(type);
        return p;
    }
    static CarParticle_t& Part() { return *cars[0].pParticle; }
};

// ---------------------------------------------------------------- every car effect

struct CarRow {
    // Sent as the record's Type.
    s32 effect;
    s32 type; // -1: the effect does nothing
    // Finds the pointer the handler fills in the car's particle record. It is null in rows whose
    // type is -1, so the type must be checked before this is called.
    ParticleSysObjT** (*slot)(CarParticle_t&);
    const char* at; // translation, for tire RF
    // Whether the log says "world" or "noworld" for the transform passed to ParticleAdd.
    bool world;
    s32 follows;
    bool race;  // nothing for a car out of the race
    u8 flags;   // added user flags
    s32 spread; // -1 untouched
    // Other calls expected on a start, in order; a second system's ParticleAdd belongs here too.
    Log extras; // after the ParticleAdd line
    Stop stop;
};

// Macros because a member name cannot be passed to a function; each makes a captureless lambda,
// which converts to the plain function pointer in CarRow.
#define S1(f) [](CarParticle_t& p) { return &p.f; }
// Index 1 matches the default tire of Car(). If that default changes, this index and the wheel
// positions in the table must change with it.
#define S4(f) [](CarParticle_t& p) { return &p.f[1]; }

// Must stay above the table: objects in one source file are initialised in order of definition,
// and the rows copy this log.
const Log kDist = {"ParticlesInitDistEmit(sys0)"};

// One row per effect. Several effects share a slot, for example 2, 4 and 9 all use
// pPartWheelSmoke, so a system left over from one row would block the start of another; the tests
// rebuild the field for each row for that reason.
const CarRow kCarRows[] = {
    {0,
     PARTICLETYPE_ENGINE_SMOKE,
     S1(pPartEngineSmoke),
     "0 6 0.9",
     true,
     1,
     true,
     0,
     -1,
     {AddLine(PARTICLETYPE_ENGINE_SMOKE_SECONDARY, true, "0 1.25 1", 1, "sys1")},
     FADE},
    {1, -1, nullptr, "", false, 0, false, 0, -1, {}, NONE},
    {2, PARTICLETYPE_TIRESMOKECLOUD, S4(pPartWheelSmoke), "2 5.33 0", true, 1, true, 0x04, -1, kDist,
     FADE_DEL},
    {3, PARTICLETYPE_COLLISIONSMOKE, S4(pPartCollisionPuff), "1 2 3", true, 1, true, 0, -1, {}, NONE},
    {4, PARTICLETYPE_TIRESDUST, S4(pPartWheelSmoke), "2 5.33 0", true, 1, true, 0x04, -1, kDist, FADE_DEL},
    {5, PARTICLETYPE_COLLISIONDUST, S4(pPartCollisionPuff), "1 2 3", true, 1, true, 0, -1, {}, NONE},
    {6, -1, nullptr, "", false, 0, false, 0, -1, {}, NONE},
    {7, PARTICLETYPE_FUEL_SMOKE, S1(pPartFuelTankSmoke), "0 -4.5 1", true, 1, true, 0, -1, {}, DEL},
    {8,
     PARTICLETYPE_FUEL_FLAMES,
     S1(pPartFuelTankFire),
     "0 -6.5 1.5",
     true,
     1,
     true,
     0,
     -1,
     {"ParticlesInitEmitPos(sys0)", "FlameTrailStart(0)"},
     DEL},
    {9, PARTICLETYPE_TIREBEACHSANDCLOUD, S4(pPartWheelSmoke), "2 5.33 0", true, 1, true, 0x04, -1, kDist,
     FADE_DEL},
    {10, PARTICLETYPE_TIRESGRASSBLADES, S4(pPartSmokeCore), "2 5.33 0", true, 0, true, 0x04, 0, {}, FADE_DEL},
    {11, -1, nullptr, "", false, 0, false, 0, -1, {}, NONE},
    {12, PARTICLETYPE_BOOST, S4(pBoost), "2 5.33 0", true, 1, false, 0x04, 0, {}, DEL},
    {13, PARTICLETYPE_POWERSLIDE, S4(pPowerSlideSparks), "2 5.33 0", true, 1, false, 0x04, 0, {}, DEL},
    {14, PARTICLETYPE_SHOCKWAVE, S1(pPartShockwave), "0 0 0", true, 0, false, 0, 0, {}, END},
    {15, PARTICLETYPE_OILSLICK, S4(pPartOilslick), "2 5.33 0", true, 0, false, 0, 0, {}, FADE_DEL},
    {16,
     PARTICLETYPE_OFFROADWHEELS,
     S4(pPartOffroadWheels),
     "2 -3.3 1.8",
     true,
     0,
     false,
     0,
     0,
     {},
     FADE_DEL},
    {17,
     PARTICLETYPE_BOTTLEROCKET_EXPLODE,
     S1(pPartBottleRocketExplode),
     "0 0 0",
     true,
     0,
     false,
     0,
     0,
     {},
     END},
    {18,
     PARTICLETYPE_COLLISION_CAR_TO_CAR,
     S1(pPartCarCollisionSparks),
     "1 2 3",
     false,
     0,
     false,
     0x10,
     -1,
     {},
     DEL},
    {19,
     PARTICLETYPE_CAR_COLLISION_SPARKS,
     S1(pPartWallCollisionSparks),
     "1 2 3",
     false,
     0,
     false,
     0x10,
     -1,
     {},
     DEL},
    {20,
     PARTICLETYPE_CAR_COLLISION_POW,
     S1(pPartGenericCollision),
     "1 2 3",
     true,
     1,
     false,
     0x04,
     0,
     {},
     DEL},
    {21,
     PARTICLETYPE_SHOCKWAVE_SECONDARY,
     S1(pPartShockwaveSecondary),
     "0 0 0",
     true,
     0,
     false,
     0,
     0,
     {},
     END},
    {22,
     PARTICLETYPE_BOTTLEROCKET_EXPLODE_SECONDARY,
     S1(pPartBottleRocketExplodeSecondary),
     "0 0 0",
     true,
     0,
     false,
     0,
     0,
     {},
     END},
    {23, PARTICLETYPE_TIRE_SAND, S4(pPartSmokeCore), "2 5.33 0", true, 0, true, 0x04, 0, {}, FADE_DEL},
    {24, PARTICLETYPE_TIRE_LEAF, S4(pPartSmokeCore), "2 5.33 0", true, 0, true, 0x04, 0, {}, FADE_DEL},
    {25, PARTICLETYPE_TIRE_DIRT, S4(pPartSmokeCore), "2 5.33 0", true, 0, true, 0x04, 0, {}, FADE_DEL},
    {26,
     PARTICLETYPE_TIRE_OFFROAD_DIRT,
     S4(pPartSmokeCore),
     "2 5.33 0",
     true,
     0,
     true,
     0x04,
     0,
     {},
     FADE_DEL},
    {27, PARTICLETYPE_TIRE_WATER, S4(pPartSmokeCore), "2 5.33 0", true, 0, true, 0x04, 0, {}, FADE_DEL},
    {28, PARTICLETYPE_CAR_BOTTOMOUT, S1(pPartCarBottomOut), "0 0 0", true, 1, false, 0x20, -1, {}, END},
    {29,
     PARTICLETYPE_TIRE_OFFROAD_SAND,
     S4(pPartSmokeCore),
     "2 5.33 0",
     true,
     0,
     true,
     0x04,
     0,
     {},
     FADE_DEL},
    {30,
     PARTICLETYPE_TIRE_OFFROAD_LEAF,
     S4(pPartSmokeCore),
     "2 5.33 0",
     true,
     0,
     true,
     0x04,
     0,
     {},
     FADE_DEL},
    {31,
     PARTICLETYPE_TIRE_OFFROAD_ROCK,
     S4(pPartSmokeCore),
     "2 5.33 0",
     true,
     0,
     true,
     0x04,
     0,
     {},
     FADE_DEL},
    {32,
     PARTICLETYPE_TIRE_OFFROAD_ROAD,
     S4(pPartSmokeCore),
     "2 5.33 0",
     true,
     0,
     true,
     0x04,
     0,
     {},
     FADE_DEL},
    {33, PARTICLETYPE_TIRE_ROCK, S4(pPartSmokeCore), "2 5.33 0", true, 0, true, 0x04, 0, {}, FADE_DEL},
    {34, PARTICLETYPE_TIRE_PEEL_OUT, S4(pPartPeelOut), "2 5.33 0", true, 0, false, 0, 0, {}, FADE_DEL},
    {35, PARTICLETYPE_TIRESMOKECORE, S4(pPartSmokeCore), "2 5.33 0", true, 1, true, 0, -1, kDist, FADE},
    {36, PARTICLETYPE_TIRESDUST, S4(pPartSmokeCore), "2 5.33 0", true, 1, true, 0, -1, kDist, FADE},
    {37, PARTICLETYPE_TIREBEACHSANDCLOUD, S4(pPartSmokeCore), "2 5.33 0", true, 1, true, 0, -1, kDist, FADE},
    {38, PARTICLETYPE_OFFROADWHEELS, S1(pDriverPower), "0 0 6", true, 0, false, 0, 0, {}, FADE_DEL},
    {39, PARTICLETYPE_TIRE_ROAD, S4(pPartSmokeCore), "2 5.33 0", true, 0, true, 0x04, 0, {}, FADE_DEL},
    {40,
     PARTICLETYPE_CAR_SMALL_SHOCKWAVE,
     S1(pPartCarSmallShockwave),
     "0 0 0",
     true,
     0,
     false,
     0,
     0,
     {},
     FADE_DEL},
    {41, PARTICLETYPE_CAR_FREE_PASS, S1(pPartCarFreePass), "0 0 0", true, 0, false, 0, 0, {}, FADE_DEL},
};

TEST_F(ParticlesTest, EveryCarEffectStartsOnceAndStopsOnce) {
    // A new effect without a row stops the build. This compares counts only, so a duplicated
    // effect number would still compile.
    static_assert(sizeof(kCarRows) / sizeof(kCarRows[0]) == EVENT_CARPARTICLES_NUM);
    for (const CarRow& r : kCarRows) {
        SCOPED_TRACE(r.effect);
        // The framework has already run SetUp once, so the standing field is taken down before a
        // new one is built. The last field built in the loop is left for the framework's own
        // TearDown.
        TearDown();
        SetUp();
        Send(RACEEVENT_CARPARTICLES, Car(r.effect, 1));
        // These rows have no slot to look at, so an empty log for both switching on and switching
        // off is the whole check.
        if (r.type < 0) {
            EXPECT_EQ(TakeLog(), Log{});
            Send(RACEEVENT_CARPARTICLES, Car(r.effect, 0));
            EXPECT_EQ(TakeLog(), Log{});
            continue;
        }
        Log want = {AddLine(r.type, r.world, r.at, r.follows)};
        want.insert(want.end(), r.extras.begin(), r.extras.end());
        EXPECT_EQ(TakeLog(), want);
        // Engine smoke adds a secondary system after the main one; the other effects make one. The
        // main system is first in the list either way.
        ASSERT_EQ(ParticleDoublesSystems().size(), r.effect == 0 ? 2u : 1u);
        ParticleSysObjT* sys = ParticleDoublesSystems()[0];
        EXPECT_EQ(*r.slot(Part()), sys);
        EXPECT_EQ(sys->hasParentXform, r.follows);
        // The handler must add its bits and keep the template's 0x01: a row with 0x04 ends at
        // 0x05, a row with 0 stays at 0x01.
        EXPECT_EQ(sys->uUserFlags, 0x01 | r.flags);
        EXPECT_EQ(sys->bSpreadEmission, r.spread < 0 ? 7 : r.spread);

        // Started again: the slot is in use.
        Send(RACEEVENT_CARPARTICLES, Car(r.effect, r.stop == NONE ? 0 : 1));
        // Rows with NONE were sent a switched-off record this time. Their handler starts a puff on
        // either value, so the silence shows that a filled slot holds back that case as well.
        EXPECT_EQ(TakeLog(), Log{});

        Send(RACEEVENT_CARPARTICLES, Car(r.effect, 0));
        Log stop = StopLines(r.stop);
        // The secondary smoke is deleted outright after the main one is set to fade, so its line
        // comes last.
        if (r.effect == 0) stop.push_back("ParticleDel(sys1)");
        // The flame trail was started along with the fuel fire and has to end with it, after the
        // system is deleted.
        if (r.effect == 8) stop.push_back("FlameTrailStop(0)");
        EXPECT_EQ(TakeLog(), stop);
        if (r.stop == NONE) {
            EXPECT_EQ(*r.slot(Part()), sys); // a puff ends by itself
            continue;
        }
        // The slot is emptied even when the system itself lives on to fade out, which leaves the
        // effect free to start again.
        EXPECT_EQ(*r.slot(Part()), nullptr);
        // Nothing was logged for this kind of stop, so the settings are the evidence. The template
        // had a rate of 50 and a termVal of 3.7; both must now be zero, with the system running on
        // its own control and ending by emission.
        if (r.stop == END) {
            EXPECT_EQ(sys->controllerType, PCT_SELF);
            EXPECT_EQ(sys->termCond, PTERM_EMISSION);
            EXPECT_EQ(sys->termVal, 0.0f);
            EXPECT_EQ(sys->particlesPerSec, 0.0f);
        }
        // Stopped again: nothing runs.
        Send(RACEEVENT_CARPARTICLES, Car(r.effect, 0));
        EXPECT_EQ(TakeLog(), Log{});
    }
}

TEST_F(ParticlesTest, RaceEffectsSkipACarOutOfTheRace) {
    for (const CarRow& r : kCarRows) {
        // Rows that do nothing make no system whatever the car's state, and with race false they
        // would fail the comparison below.
        if (r.type < 0) continue;
        SCOPED_TRACE(r.effect);
        TearDown();
        SetUp();
        cars[0].ai.Teleported.bOutOfGame = 1;
        Send(RACEEVENT_CARPARTICLES, Car(r.effect, 1));
        // Works in both directions: a row with race true must leave the list empty, and one with
        // race false, such as the boost, must still start.
        EXPECT_EQ(ParticleDoublesSystems().empty(), r.race);
    }
}

// ---------------------------------------------------------------- effects with steps of their own

TEST_F(ParticlesTest, TireSmokeFallsBackToASmokeCore) {
    // With no free system of this type the double answers null and logs the attempt, which drives
    // the handler to its second choice.
    RD().particlesFree[PARTICLETYPE_TIRESMOKECLOUD] = 0;
    Send(RACEEVENT_CARPARTICLES, Car(EVENT_CARPARTICLES_TIRE_SMOKE, 1));
    EXPECT_EQ(TakeLog(),
              (Log{AddLine(PARTICLETYPE_TIRESMOKECLOUD, true, "2 5.33 0", 1, "null"),
                   AddLine(PARTICLETYPE_TIRESMOKECORE, true, "2 5.33 0", 1), "ParticlesInitDistEmit(sys0)"}));
    // The fallback core goes in the wheel smoke slot, not in pPartSmokeCore, so the later stop
    // finds it there. It is entry 0 because the failed add created no system.
    EXPECT_EQ(Part().pPartWheelSmoke[1], ParticleDoublesSystems()[0]);
    EXPECT_EQ(Part().PartWheelSurfType[1], PTK_SURF_SAND);
    // Dust has no fallback.
    RD().particlesFree[PARTICLETYPE_TIRESDUST] = 0;
    // Dust shares the wheel smoke array and tire 1 is already taken, so tire 2 is used; otherwise
    // the filled slot would end the handler before it tried to add anything.
    Send(RACEEVENT_CARPARTICLES, Car(EVENT_CARPARTICLES_TIRE_DUST, 1, 2));
    EXPECT_EQ(TakeLog(), (Log{AddLine(PARTICLETYPE_TIRESDUST, true, "-2 -3.96 0", 1, "null")}));
    EXPECT_EQ(Part().pPartWheelSmoke[2], nullptr);
}

TEST_F(ParticlesTest, CollisionPuffPerTire) {
    // C++ leaves the conversion of NaN or a negative float to an unsigned integer undefined, so
    // the handler has to settle on 0 before it converts.
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    struct Case {
        u8 tire;
        u8 turnOn;
        // Put in the template, from which the handler derives the tick count. The fraction is
        // dropped: 3.7 gives 3 and 42.9 gives 42.
        f32 termVal;
        bool started;
        f32 emitDirZ;
        u32 ticks;
    };
    // The template's emit direction has z = 1.5. Tires 0 and 2 expect -1.5, tires 1 and 3 keep
    // 1.5.
    const Case cases[] = {
        {0, 1, 3.7f, true, -1.5f, 3},                               // left tires are mirrored
        {1, 0, 3.7f, true, 1.5f, 3},                                // started though switched off
        {2, 0, 42.9f, true, -1.5f, 42}, {3, 1, nan, true, 1.5f, 0}, // NaN and negative times give 0
        {3, 1, -5.0f, true, 1.5f, 0},   {4, 1, 3.7f, false, 0, 0},  // no such tire
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << s32(c.tire) << " " << c.termVal);
        TearDown();
        SetUp();
        // Has to come after SetUp, which puts 3.7 back, and before Send, when the system takes its
        // settings from the template.
        ParticleDoublesTemplate().termVal = c.termVal;
        const CarParticle_t before = Part();
        Send(RACEEVENT_CARPARTICLES, Car(EVENT_CARPARTICLES_COLLISION_SMOKE, c.turnOn, c.tire));
        if (!c.started) {
            EXPECT_EQ(TakeLog(), Log{});
            // The slot arrays have four entries, so index 4 would land in a neighbouring field.
            // Comparing the whole record catches such a write wherever it lands.
            EXPECT_EQ(std::memcmp(&before, &Part(), sizeof(before)), 0);
            continue;
        }
        ASSERT_EQ(ParticleDoublesSystems().size(), 1u);
        const ParticleSysObjT* sys = ParticleDoublesSystems()[0];
        EXPECT_EQ(Part().pPartCollisionPuff[c.tire], sys);
        EXPECT_EQ(Part().uPartTicksTillKill[c.tire], c.ticks);
        EXPECT_EQ(sys->emitterData.directed.emitDir.vz, c.emitDirZ);
        // Mirroring turns z alone; x keeps the template's value.
        EXPECT_EQ(sys->emitterData.directed.emitDir.vx, 0.25f);
    }
}

TEST_F(ParticlesTest, SparksRollFromTheHeading) {
    struct Case {
        s32 effect;
        // A full turn is 0x1000000.
        s32 heading;
        f32 roll;
    };
    // The roll is the heading in degrees plus 90, wrapped to one turn. 0x400000 is a quarter turn,
    // so 90 + 90 = 180; 0xC00000 is 270, and 270 + 90 = 360 wraps to 0.
    const Case cases[] = {
        {EVENT_CARPARTICLES_CAR_COLLISION_SPARKS, 0, 90.0f},
        {EVENT_CARPARTICLES_WALL_COLLISION_SPARKS, 0x400000, 180.0f},
        {EVENT_CARPARTICLES_CAR_BOTTOMOUT, 0xC00000, 0.0f},
        // Negative headings wrap to the same turn.
        {EVENT_CARPARTICLES_CAR_COLLISION_SPARKS, -0x400000, 0.0f},
        {EVENT_CARPARTICLES_WALL_COLLISION_SPARKS, -0x800000, 270.0f},
        // Only the low 24 bits count.
        {EVENT_CARPARTICLES_CAR_BOTTOMOUT, 0x7F000000, 90.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.effect << " " << c.heading);
        TearDown();
        SetUp();
        cars[0].pPhysObj->ang.vz = c.heading;
        cars[0].pPhysObj->linear_velocity = Vec4_t{1.0f, -2.0f, 0.5f, 0.0f};
        Send(RACEEVENT_CARPARTICLES, Car(c.effect, 1));
        ASSERT_EQ(ParticleDoublesSystems().size(), 1u);
        const ParticleSysObjT* sys = ParticleDoublesSystems()[0];
        // The template has useRoll at 1, so the handler must have cleared it.
        EXPECT_EQ(sys->useRoll, 0);
        EXPECT_FLOAT_EQ(sys->rollStartRange, c.roll);
        // Contact sparks sit at the contact point as delivered, where the
        // car entity moves them on later contacts.
        if (c.effect != EVENT_CARPARTICLES_CAR_BOTTOMOUT) {
            // With no parent the local transform alone places the sparks. Elements 3, 7 and 11
            // hold the translation, here the record's collision point 1, 2, 3, and element 5 is on
            // the diagonal, where 1 shows the rotation part was filled in.
            EXPECT_EQ(sys->pParentXform, nullptr);
            EXPECT_EQ(sys->localXform.m[3], 1.0f);
            EXPECT_EQ(sys->localXform.m[7], 2.0f);
            EXPECT_EQ(sys->localXform.m[11], 3.0f);
            EXPECT_EQ(sys->localXform.m[5], 1.0f);
        }
        // A reference, so that the check after the stop reads the live field again. It binds to
        // the field itself only because all three choices are f32 lvalues; mixed types would yield
        // a temporary copy, and the last check would see the old 0.5.
        const f32& factor =
            c.effect == EVENT_CARPARTICLES_CAR_COLLISION_SPARKS    ? Part().fPartCarSparksVelocityFactor
            : c.effect == EVENT_CARPARTICLES_WALL_COLLISION_SPARKS ? Part().fPartWallSparksVelocityFactor
                                                                   : Part().fPartCarBottomOutVelocityFactor;
        EXPECT_EQ(factor, 0.5f);
        // Each axis is the car's velocity times 30, without reordering: 1 gives 30, -2 gives -60,
        // 0.5 gives 15.
        EXPECT_FLOAT_EQ(sys->emitterVel.vx, 30.0f);
        EXPECT_FLOAT_EQ(sys->emitterVel.vy, -60.0f);
        EXPECT_FLOAT_EQ(sys->emitterVel.vz, 15.0f);
        Send(RACEEVENT_CARPARTICLES, Car(c.effect, 0));
        EXPECT_EQ(factor, 0.0f);
    }
}

TEST_F(ParticlesTest, PeelSettingsPerSurface) {
    struct Case {
        s32 effect;
        u32 lifeMin, lifeMax, limit;
        f32 growth, size, minSpeed;
    };
    // The road row repeats the template's numbers, so it shows that a road peel leaves the
    // settings alone. Dirt and beach sand expect the same short-lived, larger particles.
    const Case cases[] = {
        {EVENT_CARPARTICLES_TIREPEEL_ROAD, 110, 221, 31, 2.0f, 4.0f, 1.0f},
        {EVENT_CARPARTICLES_TIREPEEL_DIRT, 10, 20, 10, 5.0f, 10.0f, -0.1f},
        {EVENT_CARPARTICLES_TIRE_BEACHSAND_PEEL, 10, 20, 10, 5.0f, 10.0f, -0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        TearDown();
        SetUp();
        // Tire 3 instead of the default, so the surface check below also proves the handler
        // indexes by tire.
        Send(RACEEVENT_CARPARTICLES, Car(c.effect, 1, 3));
        ASSERT_EQ(ParticleDoublesSystems().size(), 1u);
        const ParticleSysObjT* sys = ParticleDoublesSystems()[0];
        EXPECT_EQ(sys->lifespanMin, c.lifeMin);
        EXPECT_EQ(sys->lifespanMax, c.lifeMax);
        EXPECT_EQ(sys->particleLimit, c.limit);
        EXPECT_FLOAT_EQ(sys->diffusionGrowth, c.growth);
        EXPECT_FLOAT_EQ(sys->sizeBase, c.size);
        EXPECT_FLOAT_EQ(sys->minSpeed, c.minSpeed);
        EXPECT_EQ(Part().PartCoreSurfType[3], PTK_SURF_SAND);
    }
}

TEST_F(ParticlesTest, FuelFireReplacesSecondaryFlames) {
    // A local system the double did not hand out, which is why the log names it "sys?" and the
    // fire still becomes sys0.
    ParticleSysObjT flames{};
    Part().pPartSecondaryFlames = &flames;
    Send(RACEEVENT_CARPARTICLES, Car(EVENT_CARPARTICLES_FUELTANK_FIRE, 1));
    // The old flames go before the new system is added.
    EXPECT_EQ(TakeLog(), (Log{"ParticleDel(sys?)", AddLine(PARTICLETYPE_FUEL_FLAMES, true, "0 -6.5 1.5", 1),
                              "ParticlesInitEmitPos(sys0)", "FlameTrailStart(0)"}));
    // The pointer must be cleared, since it would otherwise still name a deleted system.
    EXPECT_EQ(Part().pPartSecondaryFlames, nullptr);
    EXPECT_EQ(ParticleDoublesSystems()[0]->minSpeed, 6.0f);
}

TEST_F(ParticlesTest, SmallShockwaveGrowsWithGrinding) {
    cars[0].pInfo->grinding = 5;
    // Uses the game's own attribute function, so the test follows its scale. If it returned 5, the
    // factor would be 0.15 + 0.05 = 0.20 and the base size 4.0 would become 0.8.
    const f32 scale = 0.15f + 0.01f * CarGetGrindingAttribute(&cars[0]);
    Send(RACEEVENT_CARPARTICLES, Car(EVENT_CARPARTICLES_CAR_SMALL_SHOCKWAVE, 1));
    ASSERT_EQ(ParticleDoublesSystems().size(), 1u);
    EXPECT_FLOAT_EQ(ParticleDoublesSystems()[0]->sizeBase, 4.0f * scale);
    EXPECT_FLOAT_EQ(ParticleDoublesSystems()[0]->sizeRange, 2.0f * scale);
}

TEST_F(ParticlesTest, SurfaceEffectKeepsTheSurface) {
    Send(RACEEVENT_CARPARTICLES, Car(EVENT_CARPARTICLES_TIRE_LEAF, 1, 0));
    // The sand here comes from the record, not from the effect's name: the handler stores the
    // delivered surface for the tire.
    EXPECT_EQ(Part().PartCoreSurfType[0], PTK_SURF_SAND);
    EXPECT_EQ(Part().pPartSmokeCore[0], ParticleDoublesSystems()[0]);
}

TEST_F(ParticlesTest, NoHandlerForTypesPastTheTableOrTiresPastFour) {
    const CarParticle_t before = Part();
    // -1 and EVENT_CARPARTICLES_NUM are the first values outside the table on each side. Both
    // switch states are sent, as starting and stopping each need the bounds check.
    for (s32 type : {-1, s32(EVENT_CARPARTICLES_NUM), 1000, s32(EVENT_CARPARTICLES_TIREPEEL_GRASSCLUMPS)}) {
        Send(RACEEVENT_CARPARTICLES, Car(type, 1));
        Send(RACEEVENT_CARPARTICLES, Car(type, 0));
    }
    // Effects that keep one slot per tire. Tire 4 is the first index past the arrays and 255 the
    // largest the byte can hold.
    for (s32 type : {EVENT_CARPARTICLES_TIRE_SMOKE, EVENT_CARPARTICLES_BOOST, EVENT_CARPARTICLES_TIRE_SAND,
                     EVENT_CARPARTICLES_TIREPEEL_DIRT, EVENT_CARPARTICLES_OILSLICK})
        for (u8 tire : {4, 255}) {
            Send(RACEEVENT_CARPARTICLES, Car(type, 1, tire));
            Send(RACEEVENT_CARPARTICLES, Car(type, 0, tire));
        }
    // The log was not emptied inside the loops, so this one check covers every record sent above.
    EXPECT_EQ(TakeLog(), Log{});
    EXPECT_EQ(std::memcmp(&before, &Part(), sizeof(before)), 0);

    RaceEventEntityParticles_T e = Zeroed<RaceEventEntityParticles_T>();
    // Has working slots, so a handler that wrongly ran would have somewhere to put a system.
    SlotEntity entity;
    e.pEntity = &entity;
    e.TurnOn = 1;
    for (s32 type : {-1, s32(EVENT_ENTITYPARTICLES_NUM)}) {
        e.Type = eEventEntityParticlesT(type);
        Send(RACEEVENT_ENTITYPARTICLES, e);
    }
    EXPECT_EQ(TakeLog(), Log{});
}

TEST_F(ParticlesTest, NothingWhileTheManagerIsDown) {
    // Done after SetUp, which marks the manager as up.
    RD().particlesInit = false;
    Send(RACEEVENT_CARPARTICLES, Car(EVENT_CARPARTICLES_BOOST, 1));
    RaceEventEntityParticles_T e = Zeroed<RaceEventEntityParticles_T>();
    SlotEntity entity;
    e.pEntity = &entity;
    e.TurnOn = 1;
    // The zeroed Type is 0, a valid entity effect, and the boost above is valid too, so the
    // manager's state is what holds both back.
    Send(RACEEVENT_ENTITYPARTICLES, e);
    EXPECT_EQ(TakeLog(), Log{});
    EXPECT_EQ(Part().pBoost[1], nullptr);
}

TEST(EvParticles, PeelBySurface) {
    // Sand and beach sand share one peel effect. Asphalt, apron and the invalid surface all give
    // the road peel, so an unknown surface still yields a usable effect.
    const std::pair<PtkSurfT, eEventCarParticlesT> cases[] = {
        {PTK_SURF_GRASS, EVENT_CARPARTICLES_TIREPEEL_GRASS},
        {PTK_SURF_DIRT, EVENT_CARPARTICLES_TIREPEEL_DIRT},
        {PTK_SURF_SAND, EVENT_CARPARTICLES_TIRE_BEACHSAND_PEEL},
        {PTK_SURF_BEACH_SAND, EVENT_CARPARTICLES_TIRE_BEACHSAND_PEEL},
        {PTK_SURF_ASPHALT, EVENT_CARPARTICLES_TIREPEEL_ROAD},
        {PTK_SURF_APRON, EVENT_CARPARTICLES_TIREPEEL_ROAD},
        {PTK_SURF_INVALID, EVENT_CARPARTICLES_TIREPEEL_ROAD},
    };
    for (const auto& [surface, effect] : cases)
        EXPECT_EQ(evpGetPartPeelBySurface(surface), effect) << surface;
}

// ---------------------------------------------------------------- entity effects

struct EntityRow {
    s32 effect;
    s32 type;
    s32 slot; // id, -1 the single slot
    const char* at;
    s32 follows;
    u8 flags;
    // As in CarRow, -1 means the template's 7 must remain.
    s32 spread;
    Log extras;
    Stop stop;
};

// Slot ids follow the entity that owns the effect: the bottle rocket effects use 0 to 3 side by
// side, while those on -1 use the single slot.
const EntityRow kEntityRows[] = {
    {0, PARTICLETYPE_BOOMSTICK_SPARKS, -1, "0 4.8 0", 0, 0x04, 0, {}, DEL},
    {1, PARTICLETYPE_BOOMSTICK_SMOKE, 0, "0 10 0", 0, 0x04, 0, {}, END},
    {2, PARTICLETYPE_BOOMSTICK_EXPLODE, 1, "0 20 0", 0, 0x04, 0, {}, END},
    {3, PARTICLETYPE_STAR_EXPLOSION, -1, "0 0 0", 0, 0, 0, {}, END},
    {4, PARTICLETYPE_BOTTLEROCKET_FLAME, 0, "0 -5.5 0", 0, 0x04, 0, {}, DEL},
    {5, PARTICLETYPE_BOTTLEROCKET_SMOKE, 1, "0 -9 -3", 1, 0x04, 1, {"ParticlesInitDistEmit(sys0)"}, END},
    {6, PARTICLETYPE_BOTTLEROCKET_EXPLODE, 2, "0 0 0", 1, 0, 0, {}, END},
    {7, PARTICLETYPE_BOTTLEROCKET_FIZZLE, 3, "0 0 0", 1, 0, -1, {}, END},
    {8, PARTICLETYPE_OILSLICK_TRANSITION, -1, "0 0 0", 0, 0, 0, {}, END},
};

TEST_F(ParticlesTest, EveryEntityEffect) {
    static_assert(sizeof(kEntityRows) / sizeof(kEntityRows[0]) == EVENT_ENTITYPARTICLES_NUM);
    for (const EntityRow& r : kEntityRows) {
        SCOPED_TRACE(r.effect);
        TearDown();
        SetUp();
        // New for every row, so its slots start empty and no earlier system blocks the start.
        SlotEntity entity;
        RaceEventEntityParticles_T e = Zeroed<RaceEventEntityParticles_T>();
        e.pEntity = &entity;
        e.pCar = &cars[1];
        e.TurnOn = 1;
        e.Type = eEventEntityParticlesT(r.effect);
        // Three different values, so that swapped axes show in the star explosion check.
        cars[1].pPhysObj->linear_velocity = Vec4_t{1.0f, 2.0f, 3.0f, 0.0f};
        Send(RACEEVENT_ENTITYPARTICLES, e);
        // Entity effects pass the entity and -1 where car effects log "noentity" and 0, so AddLine
        // does not fit.
        Log want = {"ParticleAdd(" + std::to_string(r.type) + ", world, " + r.at + ", 0, " +
                    std::to_string(r.follows) + ", -1, entity) = sys0"};
        want.insert(want.end(), r.extras.begin(), r.extras.end());
        EXPECT_EQ(TakeLog(), want);
        ASSERT_EQ(ParticleDoublesSystems().size(), 1u);
        ParticleSysObjT* sys = ParticleDoublesSystems()[0];
        EXPECT_EQ(entity.slots[r.slot], sys);
        EXPECT_EQ(sys->uUserFlags, 0x01 | r.flags);
        EXPECT_EQ(sys->bSpreadEmission, r.spread < 0 ? 7 : r.spread);
        if (r.effect == EVENT_ENTITYPARTICLES_STAR_EXPLOSION) {
            // The collecting car's velocity in the particles' axes.
            EXPECT_FLOAT_EQ(sys->emitterVel.vx, 30.0f);
            // The axes are reordered here, unlike the car sparks: y takes the car's z, 3 x 30 =
            // 90, and z takes minus the car's y, -2 x 30 = -60.
            EXPECT_FLOAT_EQ(sys->emitterVel.vy, 90.0f);
            EXPECT_FLOAT_EQ(sys->emitterVel.vz, -60.0f);
        }
        // The entity holds one already.
        Send(RACEEVENT_ENTITYPARTICLES, e);
        EXPECT_EQ(TakeLog(), Log{});
        // Stopping without a system to delete does nothing; with one, it
        // acts on that system.
        e.TurnOn = 0;
        Send(RACEEVENT_ENTITYPARTICLES, e);
        EXPECT_EQ(TakeLog(), Log{});
        // A stop record has to name the system itself. The send just before left this null and was
        // ignored, although the entity's slot was filled.
        e.pDeleteSys = sys;
        Send(RACEEVENT_ENTITYPARTICLES, e);
        EXPECT_EQ(TakeLog(), StopLines(r.stop));
        // An END stop logs nothing, so the changed settings have to show that it reached the
        // system named in the record.
        if (r.stop == END) {
            EXPECT_EQ(sys->termCond, PTERM_EMISSION);
            EXPECT_EQ(sys->particlesPerSec, 0.0f);
        }
    }
}

} // namespace

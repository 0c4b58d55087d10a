// Car damage and effects: damage zones and parts, the tyres' skid bits, the
// 15 Hz emitter feed and grime.
#include "ParticleLib.h"
#include "carsupport.h"
#include "cars/cardamage.h"

#include <cstring>
#include <functional>

namespace {

using carstest::CarsTest;
using Log = std::vector<std::string>;

// Each test starts with every car passed through InitPhysicsDamage: panels at 0, engine and
// radiator at 1.0, fuel tank whole. That call leaves the totals alone, so tests that need them
// compare against a reading taken first.
class CarDamageTest : public CarsTest {
  protected:
    void SetUp() override {
        CarsTest::SetUp();
        for (Car_t& c : cars)
            InitPhysicsDamage(&c);
    }
};

TEST_F(CarDamageTest, PanelsKeepTheirTotals) {
    CarDamage_t* d = cars[0].pDamage;
    SetPhysicsDamage(&cars[0], DAMAGEZONE_HOOD, 0.2f);
    // A panel keeps its damage as a byte, the value times 255 with the fraction dropped: 0.2 gives
    // 51, and 0.5 gives 127 from 127.5.
    EXPECT_EQ(d->body[DAMAGEZONE_HOOD], 51);
    const u16 body = d->totalBody, front = d->totalFront;
    SetPhysicsDamage(&cars[0], DAMAGEZONE_HOOD, 0.5f);
    EXPECT_EQ(d->body[DAMAGEZONE_HOOD], 127);
    // A new value replaces the panel's old one, so the totals move by the difference only: 127 -
    // 51 = 76.
    EXPECT_EQ(d->totalBody, body + 76);
    EXPECT_EQ(d->totalFront, front + 76);
    EXPECT_EQ(d->totalRear, 0);

    // The cases run in order on the same car. The hood still holds 127 from above, so -3.0,
    // limited to 0, takes 127 off the front and body totals. At the other end 1.7 is limited to
    // 1.0 and stored as 255.
    struct Case {
        DamageZoneE zone;
        f32 value;
        u8 byte;
        s32 front, rear, body; // change of each total
    } cases[] = {
        {DAMAGEZONE_LEFT_DOOR, 0.5f, 127, 0, 0, 127},
        {DAMAGEZONE_WRW, 1.7f, 255, 0, 0, 255},
        {DAMAGEZONE_TRUNK, 1.0f, 255, 0, 255, 255},
        {DAMAGEZONE_HOOD, -3.0f, 0, -127, 0, -127}, // back to whole
        {DAMAGEZONE_GRILL, 0.1f, 25, 25, 0, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // The totals are u16, but subtracting two of them is done in int, so a fall shows as -127
        // and does not wrap round.
        const u16 f0 = d->totalFront, r0 = d->totalRear, b0 = d->totalBody;
        SetPhysicsDamage(&cars[0], c.zone, c.value);
        EXPECT_EQ(d->body[c.zone], c.byte);
        EXPECT_EQ(d->totalFront - f0, c.front);
        EXPECT_EQ(d->totalRear - r0, c.rear);
        EXPECT_EQ(d->totalBody - b0, c.body);
    }
}

TEST_F(CarDamageTest, WheelsAndParts) {
    CarDamage_t* d = cars[0].pDamage;
    SetPhysicsDamage(&cars[0], DAMAGEZONE_REAR_RIGHT_WHEEL, 0.25f);
    // A wheel's damage is kept as a float in tires, and its body byte stays 0.
    EXPECT_EQ(d->tires[3], 0.25f);
    EXPECT_EQ(d->body[DAMAGEZONE_REAR_RIGHT_WHEEL], 0);
    SetPhysicsDamage(&cars[0], DAMAGE_PART_FUELLOAD, 1.7f);
    EXPECT_EQ(d->fuel, 1.0f);
    // Neither the wheel nor the fuel load sends a particle record. Take also empties the log, so
    // each later check sees only the records sent since the one before.
    EXPECT_EQ(particles.Take(), Log{});

    // The engine switches its smoke and flames off; the radiator its smoke.
    SetPhysicsDamage(&cars[0], DAMAGE_PART_ENGINE, 0.4f);
    EXPECT_EQ(d->engine, 0.4f);
    EXPECT_EQ(particles.Take(), (Log{"0/0/0/0", "0/0/0/1"}));
    SetPhysicsDamage(&cars[0], DAMAGE_PART_RADIATOR, 0.3f);
    EXPECT_EQ(d->radiator, 0.3f);
    EXPECT_EQ(particles.Take(), (Log{"0/0/0/0"}));
    // Records go out whole, so every byte of them is defined.
    for (u16 size : particles.sizes)
        EXPECT_EQ(size, sizeof(RaceEventCarParticles_T));

    // A fuel tank short of whole counts as destroyed: the car is on fire.
    SetPhysicsDamage(&cars[0], DAMAGE_PART_FUELTANK, 0.99f);
    EXPECT_EQ(d->fuelTank, 0);
    EXPECT_TRUE(CarIsOnFire(&cars[0]));
    SetPhysicsDamage(&cars[0], DAMAGE_PART_FUELTANK, 1.0f);
    EXPECT_EQ(d->fuelTank, 1);

    // These three zones are accepted but change nothing. Comparing the whole record catches a
    // write to any field, not just the likely ones.
    const CarDamage_t before = *d;
    for (DamageZoneE z : {DAMAGE_PART_TOTALBODY, DAMAGE_PART_FRONT_LEFT_AXLE, DAMAGEZONE_INVALID})
        SetPhysicsDamage(&cars[0], z, 0.5f);
    EXPECT_EQ(std::memcmp(&before, d, sizeof(before)), 0);
}

// Only the first car takes damage.
TEST_F(CarDamageTest, OtherCarsTakeNone) {
    const CarDamage_t before = *cars[1].pDamage;
    // One panel, one wheel and two parts, so each way of storing damage is tried on a car that
    // must not take it.
    for (DamageZoneE z :
         {DAMAGEZONE_HOOD, DAMAGEZONE_FRONT_LEFT_WHEEL, DAMAGE_PART_ENGINE, DAMAGE_PART_FUELTANK})
        SetPhysicsDamage(&cars[1], z, 0.5f);
    EXPECT_EQ(std::memcmp(&before, cars[1].pDamage, sizeof(before)), 0);
    EXPECT_EQ(particles.Take(), Log{});
    // There is nothing to compare here: the call only has to return when given no car.
    SetPhysicsDamage(nullptr, DAMAGEZONE_HOOD, 0.5f);
}

TEST_F(CarDamageTest, InitClearsDamageAndSystemsButNotTotals) {
    // Static, because pPartShockwave still points at it when the test body ends.
    static ParticleSysObjT sys;
    Car_t* car = &cars[2];
    car->pDamage->body[3] = 9;
    car->pDamage->engine = 0.0f;
    car->pDamage->totalBody = 40;
    car->pDamage->tireBlownFlags = 3;
    car->pParticle->pPartEngineSmoke = &sys;
    car->pParticle->pBoost[2] = &sys;
    car->pParticle->pPartShockwave = &sys; // not the damage reset's
    car->pParticle->uPartTicksTillKill[1] = 7;
    // The answer is 1 for a null car as well, so it does not tell whether anything was reset.
    EXPECT_EQ(InitPhysicsDamage(car), 1);
    EXPECT_EQ(car->pDamage->body[3], 0);
    EXPECT_EQ(car->pDamage->engine, 1.0f);
    EXPECT_EQ(car->pDamage->radiator, 1.0f);
    EXPECT_EQ(car->pDamage->fuelTank, 1);
    // The panel went back to 0 but the total did not, so after a reset the totals need not equal
    // the sum of the panels.
    EXPECT_EQ(car->pDamage->totalBody, 40);
    EXPECT_EQ(car->pDamage->tireBlownFlags, 3);
    EXPECT_EQ(car->pParticle->pPartEngineSmoke, nullptr);
    EXPECT_EQ(car->pParticle->pBoost[2], nullptr);
    EXPECT_EQ(car->pParticle->pPartShockwave, &sys);
    EXPECT_EQ(car->pParticle->uPartTicksTillKill[1], 0u);
    EXPECT_EQ(car->pParticle->PartWheelSurfType[0], PTK_SURF_INVALID);
    EXPECT_EQ(car->pParticle->PartCoreSurfType[3], PTK_SURF_INVALID);
    EXPECT_EQ(InitPhysicsDamage(nullptr), 1);
}

// Skid bits per tyre: 1 marks, 2 burn-out, 4 smoke.
TEST_F(CarDamageTest, SkidBits) {
    // Stand-alone smoke systems for the surface cases. They differ in emitterSpeed: one wheel
    // smoke is emitting and the other is still, which makes the second unusable even on a matching
    // surface.
    static ParticleSysObjT smokeOnGrass, smokeStill, coreOnGrass;
    smokeOnGrass.emitterSpeed = 5.0f;
    smokeStill.emitterSpeed = 0.0f;
    // set changes the common starting state built in the loop below, so a case lists only what
    // differs from an AI car spinning its rear tyres on asphalt.
    struct Case {
        const char* what;
        std::function<void(Car_t*)> set;
        u8 want[4];
    } cases[] = {
        {"AI car spinning its rear tyres at rest: smoke on the rear", [](Car_t*) {}, {0, 0, 4, 4}},
        {"AI car below the AI skid threshold",
         [](Car_t* c) {
             for (s32 i = 0; i < 4; i++)
                 c->pTires[i].smoothed_skid_factor = 0.4f;
         },
         {0, 0, 0, 0}},
        {"a player's car above the player threshold",
         [](Car_t* c) {
             c->db.playerId = 0;
             for (s32 i = 0; i < 4; i++)
                 c->pTires[i].smoothed_skid_factor = 0.01f;
         },
         {0, 0, 4, 4}},
        {"marks on loaded tyres only",
         [](Car_t* c) {
             for (s32 i = 0; i < 4; i++)
                 c->pTires[i].mark_skid_factor = 0.5f;
             // Without load the tyre leaves no mark although its skid factor equals the others',
             // so only tyre 1 lacks bit 1. The rear tyres read 5: marks 1 plus smoke 4.
             c->pTires[1].fLoad = 0.0f;
         },
         {1, 0, 5, 5}},
        {"burn-out while sliding fast",
         [](Car_t* c) {
             c->pPhysics->speed = 1.0f; // 60 ft/s, no peel
             c->pPhysics->forwardSpeed = 30.0f;
             for (s32 i = 0; i < 4; i++)
                 c->pTires[i].mark_skid_factor = 0.96f;
         },
         {1, 1, 7, 7}},
        {"no burn-out in fifth gear",
         [](Car_t* c) {
             c->pPhysics->speed = 1.0f;
             c->pPhysics->forwardSpeed = 30.0f;
             // The gear is the only difference from the case before, yet the rear tyres drop from
             // 7 to 1. At this speed the smoke comes with the burn-out, so both bits go together.
             c->pPhysics->gear = 5;
             for (s32 i = 0; i < 4; i++)
                 c->pTires[i].mark_skid_factor = 0.96f;
         },
         {1, 1, 1, 1}},
        {"wheel smoke for another surface drops the burn-out; a still one too",
         [](Car_t* c) {
             c->pPhysics->speed = 1.0f;
             c->pPhysics->forwardSpeed = 30.0f;
             for (s32 i = 0; i < 4; i++)
                 c->pTires[i].mark_skid_factor = 0.96f;
             // Tyre 2 fails on the surface, grass against asphalt, though its smoke is emitting.
             // Tyre 3 matches the surface but fails because its emitter speed is 0.
             c->pParticle->pPartWheelSmoke[2] = &smokeOnGrass;
             c->pParticle->PartWheelSurfType[2] = PTK_SURF_GRASS;
             c->pParticle->pPartWheelSmoke[3] = &smokeStill;
             c->pParticle->PartWheelSurfType[3] = PTK_SURF_ASPHALT;
         },
         {1, 1, 1, 1}},
        {"a smoke core for another surface drops the smoke",
         [](Car_t* c) {
             c->pParticle->pPartSmokeCore[3] = &coreOnGrass;
             c->pParticle->PartCoreSurfType[3] = PTK_SURF_GRASS;
         },
         {0, 0, 4, 0}},
        {"spline motion: left alone",
         [](Car_t* c) {
             c->ai.moModel = AI_MOTION_SPLINE;
             // 9 includes bit 8, which the skid update does not use, so finding it afterwards
             // shows that the status was not rewritten.
             for (s32 i = 0; i < 4; i++)
                 c->pTires[i].skid_status = 9;
         },
         {9, 9, 9, 9}},
        {"not owned here: left alone",
         [](Car_t* c) {
             c->db.owner = CAR_OWNER_REMOTE;
             for (s32 i = 0; i < 4; i++)
                 c->pTires[i].skid_status = 9;
         },
         {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Car_t* car = &cars[3];
        // All cases share car 3. Clearing the tyres and physics and resetting the damage removes
        // the gear, skid factors and smoke pointers left by the case before; without this a later
        // case could pass or fail on old state.
        std::memset(car->pTires, 0, 4 * sizeof(CarTire_t));
        std::memset(car->pPhysics, 0, sizeof(CarPhysics_t));
        InitPhysicsDamage(car);
        car->db.owner = CAR_OWNER_LOCAL;
        car->db.control = CAR_CONTROL_AI;
        car->db.playerId = -1;
        car->ai.moModel = AI_MOTION_PHYSICS;
        car->pPhysics->speed = 0.5f;
        for (s32 i = 0; i < 4; i++) {
            car->pTires[i].traction_diff = 8.0f;
            car->pTires[i].smoothed_skid_factor = 0.6f;
            car->pTires[i].fLoad = 1.0f;
            car->pTires[i].surface_type = PTK_SURF_ASPHALT;
        }
        // Must come after the common values are set, which would otherwise overwrite the case's
        // own, and before the update that reads them.
        c.set(car);
        UpdateCarEffects(car);
        for (s32 i = 0; i < 4; i++)
            EXPECT_EQ(car->pTires[i].skid_status, c.want[i]) << "tyre " << i;
    }
}

TEST_F(CarDamageTest, EmittersFollowTheCarAndGrimeBuilds) {
    static ParticleSysObjT engineSmoke, wheelSmoke, engineFire, sparks;
    Car_t* car = &cars[4];
    // The grime levels are global and add up from call to call, so they have to start at zero for
    // the exact sums below.
    CarGrimeReset();
    car->pPhysObj->linear_velocity = {1.0f, -2.0f, 0.5f, 0.0f};
    car->pParticle->pPartEngineSmoke = &engineSmoke;
    car->pParticle->pPartWheelSmoke[1] = &wheelSmoke;
    car->pParticle->pPartCarCollisionSparks = &sparks;
    car->pParticle->fPartCarSparksVelocityFactor = 0.5f;
    UpdateCarParticles15Hz(car, 4);
    // Velocities are per sixtieth of a second and the emitters take them per second: 1.0 becomes
    // 60 and -2.0 becomes -120. The sparks are scaled by their own factor as well, 60 * 0.5 = 30.
    EXPECT_EQ(engineSmoke.emitterVel.vx, 60.0f);
    EXPECT_EQ(engineSmoke.emitterVel.vy, -120.0f);
    EXPECT_EQ(engineSmoke.emitterVel.vz, 30.0f);
    EXPECT_EQ(sparks.emitterVel.vx, 30.0f);
    EXPECT_FLOAT_EQ(_Car_GrimeDef.fNonTimeBasedGrimeLevel[4], 1.36f);
    car->pParticle->pPartEngineFire = &engineFire;
    // Back to zero, so the next figure is one step's grime with the engine fire added: 4.76
    // against 1.36 without it, 3.4 more.
    _Car_GrimeDef.fNonTimeBasedGrimeLevel[4] = 0.0f;
    UpdateCarParticles15Hz(car, 4);
    EXPECT_FLOAT_EQ(_Car_GrimeDef.fNonTimeBasedGrimeLevel[4], 4.76f);
    EXPECT_EQ(_Car_GrimeDef.fNonTimeBasedGrimeLevel[3], 0.0f);
    // An index past the cars feeds the emitters but keeps no grime.
    UpdateCarParticles15Hz(car, 200);

    CarGrimeReset();
    EXPECT_EQ(_Car_GrimeDef.fNonTimeBasedGrimeLevel[4], 0.0f);
}

TEST_F(CarDamageTest, FakeTireSmokeOffOnTheRear) {
    Car_t* car = &cars[5];
    for (s32 i = 0; i < 4; i++) {
        car->pTires[i].smoothed_skid_factor = 0.7f;
        car->pTires[i].sound_skid_factor = 0.7f;
    }
    // Both factors go to zero on tyres 2 and 3, the rear pair, so skid smoke and skid sound stop
    // together there while the front tyres keep their values.
    CarTurnOffFakeTireSmoke(car);
    const f32 want[4] = {0.7f, 0.7f, 0.0f, 0.0f};
    for (s32 i = 0; i < 4; i++) {
        EXPECT_EQ(car->pTires[i].smoothed_skid_factor, want[i]);
        EXPECT_EQ(car->pTires[i].sound_skid_factor, want[i]);
    }
}

} // namespace

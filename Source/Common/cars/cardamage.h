// Car damage zones and parts, the car's particle systems and its dirt.
#pragma once

#include "types.h"

struct Car_t;
struct ParticleSysObjT;

enum DamageZoneE : s32 {
    DAMAGEZONE_INVALID = -1,
    DAMAGEZONE_RIGHT_FRONT_QTR_PANEL = 0,
    DAMAGEZONE_RIGHT_DOOR = 1,
    DAMAGEZONE_RIGHT_REAR_QTR_PANEL = 2,
    DAMAGEZONE_TRUNK = 3,
    DAMAGEZONE_REAR_PANEL = 4,
    DAMAGEZONE_LEFT_REAR_QTR_PANEL = 5,
    DAMAGEZONE_LEFT_DOOR = 6,
    DAMAGEZONE_LEFT_FRONT_QTR_PANEL = 7,
    DAMAGEZONE_GRILL = 8,
    DAMAGEZONE_HOOD = 9,
    DAMAGEZONE_WRW = 10,
    CAR_ZONESPERCAR = 11,
    DAMAGEZONE_FRONT_LEFT_WHEEL = 11,
    DAMAGEZONE_FRONT_RIGHT_WHEEL = 12,
    DAMAGEZONE_REAR_LEFT_WHEEL = 13,
    DAMAGEZONE_REAR_RIGHT_WHEEL = 14,
    DAMAGEZONE_NUM_BD_ZONES = 15,
    DAMAGE_PART_ENGINE = 15,
    DAMAGE_PART_FUELLOAD = 16,
    DAMAGE_PART_RADIATOR = 17,
    DAMAGE_PART_TOTALBODY = 18,
    DAMAGE_PART_FUELTANK = 19,
    DAMAGE_PART_FRONT_LEFT_AXLE = 20,
    DAMAGE_PART_FRONT_RIGHT_AXLE = 21,
};

// Tire i's bit in tireBlownFlags.
constexpr u8 CarTireBlownFlag(s32 tire) {
    return u8(1u << tire);
}

struct CarDamage_t {
    u8 body[DAMAGEZONE_NUM_BD_ZONES]; // 0..255 per zone
    u8 tireBlownFlags;                // CarTireBlownFlag(i) per tire
    u16 totalFront;
    u16 totalRear;
    u16 totalBody;
    u16 fuelTank; // 1 intact, 0 destroyed
    f32 tires[4];
    s32 axleBendAngle[2];
    f32 engine;   // 1.0 intact, 0.0 destroyed
    f32 fuel;     // fuel used: 0.0 full .. 1.0 empty
    f32 radiator; // 1.0 intact
    f32 driftTimer;
};

// The car's running particle systems; null where none.
struct CarParticle_t {
    ParticleSysObjT* pPartFuelTankFire;
    ParticleSysObjT* pPartEngineFire;
    ParticleSysObjT* pPartFuelTankSmoke;
    ParticleSysObjT* pPartEngineSmoke;
    ParticleSysObjT* pPartSecondaryEngineSmoke;
    ParticleSysObjT* pPartSecondaryFlames;
    ParticleSysObjT* pPartCarStreaks;
    ParticleSysObjT* pPartWheelSmoke[4];
    u8 PartWheelSurfType[4];
    ParticleSysObjT* pPartSmokeCore[4];
    u8 PartCoreSurfType[4];
    ParticleSysObjT* pPartCornerDust;
    ParticleSysObjT* pPartCollisionPuff[4];
    u32 uPartTicksTillKill[4];
    ParticleSysObjT* pPowerSlideSparks[4];
    ParticleSysObjT* pBoost[4];
    ParticleSysObjT* pPartShockwave;
    ParticleSysObjT* pPartShockwaveSecondary;
    ParticleSysObjT* pPartBottleRocketExplode;
    ParticleSysObjT* pPartBottleRocketExplodeSecondary;
    ParticleSysObjT* pPartOilslick[4];
    ParticleSysObjT* pPartOffroadWheels[4];
    ParticleSysObjT* pPartCarCollisionSparks;
    ParticleSysObjT* pPartWallCollisionSparks;
    ParticleSysObjT* pPartGenericCollision;
    f32 fPartCarSparksVelocityFactor;
    f32 fPartWallSparksVelocityFactor;
    ParticleSysObjT* pPartCarBottomOut;
    f32 fPartCarBottomOutVelocityFactor;
    ParticleSysObjT* pDriverPower;
    ParticleSysObjT* pPartPeelOut[4];
    ParticleSysObjT* pPartCarSmallShockwave;
    ParticleSysObjT* pPartCarFreePass;
};

struct CarGrimeDef_t {
    s32 iUpdateCarIdxExternal;
    s32 iUpdateCarIdx;
    f32 fNonTimeBasedGrimeLevel[13];
    f32 fTotalGrimeLevel[13];
};

extern CarGrimeDef_t _Car_GrimeDef;

extern const f32 _Car_fConstGrimeModifiers[6];

// Fresh damage and no particle systems; 1 (nothing for a null car).
s32 InitPhysicsDamage(Car_t* car);
// Damage of one zone or part, clamped to 0..1; only the first car takes it.
void SetPhysicsDamage(Car_t* car, DamageZoneE zone, f32 value);
// The tyres' skid bits: 1 marks, 2 burn-out, 4 smoke.
void UpdateCarEffects(Car_t* car);
// Emitter velocities of the car's systems and the dirt it collects.
void UpdateCarParticles15Hz(Car_t* car, u8 carIndex);
void CarTurnOffFakeTireSmoke(Car_t* car);
void CarGrimeReset(void);

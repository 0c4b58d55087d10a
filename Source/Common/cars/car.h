// Car records and the car list: the 13 car records of a race, the per-car
// part arrays they point at, iteration over the cars in use and the small
// accessors of the car module.
#pragma once

#include "types.h"
#include "Vector.h"
#include "ai/aicar.h"
#include "cars/cardamage.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "cars/physobj.h"
#include "career/CareerUpgradeMgr.h"
#include "items/itemmanager.h"
#include "race/pitmanager.h"
#include "race/racelogic.h"
#include "race/teammanager.h"
#include "race/track.h"
#include "race/zonemanager.h"
#include "render/carobj.h"
#include "sound/nsndgame.h"
#include "tallypoints/tallypoints.h"

class CarEntity;
struct BodyDamage_t;

enum : s32 { CAR_MAX_CARS = 13 };

enum CarOwnerE : s32 { CAR_OWNER_INVALID = -1, CAR_OWNER_LOCAL = 0, CAR_OWNER_REMOTE = 1 };

enum CarControlE : s32 {
    CAR_CONTROL_INVALID = -1,
    CAR_CONTROL_AI = 0,
    CAR_CONTROL_PLAYER = 1,
    CAR_CONTROL_NETWORK = 2,
    CAR_CONTROL_ORPHAN = 3,
};

enum CarTypeE : s32 {
    CARTYPE_INVALID = -1,
    CARTYPE_STOCK_CAR = 0,
    CARTYPE_STOCK_TRUCK = 1,
    CARTYPE_MODIFIED = 2,
    CARTYPE_CUSTOM = 3,
    CARTYPE_PACE = 4,
    CARTYPE_PRODUCTION_CAR = 5,
    CARTYPE_NEWGEN = 6,
};

enum GenderE : s32 { GENDER_MALE = 0, GENDER_FEMALE = 1 };

enum TransmissionE : s32 { TRANSMISSION_AUTOMATIC = 0, TRANSMISSION_MANUAL = 1 };

// Driver input of one car.
struct CarInput_t {
    f32 throttle;
    f32 brake;
    f32 wheel;
    f32 forwardBackAnalog;
    f32 forwardBackDigital;
    s32 gear; // 1 at every car reset
    u8 powerSlide;
    u32 uReverseTimer; // game milliseconds
};

struct DefaultCarSetupT {
    s32 transmission;
    s32 iSpoiler;
    f32 fFenderFlare;
    s32 iFrontDampers;
    s32 iRearDampers;
    s32 iFrontSprings;
    s32 iRearSprings;
    s32 iFrontSwayBar;
    s32 iRearSwayBar;
    f32 fWedge;
    f32 fTirePressure;
    s32 iGearRatios;
    f32 fCustomGear1;
    f32 fCustomGear2;
    f32 fCustomGear3;
    f32 fCustomGear4;
    f32 fCustomGearRear;
    f32 fFuel;
    s32 iNoseWeight;
    s32 iLeftWeight;
};

// Identity and setup of a car and its driver.
struct CarInfo_t {
    DefaultCarSetupT defaultCarSetup;
    s32 driverId; // -1 none
    s32 carId;
    u8 paintRed;
    u8 paintGreen;
    u8 paintBlue;
    u8 secondRed;
    u8 secondGreen;
    u8 secondBlue;
    char driverFirstName[15];
    char driverLastName[15];
    GenderE eGender;
    char logoNumber[5];
    char carName[40];
    CarTypeE carType;
    u8 useEnvMap;
    u8 bCanApplyImpulse;
    u8 bDamagedAllowed;
    u16 uCarNumberId;
    char sDriverPassText[128];
    char sDriverBumpText[128];
    char sDriverPassedText[128];
    s32 iNumConesHit;
    u8 bSetBestLapRecord;
    s8 powerslide;
    s8 draft;
    s8 grinding;
    s8 boost;
};

// Where the car is on the track.
struct CarTrack_t {
    Vec4_t surfacePlane;
    PTrackLoc_t ObjLoc;
    PTrackLoc_t ObjSurfLoc;
};

struct CarPlayerSpeedFXInfo_t {
    f32 currentSpeedPercentage;
    f32 lastCamShakeTime;
    f32 lastCamShakeHardTime;
};

struct Car_t;

// State kept for player-driven cars.
struct CarPlayerInfo_t {
    u8 isWrongWay;
    u8 finished;
    u8 repairCar;
    u8 showRepairMsg;
    f32 wwStartTime;
    f32 wwStopTime;
    CarPlayerSpeedFXInfo_t speedFXInfo;
    f32 raceEndingWreckTimer;
    s32 preRaceEndingWreckCamType; // the camera type to return to
    s32 idOfCarCanSwapWith;
    u8 bLookBack;
    Car_t* pCarGrindingWith;
    f32 fGrindStartTime;
    u8 bTimedOut;
};

// Ownership, control, player and speech ids.
struct CarDb_t {
    CarOwnerE owner;
    CarControlE control;
    s8 playerId; // 0..3 local player, -1 AI car, -2 none
    s16 carTextureId;
    s16 spchDriverId;
    s16 spchDriverNameId;
    s16 spchSponsorId;
    s16 spchNumberId;
};

enum : u8 { CAR_STATUS_BOOSTING = 0x1 };

struct Car_t {
    PhysObj_t* pPhysObj;
    CarInfo_t* pInfo;
    u32 carIndex;
    CarTire_t* pTires; // the first of 4
    CarTrack_t* pTrack;
    CarDamage_t* pDamage;
    PhysBB_t* pPhysBB;
    CarPhysics_t* pPhysics;
    CarDb_t db;
    AICar_t ai;
    RaceLogic_t* pRaceLogic;
    CarRender_t render;
    CarPit_t pit;
    CarModifyMomentum_t* pModMom; // allocated; nothing reads or writes it
    BodyDamage_t* pBodyDamage;    // never allocated
    CarPlayerInfo_t* pPlayerInfo;
    CarInput_t* pInput;
    CarParticle_t* pParticle;
    TrackShadowInfo_t* pTrackShadow;
    CarEntity* pEntity;
    CarZoneInfo_t* pZoneInfo;
    CarTeamInfo_t* pTeamInfo;
    CarAudioInfo_t* pAudioInfo;
    Vec4_t surfPlane;
    f32 currentFov;
    u8 carStatusFlags; // bit 0: boosting
    CarItem_t* pItems;
    CarPoints_t* pTallyPoints;
};

extern Car_t cars[CAR_MAX_CARS];
extern Car_t* gPlayerCars[4];
extern Car_t* CarPace; // null when the race has none
extern u8 _CarInit;
extern s32 _NumCars;
extern f32 g_fCARMinEffects[8];
extern f32 g_fCARMaxEffects[8];

// Part array bases, one per part; null while not allocated.
extern CarInfo_t* _CC_pCarInfo;
extern CarInput_t* _CC_pCarInput;
extern CarTrack_t* _CC_pCarTrack;
extern CarPlayerInfo_t* _CC_pCarPlayerInfo;
extern CarDamage_t* _CC_pCarDamage;
extern PhysObj_t* _CC_pPhysObj;
extern CarTire_t* _CC_pCarTires;
extern CarPhysics_t* _CC_pCarPhysics;
extern CarModifyMomentum_t* _CC_pModMom;
extern PhysBB_t* _CC_pPhysBB;
extern CarParticle_t* _CC_pCarParticle;
extern TrackShadowInfo_t* _CC_pTrackShadow;
extern RaceLogic_t* _CC_pRaceLogic;
extern CarZoneInfo_t* _CC_pZoneInfo;
extern CarTeamInfo_t* _CC_pTeamInfo;
extern CarAudioInfo_t* _CC_pAudioInfo;
extern CarItem_t* _CC_pCarItems;
extern CarPoints_t* _CC_pTallyPoints;

// Places every car for the start of a race.
void CarSetPreGreenPositions(void);
// Places every car, hidden, for the speed-zone demo.
void CarSetSpeedzoneDemoPositions(void);

void _CarAlloc(s32 n);
void CarFree(s32 n);
Car_t* GetFirstCar(void);
Car_t* GetNextCar(Car_t* car);
Car_t* CarGetPlayerByUniversalId(s32 id);

f32 CARGetSpeed(Car_t* car);
bool CarIsLocallyOwned(Car_t* car);
s32 CarGetDriverID(Car_t* car);
const char* CarGetDriverFirstName(Car_t* car);
const char* CarGetDriverLastName(Car_t* car);
bool CarIsWrecked(Car_t* car);
bool CarIsOnFire(Car_t* car);
bool CarIsWreckedOrOutOfGas(Car_t* car);
f32 CarGetQualifyingTime(Car_t* car);
f32 GetMinimumDriverAttributeValue(Car_t* car);
f32 GetMaximumDriverAttributeValue(Car_t* car);
f32 CarGetPowerslideAttribute(Car_t* car);
f32 CarGetDraftAttribute(Car_t* car);
f32 CarGetGrindingAttribute(Car_t* car);
void CARSetOrientation(Car_t* car, const Orient3_t* orient);
void CarPointFromLocalToWorldSpace(Vec3_t* point, Car_t* car);
bool CarIsOnShortcut(Car_t* car);
void CARSetupCarUpgradeConstants(void);

// Declared by the car module, built with the driving model and surfaces.
void CarDoBoost(Car_t* car, u8 consumeBoost, u8 slingshotBoost);
u8 CarPhysShouldRumbleOnSurface(SurfaceType surface);

// Car records and the car list: the part arrays every car points into, the
// walk over the cars in use, and the small accessors of the car module.
#include "cars/car.h"

#include "Mem.h"
#include "V3DbStmt.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "items/itemmanager.h"
#include "racemon/racemon.h"

#include <cstring>

Car_t cars[CAR_MAX_CARS];
Car_t* gPlayerCars[4];
Car_t* CarPace;
u8 _CarInit;
s32 _NumCars;
CarGrimeDef_t _Car_GrimeDef;
f32 g_fCARMinEffects[8];
f32 g_fCARMaxEffects[8];

CarInfo_t* _CC_pCarInfo;
CarInput_t* _CC_pCarInput;
CarTrack_t* _CC_pCarTrack;
CarPlayerInfo_t* _CC_pCarPlayerInfo;
CarDamage_t* _CC_pCarDamage;
PhysObj_t* _CC_pPhysObj;
CarTire_t* _CC_pCarTires;
CarPhysics_t* _CC_pCarPhysics;
CarModifyMomentum_t* _CC_pModMom;
PhysBB_t* _CC_pPhysBB;
CarParticle_t* _CC_pCarParticle;
TrackShadowInfo_t* _CC_pTrackShadow;
RaceLogic_t* _CC_pRaceLogic;
CarZoneInfo_t* _CC_pZoneInfo;
CarTeamInfo_t* _CC_pTeamInfo;
CarAudioInfo_t* _CC_pAudioInfo;
CarItem_t* _CC_pCarItems;
CarPoints_t* _CC_pTallyPoints;

namespace {

// Every part array base, in allocation order, with its record size and
// records per car.
struct PartArray {
    void** base;
    u32 size;
    u32 perCar;
};

// _CarAlloc and FreeParts both walk this table, so a part missing here is neither allocated nor
// freed. A new part also needs its line in ClearPartPointers and in the pointer loop of _CarAlloc.
const PartArray s_parts[] = {
    {reinterpret_cast<void**>(&_CC_pCarInfo), sizeof(CarInfo_t), 1},
    {reinterpret_cast<void**>(&_CC_pCarInput), sizeof(CarInput_t), 1},
    {reinterpret_cast<void**>(&_CC_pCarTrack), sizeof(CarTrack_t), 1},
    {reinterpret_cast<void**>(&_CC_pCarPlayerInfo), sizeof(CarPlayerInfo_t), 1},
    {reinterpret_cast<void**>(&_CC_pCarDamage), sizeof(CarDamage_t), 1},
    {reinterpret_cast<void**>(&_CC_pPhysObj), sizeof(PhysObj_t), 1},
    {reinterpret_cast<void**>(&_CC_pCarTires), sizeof(CarTire_t), 4},
    {reinterpret_cast<void**>(&_CC_pCarPhysics), sizeof(CarPhysics_t), 1},
    {reinterpret_cast<void**>(&_CC_pModMom), sizeof(CarModifyMomentum_t), 1},
    {reinterpret_cast<void**>(&_CC_pPhysBB), sizeof(PhysBB_t), 1},
    {reinterpret_cast<void**>(&_CC_pCarParticle), sizeof(CarParticle_t), 1},
    {reinterpret_cast<void**>(&_CC_pTrackShadow), sizeof(TrackShadowInfo_t), 1},
    {reinterpret_cast<void**>(&_CC_pRaceLogic), sizeof(RaceLogic_t), 1},
    {reinterpret_cast<void**>(&_CC_pZoneInfo), sizeof(CarZoneInfo_t), 1},
    {reinterpret_cast<void**>(&_CC_pTeamInfo), sizeof(CarTeamInfo_t), 1},
    {reinterpret_cast<void**>(&_CC_pAudioInfo), sizeof(CarAudioInfo_t), 1},
    {reinterpret_cast<void**>(&_CC_pCarItems), sizeof(CarItem_t), 1},
    {reinterpret_cast<void**>(&_CC_pTallyPoints), sizeof(CarPoints_t), 1},
};

// Skips null bases and nulls each one it frees, so it can clean up after a half-finished
// allocation and can run twice without freeing anything twice.
void FreeParts() {
    for (const PartArray& p : s_parts) {
        if (*p.base) MemFree(*p.base);
        *p.base = nullptr;
    }
}

// Covers just the pointers into the part arrays; pEntity is owned by the car and is handled in
// CarFree.
void ClearPartPointers(Car_t* car) {
    car->pPhysObj = nullptr;
    car->pInfo = nullptr;
    car->pTires = nullptr;
    car->pTrack = nullptr;
    car->pDamage = nullptr;
    car->pPhysBB = nullptr;
    car->pPhysics = nullptr;
    car->pRaceLogic = nullptr;
    car->pModMom = nullptr;
    car->pPlayerInfo = nullptr;
    car->pInput = nullptr;
    car->pParticle = nullptr;
    car->pTrackShadow = nullptr;
    car->pZoneInfo = nullptr;
    car->pTeamInfo = nullptr;
    car->pAudioInfo = nullptr;
    car->pItems = nullptr;
    car->pTallyPoints = nullptr;
}

// Keeps a count within the cars array: -1 becomes 0 and 20 becomes 13.
s32 ClampCount(s32 n) {
    return n < 0 ? 0 : n > CAR_MAX_CARS ? CAR_MAX_CARS : n;
}

// Null both when there is no team manager and when the manager returns no teammate, so callers
// need one test only.
Car_t* Teammate(const Car_t* car) {
    TeamManager* teams = TeamManager::GetInstance();
    return teams ? teams->GetTeammate(car) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- part arrays

// The AI's line records first, then one zeroed array per part; car i points
// at record i of each. A failed allocation leaves no array and no car
// pointing anywhere.
void _CarAlloc(s32 n) {
    // The AI gets the count as passed in; the clamp below applies to the part arrays alone.
    AICarInit(n);
    n = ClampCount(n);
    bool ok = true;
    for (const PartArray& p : s_parts) {
        // For 13 cars the tire array holds 4 x 13 = 52 records, the other arrays 13 each.
        const u32 bytes = p.size * p.perCar * u32(n);
        *p.base = MemAllocMem(bytes, 0, 0);
        // The arrays allocated so far are released together below, so the parts exist either all
        // or not at all. Bases after the failed one are not touched, and FreeParts relies on them
        // being null or valid.
        if (!*p.base) {
            ok = false;
            break;
        }
        std::memset(*p.base, 0, bytes);
    }
    if (!ok) {
        FreeParts();
        return;
    }
    // Cars from n upwards keep the part pointers they had.
    for (s32 i = 0; i < n; i++) {
        Car_t* car = &cars[i];
        car->pInfo = &_CC_pCarInfo[i];
        car->pInput = &_CC_pCarInput[i];
        car->pTrack = &_CC_pCarTrack[i];
        car->pPlayerInfo = &_CC_pCarPlayerInfo[i];
        car->pDamage = &_CC_pCarDamage[i];
        car->pPhysObj = &_CC_pPhysObj[i];
        // Four tires per car lie side by side, so car 3 owns records 12 to 15.
        car->pTires = &_CC_pCarTires[4 * i];
        car->pPhysics = &_CC_pCarPhysics[i];
        car->pModMom = &_CC_pModMom[i];
        car->pPhysBB = &_CC_pPhysBB[i];
        car->pParticle = &_CC_pCarParticle[i];
        car->pTrackShadow = &_CC_pTrackShadow[i];
        car->pRaceLogic = &_CC_pRaceLogic[i];
        car->pZoneInfo = &_CC_pZoneInfo[i];
        car->pTeamInfo = &_CC_pTeamInfo[i];
        car->pAudioInfo = &_CC_pAudioInfo[i];
        car->pItems = &_CC_pCarItems[i];
        car->pTallyPoints = &_CC_pTallyPoints[i];
    }
}

// Tears down each car's entities and driver pictures, clears its parts, then
// frees the arrays.
void CarFree(s32 n) {
    AICarShutdown();
    n = ClampCount(n);
    for (s32 i = 0; i < n; i++) {
        Car_t* car = &cars[i];
        // The driver is reachable only through the car's entity, so it goes first. Each of the two
        // leaves the manager's list before it is deleted; otherwise the list would keep a dangling
        // pointer.
        if (CarEntity* entity = car->pEntity) {
            if (DriverEntity* driver = entity->GetDriverEntity()) {
                if (GameEntityManager* em = GameEntityManager::GetInstance())
                    em->RemoveEntityFromList(driver);
                // The render object is fetched from the driver, so it has to be deleted while the
                // driver still exists.
                if (IRenderObject* obj = driver->GetRenderObj()) delete obj;
                entity->SetDriverEntity(nullptr);
                delete driver;
            }
            if (GameEntityManager* em = GameEntityManager::GetInstance()) em->RemoveEntityFromList(entity);
            delete entity;
            car->pEntity = nullptr;
        }
        // Needs pInfo, so it must run before ClearPartPointers. The pace car and records beyond
        // _NumCars are skipped.
        if (car->pInfo && car->pInfo->carType != CARTYPE_PACE && i < _NumCars)
            HUDManager::UnloadDriverTextures(car);
        // An item still held at the end goes with its car's record, or
        // every race would leave its unused items behind.
        if (car->pItems && car->pItems->held) ItemManager::InitItem(car);
        ClearPartPointers(car);
    }
    // Comes last because the loop above still reads the info and item records in these arrays.
    FreeParts();
}

// ---------------------------------------------------------------- iteration

Car_t* GetFirstCar(void) {
    return _CarInit ? &cars[0] : nullptr;
}

// The walk ends at the last record in use, and never leaves the array
// whatever the car count says.
Car_t* GetNextCar(Car_t* car) {
    // Null and pointers outside the array also end the walk, so a loop can pass its last result
    // straight back in.
    if (!_CarInit || car < &cars[0] || car >= &cars[CAR_MAX_CARS]) return nullptr;
    // With 10 cars the last index is 9: car 8 leads to car 9, and car 9 gives null. A count of 0
    // makes it -1, so every car gives null.
    const s32 last = ClampCount(GameGetNumCars()) - 1;
    const s32 index = s32(car - cars);
    return index >= last ? nullptr : car + 1;
}

Car_t* CarGetPlayerByUniversalId(s32 id) {
    // The id is used directly as an array index without a check, so it must lie in 0 to 12.
    return &cars[id];
}

// ---------------------------------------------------------------- accessors

f32 CARGetSpeed(Car_t* car) {
    return car->pPhysics->forwardSpeed;
}

bool CarIsLocallyOwned(Car_t* car) {
    return car->db.owner == CAR_OWNER_LOCAL;
}

s32 CarGetDriverID(Car_t* car) {
    return car->pInfo->driverId;
}

const char* CarGetDriverFirstName(Car_t* car) {
    return car->pInfo->driverFirstName;
}

const char* CarGetDriverLastName(Car_t* car) {
    return car->pInfo->driverLastName;
}

bool CarIsWrecked(Car_t*) {
    return false;
}

bool CarIsOnFire(Car_t* car) {
    // Engine and fuel tank count down from whole: InitPhysicsDamage starts them at 1.0 and 1, and
    // 0 means fire.
    return car->pDamage->fuelTank == 0 || car->pDamage->engine == 0.0f;
}

bool CarIsWreckedOrOutOfGas(Car_t* car) {
    // Fuel runs the other way from the engine: 0.0 after InitPhysicsDamage and 1.0 at the end of
    // the scale, which SetPhysicsDamage clamps to exactly, so the equality test can match.
    return car->pDamage->fuel == 1.0f;
}

// The driver's stored qualifying lap in the active series, in seconds; 0.0
// when there is none.
f32 CarGetQualifyingTime(Car_t* car) {
    // The preset is what yields 0.0 when the query finds no row.
    s32 millis = 0;
    VDbCompilePerformOp(
        nullptr,
        "select 'SQRD'.'TPAL' into \x82 from 'SQRD' where 'SQRD'.'DIRD' = \x82 and 'SQRD'.'SRES' = \x80\n",
        &millis, car->pInfo->driverId, s32(s8(GameGetActiveSeries())));
    // Stored in milliseconds: 45250 becomes 45.25 seconds.
    return f32(millis) * 0.001f;
}

f32 GetMinimumDriverAttributeValue(Car_t* car) {
    // The attribute getters below add the teammate's value to the driver's own, so the lower bound
    // goes from 1 to 2 when there are two drivers.
    return Teammate(car) ? 2.0f : 1.0f;
}

f32 GetMaximumDriverAttributeValue(Car_t* car) {
    (void)Teammate(car);
    // The upper bound is the same with or without a teammate.
    return 10.0f;
}

f32 CarGetPowerslideAttribute(Car_t* car) {
    // With a teammate both drivers' values are added: 4 and 3 give 7.0. Alone, the driver's own 4
    // stays 4.0.
    const Car_t* mate = Teammate(car);
    return f32(car->pInfo->powerslide) + (mate ? f32(mate->pInfo->powerslide) : 0.0f);
}

f32 CarGetDraftAttribute(Car_t* car) {
    const Car_t* mate = Teammate(car);
    return f32(car->pInfo->draft) + (mate ? f32(mate->pInfo->draft) : 0.0f);
}

f32 CarGetGrindingAttribute(Car_t* car) {
    const Car_t* mate = Teammate(car);
    return f32(car->pInfo->grinding) + (mate ? f32(mate->pInfo->grinding) : 0.0f);
}

// Orientation, then the box's 8 world corners: R c + position.
void CARSetOrientation(Car_t* car, const Orient3_t* orient) {
    PhysObj_t* o = car->pPhysObj;
    // Must come before the corner loop, which reads the matrix of the same physics object.
    PhysSetOrientation(o, orient);
    const Mat_t& m = o->OrientPos;
    const PhysConst_t& k = Physics_Constants[o->type];
    for (s32 i = 0; i < 8; i++) {
        const Vec4_t& c = k.oobbLocal[i];
        Vec4_t& w = car->pPhysBB->oobbWorld[i];
        // The matrix is stored in rows of four with the position in the fourth column, hence the
        // offsets 3, 7 and 11. With no rotation and an x position of 10, a corner at local x 2
        // lands at 12.
        w.vx = c.vx * m.m[0] + c.vy * m.m[1] + c.vz * m.m[2] + m.m[3];
        w.vy = c.vx * m.m[4] + c.vy * m.m[5] + c.vz * m.m[6] + m.m[7];
        w.vz = c.vx * m.m[8] + c.vy * m.m[9] + c.vz * m.m[10] + m.m[11];
    }
}

void CarPointFromLocalToWorldSpace(Vec3_t* point, Car_t* car) {
    const PhysObj_t* o = car->pPhysObj;
    const f32* m = o->OrientPos.m;
    // Works from a copy because the point is overwritten in place; otherwise the y row would
    // already use the new x.
    const Vec3_t v = *point;
    // The position comes from ObjPositionCopy here, not from the fourth matrix column as in
    // CARSetOrientation.
    point->vx = v.vx * m[0] + v.vy * m[1] + v.vz * m[2] + o->ObjPositionCopy.vx;
    point->vy = v.vx * m[4] + v.vy * m[5] + v.vz * m[6] + o->ObjPositionCopy.vy;
    point->vz = v.vx * m[8] + v.vy * m[9] + v.vz * m[10] + o->ObjPositionCopy.vz;
}

// Off the band between the curbs, measured against the pace line; touching
// a curb counts as off. The car goes back to the line type it had.
bool CarIsOnShortcut(Car_t* car) {
    const s32 index = s32(car->carIndex);
    // Remembered first, since the line change below replaces the car's current line.
    const PtkAILineT saved = car->ai.pCurLine->locId.segId.lineId.eLineType;
    AILineAttemptLineChange(car, PTK_AILINE_PACE, 0);
    PtkGetAIReferenceInOuts(car);
    const f32 inner = RMOGetCarInnerCurbInOut(index);
    const f32 outer = RMOGetCarOuterCurbInOut(index);
    // The extents are computed after the in/out refresh above, so that they are measured against
    // the pace line like the curbs.
    RMOComputeCarExtents(index);
    const f32 in = RMOGetCarInExtent(index);
    const f32 out = RMOGetCarOutExtent(index);
    // Any real overlap with the band counts as on it. With curbs at -5 and 5, a car spanning 4 to
    // 6 is still on the band, while one spanning 5 to 7 is off because 5 < 5 fails.
    const bool onBand = out > inner && in < outer;
    // The refresh and the extents are repeated after the line change; without them the car would
    // keep values measured against the pace line.
    AILineAttemptLineChange(car, saved, 0);
    PtkGetAIReferenceInOuts(car);
    RMOComputeCarExtents(index);
    return !onBand;
}

void CARSetupCarUpgradeConstants(void) {
    // The attributes run from 0 to 7 and index the eight-entry arrays directly. The effects depend
    // on the active series, so these copies go stale if it changes and this is not called again.
    for (s32 a = CARATTRIBUTES_ENGINE; a <= CARATTRIBUTES_TIREWEAR; a++) {
        g_fCARMinEffects[a] = CareerUpgradeMgr_GetMinUpgradeEffect(CarAttributesE(a));
        g_fCARMaxEffects[a] = CareerUpgradeMgr_GetMaxUpgradeEffect(CarAttributesE(a));
    }
}

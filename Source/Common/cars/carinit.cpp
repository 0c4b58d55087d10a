// Car creation and placement. Records are used in order: the local players'
// cars packed from record 0, the AI cars from record GameGetNumPlayers(),
// then the pace car when the race has one. Every racing car gets a car
// entity holding its rigid body and a driver entity; the pace car has none.
#include "cars/carinit.h"

#include "AllocManager/AllocManager.h"
#include "Mem.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "cardamage.h"
#include "db/columntext.h"
#include "db/dbutil.h"
#include "entities/DriverEntityFactory.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "mathbasic/random.h"
#include "nflowman/gsflowman.h"
#include "os.h"
#include "physics/PhysRep.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "physics/PhysicsManager.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "resourceman/resourceman.h"

#include <cstring>

namespace {

// Both factories belong to this module. CarInit creates them before any car entity exists,
// _CarInitCarEntity uses them for each racing car, and Unwind or CarShutdown deletes them.
// CarReset keeps them, since it builds no entities.
DriverEntityFactory* _CC_paDriverEntityFactory;
PhysicsAssemblyFactory* _CC_paPhysicsAssemblyFactory;

// Entry of the car-data resource that holds the car.
constexpr s32 kCarAssemblyEntry = 8;
constexpr s32 kPaceStall = 43;

// Valid only once carType is filled in: CarInitInfo does so from the database, and _CarInitPaceCar
// forces the pace type afterwards.
bool IsPace(const Car_t* car) {
    return car->pInfo->carType == CARTYPE_PACE;
}

// The initial race-logic state of a session type.
s32 getCarState(RSRaceTypeE type) {
    // A plain race starts in 1, the four free-running session types share 4, and an unlisted type
    // gives -1. PlaceForPractice passes the same 4 when it restarts a player's race logic.
    switch (type) {
    case RS_RACETYPE_RACE:
        return 1;
    case RS_RACETYPE_PRACTICE:
    case RS_RACETYPE_QUELLMOOR:
    case RS_RACETYPE_DEMO:
    case RS_RACETYPE_SPEEDZONE:
        return 4;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------- records

void _CarInitCarArray(void) {
    // Covers every record, not just those in use, because the filling functions below leave some
    // fields alone, such as spchDriverNameId when the drivers differ. The -2 marks a record nobody
    // has claimed; AI and pace cars get -1 and players get 0 or more.
    for (s32 i = 0; i < CAR_MAX_CARS; i++) {
        Car_t* car = &cars[i];
        car->db.playerId = -2;
        car->db.owner = CAR_OWNER_LOCAL;
        car->pInfo->driverId = -1;
        car->db.carTextureId = -1;
        car->db.spchDriverId = -1;
        car->db.spchDriverNameId = -1;
        car->db.spchSponsorId = -1;
        car->db.spchNumberId = -1;
        car->pInfo->useEnvMap = 1;
        car->pInfo->uCarNumberId = 0;
        car->pInfo->bCanApplyImpulse = 1;
        car->pInfo->bDamagedAllowed = 1;
    }
}

// The car's entity with its rigid body, and its driver entity, both kept
// for the whole race and linked both ways; the body takes the car's state.
void _CarInitCarEntity(Car_t* car) {
    // Needs both factories. The rigid body is bound to the entity before the entity takes it, and
    // the entity is stored in the car before the driver is created from that car.
    CarEntity* entity = new CarEntity(car);
    PhysRepRB* rep = new PhysRepRB(_CC_paPhysicsAssemblyFactory, qk::physics::ACTIVE_BODY);
    rep->Bind(entity);
    entity->SetPhysRep(rep);
    car->pEntity = entity;
    entity->mIsPermanent = 1;
    if (GameEntityManager* em = GameEntityManager::GetInstance()) em->AddEntityToList(entity);
    DriverEntity* driver = _CC_paDriverEntityFactory->CreateDriverEntity(car);
    // A failed driver creation is tolerated: the car entity stays and is simply handed a null
    // driver.
    if (driver) {
        driver->mIsPermanent = 1;
        if (GameEntityManager* em = GameEntityManager::GetInstance()) em->AddEntityToList(driver);
        driver->m_pCar = entity;
    }
    entity->SetDriverEntity(driver);

    // Copies the pose and velocities the physics object holds at this moment. During CarInit that
    // is before _Init assigns a grid position, so this is not yet the starting place.
    PhysObj_t* o = car->pPhysObj;
    rep->SetPos(&o->ObjPositionCopy);
    rep->SetOrientCar(o->ang);
    rep->SetLinearVel(&o->linear_velocity);
    rep->SetAngularVel(&o->angular_velocity);
    entity->SetInitialPosAndOrient(&o->ObjPositionCopy, &o->ang);
    entity->SetPos(&o->ObjPositionCopy);
    entity->SetOrient(&o->ang);
}

// The sponsor speech of a custom car: the first of its three sponsors whose
// speech id is not 190, else the third's.
s16 CustomSponsorSpeech(s32 carId, s16 current) {
    // The -1 entries stand for sponsors the select did not supply. If the select itself fails, the
    // speech id the caller already had is returned unchanged.
    s16 sponsors[3] = {-1, -1, -1};
    if (VDbCompilePerformOp(nullptr,
                            "select 'OPSP' into \x81 and 'OPSS' into \x81 and 'OPSA' into \x81 from 'RACC' "
                            "where 'DIRC' = \x82\n",
                            &sponsors[0], &sponsors[1], &sponsors[2], carId) != VDB_ERROR_NONE)
        return current;
    s32 speech = s32(current);
    for (s32 i = 0; i < 3; i++) {
        // Starts over from the caller's id on each pass, so a lookup that writes nothing yields
        // that id and not the previous sponsor's. With speech ids 190, 40 and 12 the loop stops at
        // the second and returns 40; with 190, 190 and 12 it returns 12.
        speech = s32(current);
        VDbCompilePerformOp(nullptr, "select 'DISS' into \x82 from 'NIPS' where 'DIPS' = \x81\n", &speech,
                            s32(sponsors[i]));
        if (speech != 190) break;
    }
    return s16(speech);
}

// Reads each player's car, driver and skin, then the details of that skin, and finishes with the
// entity. The database ids must be in the record before CarInitInfo runs, as its queries are keyed
// on carId.
void _CarInitPlayerCars(void) {
    s32 next = 0;
    for (s32 p = 0; p < GameGetNumPlayers() && next < CAR_MAX_CARS; p++) {
        s32 carId = -1, driverId = -1, numberSpeech = -1, driverSpeech = -1, nameDriver = -1;
        s8 skin = 0;
        s16 nameSpeech = -1;
        if (VDbCompilePerformOp(
                nullptr,
                "select 'PMRC'.'DIRC' into \x82 and 'PMRC'.'DIRD' into \x82 and 'SRAC'.'DISN' into "
                "\x82 and 'PMRC'.'NTSC' into \x80 and 'SRAC'.'DISD' into \x82 and 'SRAC'.'MAND' "
                "into \x81 and 'SRAC'.'IDRO' into \x82 from 'PMRC' inner join 'SRAC' on "
                "'PMRC'.'DIRC' = 'SRAC'.'DIRC' where 'PMRC'.'DILP' = \x80\n",
                &carId, &driverId, &numberSpeech, &skin, &driverSpeech, &nameSpeech, &nameDriver,
                p) != VDB_ERROR_NONE)
            continue;
        // The record counter advances only when the player's row was found, so a failed query
        // leaves no hole between player cars. The player number is kept separately: if player 0
        // has no row, player 1 lands in record 0 with playerId 1.
        Car_t* car = &cars[next++];
        // The recorded name belongs to the driver listed with the car. If someone else is driving,
        // the id stays at the -1 set by _CarInitCarArray.
        if (driverId == nameDriver) car->db.spchDriverNameId = nameSpeech;
        car->db.playerId = s8(p);
        car->db.owner = CAR_OWNER_LOCAL;
        car->db.control = CAR_CONTROL_AI;

        // These defaults reach the record if the select writes nothing: no texture, number 0 and
        // environment mapping on.
        s16 texture = -1;
        u16 number = 0;
        s32 sponsorSpeech = -1, envMap = 1;
        VDbCompilePerformOp(
            nullptr,
            "select 'DITC' into \x81 and 'DINC' into \x84 and 'DISS' into \x82 and 'PMEU' into "
            "\x82 from 'KSRC' where 'DIRC' = \x82 and 'NXTC' = \x80\n",
            &texture, &number, &sponsorSpeech, &envMap, carId, s32(skin));
        car->pInfo->carId = carId;
        car->pInfo->driverId = driverId;
        car->db.carTextureId = texture;
        car->db.spchDriverId = s16(driverSpeech);
        car->db.spchNumberId = s16(numberSpeech);
        car->db.spchSponsorId = s16(sponsorSpeech);
        car->pInfo->useEnvMap = u8(envMap);
        car->pInfo->bCanApplyImpulse = 1;
        car->pInfo->bDamagedAllowed = 1;
        CarInitInfo(car);
        car->pInfo->uCarNumberId = number;
        // Has to follow CarInitInfo, which loads carType; before that call the test would see a
        // stale type.
        if (car->pInfo->carType == CARTYPE_CUSTOM)
            car->db.spchSponsorId = CustomSponsorSpeech(carId, car->db.spchSponsorId);
        _CarInitCarEntity(car);
    }
}

// Walks one cursor over the AI cars and gives each fetched row to the next record after the
// players. With 2 players and 10 AI cars, the rows fill records 2 to 11.
void _CarInitAICars(void) {
    VDbExprCursor_t cursor = {};
    // The pace car is filtered out here because _CarInitPaceCar builds it. Matching the skin in
    // the join keeps a car with several skins from returning a row for each of them.
    VDbCompilePerformOp(
        nullptr,
        "declare \x8a cursor for select 'PMRC'.'DIRC' and 'PMRC'.'DIRD' and 'KSRC'.'DISS' and "
        "'SRAC'.'DISN' and 'SRAC'.'LDMC' and 'KSRC'.'PMEU' and 'SRAC'.'DISD' and 'PMRC'.'NTSC' "
        "from 'PMRC' inner join 'KSRC' on 'PMRC'.'DIRC' = 'KSRC'.'DIRC' inner join 'SRAC' on "
        "'SRAC'.'DIRC' = 'PMRC'.'DIRC' where 'SRAC'.'PYTC' != \x82 and 'PMRC'.'DILP' = \x82 and "
        "'PMRC'.'NTSC' = 'KSRC'.'NXTC'\n",
        &cursor, s32(CARTYPE_PACE), s32(PLAYER_ID_AICAR));
    for (s32 a = 0; a < GameGetNumAI(); a++) {
        const s32 index = a + GameGetNumPlayers();
        if (index < 0 || index >= CAR_MAX_CARS) break;
        Car_t* car = &cars[index];
        // Declared inside the loop so that every car starts from -1 ids. If a fetch writes
        // nothing, the record gets those defaults instead of a copy of the previous car's data.
        s32 carId = -1, driverId = -1, sponsorSpeech = -1, numberSpeech = -1, envMap = 1, driverSpeech = -1,
            nameDriver = -1;
        s8 skin = 0;
        s16 nameSpeech = -1;
        VDbCompilePerformOp(
            nullptr,
            "fetch from \x8a 'PMRC'.'DIRC' into \x82 and 'PMRC'.'DIRD' into \x82 and 'KSRC'.'DISS' "
            "into \x82 and 'SRAC'.'DISN' into \x82 and 'KSRC'.'PMEU' into \x82 and 'SRAC'.'DISD' "
            "into \x82 and 'PMRC'.'NTSC' into \x80 and 'SRAC'.'MAND' into \x81 and 'SRAC'.'IDRO' "
            "into \x82\n",
            &cursor, &carId, &driverId, &sponsorSpeech, &numberSpeech, &envMap, &driverSpeech, &skin,
            &nameSpeech, &nameDriver);
        s16 texture = -1;
        u16 number = 0;
        VDbCompilePerformOp(
            nullptr,
            "select 'DITC' into \x81 and 'DINC' into \x84 from 'KSRC' where 'DIRC' = \x82 and "
            "'NXTC' = \x80\n",
            &texture, &number, carId, s32(skin));
        car->pInfo->carId = carId;
        car->pInfo->driverId = driverId;
        car->pInfo->useEnvMap = u8(envMap);
        car->pInfo->uCarNumberId = number;
        car->db.playerId = -1;
        car->db.carTextureId = texture;
        car->db.spchDriverId = s16(driverSpeech);
        car->db.spchNumberId = s16(numberSpeech);
        car->db.spchSponsorId = s16(sponsorSpeech);
        if (driverId == nameDriver) car->db.spchDriverNameId = nameSpeech;
        car->pInfo->bCanApplyImpulse = 1;
        car->pInfo->bDamagedAllowed = 1;
        car->db.owner = CAR_OWNER_LOCAL;
        car->db.control = CAR_CONTROL_AI;
        _CarInitCarEntity(car);
        CarInitInfo(car);
    }
    // Leaving the loop early also ends up here, so the cursor is released whichever way the loop
    // finishes.
    VDbSQLDestroyCursor(&cursor);
}

// The race has a pace car exactly when the car count differs from the racer count. It goes in the
// record after the AI cars: 2 players and 10 AI cars put it in record 12. The function returns
// without setting CarPace if that index is out of range.
void _CarInitPaceCar(void) {
    if (GameGetNumCars() == GameGetNumRacers()) return;
    const s32 index = GameGetNumAI() + GameGetNumPlayers();
    if (index < 0 || index >= CAR_MAX_CARS) return;
    Car_t* car = &cars[index];
    car->db.playerId = -1;
    car->pInfo->carId = 0;
    car->pInfo->driverId = 0;
    car->db.carTextureId = 0;
    car->db.spchDriverId = 0;
    car->db.spchSponsorId = 0;
    car->db.spchNumberId = 0;
    car->pInfo->uCarNumberId = 0;
    // Unlike the racers, the pace car takes no impulses and no damage, and it starts hidden.
    car->pInfo->bCanApplyImpulse = 0;
    car->pInfo->bDamagedAllowed = 0;
    car->render.flags &= ~s32(CAROBJ_FLAG_VISIBLE);
    car->db.owner = CAR_OWNER_LOCAL;
    car->db.control = CAR_CONTROL_AI;
    CarInitInfo(car);
    CarPace = car;
    // Must come after CarInitInfo, which writes carType back from its query and could replace the
    // pace type.
    car->pInfo->carType = CARTYPE_PACE;
}

// ---------------------------------------------------------------- pits

void SetPitRow(Car_t* car) {
    // Stall numbers run on from the first row into the second. If the first row had 22 stalls,
    // stall 21 would be in row 0 and stall 22 in row 1.
    car->pit.pitRowIndex = car->pit.pitNum >= TrackNumPitsOnFirstRow() ? 1 : 0;
}

// gPlayerCars from the racers, then each local player onto its user stall.
void setPlayerCars(void) {
    // Cleared first so that a player slot with no matching car reads as null and does not keep a
    // pointer from an earlier setup. Only locally owned cars with player numbers 0 to 3 are
    // entered.
    for (Car_t*& p : gPlayerCars)
        p = nullptr;
    const s32 racers = GameGetNumRacers();
    for (s32 i = 0; i < racers && i < CAR_MAX_CARS; i++) {
        Car_t* car = &cars[i];
        if (car->db.playerId >= 0 && car->db.playerId <= 3 && CarIsLocallyOwned(car))
            gPlayerCars[car->db.playerId] = car;
    }
    const bool allPlayers = GameGetNumPlayers() == racers;
    for (s32 i = 0; i < GameGetNumPlayersLocal() && i < CAR_MAX_CARS; i++) {
        Car_t* car = &cars[i];
        const s32 stall = TrackFirstUserPitStall() + i;
        if (allPlayers) {
            car->pit.pitNum = stall;
            continue;
        }
        if (car->pit.pitNum == stall) continue;
        // Looks for the racer already on the wanted stall. If car 0 has stall 7 and car 12 has
        // user stall 3, they trade, so car 0 gets 3, car 12 gets 7, and no stall is shared.
        Car_t* holder = nullptr;
        for (s32 j = 0; j < racers && j < CAR_MAX_CARS; j++)
            if (j != i && cars[j].pit.pitNum == stall) holder = &cars[j];
        if (holder) {
            swapPitInfo(car, holder);
        } else {
            // No racer holds the stall, so there is nobody to trade with. The row has to be worked
            // out again because the new stall may lie in the other one.
            car->pit.pitNum = stall;
            SetPitRow(car);
        }
    }
}

// ---------------------------------------------------------------- per car

void _Init(void) {
    // Sets up everything that starts afresh with a session, for both CarInit and CarReset. It
    // relies on filled-in records, since IsPace decides the starting position and race position.
    CARSetupCarUpgradeConstants();
    const s32 state = getCarState(RSGetRaceType());
    RMOInitLogicData();
    CarLeader = &cars[0];

    // Clamped because the count indexes both the car records and the fixed stall array below.
    const s32 n = GameGetNumCars() > CAR_MAX_CARS ? CAR_MAX_CARS : GameGetNumCars();
    s32 stalls[CAR_MAX_CARS];
    for (s32 i = 0; i < n; i++)
        stalls[i] = i;
    // Shuffles the pit stalls by swapping entries, so the array still holds each number from 0 to
    // n-1 once and no two cars draw the same stall. With one car or none the loop does not run.
    for (s32 i = 0; n - 1 - i > 0; i++) {
        const s32 j = i + s32(Rand32(n - 1 - i));
        const s32 t = stalls[i];
        stalls[i] = stalls[j];
        stalls[j] = t;
    }

    // The walk over the cars in use needs the initialised flag this sets.
    for (s32 i = 0; i < n; i++) {
        Car_t* car = &cars[i];
        car->carIndex = u32(i);
        // The physics object is set up before the starting position, which writes the car's
        // orientation and place into it.
        NewPhysObj(car->pPhysObj, PHYSOBJ_TYPE_CAR, car);
        InitCarPhysics(car);
        car->pDamage->tireBlownFlags = 0;
        // The pace car has its own kind of starting position and uses slot 0 of it; the racers use
        // their record index as the grid slot.
        if (IsPace(car))
            _CarSetStartingPosition(car, 0, PTK_INITPOS_PACE);
        else
            _CarSetStartingPosition(car, u32(i), PTK_INITPOS_GRID);
        AICarInitData(car);
        car->pTeamInfo->eBehavior = AI_BEHAVIOR_INVALID;
        car->pTeamInfo->fBehaviorMultiplier = 1.0f;
        car->pAudioInfo->mPowerSlideIndex = -1;
        car->pAudioInfo->mZoneIndex = -1;
        InitPhysicsDamage(car);
        car->pit.pitNum = stalls[i];
        SetPitRow(car);
        car->pit.pitSeqStarted = 0;
        car->pit.pitSeqMsgSent = 0;
        car->pit.speedLimitExceeded = 0;
        car->pit.bPitActionBegin = 0;
        car->pit.bPitActionForceBegin = 0;
        car->pit.fFakeRevTime = 0.0f;
        car->pPlayerInfo->bLookBack = 0;
        initPhysics(car);
        AIUpdateCarPosition(car);
        // The pace car holds no race position. Its -1 becomes 255 in the unsigned start position
        // and stays -1 in the signed one given to the race logic.
        const s32 position = IsPace(car) ? -1 : i;
        RMOSetRaceStartPosition(i, u8(position));
        RMOInitRaceLogicData(car, s8(position), state);
        car->pPhysics->forwardSpeed = 0.0f;
        car->pPhysics->fRpm = 2000.0f;
        car->pPhysics->mbDoLandAnimation = 0;
        CarPhysPutOnGroundAndSetPhysData(car, 0.0f);
        TrackShadowInfoInit(car->pTrackShadow);
        car->render.flags &= ~s32(CAROBJ_FLAG_GHOST);
        car->carStatusFlags = 0;
        ItemManager::InitItem(car);
        car->pItems->numItemsPickedUp = 0;
        CarPoints_t* t = car->pTallyPoints;
        // Zero is not the right start for two fields, so they are set after the clear: the last
        // awarded type begins at -1 and bAirbornValid at 1.
        std::memset(t, 0, sizeof(*t));
        t->iLastAwardedPointType = -1;
        t->bAirbornValid = 1;
    }
    // The shuffle dealt the pace car a stall like any other car. Moving it to its fixed stall
    // gives up the dealt one, which is one way setPlayerCars can find a user stall with no holder.
    if (CarPace && CarPace->pit.pitNum != kPaceStall) {
        CarPace->pit.pitRowIndex = 0;
        CarPace->pit.pitNum = kPaceStall;
    }
    // Runs after the loop because it trades stalls between cars and needs them all dealt first.
    setPlayerCars();
    _CarInit = 1;
    CarGrimeReset();
}

// Undoes a CarInit that could not finish: entities, records (and the AI's
// line records _CarAlloc takes first), factories.
void Unwind(bool carsAllocated) {
    // The flag is false for failures that come before _CarAlloc, when there are no records to
    // free. It is true even if _CarAlloc itself came up short.
    if (carsAllocated) CarFree(CAR_MAX_CARS);
    _CarInit = 0;
    _NumCars = 0;
    CarPace = nullptr;
    // The pointers are nulled after deletion so that a later shutdown does not delete them twice
    // and a later CarInit starts clean.
    if (_CC_paPhysicsAssemblyFactory) delete _CC_paPhysicsAssemblyFactory;
    _CC_paPhysicsAssemblyFactory = nullptr;
    delete _CC_paDriverEntityFactory;
    _CC_paDriverEntityFactory = nullptr;
}

} // namespace

// ---------------------------------------------------------------- module

u8 CarInit(void) {
    // Returns 1 when every car is ready, or 0 after a failure. The first failure can return
    // directly because nothing else has been made yet; later ones go through Unwind.
    _CC_paDriverEntityFactory =
        new DriverEntityFactory(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1));
    if (!_CC_paDriverEntityFactory) {
        OSReport("CarInit: the driver entity factory could not be allocated\n");
        return 0;
    }
    PhysicsManager* physics = PhysicsManager::GetInstance();
    // A missing physics manager gives a null factory too, so both cases end in the same failure
    // branch below.
    _CC_paPhysicsAssemblyFactory = physics ? physics->CreatePhysicsAssemblyFactoryFromResource(
                                                 ResManGetResource(RESFILE_CARDAT), kCarAssemblyEntry)
                                           : nullptr;
    if (!_CC_paPhysicsAssemblyFactory) {
        OSReport("CarInit: the car physics assembly factory could not be allocated\n");
        Unwind(false);
        return 0;
    }
    // Cars the archive cannot make would never move.
    const qk::physics::AssemblyDefinition* def = _CC_paPhysicsAssemblyFactory->mpaAssemblyDefinition;
    if (!def || def->m_numParts == 0) {
        OSReport("CarInit: \"cardata.dat\" entry %d holds no car assembly\n", int(kCarAssemblyEntry));
        Unwind(false);
        return 0;
    }
    _CarAlloc(CAR_MAX_CARS);
    if (!_CC_pCarInfo) {
        OSReport("CarInit: the car records could not be allocated\n");
        Unwind(true);
        return 0;
    }
    _NumCars = GameGetNumCars();
    CarPace = nullptr;
    // Numbers all the records, including those beyond the cars in use.
    for (s32 i = 0; i < CAR_MAX_CARS; i++)
        cars[i].carIndex = u32(i);
    // The defaults go in first because they would overwrite what the three filling functions
    // write. Those functions share out the records by the game's counts of players and AI cars.
    _CarInitCarArray();
    _CarInitPlayerCars();
    _CarInitAICars();
    _CarInitPaceCar();
    // GetFirstCar walks initialised cars only; the textures come first.
    const s32 n = GameGetNumCars() > CAR_MAX_CARS ? CAR_MAX_CARS : GameGetNumCars();
    for (s32 i = 0; i < n; i++)
        if (!IsPace(&cars[i])) HUDManager::LoadDriverTextures(&cars[i]);
    _Init();
    return 1;
}

// Restarts the session with the same records, entities and factories, without reading the cars
// from the database again. The initialised flag is down while _Init rewrites the records and comes
// back up near its end. The pit stalls are dealt anew.
void CarReset(void) {
    _CarInit = 0;
    _Init();
}

// Lowers the initialised flag before the records are freed, so that a walk over the cars does not
// start on records that are going away.
void CarShutdown(void) {
    _CarInit = 0;
    CarFree(CAR_MAX_CARS);
    if (_CC_paPhysicsAssemblyFactory) delete _CC_paPhysicsAssemblyFactory;
    _CC_paPhysicsAssemblyFactory = nullptr;
    delete _CC_paDriverEntityFactory;
    _CC_paDriverEntityFactory = nullptr;
    CarPace = nullptr;
    _NumCars = 0;
}

// Loads a car's driver texts, traits, name and colours. The caller must have set carId, which keys
// the queries, and playerId, which decides the pit crew and transmission steps.
void CarInitInfo(Car_t* car) {
    CarInfo_t* info = car->pInfo;
    ColumnText first("RVRD", "MANF"), last("RVRD", "MANL"), logo("SRAC", "DMNC"), pass("RVRD", "TPPD"),
        bump("RVRD", "ETBD"), passed("RVRD", "TPGD"), name("KSRC", "MANC");
    s8 gender = 0, skin = 0, powerslide = 0, draft = 0, grinding = 0, boost = 0;
    // Starts from the type already in the record, so if the select is skipped or writes nothing,
    // the final store puts the same type back.
    s32 type = s32(info->carType);
    // The six texts are filled by one select, so all of their buffers must be ready. The car name
    // has its own buffer and query and does not hold this one back.
    if (first.Ready() && last.Ready() && logo.Ready() && pass.Ready() && bump.Ready() && passed.Ready()) {
        VDbCompilePerformOp(
            nullptr,
            "select 'RVRD'.'MANF' into \x88 and 'RVRD'.'MANL' into \x88 and 'RVRD'.'RDNG' into \x80 and "
            "'SRAC'.'DMNC' into \x88 and 'RVRD'.'TPPD' into \x88 and 'RVRD'.'ETBD' into \x88 and "
            "'RVRD'.'TPGD' "
            "into \x88 and 'SRAC'.'PYTC' into \x82 and 'PMRC'.'NTSC' into \x80 and 'RVRD'.'LSPA' into \x80 "
            "and "
            "'RVRD'.'ARDA' into \x80 and 'RVRD'.'DNGA' into \x80 and 'RVRD'.'TSBA' into \x80 from 'PMRC' "
            "inner "
            "join 'RVRD' on 'PMRC'.'DIRD' = 'RVRD'.'DIRD' inner join 'SRAC' on 'PMRC'.'DIRC' = 'SRAC'.'DIRC' "
            "where 'PMRC'.'DIRC' = \x82\n",
            first.Buffer(), last.Buffer(), &gender, logo.Buffer(), pass.Buffer(), bump.Buffer(),
            passed.Buffer(), &type, &skin, &powerslide, &draft, &grinding, &boost, info->carId);
    }
    // Runs whether or not the select did, with the size of each destination passed as the limit.
    first.CopyTo(info->driverFirstName, sizeof(info->driverFirstName));
    last.CopyTo(info->driverLastName, sizeof(info->driverLastName));
    logo.CopyTo(info->logoNumber, sizeof(info->logoNumber));
    pass.CopyTo(info->sDriverPassText, sizeof(info->sDriverPassText));
    bump.CopyTo(info->sDriverBumpText, sizeof(info->sDriverBumpText));
    passed.CopyTo(info->sDriverPassedText, sizeof(info->sDriverPassedText));
    info->eGender = GenderE(gender);
    info->carType = CarTypeE(type);
    info->powerslide = powerslide;
    info->draft = draft;
    info->grinding = grinding;
    info->boost = boost;

    // Car names are stored per skin, so this depends on the skin read by the select above; it is 0
    // if that select did not run.
    if (name.Ready())
        VDbCompilePerformOp(nullptr,
                            "select 'MANC' into \x88 from 'KSRC' where 'NXTC' = \x80 and 'DIRC' = \x82\n",
                            name.Buffer(), s32(skin), info->carId);
    name.CopyTo(info->carName, sizeof(info->carName));

    VDbCompilePerformOp(
        nullptr,
        "select 'DRPI' into \x83 and 'NGPI' into \x83 and 'LBPI' into \x83 and 'DRSI' into \x83 "
        "and 'NGSI' into \x83 and 'LBSI' into \x83 from 'KSRC' where 'DIRC' = \x82 and 'NXTC' = "
        "\x80\n",
        &info->paintRed, &info->paintGreen, &info->paintBlue, &info->secondRed, &info->secondGreen,
        &info->secondBlue, info->carId, s32(skin));
    std::memset(&info->defaultCarSetup, 0, sizeof(info->defaultCarSetup));

    // Only player numbers 0 to 3 count, and only outside the speedzone group and demo mode. In a
    // career the upgrade level serves as both speed and skill, so level 3 gives 3.0 for each;
    // otherwise both are 0. Other cars keep the values they have.
    const bool localPlayer = car->db.playerId >= 0 && car->db.playerId <= 3;
    if (localPlayer && !flowManager.IsGroupStarted(FLOW_GROUP_SPEEDZONE) &&
        GameGetGameMode() != GAMEMODE_DEMO) {
        const f32 level = flowManager.IsGroupStarted(FLOW_GROUP_CAREER)
                              ? f32(CareerUpgradeMgr_GetPitCrewUpgradeLevel(info->carId))
                              : 0.0f;
        car->ai.driver.fPitCrewSpeed = level;
        car->ai.driver.fPitCrewSkill = level;
    }
    // Only the first player has a stored transmission choice. It is read into a byte and then
    // widened, and must come after the memset of the setup, which would erase it.
    if (car->db.playerId == 0) {
        u8 transmission = 0;
        VDbCompilePerformOp(nullptr, "select 'NART' into \x83 from 'SAEC' where 'DILP' = \x80\n",
                            &transmission, 0);
        info->defaultCarSetup.transmission = s32(transmission);
    }
    info->iNumConesHit = 0;
}

// Brings the car to rest with neutral controls in gear 1. Position, angular velocity and momentum
// are left alone, so callers moving a car that may be spinning clear those themselves.
void initPhysics(Car_t* car) {
    CarInput_t* in = car->pInput;
    in->throttle = 0.0f;
    in->brake = 0.0f;
    in->wheel = 0.0f;
    in->forwardBackAnalog = 0.0f;
    in->forwardBackDigital = 0.0f;
    in->uReverseTimer = 0;
    in->gear = 1;
    car->pPhysObj->linear_velocity = Vec4_t{0.0f, 0.0f, 0.0f, 0.0f};
    car->pPhysics->speed = 0.0f;
    car->pPhysics->forwardSpeed = 0.0f;
}

// Exchanges just the stall and its row; the rest of the pit state stays with its car. The copy is
// needed because the first car's values are overwritten before the second car reads them.
void swapPitInfo(Car_t* a, Car_t* b) {
    const CarPit_t pa = a->pit;
    a->pit.pitRowIndex = b->pit.pitRowIndex;
    a->pit.pitNum = b->pit.pitNum;
    b->pit.pitRowIndex = pa.pitRowIndex;
    b->pit.pitNum = pa.pitNum;
}

// If the track has no such position, the car stays where it was, with its track location
// untouched.
void _CarSetStartingPosition(Car_t* car, u32 slot, PtkInitPosTypeE type) {
    ptrack_car_pos_t pos{};
    if (!PtkGetInitPos(slot, type, ColumnsWideE(0), &pos)) return;
    car->pTrack->ObjLoc = pos.Loc;
    PhysSetOrientationAndPosFromVectors(car->pPhysObj, &pos.OrientX, &pos.OrientY, &pos.OrientZ, &pos.Pos);
}

// Places the car on the first point of the pace line, facing along it. Without line points the car
// is not moved.
void _CarSetToStopToPitLine(Car_t* car) {
    const Vec3_t* cv = PtkGetFirstSegCVs(PTK_AILINE_PACE, 0);
    if (!cv) return;
    Vec3_t pos = cv[0];
    Vec3_t fwd = {cv[1].vx - cv[0].vx, cv[1].vy - cv[0].vy, cv[1].vz - cv[0].vz};
    // If the first two points coincide there is no direction to normalise, so the third is used.
    // Points (10,0,0), (10,0,0) and (10,5,0) give (0,5,0), which normalises to (0,1,0).
    if (fwd.vx == 0.0f && fwd.vy == 0.0f && fwd.vz == 0.0f)
        fwd = Vec3_t{cv[2].vx - cv[0].vx, cv[2].vy - cv[0].vy, cv[2].vz - cv[0].vz};
    Vec3Normalize(&fwd, &fwd);
    // The location has to be found before PtkGetNormal reads it for the surface normal.
    PtkPointLoc(&pos, &car->pTrack->ObjLoc);
    Vec3_t up = {0.0f, 0.0f, 1.0f};
    PtkGetNormal(&car->pTrack->ObjLoc, &up);
    Vec3_t lat;
    Vec3CrossProduct(&lat, &fwd, &up);
    Vec3Normalize(&lat, &lat);
    // The track normal need not be at right angles to the line, so up is rebuilt from the other
    // two axes. For forward (0,1,0) and normal (0,0,1), the side axis is (1,0,0) and up comes out
    // as (0,0,1) again.
    Vec3CrossProduct(&up, &lat, &fwd);
    Vec3Normalize(&up, &up);
    PhysSetOrientationAndPosFromVectors(car->pPhysObj, &lat, &fwd, &up, &pos);
}

// ---------------------------------------------------------------- placement

void CarSetPreGreenPositions(void) {
    // Racers keep the place they already have, and only the pace car is put back on its starting
    // position. The walk needs the initialised flag, so _Init must have finished.
    for (Car_t* car = GetFirstCar(); car; car = GetNextCar(car)) {
        const s32 i = s32(car->carIndex);
        AICarInitData(car);
        initPhysics(car);
        if (IsPace(car)) {
            _CarSetStartingPosition(car, 0, PTK_INITPOS_PACE);
            if (RSGetRaceType() == RS_RACETYPE_RACE) {
                Car_t* lastCar =
                    &cars[(GameGetNumCars() > CAR_MAX_CARS ? CAR_MAX_CARS : GameGetNumCars()) - 1];
                lastCar->db.playerId = -1;
                AICarInitData(lastCar);
                initPhysics(lastCar);
                lastCar->pPhysics->speed = 0.0f;
                lastCar->pPhysics->forwardSpeed = 0.0f;
                // initPhysics clears just the linear velocity, so the momenta, angular velocity,
                // force and torque are zeroed here as well.
                PhysObj_t* o = lastCar->pPhysObj;
                o->linear_momentum = o->angular_momentum = o->linear_velocity = o->angular_velocity =
                    o->force = o->torque = Vec4_t{0.0f, 0.0f, 0.0f, 0.0f};
            }
        }
        AIUpdateCarPosition(car);
        AIStateChange(car, car == CarPace ? AI_STATE_PACE_CAR_OUT : AI_STATE_PACE);
        AIUpdateCarPosition(car);
        RMOSetCarIsInPits(i, 0);
        RMOSetCarIsOnRoad(i, 1);
        car->ai.targetSpeed = 0.0f;
        car->ai.pit.bWantToPit = 0;
        // A car without a current line keeps its old sideways target. This comes before the aim
        // point is computed, so that the new targets are in place.
        if (car->ai.pCurLine) car->ai.targetInOut = car->ai.pCurLine->inOut;
        AICarCalcAimPoint(car);
    }
    AISPaceStateInitPreRaceLines();
}

namespace {

// On the pace line, in the pits and waiting: what every practice car shares.
void PitWait(Car_t* car) {
    // Marks the car as in the pits and off the road, the reverse of the pre-green setup. It does
    // not change the AI state; callers do that after it returns.
    const s32 i = s32(car->carIndex);
    car->ai.targetLine.eLineType = PTK_AILINE_PACE;
    car->ai.targetLine.uLineIndex = 0;
    car->ai.moModel = AI_MOTION_SPLINE;
    RMOSetCarIsInPits(i, 1);
    RMOSetCarIsOnRoad(i, 0);
    car->ai.targetSpeed = 0.0f;
    car->ai.pit.bWantToPit = 0;
    AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
}

// Lines up the AI and pace cars first, then the players. In demo mode every car handled here is
// also made inactive, non-collidable and invisible; the other pit setup is the same.
void PlaceForPractice(bool demo) {
    const s32 n = GameGetNumCars() > CAR_MAX_CARS ? CAR_MAX_CARS : GameGetNumCars();
    for (s32 i = GameGetNumPlayers(); i < n; i++) {
        Car_t* car = &cars[i];
        AICarInitData(car);
        initPhysics(car);
        AICarTeleportRelativeToLine(car, PTK_AILINE_PACE, 0, 0, 0.0f, 0.0f, 0.0f);
        RMOSetCarActive(i, demo ? 0 : 1);
        RMOSetCarCollidable(i, demo ? 0 : 1);
        AIUpdateCarPosition(car);
        // The aim point is the car's own position, so a waiting car is not left aiming at a point
        // from before the teleport.
        car->ai.aimPoint = car->pPhysObj->ObjPositionCopy;
        PitWait(car);
        if (IsPace(car)) {
            AIStateChange(car, AI_STATE_PACE_CAR_OUT);
            CarObjSetVisibility(car, 0);
            // Overrides the active flag set above, so the pace car is inactive in practice as well
            // as in the demo.
            RMOSetCarActive(i, 0);
            RMOSetCarCollidable(i, demo ? 0 : 1);
        } else {
            RMOSetCarRaceState(i, 0);
            AIStateChange(car, AI_STATE_PIT_WAIT);
            AICarFullRepair(car);
            if (demo) {
                CarObjSetVisibility(car, 0);
            } else {
                CarObjSetVisibility(car, 1);
                CarObjSetGhost(car, 0);
            }
        }
        CarPhysPutOnGroundAndSetPhysData(car, 0.0f);
    }
    for (s32 p = 0; p < GameGetNumPlayers(); p++) {
        // Players are looked up by number and not by record, so the record index for the race
        // calls is taken from the car found.
        Car_t* car = CarGetPlayerByUniversalId(p);
        const s32 i = s32(car->carIndex);
        AICarInitData(car);
        initPhysics(car);
        RMOInitRaceLogicData(car, s8(p), 4);
        _CarSetToStopToPitLine(car);
        if (demo || CarIsLocallyOwned(car)) CarPhysPutOnGroundAndSetPhysData(car, 0.0f);
        if (demo) {
            RMOSetCarActive(i, 0);
            RMOSetCarCollidable(i, 0);
            CarObjSetVisibility(car, 0);
        } else if (CarIsLocallyOwned(car)) {
            RMOSetCarActive(i, 1);
            RMOSetCarCollidable(i, 1);
        }
        PitWait(car);
        RMOSetCarRaceState(i, 0);
        AIStateChange(car, AI_STATE_PIT_WAIT);
    }
}

} // namespace

void CarSetPracticePositions(void) {
    PlaceForPractice(false);
}

void CarSetSpeedzoneDemoPositions(void) {
    PlaceForPractice(true);
}

// Sends only the local players back to the pit line and clears their lap progress and times; AI
// cars and other players are not touched.
void CarResetLocalPracticePositions(void) {
    for (s32 i = 0; i < GameGetNumPlayersLocal() && i < CAR_MAX_CARS; i++) {
        Car_t* car = &cars[i];
        AICarInitData(car);
        initPhysics(car);
        RMOSetCarRaceState(i, 4);
        RMOSetLapPctComplete(i, 0.0f);
        RMOSetLapTime(i, 0.0f);
        RMOSetPrevLapPctComplete(i, 0.0f);
        _CarSetToStopToPitLine(car);
        // _CarSetToStopToPitLine updates ObjLoc but not ObjSurfLoc, which could still refer to the
        // track where the car last drove. Both are cleared before the car is put on the ground.
        for (PTrackLoc_t* loc : {&car->pTrack->ObjLoc, &car->pTrack->ObjSurfLoc}) {
            loc->pSlice = nullptr;
            loc->PolyType = 5;
            loc->Poly = 0;
        }
        // Not covered by initPhysics; without it a car reset in mid-spin would carry its rotation
        // to the pit line.
        car->pPhysObj->angular_momentum = Vec4_t{0.0f, 0.0f, 0.0f, 0.0f};
        CarPhysPutOnGroundAndSetPhysData(car, 0.0f);
        RMOSetCarActive(i, 1);
        RMOSetCarCollidable(i, 1);
        PitWait(car);
        RMOSetCarRaceState(i, 0);
        AIStateChange(car, AI_STATE_PIT_WAIT);
    }
}

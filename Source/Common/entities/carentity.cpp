// The car entity's passes, contacts and death (see gameentity.h).
#include <cmath>
#include <cstring>

#include "ParticleLib.h"
#include "TMModel.h"
#include "ai/aicar.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "cars/carphysparams.h"
#include "cars/physobj.h"
#include "entityutil.h"
#include "eventqueue/eventqueue.h"
#include "gameentity.h"
#include "gamemanager/GameManager.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/HUDManager.h"
#include "items/itemmanager.h"
#include "mathbasic/mathbasic.h"
#include "mathbasic/random.h"
#include "physics/PhysRep.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"
#include "render/carobj.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "tallypoints/tallypoints.h"
#include "track/ptrack.h"
#include "entitycar.h"

namespace {

// Runs one car as a race entity: it carries the physics body's pose and velocity over to the car,
// turns contacts into sparks, rumble, sound, pushes and reactions, and takes a car that lost the
// track out of play and back. HandleCollision marks contacts in per-frame tables. The physics pass
// of Process reads the marks to end effects whose contact is over, and the behaviour pass clears
// them, so contacts have to be reported after a behaviour pass and before the next physics pass.
// The behaviour pass also times death and revival.
const char* const kCarSkeletonNodeNames[CAR_SKELETON_NODES] = {
    "main", "driverPos", "Tire_FRJ", "Tire_FLJ", "Tire_RRJ", "Tire_RLJ", "lift", "bodyJ"};

constexpr f32 kLaneStep = 7.217848f; // feet between the offsets a revived car tries
constexpr f32 kLaneHalf = 3.608924f; // a racer this close to an offset blocks it
// Car contacts reported at this distance or farther are ignored; track surfaces are not tested
// against it.
constexpr f32 kContactDistance = 0.02f;
// A contact between cars must go unreported for more than this long before its sparks and rumble
// stop, so a short gap does not restart them.
constexpr s32 kContactEndMs = 50;

} // namespace

// ---------------------------------------------------------------- shared helpers

bool CarEntityIsLocalPlayer(const Car_t* car) {
    return car && car->db.playerId >= 0 && car->db.playerId < 4;
}
// The player id alone does not show who drives: ids 0 to 3 pass CarEntityIsLocalPlayer whoever
// owns the car, and this adds the test for the local owner.
bool CarEntityIsLocalHuman(const Car_t* car) {
    return CarEntityIsLocalPlayer(car) && car->db.owner == CAR_OWNER_LOCAL;
}
// Reads the car without a null check; the callers here first make sure that it belongs to a local
// player.
u32 CarEntityChannel(const Car_t* car) {
    return u32(InputMgrGetChannelFromPlayer(car->db.playerId));
}

// A car-particle record, zero-filled, queued now.
void CarEntityQueueParticles(Car_t* car, u8 on, eEventCarParticlesT type, const Vec3_t* point) {
    RaceEventCarParticles_T p;
    std::memset(&p, 0, sizeof(p));
    p.pCar = car;
    p.TurnOn = on;
    p.Type = type;
    // Without a point the record carries the origin, as in the requests that switch sparks off.
    if (point) p.collisionPoint = *point;
    EQEnqueueEvent(u16(sizeof(p)), RACEEVENT_CARPARTICLES, &p, 0);
}

namespace {

// Replaces the whole local transform, so any rotation or scale it held is lost. Elements 3, 7 and
// 11 are the translation.
void SetTranslation(ParticleSysObjT* sys, const Vec3_t& p) {
    MatMakeUnitMatrix(&sys->localXform);
    sys->localXform.m[3] = p.vx;
    sys->localXform.m[7] = p.vy;
    sys->localXform.m[11] = p.vz;
}

// The contact point in the game's axes.
Vec3_t ToGameFrame(const Vec3_t& p) {
    // The point travels as the translation of a unit matrix, so that the matrix conversion from Y
    // up to Z up can be used on it, and is then read back.
    Mat_t y;
    MatMakeUnitMatrix(&y);
    y.m[3] = p.vx;
    y.m[7] = p.vy;
    y.m[11] = p.vz;
    Mat_t z;
    MatrixFromYUpToZUp(&y, &z);
    return Vec3_t{z.m[3], z.m[7], z.m[11]};
}

// Points from the contact to the car's centre and is not normalised. The contact must already be
// in the game's axes, hence the ToGameFrame call at each use.
Vec4_t AwayFrom(const Car_t* car, const Vec3_t& game) {
    const Vec4_t& o = car->pPhysObj->ObjPositionCopy;
    return Vec4_t{o.vx - game.vx, o.vy - game.vy, o.vz - game.vz, 0.0f};
}

// The heads-up display of the car's player, and of player 3 when the
// bottom-right view of a three-player race watches this car.
void FadeDisplays(const Car_t* car, bool in) {
    HUDManager* hud = HUDManager::GetInstance();
    if (!hud) return;
    if (CarEntityIsLocalHuman(car)) {
        if (in)
            hud->FadeIn(PlayerIdE(car->db.playerId));
        else
            hud->FadeOut(PlayerIdE(car->db.playerId));
    }
    if (GameGetNumPlayersLocal() == 3) {
        const CamMain_t* cam = CamGameGetCamera(VIEWPORT_TYPE_BOTTOM_RIGHT);
        if (cam && cam->FollowRef == car) {
            if (in)
                hud->FadeIn(PlayerIdE(3));
            else
                hud->FadeOut(PlayerIdE(3));
        }
    }
}

void ClearPowerslide(Car_t* car) {
    if (car->pTallyPoints) car->pTallyPoints->bPowerslideGood = car->pTallyPoints->bPowerslideAwesome = 0;
}

// A null list holds nobody, and a count above CAR_ENTITY_CARS is followed only up to that limit.
bool Listed(const RMOTrafficFlankers_t* l, const Car_t* car) {
    if (!l) return false;
    for (u32 k = 0; k < l->uCount && k < CAR_ENTITY_CARS; k++)
        if (l->hCars[k] == car) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- construction

CarEntity::CarEntity(Car_t* car)
    : perFrameCollisionTable{}, perFrameWallCollision(0), activeCollisionsTable{}, mCar(car),
      m_pDriver(nullptr), m_rumbleIndex(-1), m_carSkeletonJointIds{}, m_carAnimationData{},
      m_tireSteeringAngleInDegrees(0.0f), m_bodyLeanFrontRearAngleInDegrees(0.0f),
      m_bodyLeanLeftRightAngleInDegrees(0.0f), m_bodyLiftAngleAtRestInDegrees(0.0f),
      m_bodyLiftAngleInDegrees(0.0f), m_idleAnimState(0), m_idleAnimDirection(0),
      mIsDriverVoiceoverActive(false), mBottomOutParticlesStartTime(0.0f), mBoulderCollisionStartTime(0.0f),
      mLastBoulderContact(-1.0e6f), mShowBottomOutParticles(false), mShowBoulderCollisionParticles(false),
      mCollidedWithWallLastFrame(false) {
    // The finished matrix swaps y and z and negates x: model point (1, 2, 3) becomes (-1, 3, 2).
    // The negation keeps it a pure rotation; the swap alone would mirror the car.
    MatMakeUnitMatrix(&m_carModelToLocalTransform);
    f32* m = m_carModelToLocalTransform.m;
    m[0] = -1.0f;
    m[5] = 0.0f;
    m[6] = 1.0f;
    m[9] = 1.0f;
    m[10] = 0.0f;
    MatMakeUnitMatrix(&m_carLocalToDriverLocalTransform);
    // The skeleton is the car model's: at most 32 joints are kept, and a
    // name it lacks (or one past them) gets no id and no writes.
    const TMSkeleton_t* skel = car ? CarObjGetSkeletonModel(car) : nullptr;
    for (u32 i = 0; i < CAR_SKELETON_NODES; i++) {
        // The cast to u32 lets one comparison reject both cases: a negative result such as -1
        // becomes 4294967295, far above the joint limit. Ids are stored in the order of the name
        // table.
        const u32 id =
            skel ? u32(TMSkelFindJointByName(skel, kCarSkeletonNodeNames[i])) : u32(CAR_JOINT_NONE);
        m_carSkeletonJointIds[i] = u16(id < CAR_SKELETON_MAX_JOINTS ? id : u32(CAR_JOINT_NONE));
    }
    if (skel) {
        const u32 n = u32(skel->NumBones) < u32(CAR_SKELETON_MAX_JOINTS) ? u32(skel->NumBones)
                                                                         : u32(CAR_SKELETON_MAX_JOINTS);
        const CharRefAngle_t* ref = skel->pRefAngles.Get<CharRefAngle_t>();
        // The starting pose is the skeleton's reference angles; if it has none, the joints keep
        // the zeros from the initialiser list.
        for (u32 j = 0; ref && j < n; j++)
            m_carAnimationData[j] =
                CharOrient3_t{s16(u16(ref[j].v[0])), s16(u16(ref[j].v[1])), s16(u16(ref[j].v[2]))};
    }
    UpdateCarLocalToDriverLocalTransform();
    // Starting the track clock at the present gives a new car the full half second before it can
    // count as lost.
    fLastTimeSawTrack = fDeathTime = EntityNowSeconds();
    // Process compares an entry only while its contact is active, and HandleCollision stores a
    // real time before it sets that flag, so the -1 does not enter the age test.
    for (s32& t : lastCollisionTimeTable)
        t = -1;
}

CarEntity::~CarEntity() {
    // The car may already have been given another entity, whose pointer must survive, so the link
    // is cut only if it still leads here.
    if (mCar && mCar->pEntity == this) mCar->pEntity = nullptr;
}

u32 CarEntity::GetType() {
    return EntityCode("GCAR");
}
void* CarEntity::GetVoidInterfaceFromType(const u32 type) {
    // Both codes give the address of the CarEntity itself. HandleCollision relies on that when it
    // casts the result for GCAR straight back; any other code gives null.
    return type == EntityCode("GCAR") || type == EntityCode("GAME") ? this : nullptr;
}

// The physics object holds the live position. The member copy, which SetPos writes as well,
// answers only while there is no such object.
Vec4_t CarEntity::GetPos() {
    return mCar && mCar->pPhysObj ? mCar->pPhysObj->ObjPositionCopy : mPosition;
}
Orient3_t CarEntity::GetOrient() {
    return mCar && mCar->pPhysObj ? mCar->pPhysObj->ang : mOrient;
}
void CarEntity::SetPos(const Vec4_t* pos) {
    mPosition = *pos;
    if (mCar && mCar->pPhysObj) {
        const Vec3_t p = {pos->vx, pos->vy, pos->vz};
        PhysSetPositionVector(mCar->pPhysObj, &p);
    }
    UpdateDriverPosAndOrient();
}
void CarEntity::SetOrient(const Orient3_t* orient) {
    mOrient = *orient;
    if (mCar) CARSetOrientation(mCar, orient);
    UpdateDriverPosAndOrient();
}
void CarEntity::Reset() {}
void CarEntity::DoDeathBehavior() {}

// Stores the pointer only; the destructor does not delete the driver, so its lifetime is managed
// elsewhere.
void CarEntity::SetDriverEntity(DriverEntity* driver) {
    m_pDriver = driver;
}
DriverEntity* CarEntity::GetDriverEntity() {
    return m_pDriver;
}
void CarEntity::SetIdleAnimationState(u16 state, u8 direction) {
    m_idleAnimState = state;
    m_idleAnimDirection = direction;
}

// ---------------------------------------------------------------- passes

// The car's processing does not look at the active flag.
void CarEntity::Process(u32, ProcessType type) {
    if (!mCar || !mCar->pPhysObj || !mCar->pPhysics) return;
    if (type == PROCESS_PHYSICS) {
        PhysRep* rep = GetPhysRep();
        if (rep) {
            rep->Activate();
            Orient3_t o = rep->GetOrientCar();
            const Vec4_t p = rep->GetPos();
            // Both setters also update the driver, so the second call, SetPos, leaves the driver
            // placed from the new orientation and the new position.
            SetOrient(&o);
            SetPos(&p);
            PhysObj_t* obj = mCar->pPhysObj;
            const Vec4_t v = rep->GetLinearVel();
            // The car stores momentum rather than velocity, so each component is multiplied by the
            // mass for its object type: a velocity of 20 with a mass of 3 gives 60. The auxiliary
            // variables are computed last, once pose and momentum are both in place.
            const f32 mass = Physics_Constants[obj->type].mass;
            obj->linear_momentum.vx = v.vx * mass;
            obj->linear_momentum.vy = v.vy * mass;
            obj->linear_momentum.vz = v.vz * mass;
            ComputeAuxVariables_Generic(obj);
        }
        UpdateCarAnimation();
        UpdateDriverAnimation();
        const u32 now = EntityNowMs();
        for (u32 i = 0; i < CAR_ENTITY_CARS; i++) {
            // Subtracting as unsigned keeps the age right when the millisecond clock wraps: a last
            // contact at 4294967290 and a present time of 10 give 16 ms. A contact aged exactly 50
            // ms still counts as active.
            if (!activeCollisionsTable[i] || perFrameCollisionTable[i] ||
                !(s32(now - u32(lastCollisionTimeTable[i])) > kContactEndMs))
                continue;
            activeCollisionsTable[i] = 0;
            CarPlayerInfo_t* info = mCar->pPlayerInfo;
            // Only the partner's own contact ends the grind; losing touch with some other car
            // leaves it running.
            if (info && info->pCarGrindingWith == &cars[i]) {
                info->pCarGrindingWith = nullptr;
                info->fGrindStartTime = -1.0f;
            }
            if (mCar->pParticle && mCar->pParticle->pPartCarCollisionSparks)
                CarEntityQueueParticles(mCar, 0, EVENT_CARPARTICLES_CAR_COLLISION_SPARKS, nullptr);
            // An index of -1 means no grinding rumble is running. Resetting it after the stop
            // allows the next grind to start one.
            if (CarEntityIsLocalPlayer(mCar) && m_rumbleIndex >= 0) {
                RumbleStopControllerByChannelAndId(CarEntityChannel(mCar), m_rumbleIndex);
                m_rumbleIndex = -1;
            }
        }
        // Wall sparks have no grace period: the first physics pass without a reported wall contact
        // asks for them to stop.
        if (!perFrameWallCollision && mCar->pParticle && mCar->pParticle->pPartWallCollisionSparks)
            CarEntityQueueParticles(mCar, 0, EVENT_CARPARTICLES_WALL_COLLISION_SPARKS, nullptr);
    } else if (type == PROCESS_BEHAVIOR) {
        const f32 now = EntityNowSeconds();
        if (IsDead()) {
            if (now - fDeathTime >= 2.0f) LeaveDeathState();
        } else {
            PhysRep* rep = GetPhysRep();
            // A car over a death surface is not lost while its physics body is supported. Without
            // a physics body it counts as unsupported.
            const bool lost =
                mCar->pPhysics->mSurfaceType == SURFACE_TYPE_DEATH && !(rep && rep->IsSupported());
            // Every pass on good ground restarts the clock, so only an unbroken half second off
            // the track kills the car.
            if (!lost)
                fLastTimeSawTrack = now;
            else if (now - fLastTimeSawTrack >= 0.5f)
                EnterDeathState();
        }
        std::memset(perFrameCollisionTable, 0, sizeof(perFrameCollisionTable));
        // The wall mark is saved before it is cleared; HandleCollision uses the saved value to
        // play the impact sound only when a wall contact begins.
        mCollidedWithWallLastFrame = perFrameWallCollision != 0;
        perFrameWallCollision = 0;
    }
}

// ---------------------------------------------------------------- death

void CarEntity::EnterDeathState() {
    // A death surface can be reported on many ticks; without this test each report would restart
    // the two-second wait and repeat the fall event.
    if (m_bIsInDeathState) return;
    m_bIsInDeathState = 1;
    fDeathTime = EntityNowSeconds();
    if (!mCar) return;
    if (mCar->pPhysics) mCar->pPhysics->mPreviousMotionState = mCar->pPhysics->mMotionState;
    mCar->carStatusFlags &= u8(~1u);
    TriggerEvent(CarEntityEvent{FALL, DIRECTION_NONE});
    FadeDisplays(mCar, false);
}

// Back on the racing line at the first lateral offset no other racer on
// the same segment is near: 0, then steps right, then left.
void CarEntity::LeaveDeathState() {
    m_bIsInDeathState = 0;
    fDeathTime = 0.0f;
    // Without this the clock would still show the time before the fall, over two seconds ago, and
    // a car not yet on good ground would die again on the next pass.
    fLastTimeSawTrack = EntityNowSeconds();
    if (!mCar || !mCar->pPhysObj || !mCar->pPhysics) return;
    const s32 seg = mCar->pPhysics->mLastTrackSeg;
    auto blocked = [&](f32 offset) {
        for (s32 i = 0; i < GameGetNumRacers() && i < s32(CAR_ENTITY_CARS); i++) {
            const AILine_t* line = cars[i].ai.pCurLine;
            if (&cars[i] == mCar || !line || s32(line->locId.segId.uSegIndex) != seg) continue;
            // The limit is half a lane step, so a racer at 5 feet blocks the offset 7.217848,
            // about 2.2 away, but not 0, which is 5 away. One exactly midway blocks both
            // neighbours.
            if (std::fabs(line->inOut - offset) <= kLaneHalf) return true;
        }
        return false;
    };
    const f32 tries[] = {0.0f,       kLaneStep,      2 * kLaneStep,  3 * kLaneStep, 4 * kLaneStep,
                         -kLaneStep, -2 * kLaneStep, -3 * kLaneStep, -4 * kLaneStep};
    // If all nine offsets are blocked the car still returns, at offset 0. The outermost tries lie
    // about 28.9 feet to either side.
    f32 offset = 0.0f;
    for (const f32 t : tries)
        if (!blocked(t)) {
            offset = t;
            break;
        }
    AICarTeleportRelativeToLine(mCar, PTK_AILINE_PACE, 0, u32(seg), 0.5f, offset, 0.0f);
    PhysObj_t* o = mCar->pPhysObj;
    // Must follow the teleport, because it takes the position the car now has and raises it by 10
    // along z, the up axis.
    const Vec3_t up = {o->ObjPositionCopy.vx, o->ObjPositionCopy.vy, o->ObjPositionCopy.vz + 10.0f};
    PhysSetPositionVector(o, &up);
    mCar->pPhysics->mMotionState = NORMAL;
    FadeDisplays(mCar, true);
}

// ---------------------------------------------------------------- contacts

u8 CarEntity::HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) {
    if (!mCar || !mCar->pPhysObj) return 0;
    // No other entity means the contact is with the track, and the tag is then a surface id. The
    // result is 1 only for a death surface that is not the collidable kind.
    if (!otherEnt) {
        const SurfaceType surface = SurfaceTypeFromSurfaceId(u32(iOtherTag));
        if (SurfaceTypeIsDeath(surface)) {
            EnterDeathState();
            return surface == SURFACE_TYPE_DEATH_COLLIDABLE ? 0 : 1;
        }
        if (surface == SURFACE_TYPE_WALL) {
            ClearPowerslide(mCar);
            ParticleSysObjT* sparks = mCar->pParticle ? mCar->pParticle->pPartWallCollisionSparks : nullptr;
            // Sparks that already exist are moved to the new contact point; only when there are
            // none is a start requested.
            if (!sparks)
                CarEntityQueueParticles(mCar, 1, EVENT_CARPARTICLES_WALL_COLLISION_SPARKS, &collisionPoint);
            else
                SetTranslation(sparks, collisionPoint);
            perFrameWallCollision = 1;
            if (CarEntityIsLocalHuman(mCar)) {
                if (!mCollidedWithWallLastFrame) {
                    Vec4_t away = AwayFrom(mCar, ToGameFrame(collisionPoint));
                    NSndCollisionCarWall(mCar, &away, 127.0f);
                }
                NSndScrapesStartCarWall(mCar, &collisionPoint, 0.0f);
            }
        }
        return 0;
    }
    CarEntity* other = static_cast<CarEntity*>(otherEnt->GetVoidInterfaceFromType(EntityCode("GCAR")));
    if (!other || !other->mCar || !(distance < kContactDistance)) return 0;
    const u32 i = other->mCar->carIndex;
    // The index check protects the per-car tables. Further reports of the same car before the
    // marks are cleared are dropped, so one contact with several points is handled once.
    if (i >= CAR_ENTITY_CARS || perFrameCollisionTable[i]) return 0;
    perFrameCollisionTable[i] = 1;
    lastCollisionTimeTable[i] = s32(EntityNowMs());
    // A new contact goes to BeginCollision for its one-time effects; the lines after this only
    // carry on a contact that is already active.
    if (!activeCollisionsTable[i]) {
        activeCollisionsTable[i] = 1;
        return BeginCollision(other, collisionPoint);
    }
    if (mCar->pParticle && mCar->pParticle->pPartCarCollisionSparks)
        SetTranslation(mCar->pParticle->pPartCarCollisionSparks, collisionPoint);
    if (NSndScrapesCarCarIsStarted(mCar, other->mCar)) {
        Vec3_t game = ToGameFrame(collisionPoint);
        NSndScrapesContinueCarScrape(mCar, other->mCar, &game);
    }
    if (mCar->ai.pCurLine) mCar->ai.randLineOffset.fBase = mCar->ai.pCurLine->inOut;
    return 0;
}

// The first tick of a contact with another car: its direction drives the
// driver's reaction; the two cars' traffic relation decides the push.
u8 CarEntity::BeginCollision(CarEntity* pOtherCar, Vec3_t collisionPoint) {
    Car_t* a = mCar;
    Car_t* b = pOtherCar->mCar;
    TeamManager* teams = TeamManager::GetInstance();
    const bool allies =
        teams && teams->GetRelationship(s32(a->carIndex), s32(b->carIndex)) == TEAM_RELATION_ALLIES;
    ClearPowerslide(a);
    RumbleDoCollision(a, b);
    const PhysObj_t* oa = a->pPhysObj;
    const Vec4_t& pa = oa->ObjPositionCopy;
    const Vec4_t& pb = b->pPhysObj->ObjPositionCopy;
    // The difference runs from the other car to this one, so signs read backwards: with this car
    // at 0, the other 10 ahead and forward +1, f is -10 and the direction is FORWARD. The larger
    // projection decides between the axes, and a tie counts as a side contact.
    const f32 dx = pa.vx - pb.vx, dy = pa.vy - pb.vy, dz = pa.vz - pb.vz;
    const f32 f = dx * oa->ForwardDirCopy.vx + dy * oa->ForwardDirCopy.vy + dz * oa->ForwardDirCopy.vz;
    const f32 l = dx * oa->LateralDirCopy.vx + dy * oa->LateralDirCopy.vy + dz * oa->LateralDirCopy.vz;
    const EventDirectionE dir = std::fabs(f) > std::fabs(l)
                                    ? (f < 0.0f ? DIRECTION_FORWARD : DIRECTION_BACKWARD)
                                    : (l > 0.0f ? DIRECTION_LEFT : DIRECTION_RIGHT);
    // Allies are spared the angry reaction and the crash sound only if a local human drives one of
    // the two cars; allied computer drivers still react.
    const bool humanAllies = allies && (CarEntityIsLocalHuman(a) || CarEntityIsLocalHuman(b));
    if (!humanAllies) {
        TriggerEvent(CarEntityEvent{COLLIDE_WITH_CAR_NEGATIVE, dir});
        Vec4_t away = AwayFrom(a, ToGameFrame(collisionPoint));
        Vec4_t away2 = away;
        NSndCollisionCarCar(a, b, &away, &away2, CarEntityIsLocalHuman(a) ? 127.0f : 0.0f);
    }
    const bool freeA = a->pItems && a->pItems->bFreePassPowerup;
    const bool freeB = b->pItems && b->pItems->bFreePassPowerup;
    // The power-up flips only a car that lacks it; when both cars carry it, neither is flipped for
    // this reason.
    if (freeA && !freeB) {
        CarFlip(b);
        pOtherCar->AttackResponse(a);
    }
    if (b->pPhysics && b->pPhysics->mIsSpinning) {
        CarFlip(b);
        pOtherCar->AttackResponse(a);
    }
    switch (_CarAShouldBumpCarB(a, b, collisionPoint)) {
    case COLLISION_BOUNCE: {
        const bool side3 = l > 0.0f;
        Vec2_t lat = {0.0f, 0.0f};
        if (b->ai.pRefLine) LineGetLateralVector(&b->ai.pRefLine->locId, &lat);
        // A positive l puts the other car on the negative lateral side, so the factor is -10 and a
        // track lateral vector of (1, 0) gives a push of (-10, 0). Without a reference line the
        // vector stays zero and only the z part remains.
        const f32 k = side3 ? -10.0f : 10.0f;
        const Vec4_t push = {lat.vx * k, lat.vy * k, oa->LateralDirCopy.vz * k, 0.0f};
        CarModifyMomentum(b, MOMENTUM_MODIFIER_BUMP, push, 0.0f, 0.15f, 0.0f);
        break;
    }
    case COLLISION_NUDGE: {
        // The nudge runs along the struck car's own heading, so it is sent on ahead instead of
        // sideways.
        const Vec4_t& fwd = b->pPhysObj->ForwardDirCopy;
        const Vec4_t push = {fwd.vx * 2.0f, fwd.vy * 2.0f, fwd.vz * 2.0f, 0.0f};
        CarModifyMomentum(b, MOMENTUM_MODIFIER_BUMP, push, 0.0f, 0.15f, 0.0f);
        break;
    }
    case COLLISION_NONE:
        // Only a side contact starts a grind, and only while this car has no other partner. The
        // partner is recorded so that Process can end the grind when this contact is over.
        if (!allies && a->pPlayerInfo && !a->pPlayerInfo->pCarGrindingWith &&
            (dir == DIRECTION_LEFT || dir == DIRECTION_RIGHT)) {
            ParticleSysObjT* sparks = a->pParticle ? a->pParticle->pPartCarCollisionSparks : nullptr;
            if (!sparks)
                CarEntityQueueParticles(a, 1, EVENT_CARPARTICLES_CAR_COLLISION_SPARKS, &collisionPoint);
            else
                SetTranslation(sparks, collisionPoint);
            a->pPlayerInfo->pCarGrindingWith = b;
            a->pPlayerInfo->fGrindStartTime = EntityNowSeconds();
            // Starting a second rumble would overwrite the stored index, and the first could then
            // no longer be stopped.
            if (CarEntityIsLocalPlayer(a) && m_rumbleIndex < 0)
                m_rumbleIndex = RumbleAddBehaviorByChannel(CarEntityChannel(a), RUMBLE_BEHAVIOR_GRIND);
            Vec3_t game = ToGameFrame(collisionPoint);
            NSndScrapesStartCarCar(a, b, &game);
        }
        break;
    }
    // The random draw comes last, so contacts that fail the earlier tests use up no random number.
    // The local-human test also keeps the player id within 0 to 3 for the lookup below.
    if (CarEntityIsLocalHuman(a) && !allies && Rand32(100) < 15) {
        HUDManager* hud = HUDManager::GetInstance();
        HEDriverTalk* talk = hud ? hud->mDriverTalk[a->db.playerId] : nullptr;
        if (talk && b->pInfo) talk->Talk(b, b->pInfo->sDriverBumpText);
    }
    return 0;
}

// The first matching rule wins: a spinning B or a free pass held by A alone means a bounce before
// any traffic list is read. After that a B listed beside A, or not listed ahead of it, gets no
// push.
CollisionReactionE _CarAShouldBumpCarB(const Car_t* pCarA, const Car_t* pCarB, Vec3_t) {
    Car_t* a = const_cast<Car_t*>(pCarA);
    Car_t* b = const_cast<Car_t*>(pCarB);
    if (b->pPhysics && b->pPhysics->mIsSpinning && !(a->pPhysics && a->pPhysics->mIsSpinning))
        return COLLISION_BOUNCE;
    if (a->pItems && a->pItems->bFreePassPowerup && !(b->pItems && b->pItems->bFreePassPowerup))
        return COLLISION_BOUNCE;
    // A car without traffic lists has no car listed ahead of it.
    RMOTrafficFlankers_t *inside = nullptr, *outside = nullptr, *ahead = nullptr, *behind = nullptr;
    RMOTrafficGetCurFlankers(s32(a->carIndex), &inside, &outside);
    if (Listed(outside, b) || Listed(inside, b)) return COLLISION_NONE;
    RMOTrafficGetCurAheadOrBehind(s32(a->carIndex), &ahead, &behind);
    // From here B is ahead and speed decides. With B at 100 feet per second, about 68 mph, an A at
    // 180 is about 54.5 mph faster and bounces it, while an A at 160 is about 41 faster and nudges
    // it.
    if (!Listed(ahead, b)) return COLLISION_NONE;
    // More than 50 miles an hour faster than the car ahead bounces it.
    return 0.6818182f * CARGetSpeed(a) > 0.6818182f * CARGetSpeed(b) + 50.0f ? COLLISION_BOUNCE
                                                                             : COLLISION_NUDGE;
}

// ---------------------------------------------------------------- responses

// A hazard touches a car resting in it on every tick: only a touch after a
// break spins the car out, or a car that came to rest against one (spun
// cars do not drive) would spin there for the rest of the race.
constexpr f32 kBoulderContactGap = 0.1f;

void CarEntity::BoulderCollisionResponse() {
    if (!mCar) return;
    const f32 now = EntityNowSeconds();
    // The first comparison treats a clock that has gone back, so that the stored time lies in the
    // future, as a new contact. The large negative starting time makes the first touch count as
    // new too.
    const bool continuing = now >= mLastBoulderContact && now - mLastBoulderContact <= kBoulderContactGap;
    // Updated on continuing touches too, so the gap is measured from the latest one: touches at
    // 5.00, 5.08 and 5.16 are one contact, and one at 5.30 starts another.
    mLastBoulderContact = now;
    if (continuing) return;
    CarSpinOut(mCar);
    TriggerEvent(CarEntityEvent{HIT_BY_ITEM_PLAYER, DIRECTION_NONE});
    // An effect already running is not requested again, though the spin and the driver's reaction
    // above still happen.
    if (mCar->pParticle && !mCar->pParticle->pPartGenericCollision) {
        mShowBoulderCollisionParticles = true;
        mBoulderCollisionStartTime = now;
        CarEntityQueueParticles(mCar, 1, EVENT_CARPARTICLES_GENERIC_COLLISION, nullptr);
    }
}

void CarEntity::AttackResponse(Car_t* attacker) {
    // Hits by computer drivers, and a null attacker, which the helper reports as not local, leave
    // the teams unchanged.
    if (!mCar || !CarEntityIsLocalPlayer(attacker)) return;
    if (TeamManager* teams = TeamManager::GetInstance()) teams->ChangeMasterToSlave(mCar);
}

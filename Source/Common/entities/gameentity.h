// Game entities: the objects of the race world (cars, drivers, hazards,
// pickups, thrown weapons) and the manager that keeps them and runs their
// passes in id order.
//
// Every entity takes a unique id from the manager when it is built and
// leaves the manager's map when it is deleted. Kinds are told apart by a
// four-character code (GetType) and cast by code (GetVoidInterfaceFromType).
// An entity never deletes its render object: its owner does.
#pragma once

#include <map>

#include "Anim.h"
#include "Char.h"
#include "Matrix.h"
#include "Maths.h"
#include "Vector.h"
#include "llobjects/renderobj.h"
#include "types.h"

struct Car_t;
class PhysRep;
struct ParticleSysObjT;
struct TMTexXFormList_t;
class StaticObjCurveAnimation;
class StaticObjCurveAnimationInstance;

// A four-character code, first character in the most significant byte.
constexpr u32 EntityCode(const char (&s)[5]) {
    return u32(u8(s[0])) << 24 | u32(u8(s[1])) << 16 | u32(u8(s[2])) << 8 | u32(u8(s[3]));
}

enum : u32 { GAME_ENTITY_NO_ID = 0xFFFFFFFFu };

// ---------------------------------------------------------------- base

class GameEntity {
  public:
    enum ProcessType : s32 {
        PROCESS_PHYSICS = 0,
        PROCESS_RENDER = 1,
        PROCESS_CURVEANIMATION = 2,
        PROCESS_BEHAVIOR = 3,
        PROCESS_CLIP = 4,
    };

    GameEntity();
    virtual ~GameEntity();
    virtual u32 GetType();
    virtual bool IsActive();
    virtual void SetActive(bool active);
    virtual Vec4_t GetPos();
    virtual Orient3_t GetOrient();
    virtual void SetPos(const Vec4_t* pos);
    virtual void SetOrient(const Orient3_t* orient);
    virtual void SetVelocity(const Vec4_t* vel);
    virtual void SetScale(const Vec3_t* scale);
    virtual Vec3_t GetScale();
    virtual void SetInitialPosAndOrient(const Vec4_t* pos, const Orient3_t* orient);
    virtual void Process(u32 ticks, ProcessType type);
    virtual void ProcessPerViewport(u32 ticks, u32 vpt);
    virtual void Render(u32 ticks, u32 vpt);
    virtual void Reset();
    virtual void SetRenderObj(IRenderObject* obj);
    virtual IRenderObject* GetRenderObj();
    virtual PhysRep* GetPhysRep();
    // Stores the representation (owned from now on) and binds it to this entity.
    virtual void SetPhysRep(PhysRep* rep);
    virtual void SetCurveAnimation(const StaticObjCurveAnimation* anim, u32 index);
    virtual StaticObjCurveAnimationInstance* GetCurveAnimation(u32 index);
    virtual void SetTextureXforms(TMTexXFormList_t* xforms);
    virtual TMTexXFormList_t* GetTextureXforms();
    virtual void SetSoundEffectIndex(s32 index);
    virtual ParticleSysObjT* GetParticleSystem();
    virtual ParticleSysObjT* GetParticleSystemById(s32 id);
    virtual void SetParticleSystem(ParticleSysObjT* sys);
    virtual void SetParticleSystemById(s32 id, ParticleSysObjT* sys);
    virtual u8 IsDead();
    virtual void EnterDeathState();
    virtual void DoDeathBehavior();
    virtual void LeaveDeathState();
    // The entity's reaction to a contact of its body with otherEnt (null for
    // the track; iOtherTag is then the touched surface id). 1 keeps the
    // contact out of the physics solver.
    virtual u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint);
    virtual void* GetVoidInterfaceFromType(const u32 type);

    void EnableAnimation(u8 enable) { m_bEnableAnimation = enable; }
    // The curve-animation sound's finish callback; its user value is the
    // entity's id, so a sound outliving its entity finds nothing.
    static void OnFinishSoundEffectCallback(void* userData);

    // Entities come from the high heap (drivers override with the low one).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    bool isActive;
    IRenderObject* m_pRenderObj;
    PhysRep* mPhysRep;
    StaticObjCurveAnimationInstance* m_pAnim[2];
    TMTexXFormList_t* m_pTextureXforms;
    s32 m_soundEffectIndex;
    Vec4_t mPosition;
    Vec4_t mInitialPosition;
    Vec3_t mScale;
    Orient3_t mOrient;
    Orient3_t mInitialOrient;
    Mat_t m_initialMat;
    u8 mIsPermanent;
    s32 mFlags;
    RenderObjectTransform m_renderObjectTransform;
    Mat_t mParticleMat;
    u32 mID;
    u8 m_bEnableAnimation;
    u8 m_bIsInDeathState;
    bool m_soundEffectActive;

  private:
    void ProcessCurveAnimation(u32 ticks);
};

// Object flags that make an entity an obstacle for the AI.
enum : s32 { GAME_ENTITY_FLAG_OBSTACLE = 0x1, GAME_ENTITY_FLAG_RACEONLY = 0x2, GAME_ENTITY_FLAG_WIDE = 0x4 };

// ---------------------------------------------------------------- cars

// Something that happened to a car: drives its driver's animation and voice.
struct CarEntityEvent {
    enum EventTypeE : s32 {
        THROW_ITEM = 0,
        USE_ITEM = 1,
        HIT_OPPONENT_WITH_ITEM = 2,
        HIT_BY_ITEM_AI = 3,
        HIT_BY_ITEM_PLAYER = 4,
        COLLIDE_WITH_WORLD = 5,
        COLLIDE_WITH_CAR_POSITIVE = 6,
        COLLIDE_WITH_CAR_NEUTRAL = 7,
        COLLIDE_WITH_CAR_NEGATIVE = 8,
        FALL = 9,
        GAIN_POSITION = 10,
        LOSE_POSITION = 11,
        WIN_RACE = 12,
        LOSE_RACE = 13,
        ENTER_TEAMMATE_ZONE = 14,
        EXIT_TEAMMATE_ZONE = 15,
        BOOST = 16,
        EVENT_TYPE_COUNT = 17,
    };
    enum EventDirectionE : s32 {
        DIRECTION_NONE = 0,
        DIRECTION_FORWARD = 1,
        DIRECTION_BACKWARD = 2,
        DIRECTION_LEFT = 3,
        DIRECTION_RIGHT = 4,
        DIRECTION_ABOVE = 5,
        DIRECTION_BELOW = 6,
    };
    EventTypeE mType;
    EventDirectionE mDirection;
};

enum CollisionReactionE : s32 { COLLISION_NONE = 0, COLLISION_BOUNCE = 1, COLLISION_NUDGE = 2 };

class DriverEntity;

enum : u32 { CAR_ENTITY_CARS = 13, CAR_SKELETON_NODES = 8, CAR_SKELETON_MAX_JOINTS = 32 };
enum : u16 { CAR_JOINT_NONE = 0xFFFF };

class CarEntity : public GameEntity {
  public:
    using CarEntityEvent = ::CarEntityEvent;
    using EventTypeE = CarEntityEvent::EventTypeE;
    using EventDirectionE = CarEntityEvent::EventDirectionE;
    using enum CarEntityEvent::EventTypeE;
    using enum CarEntityEvent::EventDirectionE;
    // Indices into m_carSkeletonJointIds.
    enum SkeletonNodeE : u32 {
        NODE_MAIN,
        NODE_DRIVERPOS,
        NODE_TIRE_FR,
        NODE_TIRE_FL,
        NODE_TIRE_RR,
        NODE_TIRE_RL,
        NODE_LIFT,
        NODE_BODY
    };

    explicit CarEntity(Car_t* car = nullptr);
    ~CarEntity() override;
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    Vec4_t GetPos() override;
    Orient3_t GetOrient() override;
    void SetPos(const Vec4_t* pos) override;
    void SetOrient(const Orient3_t* orient) override;
    void Process(u32 ticks, ProcessType type) override;
    void Reset() override;
    void EnterDeathState() override;
    void DoDeathBehavior() override;
    void LeaveDeathState() override;
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;

    virtual void SetDriverEntity(DriverEntity* driver);
    virtual DriverEntity* GetDriverEntity();
    virtual void TriggerEvent(CarEntityEvent event);
    virtual void SetIdleAnimationState(u16 state, u8 direction);
    virtual void BoulderCollisionResponse();
    virtual void AttackResponse(Car_t* attacker);
    virtual void UpdateCarLocalToDriverLocalTransform();
    virtual void UpdateDriverPosAndOrient();
    virtual void UpdateCarAnimation();
    virtual void UpdateDriverAnimation();

    static void OnFinishDriverVoiceoverCallback(void* userData);

    u8 perFrameCollisionTable[CAR_ENTITY_CARS];
    u8 perFrameWallCollision;
    u8 activeCollisionsTable[CAR_ENTITY_CARS];
    s32 lastCollisionTimeTable[CAR_ENTITY_CARS];
    Car_t* mCar;
    DriverEntity* m_pDriver;
    s32 m_rumbleIndex;
    Mat_t m_carModelToLocalTransform;
    Mat_t m_carLocalToDriverLocalTransform;
    u16 m_carSkeletonJointIds[CAR_SKELETON_NODES];
    CharOrient3_t m_carAnimationData[CAR_SKELETON_MAX_JOINTS];
    f32 m_tireSteeringAngleInDegrees;
    f32 m_bodyLeanFrontRearAngleInDegrees;
    f32 m_bodyLeanLeftRightAngleInDegrees;
    f32 m_bodyLiftAngleAtRestInDegrees;
    f32 m_bodyLiftAngleInDegrees;
    u16 m_idleAnimState;
    u8 m_idleAnimDirection;
    f32 fLastTimeSawTrack;
    f32 fDeathTime;
    bool mIsDriverVoiceoverActive;
    f32 mBottomOutParticlesStartTime;
    f32 mBoulderCollisionStartTime;
    f32 mLastBoulderContact; // game seconds of the last tick a hazard touched the car
    bool mShowBottomOutParticles;
    bool mShowBoulderCollisionParticles;
    bool mCollidedWithWallLastFrame;

  private:
    // The driver's seat from the last inputs: a car moved or turned by one
    // call in three of a tick recomputes it once.
    struct DriverSeatCache {
        bool valid = false;
        f32 pos[3];
        Orient3_t orient;
        Mat_t carLocalToDriver;
        Vec4_t driverPos;
        Orient3_t driverOrient;
    } mDriverSeat;

    u8 BeginCollision(CarEntity* pOtherCar, Vec3_t collisionPoint);
    void SetJointAngle(SkeletonNodeE node, s32 axis, f32 degrees);
};

// How car A's first touch of car B moves B.
CollisionReactionE _CarAShouldBumpCarB(const Car_t* pCarA, const Car_t* pCarB, Vec3_t point);

// ---------------------------------------------------------------- drivers

enum : u32 { DRIVER_ANIM_STATES = 24, DRIVER_ANIM_CHANNELS = 4 };

class DriverEntity : public GameEntity {
  public:
    explicit DriverEntity(CharSkel_t* pInitialPose = nullptr);
    ~DriverEntity() override;
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    void Process(u32 ticks, ProcessType type) override;
    void ProcessPerViewport(u32 ticks, u32 vpt) override;
    void Render(u32 ticks, u32 vpt) override;
    void Reset() override;
    void SetRenderObj(IRenderObject* obj) override;
    PhysRep* GetPhysRep() override;
    void SetPhysRep(PhysRep* rep) override;
    void SetCurveAnimation(const StaticObjCurveAnimation* anim, u32 index) override;
    StaticObjCurveAnimationInstance* GetCurveAnimation(u32 index) override;

    virtual void TriggerAnimation(u16 newAnimState, u8 direction);
    virtual u32 AnimStateSel(AnimFileStateAnimList_t* pStateAnimList, u16 State, AnimObjHdr_t* pAnimHeader,
                             AnimChannel_t* pChannels, u32 reason);
    virtual void UpdateAnimation(f32 ticks);

    static s32 GetAnimationStatePriority(u16 state);
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    AnimObjHdr_t m_animObjHdr;
    AnimChannel_t m_animChannels[DRIVER_ANIM_CHANNELS];
    AnimStInfo_t m_animStateInfo;
    CharFrame_t m_animFrame;
    f32 m_motionScale;
    u16 m_animLoopState;
    u8 m_animLoopDirection;
    bool m_bAnimLoopStateChanged;
    u16 m_animOneShotState;
    u8 m_animOneShotDirection;
    bool m_bAnimOneShotStateChanged;
    bool m_bAnimOneShotStateActive;
    CarEntity* m_pCar;
    u32 m_bUpdateAnim;
    Mat_t m_modelToLocalTransform;

  private:
    void UpdateAnimationState();
    bool m_bAnimReady; // the pose and the state machine were set up
};

// The best animation of a state's list for the parameters: -1 for none.
s8 _DriverChooseAnim(AnimFileStateAnimList_t* pStateAnimList, const u8* pAnimParms, s32 numAnimParams);

// ---------------------------------------------------------------- hazards

class BoulderEntity : public GameEntity {
  public:
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;
};

class ConeEntity : public GameEntity {
  public:
    ConeEntity();
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;
    f32 fConeHitTimer;
};

class CrowdEntity : public GameEntity {
  public:
    CrowdEntity();
    ~CrowdEntity() override;
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    void Process(u32 ticks, ProcessType type) override;
    void Reset() override;
    // Its user value is the crowd's id.
    static void OnSoundStoppedCallback(void* userData);
    s16 mSoundID;
};

class HelicopterEntity : public GameEntity {
  public:
    HelicopterEntity();
    ~HelicopterEntity() override;
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
};

class TankEntity : public GameEntity {
  public:
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;
};

// ---------------------------------------------------------------- manager

// A vector of entities with 50 slots inside it, growing on the heap.
class EntityObstacleList {
  public:
    enum : u32 { kInline = 50 };
    EntityObstacleList() = default;
    ~EntityObstacleList();
    EntityObstacleList(const EntityObstacleList&) = delete;
    EntityObstacleList& operator=(const EntityObstacleList&) = delete;
    // False when the heap refused to grow (the entity is then not listed).
    bool PushBack(GameEntity* e);
    void RemoveAll(GameEntity* e);
    u32 Size() const { return mSize; }
    u32 Capacity() const { return mCapacity; }
    GameEntity** Data() { return mData; }
    GameEntity* operator[](u32 i) const { return mData[i]; }
    bool OnHeap() const { return mData != mInline; }

  private:
    GameEntity* mInline[kInline] = {};
    GameEntity** mData = mInline;
    u32 mSize = 0;
    u32 mCapacity = kInline;
};

class GameEntityManager {
  public:
    static void CreateInstance();
    static void DestroyInstance();
    static GameEntityManager* GetInstance() { return sInstance; }

    void AddEntityToList(GameEntity* entity);
    void RemoveEntityFromList(GameEntity* entity);
    void ProcessAll(u32 ticks, GameEntity::ProcessType type);
    void ProcessDeathBehavior();
    void ProcessPerViewport(u32 ticks, u32 vpt);
    void Render(u32 ticks, u32 vpt);
    void ResetAll();
    void ShutdownAll();
    // Deletes the entity and, first, its render object (no entity deletes
    // its own).
    static void DeleteWithRenderObject(GameEntity* e);
    void GetClosestObstacles(GameEntity* pEntity, GameEntity** obstacleList, u32 listSize);
    // The entity of an id, null when none is registered under it.
    GameEntity* Find(u32 id) const;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    u32 mUniqueID = 0;
    std::map<u32, GameEntity*> mEntityMap;
    EntityObstacleList mObstacles;

    static GameEntityManager* sInstance;
};

// Whether an entity's flags make it one of the AI's obstacles.
inline bool GameEntityIsObstacle(const GameEntity* e) {
    return (e->mFlags & (GAME_ENTITY_FLAG_OBSTACLE | GAME_ENTITY_FLAG_WIDE)) != 0;
}

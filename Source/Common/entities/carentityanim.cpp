// The car entity's presentation: body, wheel and driver poses each tick,
// and the events that drive its driver's animation and voice.
#include <cmath>
#include <cstring>

#include "Char.h"
#include "TMModel.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "cars/carphysparams.h"
#include "cars/physobj.h"
#include "entitycar.h"
#include "entityutil.h"
#include "gameentity.h"
#include "input/rumble.h"
#include "items/itemmanager.h"
#include "mathbasic/random.h"
#include "render/carobj.h"
#include "sound/nsndfx.h"

namespace {

// TriggerEvent tests mIsEnabled first, so the -1 held by disabled rows never reaches the cast to
// u16. mShouldSetIdleState picks between setting an idle state on the entity and firing a single
// animation on the driver.
struct DriverAnimTrigger {
    bool mIsEnabled;
    bool mShouldSetIdleState;
    s16 mDriverAnimState;
};
// mPlayerOnly limits the voiceover alone; speech is held to the local player by TriggerEvent
// whatever this flag says.
struct DriverAudioTrigger {
    bool mPlayerOnly;
    NSndFXDriverVoiceoverE mDriverVoiceoverId;
    NSndFXDriverSpeechE mDriverSpeechId;
};

// Indexed by event.mType, so the rows here and in kAudioTriggers must stay in enum order. A row
// left off the end would still compile and be filled with zeros, not with the -1 or kNoVo that
// mark an empty entry.
constexpr DriverAnimTrigger kAnimTriggers[CarEntityEvent::EVENT_TYPE_COUNT] = {
    {true, false, 5},   {false, false, -1}, {true, false, 14},  {true, false, 10}, {true, false, 10},
    {true, false, 3},   {true, false, 3},   {false, false, -1}, {true, false, 3},  {true, false, 12},
    {true, false, 18},  {true, false, 19},  {true, true, 8},    {true, true, 9},   {false, false, -1},
    {false, false, -1}, {false, false, -1},
};
constexpr NSndFXDriverVoiceoverE kNoVo = NSNDFX_DRIVERVOICEOVER_NONE;
constexpr NSndFXDriverSpeechE kNoSpeech = NSNDFX_DRIVERSPEECH_NONE;
constexpr DriverAudioTrigger kAudioTriggers[CarEntityEvent::EVENT_TYPE_COUNT] = {
    {false, kNoVo, kNoSpeech},
    {false, NSNDFX_DRIVERVOICEOVER_USE_ITEM, kNoSpeech},
    {false, NSNDFX_DRIVERVOICEOVER_HIT_OPPONENT_WITH_ITEM, kNoSpeech},
    {false, kNoVo, kNoSpeech},
    {false, NSNDFX_DRIVERVOICEOVER_HIT_BY_ITEM, kNoSpeech},
    {false, kNoVo, kNoSpeech},
    {true, NSNDFX_DRIVERVOICEOVER_COLLIDE_WITH_CAR_POSITIVE, kNoSpeech},
    {false, kNoVo, kNoSpeech},
    {true, kNoVo, kNoSpeech},
    {false, NSNDFX_DRIVERVOICEOVER_FALL, kNoSpeech},
    {false, NSNDFX_DRIVERVOICEOVER_GAINED_POSITION, kNoSpeech},
    {false, kNoVo, kNoSpeech},
    {false, kNoVo, NSNDFX_DRIVERSPEECH_WON_RACE},
    {false, kNoVo, NSNDFX_DRIVERSPEECH_LOST_RACE},
    {true, kNoVo, kNoSpeech},
    {true, kNoVo, kNoSpeech},
    {true, NSNDFX_DRIVERVOICEOVER_BOOST, kNoSpeech},
};

constexpr s32 kSoundTeammateEnter = 12;
constexpr s32 kSoundTeammateExit = 13;
constexpr s32 kSoundBottomOut = 21;
constexpr f32 k_inAirBodyLiftDegreesPerTick = 0.0f;

// Dereferences pPhysObj untested, so callers check it first.
Vec3_t PhysPos(const Car_t* car) {
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    return Vec3_t{p.vx, p.vy, p.vz};
}

} // namespace

// ---------------------------------------------------------------- events

void CarEntity::OnFinishDriverVoiceoverCallback(void* userData) {
    // The user data carries the entity's ID rather than its address. A car that goes away while
    // its line is playing is therefore looked up afresh and skipped if not found, instead of being
    // reached through a stale pointer.
    GameEntityManager* m = GameEntityManager::sInstance;
    GameEntity* e = m ? m->Find(u32(reinterpret_cast<uptr>(userData))) : nullptr;
    CarEntity* car = e ? static_cast<CarEntity*>(e->GetVoidInterfaceFromType(EntityCode("GCAR"))) : nullptr;
    if (car) car->mIsDriverVoiceoverActive = false;
}

void CarEntity::TriggerEvent(CarEntityEvent event) {
    // Both ends of the range are tested because mType indexes the two tables directly below.
    if (!mCar || event.mType < 0 || event.mType >= CarEntityEvent::EVENT_TYPE_COUNT) return;
    const DriverAudioTrigger& audio = kAudioTriggers[event.mType];
    const DriverAnimTrigger& anim = kAnimTriggers[event.mType];
    const bool player = CarEntityIsLocalPlayer(mCar);
    // A car speaks one voiceover at a time: a second one arriving meanwhile is dropped, not
    // queued, though the event's speech, animation and teammate sounds still go ahead.
    if (!mIsDriverVoiceoverActive && audio.mDriverVoiceoverId != kNoVo && (!audio.mPlayerOnly || player) &&
        mCar->pPhysObj) {
        const Vec3_t at = PhysPos(mCar);
        const s32 h = NSndFXPlayDriverVoiceover(mCar, audio.mDriverVoiceoverId, &at);
        // The flag is raised only for a real handle, since without a registered callback nothing
        // here would lower it and the car would stay mute. Raising it before registering also
        // means a callback that ran at once would still leave it cleared.
        if (h != -1) {
            mIsDriverVoiceoverActive = true;
            NSndFXRegisterOnFinishCallback(h, OnFinishDriverVoiceoverCallback,
                                           reinterpret_cast<void*>(uptr(mID)));
        }
    }
    if (player && audio.mDriverSpeechId != kNoSpeech && mCar->pInfo)
        NSndFXPlayDriverSpeechOnPlayerChannel(mCar->pInfo->driverId, audio.mDriverSpeechId, mCar->db.playerId,
                                              false);
    if (anim.mIsEnabled) {
        const u8 dir = u8(event.mDirection);
        if (anim.mShouldSetIdleState)
            SetIdleAnimationState(u16(anim.mDriverAnimState), dir);
        else if (m_pDriver)
            m_pDriver->TriggerAnimation(u16(anim.mDriverAnimState), dir);
    }
    if (player && mCar->pPhysObj) {
        const Vec3_t at = PhysPos(mCar);
        if (event.mType == ENTER_TEAMMATE_ZONE)
            NSndFXPlayPositionalOneShot(NSndFXSoundE(kSoundTeammateEnter), &at);
        else if (event.mType == EXIT_TEAMMATE_ZONE)
            NSndFXPlayPositionalOneShot(NSndFXSoundE(kSoundTeammateExit), &at);
    }
}

// ---------------------------------------------------------------- driver loop state

void CarEntity::UpdateDriverAnimation() {
    if (!mCar || !mCar->pPhysics) return;
    const CarPhysics_t& ph = *mCar->pPhysics;
    u16 state = 0;
    u8 dir = 0;
    if (mCar->pItems && mCar->pItems->bFreePassPowerup) {
        state = 6;
    } else if (m_idleAnimState != 0) {
        state = m_idleAnimState;
        dir = m_idleAnimDirection;
    } else if (ph.braking >= 0.1f && ph.forwardSpeed < 0.0f) {
        state = 16;
    } else if (ph.mMotionState == INAIR) {
        state = 11;
    } else if (ph.mMotionState == POWERSLIDING) {
        // Steering of exactly 0 fails either comparison, so a straight-held left slide gives 20
        // and a right one 21.
        if (ph.mSlideDirection == MOTION_LEFT)
            state = ph.steering > 0.0f ? 22 : 20;
        else
            state = ph.steering < 0.0f ? 23 : 21;
    } else if (CarIsBoosting(mCar)) {
        state = 6;
    } else if (ph.braking > 0.0f && ph.forwardSpeed > 25.0f) {
        state = 7;
    } else if (std::fabs(ph.steering) > 0.3f) {
        state = ph.steering < 0.0f ? 22 : 23;
    } else if (std::fabs(ph.forwardSpeed) > 36.666668f && CarPhysShouldRumbleOnSurface(ph.mSurfaceType)) {
        state = 13;
    }
    // Written only on a change, so the driver's changed flag is raised once per transition rather
    // than on every tick.
    if (m_pDriver && state != m_pDriver->m_animLoopState) {
        m_pDriver->m_animLoopState = state;
        m_pDriver->m_animLoopDirection = dir;
        m_pDriver->m_bAnimLoopStateChanged = true;
    }
    // The draw comes before the driver test, so one is made on every call; swapping the operands
    // would change how many random numbers are consumed.
    if (Rand32(900) == 0 && m_pDriver) m_pDriver->TriggerAnimation(4, 0);
}

// ---------------------------------------------------------------- body pose

void CarEntity::SetJointAngle(SkeletonNodeE node, s32 axis, f32 degrees) {
    // A node whose joint id is out of range is silently skipped, which keeps the write inside
    // m_carAnimationData. Any axis other than 0 or 1 means z.
    const u16 id = m_carSkeletonJointIds[node];
    if (id >= CAR_SKELETON_MAX_JOINTS) return;
    CharOrient3_t& a = m_carAnimationData[id];
    const s16 v = EntityDegreesToJointAngle(degrees);
    if (axis == 0)
        a.vx = v;
    else if (axis == 1)
        a.vy = v;
    else
        a.vz = v;
}

// Joint angles must all be written before the block at the end, which hands them to the render
// transform and then derives the driver's seat from the same array. The smoothing below advances
// one step per call, so its speed depends on the tick rate.
void CarEntity::UpdateCarAnimation() {
    if (!mCar || !mCar->pPhysics || !mCar->pPhysObj) return;
    CarPhysics_t& ph = *mCar->pPhysics;
    // Grows by 12 degrees a call, a full turn in 30 calls, and drops straight to 0 once spinning
    // stops.
    const f32 spin = ph.mIsSpinning ? 12.0f + mCar->render.shadowSpinAng : 0.0f;
    mCar->render.shadowSpinAng = spin;
    f32 flip = 0.0f;
    if (ph.mIsFlipping) {
        const f32 span = f32(ph.mFlipDoneTime) - f32(ph.mFlipStartTime);
        // With a start of 1000, an end of 2000 and a current time of 1250, t is 0.25: the car is
        // turned 90 degrees and raised by about 7.07. A zero span gives t = 1, avoiding the
        // division.
        f32 t = span != 0.0f ? (f32(EntityNowMs()) - f32(ph.mFlipStartTime)) / span : 1.0f;
        if (std::isnan(t)) t = 0.0f;
        // Added onto the current position, so mPosition has to be set afresh before each call or
        // the hops would pile up.
        mPosition.vz += 10.0f * std::sin(3.14159265f * t);
        flip = 360.0f * t;
    }
    SetJointAngle(NODE_MAIN, 1, spin);
    SetJointAngle(NODE_MAIN, 0, flip);
    // wheelAng runs front left, front right, rear left, rear right, hence the crossed indices.
    SetJointAngle(NODE_TIRE_FR, 0, mCar->render.wheelAng[1]);
    SetJointAngle(NODE_TIRE_FL, 0, mCar->render.wheelAng[0]);
    SetJointAngle(NODE_TIRE_RR, 0, mCar->render.wheelAng[3]);
    SetJointAngle(NODE_TIRE_RL, 0, mCar->render.wheelAng[2]);
    // Moves about a third of the way to 35 degrees times steering. From 0 at full steering it
    // reads 11.55, then about 19.29, closing in on 35.
    m_tireSteeringAngleInDegrees = 0.67f * m_tireSteeringAngleInDegrees + 0.33f * 35.0f * ph.steering;
    SetJointAngle(NODE_TIRE_FR, 1, -m_tireSteeringAngleInDegrees);
    SetJointAngle(NODE_TIRE_FL, 1, -m_tireSteeringAngleInDegrees);
    // Follows the already smoothed tire angle, so the body lags behind the wheels and settles at 5
    // degrees against a full 35 degree turn.
    m_bodyLeanLeftRightAngleInDegrees =
        0.8f * m_bodyLeanLeftRightAngleInDegrees + 0.2f * (-5.0f * m_tireSteeringAngleInDegrees / 35.0f);
    SetJointAngle(NODE_BODY, 2, m_bodyLeanLeftRightAngleInDegrees);
    // The cap works on the positive side only: an acceleration of 2 or more aims for 5, while
    // negative values pass through unlimited.
    m_bodyLeanFrontRearAngleInDegrees =
        0.8f * m_bodyLeanFrontRearAngleInDegrees + 0.2f * std::fmin(2.5f * ph.acceleration, 5.0f);
    SetJointAngle(NODE_BODY, 0, -m_bodyLeanFrontRearAngleInDegrees);

    const f32 r = f32(Rand32(100)) / 50.0f - 1.0f;
    // An airborne car is judged as if on road, whatever surface type its physics still holds.
    const SurfaceType surface = ph.mMotionState == INAIR ? SURFACE_TYPE_ROAD : ph.mSurfaceType;
    const f32 rumble = CarPhysShouldRumbleOnSurface(surface) ? std::fmin(0.3f * ph.acceleration, 0.9f) : 0.0f;
    // At acceleration 1 this gives 0.2 on a smooth surface and 0.5 on a rumbling one; beyond that
    // the outer cap holds it at 0.5.
    const f32 amplitude = std::fmin(0.1f + std::fmin(0.1f * ph.acceleration, 0.2f) + rumble, 0.5f);
    const f32 jitter = r * amplitude;
    const f32 rest = m_bodyLiftAngleAtRestInDegrees;
    // Sheds 2 percent of the distance to rest each call, so a landing dip halves in roughly 34
    // calls.
    m_bodyLiftAngleInDegrees = rest + 0.98f * (m_bodyLiftAngleInDegrees - rest);
    const f32 now = EntityNowSeconds();
    if (ph.mbDoLandAnimation) {
        // Clearing the request here makes each landing play once.
        ph.mbDoLandAnimation = 0;
        m_bodyLiftAngleInDegrees = -3.0f;
        TriggerEvent(CarEntityEvent{COLLIDE_WITH_WORLD, DIRECTION_BELOW});
        mBottomOutParticlesStartTime = now;
        mShowBottomOutParticles = true;
        // Queued only when no such effect exists yet; a second landing during the first just
        // restarts the timer above.
        if (mCar->pParticle && !mCar->pParticle->pPartCarBottomOut)
            CarEntityQueueParticles(mCar, 1, EVENT_CARPARTICLES_CAR_BOTTOMOUT, nullptr);
        const Vec3_t at = PhysPos(mCar);
        NSndFXPlayPositionalOneShot(NSndFXSoundE(kSoundBottomOut), &at);
        if (CarEntityIsLocalPlayer(mCar))
            RumbleAddBehaviorByChannel(CarEntityChannel(mCar), RUMBLE_BEHAVIOR_COLLISION);
    } else if (ph.mUnsupportedTimer != 0) {
        // With a lift rate of zero this acts purely as a ceiling of 3 degrees.
        m_bodyLiftAngleInDegrees = std::fmin(m_bodyLiftAngleInDegrees + k_inAirBodyLiftDegreesPerTick, 3.0f);
    }
    if (mShowBottomOutParticles && now - mBottomOutParticlesStartTime > 0.5f) {
        if (mCar->pParticle && mCar->pParticle->pPartCarBottomOut)
            CarEntityQueueParticles(mCar, 0, EVENT_CARPARTICLES_CAR_BOTTOMOUT, nullptr);
        // Cleared even when there was no effect to stop, so the check does not repeat every tick.
        mShowBottomOutParticles = false;
    }
    if (mShowBoulderCollisionParticles && now - mBoulderCollisionStartTime > 0.25f) {
        if (mCar->pParticle && mCar->pParticle->pPartGenericCollision)
            CarEntityQueueParticles(mCar, 0, EVENT_CARPARTICLES_GENERIC_COLLISION, nullptr);
        mShowBoulderCollisionParticles = false;
    }
    // Jitter is added to the output only; storing it would feed the noise back into the decay.
    SetJointAngle(NODE_LIFT, 0, jitter + m_bodyLiftAngleInDegrees);

    EntityMaskOrient(&mOrient);
    const Mat_t w = EntityMul(EntityFrame(mPosition, mOrient), m_carModelToLocalTransform);
    m_renderObjectTransform.SetModelToWorldTransform(&w);
    m_renderObjectTransform.SetEulersXYZ(CAR_SKELETON_MAX_JOINTS, m_carAnimationData);
    // Must precede UpdateDriverPosAndOrient, which reads the transform computed here.
    UpdateCarLocalToDriverLocalTransform();
    UpdateDriverPosAndOrient();
}

// ---------------------------------------------------------------- driver seat

// Multiplies onto the stack's top each joint from the skeleton's root down
// to jointId: translated by the joint's offset, turned Z, Y, X by its angles.
void GetTransformFromJointId(TMSkeleton_t* pSkeleton, CharOrient3_t* pMotion, u16 jointId) {
    // The early returns leave the matrix stack untouched. pMotion is not tested and must hold
    // CAR_SKELETON_MAX_JOINTS entries.
    if (!pSkeleton) return;
    const u32 n = pSkeleton->NumBones;
    const CharBone_t* bones = pSkeleton->pBones.Get<CharBone_t>();
    if (!bones || jointId >= n) return;
    // Collected from the joint upward, then consumed backward so that the root multiplies first:
    // for joint 7 under 3 under 0, the chain is 7, 3, 0 and is applied as 0, 3, 7.
    u16 chain[CAR_SKELETON_MAX_JOINTS];
    u32 depth = 0;
    u32 j = jointId;
    // A chain no longer than the joints kept: a looping hierarchy ends.
    while (depth < CAR_SKELETON_MAX_JOINTS) {
        chain[depth++] = u16(j);
        if (j == 0) break;
        const u32 parent = bones[j].iParent;
        if (parent >= n) break;
        j = parent;
    }
    while (depth > 0) {
        const u16 k = chain[--depth];
        const CharBone_t& b = bones[k];
        Vec3_t pos;
        // The offsets are floats kept as raw 32-bit words; a cast would convert the integer's
        // value instead of reinterpreting its bits.
        const u32 bits[3] = {b.Pos[0], b.Pos[1], b.Pos[2]};
        __builtin_memcpy(&pos.vx, &bits[0], 4);
        __builtin_memcpy(&pos.vy, &bits[1], 4);
        __builtin_memcpy(&pos.vz, &bits[2], 4);
        MatTranslate(&pos);
        const CharOrient3_t a = k < CAR_SKELETON_MAX_JOINTS ? pMotion[k] : CharOrient3_t{0, 0, 0};
        // Widened to s32 before scaling, as the product would overflow 16 bits.
        MatRotZ(s32(a.vz) * 256);
        MatRotY(s32(a.vy) * 256);
        MatRotX(s32(a.vx) * 256);
    }
}

void CarEntity::UpdateCarLocalToDriverLocalTransform() {
    MatPush();
    MatLoad(&m_carModelToLocalTransform);
    // For a pure rotation the transpose is the inverse, so the joint chain ends up between the
    // model transform's inverse and the transform itself.
    MatTranspose();
    TMSkeleton_t* skel = mCar ? CarObjGetSkeletonModel(mCar) : nullptr;
    const u16 j = m_carSkeletonJointIds[NODE_DRIVERPOS];
    if (skel && j < u32(skel->NumBones)) GetTransformFromJointId(skel, m_carAnimationData, j);
    // The result has to be read off the top before the pop discards it.
    m_carLocalToDriverLocalTransform = EntityMul(EntityMatTop(), m_carModelToLocalTransform);
    MatPop();
}

void CarEntity::UpdateDriverPosAndOrient() {
    if (!m_pDriver) return;
    // Done before the comparison so that the cache is always keyed on the masked orientation.
    EntityMaskOrient(&mOrient);
    DriverSeatCache& c = mDriverSeat;
    const f32 pos[3] = {mPosition.vx, mPosition.vy, mPosition.vz};
    // Bitwise: the same bits in give the same seat out.
    if (!c.valid || std::memcmp(c.pos, pos, sizeof pos) != 0 ||
        std::memcmp(&c.orient, &mOrient, sizeof mOrient) != 0 ||
        std::memcmp(&c.carLocalToDriver, &m_carLocalToDriverLocalTransform, sizeof(Mat_t)) != 0) {
        const Mat_t w = EntityMul(EntityFrame(mPosition, mOrient), m_carLocalToDriverLocalTransform);
        // The translation sits in the fourth column, at elements 3, 7 and 11.
        c.driverPos = {w.m[3], w.m[7], w.m[11], 1.0f};
        MatGetRotFromMatrixZYX(&c.driverOrient, &w);
        std::memcpy(c.pos, pos, sizeof pos);
        c.orient = mOrient;
        c.carLocalToDriver = m_carLocalToDriverLocalTransform;
        c.valid = true;
    }
    // Local copies are passed, so the setters get no pointer into the cache. They run on a cache
    // hit too.
    const Vec4_t p = c.driverPos;
    const Orient3_t o = c.driverOrient;
    m_pDriver->SetPos(&p);
    m_pDriver->SetOrient(&o);
}

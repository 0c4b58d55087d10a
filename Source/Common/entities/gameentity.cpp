// The game entity base (see gameentity.h): parts, pose, passes, death.
#include "gameentity.h"

#include "LLAssert.h"
#include "Mem.h"
#include "TMModel.h"
#include "anim/curveanim.h"
#include "entityutil.h"
#include "eventqueue/eventqueue.h"
#include "physics/PhysRep.h"
#include "render/particles.h"
#include "sound/nsndfx.h"
#include "track/ptrack.h"

namespace {

// Supplies the behaviour that race objects share: pose, owned parts, per-tick passes, drawing and
// a death flag. The pose lives in mPosition and mOrient and is mirrored to the physics body by the
// setters; in the physics pass it flows the other way, from body to entity. Curve animation
// computes a pose within the starting frame and sends it through those same setters, so
// SetInitialPosAndOrient has to come before it, and before Reset, which returns there.
// Construction takes an id from the manager but does not list the entity, while destruction
// removes it from the manager's map and obstacle list.
constexpr f32 kMetresToFeet = 3.2808399f;
// Added to an entity's sound index to get the effect number: index 2 plays effect 33.
constexpr s32 kObjectSoundBase = 31;

} // namespace

void* GameEntity::operator new(size_t size) noexcept {
    return MemHAllocMem(MEM_HEAP_HI, u32(size), MEM_FLAG_ALIGN16, 0);
}
void GameEntity::operator delete(void* p) noexcept {
    MemFree(p);
}

// Parts empty, pose at the origin; the id comes from the manager, which
// must exist (without one the entity is never listed and takes no id).
GameEntity::GameEntity()
    : isActive(false), m_pRenderObj(nullptr), mPhysRep(nullptr), m_pAnim{nullptr, nullptr},
      m_pTextureXforms(nullptr), m_soundEffectIndex(-1), mPosition{0, 0, 0, 1},
      mInitialPosition{0, 0, 0, 1}, mScale{1, 1, 1}, mOrient{0, 0, 0}, mInitialOrient{0, 0, 0},
      mIsPermanent(1), mFlags(0), mID(GAME_ENTITY_NO_ID), m_bEnableAnimation(1), m_bIsInDeathState(0),
      m_soundEffectActive(false) {
    MatMakeUnitMatrix(&m_initialMat);
    MatMakeUnitMatrix(&mParticleMat);
    GameEntityManager* m = GameEntityManager::sInstance;
    LL_ASSERT(m != nullptr);
    if (!m) return;
    // Lifts a counter that has fallen behind the number of listed entities: with the counter at 2
    // and 5 entries it becomes 6, this entity takes 6 and the next one 7.
    if (m->mUniqueID < m->mEntityMap.size()) m->mUniqueID = u32(m->mEntityMap.size()) + 1;
    mID = m->mUniqueID++;
}

GameEntity::~GameEntity() {
    // Effects started on the entity may run on after it (an ended emission
    // lets its particles die out): they keep its last pose, not its memory.
    ParticlesOwnerGone(&mParticleMat);
    // Done while the object is still whole, so that the event queue keeps no pointer to freed
    // memory.
    EQForgetEntity(this);
    if (GameEntityManager* m = GameEntityManager::sInstance) {
        const auto it = m->mEntityMap.find(mID);
        // The pointer is compared as well as the id, so an entity that was never listed cannot
        // remove another one registered under the same number.
        if (it != m->mEntityMap.end() && it->second == this) m->mEntityMap.erase(it);
        if (GameEntityIsObstacle(this)) m->mObstacles.RemoveAll(this);
    }
    // The body and the animation instances are owned and go with the entity. The render object is
    // not touched, as it belongs to someone else.
    delete mPhysRep;
    mPhysRep = nullptr;
    for (StaticObjCurveAnimationInstance*& a : m_pAnim) {
        delete a;
        a = nullptr;
    }
}

u32 GameEntity::GetType() {
    return EntityCode("GAME");
}
void* GameEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("GAME") ? this : nullptr;
}

bool GameEntity::IsActive() {
    return isActive;
}
void GameEntity::SetActive(bool active) {
    isActive = active;
    // Visibility follows activity only at this moment; a render object attached later keeps its
    // own setting until the next call.
    if (m_pRenderObj) m_pRenderObj->SetVisible(active);
}

Vec4_t GameEntity::GetPos() {
    return mPosition;
}
Orient3_t GameEntity::GetOrient() {
    return mOrient;
}
void GameEntity::SetPos(const Vec4_t* pos) {
    mPosition = *pos;
    if (mPhysRep) mPhysRep->SetPos(pos);
}
void GameEntity::SetOrient(const Orient3_t* orient) {
    mOrient = *orient;
    if (mPhysRep) mPhysRep->SetOrient(orient);
}
void GameEntity::SetVelocity(const Vec4_t* vel) {
    // The entity keeps no velocity of its own, so without a body the value is lost.
    if (mPhysRep) mPhysRep->SetLinearVel(vel);
}
void GameEntity::SetScale(const Vec3_t* scale) {
    mScale = *scale;
}
Vec3_t GameEntity::GetScale() {
    return mScale;
}

// The starting pose, and the frame curve animation acts in.
void GameEntity::SetInitialPosAndOrient(const Vec4_t* pos, const Orient3_t* orient) {
    // This moves nothing: the current pose stays until Reset or the curve animation applies the
    // new frame. Only the scale changes at once.
    mInitialPosition = *pos;
    mInitialOrient = *orient;
    mScale = Vec3_t{1, 1, 1};
    // Brings the angles into one turn, 0 to 0xFFFFFF; an angle of -1 becomes 16777215, the same
    // direction.
    EntityMaskOrient(&mInitialOrient);
    m_initialMat = EntityFrame(mInitialPosition, mInitialOrient);
}

// ---------------------------------------------------------------- passes

void GameEntity::Process(u32 ticks, ProcessType type) {
    if (!IsActive()) return;
    if (type == PROCESS_PHYSICS) {
        // The body's pose is copied straight into the members, since the setters would send it
        // back to the body. Entities that answer to the car code are left out.
        if (mPhysRep && !GetVoidInterfaceFromType(EntityCode("GCAR"))) {
            mOrient = mPhysRep->GetOrient();
            mPosition = mPhysRep->GetPos();
        }
    } else if (type == PROCESS_CURVEANIMATION) {
        // Slot 0 gates the whole step, so an animation in slot 1 alone is not evaluated.
        if (m_pAnim[0] && m_bEnableAnimation) ProcessCurveAnimation(ticks);
    }
}

namespace {

// The texture offsets of the instance's animation, when its index names an
// entry of the list.
void ApplyTexOffsets(StaticObjCurveAnimationInstance* inst, TMTexXFormList_t* xforms) {
    const StaticObjCurveAnimation* anim = inst->GetAnimation();
    if (!xforms || !anim || !anim->HasUVAnimation()) return;
    const s32 i = anim->m_TexIndex;
    // The index comes from animation data and the list from elsewhere, so it is checked at both
    // ends before it is used to write.
    if (i == -1 || i < 0 || u32(i) >= u32(xforms->nTextureXformsDefs)) return;
    TMTextureXformsDef_t& def = xforms->pTextureXformsDefs[i];
    def.Offset[0] = inst->Eval(AnimChannel::UOFFSET, 0.0f);
    def.Offset[1] = inst->Eval(AnimChannel::VOFFSET, 0.0f);
}

} // namespace

// The curve animation moves the entity within its starting frame; its
// sound channel starts the object sound once until that sound finishes.
void GameEntity::ProcessCurveAnimation(u32 ticks) {
    StaticObjCurveAnimationInstance* inst = m_pAnim[0];
    const StaticObjCurveAnimation* anim = inst->GetAnimation();
    ApplyTexOffsets(inst, m_pTextureXforms);
    if (anim && (anim->HasTranslationAnimation() || anim->HasRotationAnimation())) {
        // The curves hold metres and the world uses feet: a value of 2 moves the entity about 6.56
        // units.
        const Vec3_t t = {kMetresToFeet * inst->Eval(AnimChannel::TRANS_X, 0.0f),
                          kMetresToFeet * inst->Eval(AnimChannel::TRANS_Y, 0.0f),
                          kMetresToFeet * inst->Eval(AnimChannel::TRANS_Z, 0.0f)};
        const s32 rx = EntityDegreesToAngle(inst->Eval(AnimChannel::ROT_X, 0.0f));
        const s32 ry = EntityDegreesToAngle(inst->Eval(AnimChannel::ROT_Y, 0.0f));
        const s32 rz = EntityDegreesToAngle(inst->Eval(AnimChannel::ROT_Z, 0.0f));
        MatPushUnit();
        MatTranslate(&t);
        MatRotZYX(rz, ry, rx);
        const Mat_t a = EntityMatTop();
        MatPop();
        // The animated matrix is the right operand, so its movement is relative to the starting
        // frame: an entity that starts out turned moves along its turned axes. Position is read
        // back from elements 3, 7 and 11.
        const Mat_t world = EntityMul(m_initialMat, a);
        const Vec4_t pos = {world.m[3], world.m[7], world.m[11], 1.0f};
        Orient3_t orient;
        MatGetRotFromMatrixZYX(&orient, &world);
        // A pass of no ticks gives no velocity rather than a division by 0.
        const f32 inv = ticks ? 1.0f / f32(ticks) : 0.0f;
        // Velocity is the distance since the last pose over the ticks, so 3 units in 2 ticks gives
        // 1.5. It must be worked out before SetPos overwrites mPosition.
        const Vec4_t vel = {(pos.vx - mPosition.vx) * inv, (pos.vy - mPosition.vy) * inv,
                            (pos.vz - mPosition.vz) * inv, 0.0f};
        SetPos(&pos);
        SetOrient(&orient);
        // Gives the body the speed of the animated motion, which setting its position alone would
        // not do.
        SetVelocity(&vel);
    }
    if (anim && anim->HasScalingAnimation()) {
        const Vec3_t s = {inst->Eval(AnimChannel::SCALE_X, 1.0f), inst->Eval(AnimChannel::SCALE_Y, 1.0f),
                          inst->Eval(AnimChannel::SCALE_Z, 1.0f)};
        SetScale(&s);
    }
    if (m_soundEffectIndex != -1 && anim && anim->HasSoundAnimation()) {
        const f32 v = inst->Eval(AnimChannel::SOUND, 0.0f);
        // The flag keeps one sound at a time. If the channel is still above zero when the sound
        // finishes, the next pass starts it again.
        if (!m_soundEffectActive && v > 1e-7f) {
            const Vec4_t p = GetPos();
            const Vec3_t at = {p.vx, p.vy, p.vz};
            const s32 h =
                NSndFXPlayPositionalOneShot(NSndFXSoundE(kObjectSoundBase + m_soundEffectIndex), &at);
            // A sound that could not start leaves the flag clear, so the next pass tries again
            // instead of waiting for a callback that would not come.
            if (h != -1) {
                m_soundEffectActive = true;
                NSndFXRegisterOnFinishCallback(h, OnFinishSoundEffectCallback,
                                               reinterpret_cast<void*>(uptr(mID)));
            }
        }
    }
    // Slot 1 contributes texture offsets only. It runs after slot 0, so it wins where both name
    // the same definition.
    if (m_pAnim[1] && m_pTextureXforms) ApplyTexOffsets(m_pAnim[1], m_pTextureXforms);
}

void GameEntity::OnFinishSoundEffectCallback(void* userData) {
    GameEntityManager* m = GameEntityManager::sInstance;
    GameEntity* e = m ? m->Find(u32(reinterpret_cast<uptr>(userData))) : nullptr;
    if (e) e->m_soundEffectActive = false;
}

void GameEntity::ProcessPerViewport(u32, u32 vpt) {
    if (!m_pRenderObj) return;
    m_pRenderObj->ClipUpdate(vpt);
    m_pRenderObj->PreprocessPerViewport(vpt);
}

void GameEntity::Render(u32, u32 vpt) {
    if (!m_pRenderObj) return;
    // Masks the stored angles themselves, so they stay within one turn however far they have been
    // wound.
    EntityMaskOrient(&mOrient);
    MatPushUnit();
    const Vec3_t t = {mPosition.vx, mPosition.vy, mPosition.vz};
    MatTranslate(&t);
    MatRotZYX(mOrient.vz, mOrient.vy, mOrient.vx);
    MatScaleRow(mScale.vx, mScale.vy, mScale.vz);
    const Mat_t m = EntityMatTop();
    MatPop();
    m_renderObjectTransform.SetModelToWorldTransform(&m);
    m_pRenderObj->SetTransform(m_renderObjectTransform);
    m_pRenderObj->Render(vpt);
}

// Back to the starting pose and active, the physics and animations with it.
void GameEntity::Reset() {
    // The setters carry the starting pose to the body as well, ahead of the body's own Reset
    // below.
    SetPos(&mInitialPosition);
    SetOrient(&mInitialOrient);
    mScale = Vec3_t{1, 1, 1};
    EntityMaskOrient(&mInitialOrient);
    const Mat_t m = EntityFrame(mInitialPosition, mInitialOrient);
    if (m_pRenderObj) {
        m_renderObjectTransform.SetModelToWorldTransform(&m);
        m_pRenderObj->SetTransform(m_renderObjectTransform);
    }
    if (mPhysRep) mPhysRep->Reset();
    for (StaticObjCurveAnimationInstance* a : m_pAnim)
        if (a) a->Reset();
    // Undoes the deactivation in HandleCollision and makes the render object visible again.
    SetActive(true);
}

// ---------------------------------------------------------------- parts

void GameEntity::SetRenderObj(IRenderObject* obj) {
    m_pRenderObj = obj;
}
IRenderObject* GameEntity::GetRenderObj() {
    return m_pRenderObj;
}
PhysRep* GameEntity::GetPhysRep() {
    return mPhysRep;
}
void GameEntity::SetPhysRep(PhysRep* rep) {
    mPhysRep = rep;
    if (rep) {
        // The body is reset before it is bound to the entity.
        rep->Reset();
        rep->Bind(this);
    }
}
void GameEntity::SetCurveAnimation(const StaticObjCurveAnimation* anim, u32 index) {
    if (index > 1) return;
    // The slot owns its instance, so the old one is deleted before it is replaced. A null
    // animation just empties the slot; the shared animation itself is not owned.
    delete m_pAnim[index];
    m_pAnim[index] = anim ? anim->NewInstance() : nullptr;
}
StaticObjCurveAnimationInstance* GameEntity::GetCurveAnimation(u32 index) {
    return index < 2 ? m_pAnim[index] : nullptr;
}
void GameEntity::SetTextureXforms(TMTexXFormList_t* xforms) {
    m_pTextureXforms = xforms;
}
TMTexXFormList_t* GameEntity::GetTextureXforms() {
    return m_pTextureXforms;
}
void GameEntity::SetSoundEffectIndex(s32 index) {
    m_soundEffectIndex = index;
}
ParticleSysObjT* GameEntity::GetParticleSystem() {
    return nullptr;
}
ParticleSysObjT* GameEntity::GetParticleSystemById(s32) {
    return nullptr;
}
void GameEntity::SetParticleSystem(ParticleSysObjT*) {}
void GameEntity::SetParticleSystemById(s32, ParticleSysObjT*) {}

// ---------------------------------------------------------------- death

u8 GameEntity::IsDead() {
    return m_bIsInDeathState;
}
void GameEntity::EnterDeathState() {
    // Only the flag changes here; the entity stays active and is still processed and drawn.
    m_bIsInDeathState = 1;
}
void GameEntity::DoDeathBehavior() {}
void GameEntity::LeaveDeathState() {
    m_bIsInDeathState = 0;
}

// A death surface takes the entity out of the race until its reset.
u8 GameEntity::HandleCollision(GameEntity*, s32 iOtherTag, float, Vec3_t) {
    if (SurfaceTypeIsDeath(SurfaceTypeFromSurfaceId(iOtherTag))) {
        // Also hides the render object and stops Process, though the death flag is left alone.
        SetActive(false);
        return 1;
    }
    return 0;
}

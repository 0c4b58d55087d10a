// The track's hazards (see gameentity.h): boulders, cones, crowds, the
// helicopter and tanks.
#include <cmath>

#include "cars/car.h"
#include "cars/physobj.h"
#include "entityutil.h"
#include "gameentity.h"
#include "physics/PhysRep.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "track/ptrack.h"

namespace {

constexpr f32 kContactDistance = 0.02f;
constexpr f32 kConeHitGap = 0.1f; // seconds in which a second hit on a cone does not count

CarEntity* AsCar(GameEntity* e) {
    return e ? static_cast<CarEntity*>(e->GetVoidInterfaceFromType(EntityCode("GCAR"))) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- boulder

u32 BoulderEntity::GetType() {
    return EntityCode("BLDR");
}
void* BoulderEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("BLDR") || type == EntityCode("GAME") ? this : nullptr;
}
// The boulder passes through every entity, spinning out the cars it touches.
u8 BoulderEntity::HandleCollision(GameEntity* otherEnt, s32, float distance, Vec3_t) {
    if (!otherEnt) return 0;
    CarEntity* car = AsCar(otherEnt);
    if (distance < kContactDistance && car && GetPhysRep()) car->BoulderCollisionResponse();
    return 1;
}

// ---------------------------------------------------------------- cone

ConeEntity::ConeEntity() : fConeHitTimer(EntityNowSeconds()) {}
u32 ConeEntity::GetType() {
    return EntityCode("CONE");
}
void* ConeEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("CONE") || type == EntityCode("GAME") ? this : nullptr;
}
// A car knocks the cone up and away; hits closer than 0.1 s count once.
u8 ConeEntity::HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t) {
    if (SurfaceTypeIsDeath(SurfaceTypeFromSurfaceId(u32(iOtherTag)))) {
        SetActive(false);
        return 1;
    }
    CarEntity* car = AsCar(otherEnt);
    PhysRep* rep = GetPhysRep();
    if (!otherEnt || !(distance < kContactDistance) || !car || !rep) return 0;
    const Vec4_t vel = rep->GetLinearVel();
    const Vec4_t pos = rep->GetPos();
    Vec3_t d = {0.0f, 0.0f, 0.0f};
    if (car->mCar && car->mCar->pPhysObj) {
        const Vec4_t& c = car->mCar->pPhysObj->ObjPositionCopy;
        d = Vec3_t{pos.vx - c.vx, pos.vy - c.vy, pos.vz - c.vz};
        const f32 len = std::sqrt(d.vx * d.vx + d.vy * d.vy + d.vz * d.vz);
        // Touching centres give no direction: the cone is only lifted.
        if (len > 0.0f && std::isfinite(len))
            d = Vec3_t{d.vx / len, d.vy / len, d.vz / len};
        else
            d = Vec3_t{0.0f, 0.0f, 0.0f};
    }
    const Vec4_t pushed = {vel.vx + 0.3f * d.vx, vel.vy + 0.3f * d.vy, vel.vz + 0.3f * d.vz + 0.4f, vel.vw};
    rep->SetLinearVel(&pushed);
    const f32 now = EntityNowSeconds();
    if (now > fConeHitTimer) {
        if (car->mCar && car->mCar->pInfo) car->mCar->pInfo->iNumConesHit++;
        fConeHitTimer = now + kConeHitGap;
    }
    return 1;
}

// ---------------------------------------------------------------- crowd

CrowdEntity::CrowdEntity() : mSoundID(-1) {}
CrowdEntity::~CrowdEntity() {
    if (mSoundID != -1) NSndFXLoopStop(mSoundID);
    mSoundID = -1;
}
u32 CrowdEntity::GetType() {
    return EntityCode("CRWD");
}
void* CrowdEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("CRWD") || type == EntityCode("GAME") ? this : nullptr;
}
// The crowd's loop runs while it is active; a loop that stops by itself
// starts again on the next behaviour pass.
void CrowdEntity::Process(u32, ProcessType type) {
    if (!IsActive() || type != PROCESS_BEHAVIOR || mSoundID != -1) return;
    const Vec4_t p = GetPos();
    const Vec3_t at = {p.vx, p.vy, p.vz};
    mSoundID = NSndFXPositionalLoopStart(NSndFXSoundE(0), &at);
    if (mSoundID != -1)
        NSndFXRegisterOnFinishCallback(mSoundID, OnSoundStoppedCallback, reinterpret_cast<void*>(uptr(mID)));
}
void CrowdEntity::OnSoundStoppedCallback(void* userData) {
    GameEntityManager* m = GameEntityManager::sInstance;
    GameEntity* e = m ? m->Find(u32(reinterpret_cast<uptr>(userData))) : nullptr;
    auto* crowd = e ? static_cast<CrowdEntity*>(e->GetVoidInterfaceFromType(EntityCode("CRWD"))) : nullptr;
    if (crowd) crowd->mSoundID = -1;
}
void CrowdEntity::Reset() {
    GameEntity::Reset();
    if (mSoundID != -1) NSndFXLoopStop(mSoundID);
    mSoundID = -1;
}

// ---------------------------------------------------------------- helicopter

HelicopterEntity::HelicopterEntity() {
    NSndGameInitCopter(this);
}
HelicopterEntity::~HelicopterEntity() {
    NSndGameShutdownCopter();
}
u32 HelicopterEntity::GetType() {
    return EntityCode("HPTR");
}
void* HelicopterEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("HPTR") || type == EntityCode("GAME") ? this : nullptr;
}

// ---------------------------------------------------------------- tank

u32 TankEntity::GetType() {
    return EntityCode("TANK");
}
void* TankEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("TANK") || type == EntityCode("GAME") ? this : nullptr;
}
// The tank does not collide with the track; cars meet it in the solver.
u8 TankEntity::HandleCollision(GameEntity* otherEnt, s32, float, Vec3_t) {
    return otherEnt ? 0 : 1;
}

// The physics tests' recording entity (see entitydoubles.h).
#include "entitydoubles.h"

#include "physics/PhysRep.h"
#include "render/particles.h"
#include "sound/nsndfx.h"

std::vector<EntityCollisionCall>& EntityCollisions() {
    static std::vector<EntityCollisionCall> calls;
    return calls;
}

void EntityDoublesSetCollisionAnswer(GameEntity* entity, u8 answer) {
    static_cast<TestCar*>(entity)->answer = answer;
}

void EntityDoublesReset() {
    EntityCollisions().clear();
    GameEntityManager::DestroyInstance();
    GameEntityManager::CreateInstance();
}

u8 TestCar::HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) {
    EntityCollisions().push_back({this, otherEnt, iOtherTag, distance, collisionPoint});
    return answer;
}

void TestCar::Process(u32, ProcessType type) {
    PhysRep* r = GetPhysRep();
    if (type != PROCESS_PHYSICS || !r) return;
    r->Activate();
    readBack.orient = r->GetOrientCar();
    readBack.pos = r->GetPos();
    readBack.vel = r->GetLinearVel();
    readBack.steps += 1;
}

EntityReadBack& EntityReadBackOf(TestCar* car) {
    return car->readBack;
}

// The object sound of the base entity's curve animation, which these tests
// never play.
s32 NSndFXPlayPositionalOneShot(NSndFXSoundE, const Vec3_t*) {
    return -1;
}
void NSndFXRegisterOnFinishCallback(s32, NSndFXFinishCallback, void*) {}

// The particle manager, which these tests never start.
void ParticlesOwnerGone(const Mat_t*) {}

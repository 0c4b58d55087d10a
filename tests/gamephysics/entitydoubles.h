// The physics tests' entity: a real game entity that records the contacts
// handed to it (answering what the test sets) and, like the car entity,
// reads its representation back in the physics pass.
#pragma once

#include <vector>

#include "Maths.h"
#include "entities/gameentity.h"

struct EntityCollisionCall {
    GameEntity* self;
    GameEntity* other;
    s32 tag;
    float distance;
    Vec3_t point;
};
std::vector<EntityCollisionCall>& EntityCollisions();
// The entity's answer to HandleCollision from now on (0 until set).
void EntityDoublesSetCollisionAnswer(GameEntity* entity, u8 answer);
// Clears the record, and starts a fresh entity manager.
void EntityDoublesReset();

// What the physics passes read back from the representation.
struct EntityReadBack {
    u32 steps;
    Orient3_t orient;
    Vec4_t pos;
    Vec4_t vel;
};

class TestCar : public GameEntity {
  public:
    PhysRep* GetPhysRep() override { return rep; }
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;
    void Process(u32 ticks, ProcessType type) override;
    PhysRep* rep = nullptr;
    u8 answer = 0;
    EntityReadBack readBack = {};
};

EntityReadBack& EntityReadBackOf(TestCar* car);

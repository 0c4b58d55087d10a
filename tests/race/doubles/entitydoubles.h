// The game entities' base behaviour as the physics sees it: collisions
// recorded with a settable answer per entity, and the car entity's physics
// step reading its representation back. No log: the physics tests link it
// alone.
#pragma once

#include <map>
#include <utility>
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
// Whether HandleCollision records its calls (on until Reset; a long run that
// reads no record turns it off).
void EntityDoublesKeepCollisions(bool keep);
// The entity's answer to HandleCollision from now on (0 until set).
void EntityDoublesSetCollisionAnswer(const GameEntity* entity, u8 answer);
// Clears the record and every answer and read-back.
void EntityDoublesReset();
// The death rule of the car entity's behaviour step and the death state it
// keeps, where the race doubles' entities are linked.
u8 EntityDoublesIsDead(const GameEntity* entity);
void EntityDoublesCarBehaviour(CarEntity* car);
// The car entity's rule for a contact with another car (it is not the
// whole entity): a contact begins once, and lasts until 50 ms pass without
// a touch; its first tick bumps or nudges the other car, or starts a grind,
// by the relation of the two in traffic. The behaviour step clears the
// tick's touches and the physics step ends stale contacts.
void EntityDoublesCarContact(CarEntity* car, CarEntity* other, float distance, Vec3_t point);
void EntityDoublesCarContactsEnd(CarEntity* car);
// The entity manager's list in id order, and its reset (list and deaths).
std::vector<GameEntity*>& EntityDoublesList();
void EntityDoublesResetList();
// A car entity's event; the race tests' log records it where their entity
// double is linked, otherwise it goes nowhere.
void EntityDoublesCarEvent(CarEntity* car, CarEntity::CarEntityEvent event);
// An attack on a car entity, recorded the same way.
void EntityDoublesAttack(CarEntity* car, Car_t* attacker);

// What the car entity's physics steps read back from its representation.
struct EntityReadBack {
    u32 steps;
    Orient3_t orient;
    Vec4_t pos;
    Vec4_t vel;
};
EntityReadBack& EntityReadBackOf(const GameEntity* entity);
// Hands a car's last read-back to its physics object (pose, velocity and
// momentum), as the real car entity's physics step does.
void EntityDoublesHandBackToCar(Car_t* car);
// Called at the end of each car entity's physics step, after the read-back,
// where a harness hands the body back to the car as the real entity does.
extern void (*g_EntityDoublesCarPhysicsStep)(CarEntity* car);
// The entities' particle-system slots: id -1 is the single slot.
std::map<std::pair<const GameEntity*, s32>, ParticleSysObjT*>& EntityParticleSlots();

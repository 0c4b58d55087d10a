// Recording stand-ins for the objects race code is handed: entities, their
// render objects and physics representations, and the singletons of the
// later race Parts, with helpers to set them up.
#pragma once

#include "entities/gameentity.h"
#include "physics/PhysRep.h"
#include "racedoubles.h"

#include <string>

struct Car_t;

// An entity or render object known to the log by name.
struct RecNamed {
    std::string name;
};
std::string NameOf(const void* object);

class RecRenderObj : public RenderObj, public RecNamed {
  public:
    explicit RecRenderObj(std::string n) { name = std::move(n); }
    ~RecRenderObj() override;
};

class RecPhysRep : public PhysRep {
  public:
    explicit RecPhysRep(s32 i) : id(i) {}
    void SetIsSupported(u8 supported) override;
    u8 HandleCollision(PhysRep*, s32, float, Vec3_t) override { return 0; }
    s32 id;
};

class RecDriverEntity : public DriverEntity, public RecNamed {
  public:
    explicit RecDriverEntity(std::string n, RenderObj* render = nullptr) : m_pRender(render) {
        name = std::move(n);
    }
    ~RecDriverEntity() override;
    RenderObj* GetRenderObj() override { return m_pRender; }
    RenderObj* m_pRender;
};

class RecCarEntity : public CarEntity, public RecNamed {
  public:
    explicit RecCarEntity(std::string n, PhysRep* rep = nullptr) : m_pRep(rep) { name = std::move(n); }
    ~RecCarEntity() override;
    PhysRep* GetPhysRep() override { return m_pRep; }
    void SetDriverEntity(DriverEntity* driver) override;
    DriverEntity* GetDriverEntity() override { return m_pDriver; }
    PhysRep* m_pRep;
};

// Physics flow module started or not.
void RaceDoublesSetPhysicsStarted(bool started);
// Flow: the race group started at a stage, or stopped (stage -1); a group
// started or stopped; the count of queued transitions.
void RaceDoublesSetGroup(s32 group, bool started, s32 stage = -1);
void RaceDoublesSetQueuedTransitions(s32 n);
// The real event manager (created once): current type set without checks;
// the event rules not built yet answer from RD().
void RaceDoublesSetEventType(s32 type);
void RaceDoublesNoEventManager();
void RaceDoublesResetEvents();
// The real team manager: n cars, all neutral; a and b allies.
void RaceDoublesResetTeams(s32 n);
void RaceDoublesMakeAllies(s32 a, s32 b);

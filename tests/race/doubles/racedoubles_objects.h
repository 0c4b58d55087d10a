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

class RecRenderObj : public IRenderObject, public RecNamed {
  public:
    explicit RecRenderObj(std::string n) { name = std::move(n); }
    ~RecRenderObj() override;
    void SetTransform(IRenderObjectTransform& t) override;
    void Render(u32 vpt) const override;
    void SetVisible(bool visible) override;
    u32 ClipUpdate(u32 vpt) override;
    void PreprocessPerViewport(u32 vpt) override;
    void SetClipStateForViewport(u32, u32) override {}
    TMClipBBox_t* GetBoundingBox() const override { return nullptr; }
    TMClipBSphere_t* GetBoundingSphere() const override { return nullptr; }
    Mat_t* GetModelToWorldTransform() const override { return transform; }
    Mat_t* transform = nullptr;
    bool visible = false;
};

class RecPhysRep : public PhysRep {
  public:
    explicit RecPhysRep(s32 i) : id(i) {}
    void SetIsSupported(u8 supported) override;
    u8 HandleCollision(PhysRep*, s32, float, Vec3_t) override { return 0; }
    s32 id;
};

// The real driver entity without a skeleton, known by name, with a render
// object set up front.
class RecDriverEntity : public DriverEntity, public RecNamed {
  public:
    explicit RecDriverEntity(std::string n, IRenderObject* render = nullptr) {
        name = std::move(n);
        m_pRenderObj = render;
    }
    ~RecDriverEntity() override;
};

// The real car entity, known by name, with a settable representation; its
// driver hand-over, events and attacks are logged instead of run.
class RecCarEntity : public CarEntity, public RecNamed {
  public:
    explicit RecCarEntity(std::string n, PhysRep* rep = nullptr) : m_pRep(rep) { name = std::move(n); }
    ~RecCarEntity() override;
    PhysRep* GetPhysRep() override { return m_pRep; }
    void SetDriverEntity(DriverEntity* driver) override;
    void TriggerEvent(CarEntityEvent event) override;
    void AttackResponse(Car_t* attacker) override;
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

// Render objects of the race renderer: the driver figures' factory, the car
// models' skeletons and lights, the scene light; and the recording objects
// race tests hand to entities.
#include "racedoubles_objects.h"

#include "cars/car.h"
#include "llobjects/renderobjectfactory.h"

#include <map>
#include <new>
#include <vector>

#include "Resource.h"
#include "TMModel.h"
#include "anim/curveanim.h"
#include "render/carobj.h"
#include "render/light.h"
#include "render/renderskinneddriver.h"

// The pointer must hold the address of an object's GameEntity part, because the static_cast takes
// it back as that without a check. The dynamic_cast then looks for the RecNamed side: an entity
// without one gives "?", and a null pointer gives "null".
std::string NameOf(const void* object) {
    if (!object) return "null";
    const RecNamed* named = dynamic_cast<const RecNamed*>(static_cast<const GameEntity*>(object));
    return named ? named->name : "?";
}

RecRenderObj::~RecRenderObj() {
    RaceLog("~RenderObj(" + name + ")");
}
void RecRenderObj::SetVisible(bool visible) {
    RaceLog("SetVisible(" + name + ", " + std::to_string(visible) + ")");
    this->visible = visible;
}
void RecRenderObj::Render(u32 vpt) const {
    RaceLog("Render(" + name + ", " + std::to_string(vpt) + ")");
}
// Answers 2 for every viewport; no clipping is worked out.
u32 RecRenderObj::ClipUpdate(u32 vpt) {
    RaceLog("ClipUpdate(" + name + ", " + std::to_string(vpt) + ")");
    return 2;
}
void RecRenderObj::PreprocessPerViewport(u32 vpt) {
    RaceLog("PreprocessPerViewport(" + name + ", " + std::to_string(vpt) + ")");
}
// Leaves no log line; the model-to-world transform is stored instead, where a test can read it.
void RecRenderObj::SetTransform(IRenderObjectTransform& t) {
    transform = t.GetModelToWorldTransform();
}

RecDriverEntity::~RecDriverEntity() {
    RaceLog("~DriverEntity(" + name + ")");
}
RecCarEntity::~RecCarEntity() {
    RaceLog("~CarEntity(" + name + ")");
}
void RecCarEntity::SetDriverEntity(DriverEntity* driver) {
    RaceLog("SetDriverEntity(" + name + ", " + (driver ? NameOf(driver) : std::string("null")) + ")");
    m_pDriver = driver;
}
void RecCarEntity::TriggerEvent(CarEntityEvent event) {
    RaceLog("TriggerEvent(" + name + ", " + std::to_string(event.mType) + ", " +
            std::to_string(event.mDirection) + ")");
}
void RecCarEntity::AttackResponse(Car_t* attacker) {
    RaceLog("AttackResponse(" + name + ", " + std::to_string(CarArg(attacker)) + ")");
}

RenderSkinnedDriverFactory::RenderSkinnedDriverFactory() {}
RenderSkinnedDriverFactory::~RenderSkinnedDriverFactory() {}
// The allocator is ignored and the figure comes from plain new. Its name carries the car's number,
// so when CarArg gives 3 the later log lines speak of "figure3".
IRenderObject* RenderSkinnedDriverFactory::CreateDriverRenderObject(Zo::Allocator::ICoreAllocator*,
                                                                    Car_t* const car) {
    RaceLog(RaceCall("CreateDriverRenderObject", {CarArg(car)}));
    return new RecRenderObj("figure" + std::to_string(CarArg(car)));
}
void LightBind(f32) {
    RaceLog("LightBind()");
}

// The race renderer's object factory: the model of the resource loaded and
// relocated as the model module does, its first two "Anim" blocks made into
// the real curve animations, a recording object per instance.
namespace {
// Model bytes of each factory that loaded one. The u64 elements keep the block aligned to 8 bytes
// for the header that is read through it.
std::map<const RenderObjectFactory*, std::vector<u64>> s_factoryModels;
}

// Each early return leaves both animations null and no block in the map. The factory still works
// then, as NewInstance needs only the index.
RenderObjectFactory::RenderObjectFactory(void* resourceFile, u32 index)
    : mResourceFile(resourceFile), mResourceIndex(index), mpaAnim{}, mpTextureTransforms(nullptr),
      mpaModel(nullptr) {
    RaceLog(RaceCall("RenderObjectFactory", {index}));
    if (!resourceFile || index >= ResGetNumResources(resourceFile)) return;
    const u32 size = ResGetSize(resourceFile, s32(index));
    if (size == 0) return;
    std::vector<u64>& block = s_factoryModels[this];
    // The size is rounded up to whole u64s and zero-filled: 20 bytes give (20 + 7) / 8 = 3
    // elements, 24 bytes, the last 4 staying zero.
    block.assign((size + 7) / 8, 0);
    auto* hdr = reinterpret_cast<TMHeader_t*>(block.data());
    // The copy reports success as 0, the relocation as true. When either fails, the half-made
    // block is dropped.
    if (ResCopyToBuffer(resourceFile, s32(index), block.data()) != 0 || !TMModelResRelocate(hdr, size)) {
        s_factoryModels.erase(this);
        return;
    }
    for (s32 k = 0; k < 2; k++)
        mpaAnim[k] = StaticObjCurveAnimation::Create(hdr, k, TMChunkId("Anim"));
}
RenderObjectFactory::~RenderObjectFactory() {
    RaceLog(RaceCall("~RenderObjectFactory", {mResourceIndex}));
    // The animations were made from the block, so they go before it does. Deleting a null entry
    // does nothing, which covers a factory that loaded no model.
    for (StaticObjCurveAnimation*& a : mpaAnim) {
        delete a;
        a = nullptr;
    }
    s_factoryModels.erase(this);
}
// Instances of one factory share a name: index 4 gives "obj4" each time.
IRenderObject* RenderObjectFactory::NewInstance() const {
    return new RecRenderObj("obj" + std::to_string(mResourceIndex));
}
// A failed allocation gives null instead of throwing; since the operator is noexcept, the new
// expression then skips the constructor.
void* RenderObjectFactory::operator new(size_t size) noexcept {
    return ::operator new(size, std::nothrow);
}
void RenderObjectFactory::operator delete(void* p) noexcept {
    ::operator delete(p);
}

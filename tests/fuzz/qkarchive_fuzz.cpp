// Physics archives: LoadObjectArray over archives of any shape, releasing
// everything it loads; an allocator that checks every block comes back.
#include <cstdlib>
#include <cstring>
#include <set>

#include "qk/collision/volume.h"
#include "zo/physics/objectarray.h"

namespace {

// Blocks enter live when handed out and leave it when freed, so whatever remains after the release
// was leaked.
class CheckingAllocator : public qk::IResourceAllocator {
  public:
    qk::Resource DoAllocate(const qk::ResourceDescriptor& d, const char*) override {
        qk::Resource r;
        for (u32 t = 0; t < qk::NUM_MEMORY_TYPES; ++t) {
            const qk::BaseResourceDescriptor& b = d.m_baseResourceDescriptors[t];
            if (!b.m_size) continue;
            // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes at 16
            // become 32. The sum is done in 64 bits so that a size near the 32-bit limit cannot
            // wrap to a small block.
            const u32 align = b.m_alignment < 16 ? 16 : b.m_alignment;
            void* p = std::aligned_alloc(align, (u64(b.m_size) + align - 1) / align * align);
            if (!p) continue;
            std::memset(p, 0xCD, b.m_size); // garbage, as a heap gives
            live.insert(p);
            r.m_baseResources[t] = p;
        }
        return r;
    }
    void DoFree(const qk::Resource& r) override {
        for (void* p : r.m_baseResources) {
            if (!p) continue;
            // Erase gives 0 for a block already freed or never handed out, and the abort comes
            // before free sees it.
            if (live.erase(p) != 1) std::abort();
            std::free(p);
        }
    }
    std::set<void*> live;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    // A static initialiser, so the table is set up once per process, before the first load.
    static const u32 once = qk::collision::Volume::InitializeVTable();
    (void)once;
    if (size > 1u << 20) return 0;
    CheckingAllocator alloc;
    Zo::Physics::ObjectPtr objects[Zo::Physics::kMaxPhysicsObjects];
    u32 count = 0;
    Zo::Physics::LoadError error;
    const bool ok = Zo::Physics::LoadObjectArray(data, u32(size), alloc, objects, count, &error);
    // A failed load must report no objects, since the release below runs with count either way.
    if (!ok && count != 0) std::abort();
    Zo::Physics::ReleaseObjectArray(objects, count, alloc);
    if (!alloc.live.empty()) std::abort();
    return 0;
}

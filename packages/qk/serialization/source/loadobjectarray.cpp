// The record loop over a physics archive and the release of an object list.
#include "qk/arena/bittable.h"
#include "qk/collision/aggregate.h"
#include "qk/collision/clusteredmesh.h"
#include "qk/collision/kdtree.h"
#include "qk/collision/volume.h"
#include "qk/physics/assembly.h"
#include "zo/physics/objectarray.h"

namespace Zo {
namespace Physics {

using Serialization::ObjectArchive;

namespace {

typedef bool (*Reader)(ObjectArchive&, ObjectPtr&, qk::IResourceAllocator&);

// The readers, in the order they are offered a record.
const Reader kReaders[] = {
    SerializeObject<qk::collision::Volume>,
    SerializeObject<qk::collision::SimpleMappedArray>,
    SerializeObject<qk::collision::KDTreeMappedArray>,
    SerializeObject<qk::collision::ClusteredMesh>,
    SerializeObject<qk::physics::AssemblyDefinition>,
    SerializeObject<qk::physics::Assembly>,
    SerializeObject<qk::BitTable>,
};

// A record header: ver, type, then the name (ver, size, characters) into a
// fresh buffer of size + 1 bytes. False at the clean end of the data.
bool ReadHeader(ObjectArchive& ar, qk::IResourceAllocator& allocator, char*& name, u32& type) {
    if (ar.Remaining() == 0) return false;
    ar.Ver();
    ar.Value(type);
    ar.Ver();
    u32 size = 0;
    ar.Value(size);
    if (!ar.Good()) return false;
    // The size is checked against the data before anything is allocated.
    if (size > ar.Remaining()) {
        ar.FailAt("record name longer than the data left", ar.Tell() - 4);
        return false;
    }
    allocator.Free(name);
    name = static_cast<char*>(allocator.Alloc(size + 1, "archive name", 0));
    if (!name) {
        ar.Fail("out of memory for a record name");
        return false;
    }
    ar.Bytes(name, size);
    name[size] = 0;
    return ar.Good();
}

} // namespace

bool LoadObjectArray(const void* data, u32 size, qk::IResourceAllocator& allocator, ObjectPtr* objects,
                     u32& count, LoadError* error) {
    count = 0;
    ObjectArchive ar(data, size, allocator);
    char* name = nullptr;
    if (ar.Open()) {
        name = static_cast<char*>(allocator.Alloc(1, "archive name", 0));
        if (name)
            name[0] = 0;
        else
            ar.Fail("out of memory for a record name");
    }
    while (ar.Good()) {
        u32 type = 0;
        if (!ReadHeader(ar, allocator, name, type)) break;
        if (type == QKPOBJECTTYPE_SKIP) continue;
        if (type == QKPOBJECTTYPE_END || count == kMaxPhysicsObjects) break;
        ObjectPtr& slot = objects[count];
        slot.m_type = type;
        slot.m_pointer = nullptr;
        ar.mObjectIndex = count;
        bool taken = false;
        for (Reader r : kReaders)
            if ((taken = r(ar, slot, allocator))) break;
        if (!taken) break;
        // A created object is listed even when its body failed, so the
        // refusal below releases it.
        if (slot.m_pointer || ar.Good()) count += 1;
    }
    if (name) allocator.Free(name);
    ar.FinishPointers();
    if (error) {
        error->reason = ar.mError;
        error->offset = ar.mErrorOffset;
    }
    if (ar.mError) {
        ReleaseObjectArray(objects, count, allocator);
        return false;
    }
    return true;
}

void ReleaseObjectArray(ObjectPtr* objects, u32& count, qk::IResourceAllocator& allocator) {
    // Everything is released before anything is freed: a volume's release
    // may still look at its aggregate.
    for (u32 i = 0; i < count; ++i) {
        void* p = objects[i].m_pointer;
        if (!p) continue;
        switch (objects[i].m_type) {
        case QKCOBJECTTYPE_VOLUME: {
            qk::collision::Volume* v = static_cast<qk::collision::Volume*>(p);
            if (v->vTable) v->Release();
            break;
        }
        case QKCOBJECTTYPE_SIMPLEMAPPEDARRAY:
            static_cast<qk::collision::SimpleMappedArray*>(p)->Release();
            break;
        case QKCOBJECTTYPE_KDTREEMAPPEDARRAY:
            static_cast<qk::collision::KDTreeMappedArray*>(p)->Release();
            break;
        case QKCOBJECTTYPE_CLUSTEREDMESH:
            static_cast<qk::collision::ClusteredMesh*>(p)->mNumClusters = 0;
            break;
        default:
            // Definitions, assemblies and bit tables hold nothing to release.
            break;
        }
    }
    for (u32 i = 0; i < count; ++i) {
        if (objects[i].m_pointer) allocator.DoFree(qk::Resource(objects[i].m_pointer));
        objects[i].m_pointer = nullptr;
    }
    count = 0;
}

} // namespace Physics
} // namespace Zo

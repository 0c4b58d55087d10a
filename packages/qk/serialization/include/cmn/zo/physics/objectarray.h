// Reading a physics archive into a list of objects, and releasing such a
// list. A damaged archive is refused whole: every object it created is
// released and freed, the list is empty and the reason is returned.
#pragma once

#include "qk/core/resource/resourceallocator.h"
#include "zo/serialization/objectarchive.h"

namespace Zo {
namespace Physics {

enum ObjectType : u32 {
    QKCOBJECTTYPE_VOLUME = 0x80001,
    QKCOBJECTTYPE_SIMPLEMAPPEDARRAY = 0x80002,
    QKCOBJECTTYPE_KDTREEMAPPEDARRAY = 0x80004,
    QKCOBJECTTYPE_CLUSTEREDMESH = 0x80006,
    QKPOBJECTTYPE_ASSEMBLY = 0x40006,
    QKPOBJECTTYPE_ASSEMBLYDEFINITION = 0x40007,
    QKPOBJECTTYPE_SKIP = 0x40008,
    QKPOBJECTTYPE_END = 0x40009,
    QKOBJECTTYPE_BITTABLE = 0x1000F,
};

struct ObjectPtr {
    u32 m_type;
    void* m_pointer;
};

enum : u32 { kMaxPhysicsObjects = 50 };

struct LoadError {
    const char* reason; // null when the archive loaded
    u32 offset;         // file offset of the value refused
};

// One object reader per type: false, reading nothing, for another type;
// otherwise reads the body and stores the object (or null when it could not
// be created) in the slot. Failures are in the archive's state.
template <typename T>
bool SerializeObject(Serialization::ObjectArchive& ar, ObjectPtr& slot, qk::IResourceAllocator& allocator);

// Reads records until the end record, a type no reader takes, the end of the
// data after a whole record, or 50 objects. True with the objects listed; on
// a damaged archive false, nothing listed, and *error says why.
bool LoadObjectArray(const void* data, u32 size, qk::IResourceAllocator& allocator, ObjectPtr* objects,
                     u32& count, LoadError* error = nullptr);

// Releases each object by its type, then frees every block; count becomes 0.
void ReleaseObjectArray(ObjectPtr* objects, u32& count, qk::IResourceAllocator& allocator);

} // namespace Physics
} // namespace Zo

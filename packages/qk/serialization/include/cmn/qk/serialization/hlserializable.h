// The holder through which an object reader hands over what it created: as
// a bare object pointer, as the whole allocated resource, or inside a
// reference-counted shared record that replaces the one held before.
#pragma once

#include "qk/core/resource/creator.h"

namespace qk {
namespace serialization {

template <typename T> class HLSerializable {
  public:
    static HLSerializable ForObject(T** object) { return HLSerializable(object, nullptr, nullptr, nullptr); }
    static HLSerializable ForAllocated(AllocatedResource<T>* allocated) {
        return HLSerializable(nullptr, nullptr, allocated, nullptr);
    }
    static HLSerializable ForShared(SharedResourceRefCountImpl<T>** shared, IResourceAllocator* allocator) {
        return HLSerializable(nullptr, shared, nullptr, allocator);
    }

    // False only in the shared form, when no block is left for the shared
    // record; the old record is then kept and the object stays the caller's.
    bool SetResource(const AllocatedResource<T>& object) {
        if (m_objectPtr) {
            *m_objectPtr = object.m_ptr;
            return true;
        }
        if (m_allocatedResourcePtr) {
            *m_allocatedResourcePtr = object;
            return true;
        }
        if (m_sharedResourcePtr) {
            AllocatedResource<T> held = object;
            if (m_allocator) held.m_allocator = m_allocator;
            SharedResourceRefCountImpl<T>* fresh = SharedResourceRefCountImpl<T>::Create(held);
            if (!fresh) return false;
            SharedResourceRefCountImpl<T>* old = *m_sharedResourcePtr;
            *m_sharedResourcePtr = fresh;
            if (old) old->RemoveReference();
            return true;
        }
        return false;
    }

    T** m_objectPtr;
    SharedResourceRefCountImpl<T>** m_sharedResourcePtr;
    AllocatedResource<T>* m_allocatedResourcePtr;
    IResourceAllocator* m_allocator;

  private:
    HLSerializable(T** o, SharedResourceRefCountImpl<T>** s, AllocatedResource<T>* a, IResourceAllocator* al)
        : m_objectPtr(o), m_sharedResourcePtr(s), m_allocatedResourcePtr(a), m_allocator(al) {}
};

} // namespace serialization
} // namespace qk

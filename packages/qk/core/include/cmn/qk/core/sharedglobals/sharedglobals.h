// The core module's shared-globals manager: a circular list of nodes and a
// reference count. Nothing in the middleware adds a node or takes the mutex;
// the manager only exists from static start-up to exit.
#pragma once

#include <atomic>
#include <mutex>

#include "types.h"
#include "qk/core/memory/heapobject.h"

namespace qk {
namespace shared_globals {
namespace internal {

struct OSGlobalNode {
    OSGlobalNode* mpNext;
    OSGlobalNode* mpPrev;
    u32 mOSGlobalID;
    u32 mOSGlobalRefCount;
};

class OSGlobalManager {
  public:
    OSGlobalManager();
    bool IsEmpty() const { return mList.mpNext == &mList; }

    OSGlobalNode mList; // head of the circular list
    std::atomic<u32> mRefCount;
    std::mutex mMutex;
};

// Holds one reference to the manager; the last one let go forgets it.
class OSGlobalManagerHolder : public HeapObject {
  public:
    OSGlobalManagerHolder();
    ~OSGlobalManagerHolder();
};

extern OSGlobalManager* gpOSGlobalManager;
extern std::atomic<s32> gOSGlobalRefs;

} // namespace internal
} // namespace shared_globals
} // namespace qk

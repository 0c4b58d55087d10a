// Static start-up of the shared-globals manager. The count is atomic instead
// of being changed with interrupts off.
#include "qk/core/sharedglobals/sharedglobals.h"

namespace qk {
namespace shared_globals {
namespace internal {

OSGlobalManager* gpOSGlobalManager = nullptr;
std::atomic<s32> gOSGlobalRefs{0};

OSGlobalManager::OSGlobalManager() : mList{&mList, &mList, 0, 0}, mRefCount(0) {}

OSGlobalManagerHolder::OSGlobalManagerHolder() {
    gOSGlobalRefs.fetch_add(1);
}

OSGlobalManagerHolder::~OSGlobalManagerHolder() {
    if (gOSGlobalRefs.fetch_sub(1) == 1) gpOSGlobalManager = nullptr;
}

namespace {

// Built in this order and destroyed in reverse: the holder lets go of the
// manager before the manager goes.
OSGlobalManager sManager;

struct StartUp {
    StartUp() { gpOSGlobalManager = &sManager; }
} sStartUp;

OSGlobalManagerHolder sHolder;

} // namespace

} // namespace internal
} // namespace shared_globals
} // namespace qk

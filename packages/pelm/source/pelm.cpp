// Registry start-up and its lock.
#include "pelm.h"
#include "os.h"

#include <atomic>

namespace {
OSMutex gMutexHandle = {};
std::atomic<bool> gIsInited{false};
} // namespace

namespace Pelm {
namespace System {

Result Init() {
    OSInitMutex(&gMutexHandle);
    gIsInited = true;
    return RESULT_OK;
}

bool IsInited() {
    return gIsInited.load();
}

Result Lock() {
    OSLockMutex(&gMutexHandle);
    return RESULT_OK;
}

Result Unlock() {
    OSUnlockMutex(&gMutexHandle);
    return RESULT_OK;
}

} // namespace System
} // namespace Pelm

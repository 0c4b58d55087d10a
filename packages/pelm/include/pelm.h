// Registry between game sound code and the audio engine's event modules. Only
// start-up and the shared lock exist so far; the engine's lock is vectored
// onto Lock and Unlock.
#pragma once

#include "types.h"

namespace Pelm {

enum Result : s32 {
    RESULT_OK = 0,
    RESULT_ERR_MEM = -1,
    RESULT_ERR_ALLOCATE = -2,
    RESULT_ERR_HANDLEEXPIRED = -3,
    RESULT_ERR_UNUSED = -4,
    RESULT_ERR_NOTFOUND = -5,
    RESULT_ERR_UNINITIALIZED = -6,
    RESULT_ERR_ILLEGALOP = -7,
};

namespace System {
Result Init();
bool IsInited();
// The registry's recursive mutex; each returns RESULT_OK.
Result Lock();
Result Unlock();
} // namespace System

} // namespace Pelm

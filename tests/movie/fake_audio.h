// A fake audio engine for the movie player: records the stream calls and
// reports a request time the test sets.
#pragma once

#include <vector>

#include "types.h"

struct FakeAudio {
    s32 createResult = 3;  // stream channel handle
    s32 requestResult = 7; // request id (negative: refused)
    s32 currentTime = 0;   // reported by the request status
    s32 latency = 0;
    s32 criticalDepth = 0;
    s32 criticalEntries = 0;
    s32 services = 0;
    std::vector<s32> destroyed;
    s32 queuedRequestId = -99; // the chunk-stream request handed over
};
extern FakeAudio g_Audio;
